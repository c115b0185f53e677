#pragma once
// The root of the program's own interface inside the editor: it takes the command-key shortcuts
// and keeps a hidden one-line text editor whose typed texts the screens read on the render thread.
// Message thread, except ReadTypedText (the render thread).
#include "app/StringFifo.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace strumvex
{
class StrumvexInterface;

class RenderSwitchComponent : public juce::Component, private juce::TextEditor::Listener
{
public:
    static constexpr int typedTextCapacity = 10; // holds 9 texts

    explicit RenderSwitchComponent (StrumvexInterface& ui);
    ~RenderSwitchComponent() override;

    void paint (juce::Graphics& g) override;

    // Ctrl+L loads, Ctrl+N clears and Ctrl+S saves a patch (the commands ask for a file), Ctrl+Q
    // stops the message loop, Ctrl+, is the audio settings' (answered true, with nothing to open
    // yet). False for any other key.
    bool HandleShortcutKey (const juce::KeyPress& key);

    // Puts a text in the text editor for editing and gives it the focus; the texts typed before are
    // dropped. Message thread.
    void ShowKeyboard (const juce::String& text);
    // Render thread: the oldest typed text not yet read; false when there is none.
    bool ReadTypedText (juce::String& text);

    juce::TextEditor& GetTextEditor() { return textEditor; }

private:
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    StrumvexInterface& ui;
    juce::TextEditor textEditor;
    // Written here, read by the screens on the render thread; its lock makes dropping the oldest
    // text safe against a reader taking it.
    StringFifo typedText { typedTextCapacity };
};
} // namespace strumvex
