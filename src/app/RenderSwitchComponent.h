#pragma once
// The root of the program's own interface inside the editor. It owns the main component (the
// render loop) and, while rendering, an OpenGL server attached to itself; a frame countdown that
// mouse movement refills switches to power saving (no server, a painted notice) when it runs out.
// It feeds the pointer position and keys to the main component (buttons come with the screens), takes the command-key shortcuts and keeps a
// hidden one-line text editor whose typed texts the screens read on the render thread.
// Message thread, except ReadTypedText (the render thread).
#include "app/StringFifo.h"
#include "screens/MainComponent.h"
#include "ui/gl/GLServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace strumvex
{
class StrumvexInterface;

class RenderSwitchComponent : public juce::Component,
                              public MainComponentHost,
                              private juce::Timer,
                              private juce::TextEditor::Listener
{
public:
    static constexpr int typedTextCapacity = 10; // holds 9 texts

    explicit RenderSwitchComponent (StrumvexInterface& ui);
    ~RenderSwitchComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Ctrl+L loads, Ctrl+N clears and Ctrl+S saves a patch (the commands ask for a file), Ctrl+Q
    // stops the message loop, Ctrl+, is the audio settings' (answered true, with nothing to open
    // yet). False for any other key.
    bool HandleShortcutKey (const juce::KeyPress& key) override;

    // Puts a text in the text editor for editing and gives it the focus; the texts typed before are
    // dropped. Message thread.
    void ShowKeyboard (const juce::String& text);
    // Render thread: the oldest typed text not yet read; false when there is none.
    bool ReadTypedText (juce::String& text) override;

    juce::TextEditor& GetTextEditor() { return textEditor; }
    MainComponent& GetMainComponent() { return *main; }
    bool IsRendering() const { return server != nullptr; }
    // The editor's visibility changed: the server goes, and a later tick makes a new one.
    void DropServer();

private:
    void timerCallback() override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    StrumvexInterface& ui;
    juce::TextEditor textEditor;
    // Written here, read by the screens on the render thread; its lock makes dropping the oldest
    // text safe against a reader taking it.
    StringFifo typedText { typedTextCapacity };
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<GLServer> server;
    MouseState mouse;
};
} // namespace strumvex
