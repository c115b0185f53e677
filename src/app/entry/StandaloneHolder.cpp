#include "app/entry/StandaloneHolder.h"

#include "app/RenderSwitchComponent.h"
#include "app/StrumvexInterface.h"
#include "app/Sv2AudioProcessor.h"
#include "app/Sv2AudioProcessorEditor.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

namespace strumvex::standalone
{
namespace
{
// The key under which JUCE's holder keeps its mute toggle.
constexpr const char* muteKey = "shouldMuteInput";

int MainBusSize (juce::AudioProcessor& processor, bool input)
{
    if (auto* bus = processor.getBus (input, 0))
        return juce::jmax (0, bus->getDefaultLayout().size());
    return 0;
}

// The dialog's content: JUCE's device selector, and above it the "Mute audio input" toggle when the
// processor has inputs and outputs (its sound could come back through the microphone).
class AudioSettingsContent : public juce::Component
{
public:
    AudioSettingsContent (juce::StandalonePluginHolder& holder, int inputs, int outputs)
        : withMute (holder.getProcessorHasPotentialFeedbackLoop()),
          selector (holder.deviceManager, 0, inputs, 0, outputs, false, false, false, false)
    {
        setOpaque (true);
        muteButton.setClickingTogglesState (true);
        muteButton.getToggleStateValue().referTo (holder.getMuteInputValue());
        addAndMakeVisible (selector);
        if (withMute)
        {
            addAndMakeVisible (muteButton);
            addAndMakeVisible (muteLabel);
            muteLabel.attachToComponent (&muteButton, true);
        }
    }

    // The selector's own height, and one and a half rows more for the mute toggle.
    void FitToSelector() { setSize (getWidth(), selector.getHeight() + MuteRowHeight()); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> laying (layingOut, true);
        auto area = getLocalBounds();
        if (withMute)
        {
            const int row = selector.getItemHeight();
            auto muteRow = area.removeFromTop (MuteRowHeight());
            muteButton.setBounds (muteRow.proportionOfWidth (0.35f), row / 2, muteRow.proportionOfWidth (0.6f), row);
        }
        selector.setBounds (area);
    }

    // The selector sets its own height as its controls change.
    void childBoundsChanged (juce::Component* child) override
    {
        if (! layingOut && child == &selector)
            FitToSelector();
    }

private:
    int MuteRowHeight() const
    {
        const int row = selector.getItemHeight();
        return withMute ? row + row / 2 : 0;
    }

    const bool withMute;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel { "Feedback Loop:", "Feedback Loop:" };
    juce::ToggleButton muteButton { "Mute audio input" };
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsContent)
};
} // namespace

juce::PropertySet* PrepareHolderSettings (juce::PropertySet& settings)
{
    // JUCE's holder mutes the input unless the settings say otherwise.
    settings.setValue (muteKey, false);
    return &settings;
}

void AdjustHolder (juce::StandalonePluginHolder& holder)
{
    auto* settings = holder.settings.get();
    if (settings != nullptr)
        settings->removeValue (muteKey);
    holder.getMuteInputValue() = false;
    holder.muteInput = false;

    // JUCE's holder asks for the processor's input channels; the program asks for none. A device that
    // the saved setup names is kept as it runs.
    if (holder.processor != nullptr)
    {
        const auto saved = settings != nullptr ? settings->getXmlValue ("audioSetup") : nullptr;
        holder.deviceManager.initialise (0, holder.getNumOutputChannels(), saved.get(), true);
    }
    AnnounceDefaultRate (holder);

    if (settings != nullptr)
    {
        settings->setValue ("filterState", juce::String());
        if (auto* file = dynamic_cast<juce::PropertiesFile*> (settings))
            file->saveIfNeeded();
    }
}

void ForgetHolderMute (juce::PropertySet& settings)
{
    settings.removeValue (muteKey);
}

void AnnounceDefaultRate (juce::StandalonePluginHolder& holder)
{
    if (holder.processor != nullptr && holder.deviceManager.getCurrentAudioDevice() == nullptr)
        holder.processor->setRateAndBufferSizeDetails (44100, 256);
}

LoadedPatchKeeper::LoadedPatchKeeper (juce::StandalonePluginHolder& owner) : holder (owner)
{
    startTimer (periodMs);
}

void LoadedPatchKeeper::timerCallback()
{
    auto* processor = dynamic_cast<Sv2AudioProcessor*> (holder.processor.get());
    if (processor == nullptr)
        return;
    auto& ui = processor->GetInterface();
    // Only between commands: no load is writing the name, and a load that was asked for has ended.
    if (! ui.IsCommandQueueIdle())
        return;
    const std::string name = ui.currentPatch.name;
    if (name.empty() || name == kept)
        return;
    kept = name;
    holder.savePluginState();
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder.settings.get()))
        file->saveIfNeeded();
}

void ShowAudioSettingsDialog (juce::StandalonePluginHolder& holder)
{
    auto* processor = holder.processor.get();
    if (processor == nullptr)
        return;

    auto content = std::make_unique<AudioSettingsContent> (holder, MainBusSize (*processor, true),
                                                           MainBusSize (*processor, false));
    content->setSize (500, 550);
    content->FitToSelector();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = TRANS ("Audio Device Settings");
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // When the dialog goes, the system may leave the keyboard focus with no window at all; the window
    // it was opened over is made active again so that keys reach the screens without a click.
    juce::Component::SafePointer<juce::Component> opener;
    if (auto* editor = dynamic_cast<Sv2AudioProcessorEditor*> (processor->getActiveEditor()))
        opener = &editor->GetRenderSwitch();
    auto* dialog = options.launchAsync();
    if (dialog == nullptr || opener == nullptr)
        return;
    juce::ModalComponentManager::getInstance()->attachCallback (
        dialog, juce::ModalCallbackFunction::create ([opener] (int) {
            if (opener == nullptr)
                return;
            if (auto* window = opener->getTopLevelComponent())
                window->toFront (true);
            opener->grabKeyboardFocus();
        }));
}
} // namespace strumvex::standalone

#endif
