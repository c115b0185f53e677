// The standalone program's application object: JUCE's standard standalone behaviour, except that
// any command-line argument runs the console mode (plug-in scan or clean) instead of opening the
// window.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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
        // The audio devices screen works on the window's device manager through the interface.
        if (auto* processor = dynamic_cast<Sv2AudioProcessor*> (mainWindow->getAudioProcessor()))
            processor->GetInterface().SetAudioDeviceManager (&mainWindow->getDeviceManager());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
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
    juce::StandaloneFilterWindow* createWindow()
    {
        return new juce::StandaloneFilterWindow (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace strumvex

JUCE_CREATE_APPLICATION_DEFINE (strumvex::StrumvexStandaloneApp)

#endif
