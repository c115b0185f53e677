#pragma once
// The root of the program's own interface inside the editor. It owns the main component (the
// render loop) and, while rendering, an OpenGL server attached to itself; a frame countdown that
// mouse movement refills switches to power saving (no server, a painted notice) when it runs out.
// It feeds the pointer, buttons, drags, wheel and keys to the main component, takes the command-key
// shortcuts and the function keys (which play recordings), accepts dropped patch and resource files,
// queues the start-up patch when it is first shown, and keeps a hidden one-line text editor whose
// typed texts the screens read on the render thread.
// Message thread, except ReadTypedText, GetPlayer and IsCommandQueueIdle (the render thread).
#include "app/InterfaceSettingsHost.h"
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
                              public juce::FileDragAndDropTarget,
                              private juce::Timer,
                              private juce::TextEditor::Listener
{
public:
    static constexpr int typedTextCapacity = 10; // holds 9 texts
    // Dropped resources load into this child of the chain that holds this slot.
    static constexpr int dropSlot = 5, dropChild = 4;

    explicit RenderSwitchComponent (StrumvexInterface& ui);
    ~RenderSwitchComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Patches (".patch", ".opatch"), ".lua", ".zip" and every kind the module API imports.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    // A patch file is loaded as the patch; any other file is loaded into child 4 of the chain that
    // holds slot 5 (skipped when no chain holds it).
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Ctrl+L loads, Ctrl+N clears and Ctrl+S saves a patch (the commands ask for a file), Ctrl+Q
    // quits the standalone program (RequestQuit), Ctrl+, opens the audio settings. F1 to F12 play the recording of
    // that number from the data folder's "Recordings" (".wav", then ".mp3", then ".aif" files) and
    // are taken even when there is none; the log names the recording that plays, or says why it is
    // not heard (no audio running, a dedicated input device, a file that cannot be played). False
    // for any other key.
    bool HandleShortcutKey (const juce::KeyPress& key) override;

    // The user asked the standalone program to quit (Ctrl+Q, the window's close button): while the
    // interface renders, the screens ask whether to save the patch first; otherwise it quits at once.
    void RequestQuit();
    // Quits the standalone program the way a quit request does, keeping its state (posted to the
    // message thread); nothing in a plug-in, whose host's message loop is left alone.
    void QuitProgram() override;

    // Puts a text in the text editor for editing and gives it the focus; the texts typed before are
    // dropped. Another thread posts this to the message thread and waits for it (at most
    // showKeyboardWaitMs, so a message thread that waits for the renderer cannot lock both).
    void ShowKeyboard (const std::string& text) override;
    static constexpr int showKeyboardWaitMs = 1000;
    // A quit that no frame takes up within this time (the renderer has stopped) quits at once.
    static constexpr int quitQuestionWaitMs = 1000;
    // Render thread: forwarded to the OpenGL server; false without one.
    bool RequestScreenshot() override;
    bool HasRenderedFrame() override;
    DisplayInfo* GetWindowMetrics() override;
    // Render thread: the oldest typed text not yet read; false when there is none.
    bool ReadTypedText (juce::String& text) override;
    OstinelPlayer* GetPlayer() override;
    bool IsCommandQueueIdle() override;
    float GetServerScale() override;
    SettingsHost* GetSettingsHost() override { return &settingsHost; }
    // The settings screens' view of the interface (the resource discovery is wired into it).
    InterfaceSettingsHost& GetInterfaceSettingsHost() { return settingsHost; }

    juce::TextEditor& GetTextEditor() { return textEditor; }
    MainComponent& GetMainComponent() { return *main; }
    bool IsRendering() const { return server != nullptr; }
    // The OpenGL server while rendering, else null (message thread).
    const GLServer* GetServer() const { return server.get(); }
    // The editor's visibility changed: the server goes, and a later tick makes a new one.
    void DropServer();
    // The files the function keys play, in key order.
    static juce::Array<juce::File> ListRecordings (const juce::File& folder);

private:
    void wireSettingsScreens();
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    void timerCallback() override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void queueStartupPatch();
    void showKeyboardHere (const juce::String& text);
    void restoreKeyboardFocus();
    void watchQuit();
    void playRecording (int index);
    void wakeServer();

    StrumvexInterface& ui;
    juce::TextEditor textEditor;
    // Written here, read by the screens on the render thread; its lock makes dropping the oldest
    // text safe against a reader taking it.
    StringFifo typedText { typedTextCapacity };
    bool firstTick = true;
    bool quitWatched = false;
    juce::uint32 quitAskedAt = 0;
    bool startupPending = true;
    // Outlives the main component, whose settings screens use it.
    InterfaceSettingsHost settingsHost { ui };
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<GLServer> server;
    // The server as the render thread reads it: set once made, cleared before it is deleted (which
    // stops the render thread first).
    std::atomic<GLServer*> liveServer { nullptr };
};
} // namespace strumvex
