/*
 * Builds the standalone window over JUCE's holder and routes its menu and close button. The
 * settings are prepared before the base constructor makes the holder from them, and the holder is
 * adjusted straight after. Menu picks come back asynchronously and act on that holder, while a
 * close goes to the plug-in's own editor if one is active.
 */
#include "app/entry/StandaloneWindow.h"

#include "app/Sv2AudioProcessorEditor.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

namespace strumvex::standalone
{
StandaloneWindow::StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet& settings)
    : StandaloneFilterWindow (title, background, PrepareHolderSettings (settings), false)
{
    AdjustHolder (*pluginHolder);

    // JUCE placed the window with its own title bar; the native one keeps the content's size, and a
    // window without a saved place stays centred.
    const auto* content = getContentComponent();
    // Read before the title bar changes, since the switch alters the window's borders; zero means
    // no content, and the resize is skipped.
    const int width = content != nullptr ? content->getWidth() : 0;
    const int height = content != nullptr ? content->getHeight() : 0;
    setTitleBarButtonsRequired (DocumentWindow::allButtons, false);
    setUsingNativeTitleBar (true);
    if (width > 0 && height > 0)
        setContentComponentSize (width, height);
    // Returned for a missing key, so a saved windowX of 40 without a windowY still centres the
    // window.
    constexpr int unset = -100;
    if (settings.getIntValue ("windowX", unset) == unset || settings.getIntValue ("windowY", unset) == unset)
        setCentrePosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre());
}

void StandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Audio Device Settings..."));
    menu.addSeparator();
    menu.addItem (2, TRANS ("Save current state..."));
    menu.addItem (3, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (4, TRANS ("Reset to default state"));
    // The menu outlives this call, so the safe pointer covers a window deleted before the choice
    // arrives.
    menu.showMenuAsync (juce::PopupMenu::Options(), [window = SafePointer<StandaloneWindow> (this)] (int item) {
        if (window != nullptr)
            window->MenuItemChosen (item);
    });
}

void StandaloneWindow::MenuItemChosen (int item)
{
    switch (item)
    {
        case 1: ShowAudioSettingsDialog (*pluginHolder); break;
        case 2: pluginHolder->askUserToSaveState(); break;
        case 3: pluginHolder->askUserToLoadState(); break;
        case 4:
            resetToDefaultState();
            // The reset makes a new processor, which has not been told a rate if no device is
            // open.
            AnnounceDefaultRate (*pluginHolder);
            break;
        // Dismissing the menu gives 0 and lands here.
        default: break;
    }
}

void StandaloneWindow::closeButtonPressed()
{
    if (auto* processor = getAudioProcessor())
        if (auto* editor = dynamic_cast<Sv2AudioProcessorEditor*> (processor->getActiveEditor()))
        {
            // Returning afterwards skips JUCE's handler, which would quit at once.
            editor->GetRenderSwitch().RequestQuit();
            return;
        }
    StandaloneFilterWindow::closeButtonPressed();
}
} // namespace strumvex::standalone

#endif
