// The standalone program's application object: JUCE's standard standalone behaviour, except that
// any command-line argument runs the console mode (plug-in scan or clean) instead of opening the
// window, the window carries the program's title, and without a display the plug-in holder runs
// alone (audio without a window).
#include "app/entry/StandaloneHolder.h"
#include "app/entry/StandaloneWindow.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include "app/CommandLine.h"
#include "app/Sv2AudioProcessor.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"

namespace strumvex
{
class StrumvexStandaloneApp : public juce::JUCEApplication
{
public:
    StrumvexStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        // An absolute folder: the settings file lies directly in the maker's data folder.
        options.folderName = ToJuceString (GetAppDataFolder());
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    // The plug-in scan runs a second copy of the program beside this one.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (HandleCommandLine (getCommandLineParameterArray()))
        {
            systemRequestedQuit();
            return;
        }
        mainWindow.reset (createWindow());
        if (mainWindow != nullptr)
        {
            connect (*mainWindow->pluginHolder);
            mainWindow->setVisible (true);
            return;
        }
        holderAlone = std::make_unique<juce::StandalonePluginHolder> (
            standalone::PrepareHolderSettings (*appProperties.getUserSettings()), false);
        standalone::AdjustHolder (*holderAlone);
        connect (*holderAlone);
    }

    void shutdown() override
    {
        keeper = nullptr;
        mainWindow = nullptr;
        holderAlone = nullptr;
        standalone::ForgetHolderMute (*appProperties.getUserSettings());
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        else if (holderAlone != nullptr)
            holderAlone->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    // The window's title: "STRUMVEX 3  by Velmora (3.0.68).    BETA Testing version."
    juce::String windowTitle()
    {
        return getApplicationName().toUpperCase() + "  by " + JucePlugin_Manufacturer + " (" + getApplicationVersion()
               + ").    BETA Testing version.";
    }

    // Null when the desktop has no display.
    standalone::StandaloneWindow* createWindow()
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return nullptr;
        return new standalone::StandaloneWindow (
            windowTitle(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            *appProperties.getUserSettings());
    }

    // The screens work on the holder's device manager through the interface, and open its settings.
    void connect (juce::StandalonePluginHolder& holder)
    {
        keeper = std::make_unique<standalone::LoadedPatchKeeper> (holder);
        if (auto* processor = dynamic_cast<Sv2AudioProcessor*> (holder.processor.get()))
        {
            auto& ui = processor->GetInterface();
            ui.SetAudioDeviceManager (&holder.deviceManager);
            ui.audioSettingsOpener = [] {
                if (auto* shown = juce::StandalonePluginHolder::getInstance())
                    standalone::ShowAudioSettingsDialog (*shown);
            };
        }
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<standalone::StandaloneWindow> mainWindow;
    // Without a display: the holder runs the processor on the audio devices alone.
    std::unique_ptr<juce::StandalonePluginHolder> holderAlone;
    // Made with the holder it watches; it goes first.
    std::unique_ptr<standalone::LoadedPatchKeeper> keeper;
};
} // namespace strumvex

JUCE_CREATE_APPLICATION_DEFINE (strumvex::StrumvexStandaloneApp)

#endif
