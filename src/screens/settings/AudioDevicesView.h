#pragma once
// The audio devices dialog: input and output device, their channels, sample rate and buffer size,
// whether the instrument comes in through the output's interface or a second, dedicated one, and in
// the plug-ins the number of input channels to ask the host for ("forcehex"). The standalone program
// sets its own devices through the host's audio system; the plug-ins take their audio from the host.
//
// Threads: built and drawn on the render thread. Apply posts the device work to the message thread
// (ApplyAudioSettings) and polls for its end in later frames; a successful Apply reloads the patch
// a second later and closes the dialog, a failed one shows the error and stays.
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/View.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class RenderComponentInterface;
class SettingsHost;

class AudioDevicesView : public View
{
public:
    static constexpr const char* inputFromHost = "Input from DAW";
    static constexpr const char* outputToHost = "Output to DAW";
    static constexpr int inputChannelItems = 20;
    static constexpr int reloadDelayMs = 1000;
    // The device lists are read again this often while the dialog is open (devices come and go).
    static constexpr int deviceScanPeriodMs = 2000;
    // Shown while the standalone program lists no audio device at all. The system's sound card list
    // is read once when the program starts (a JACK server's ports are read again while the dialog is
    // open), so an interface plugged in later needs a new start.
    // clang-format off
    static constexpr const char* noDevicesHint
        = "No audio interface was found. Connect one (or close the program that holds it) and start the program again "
          "to have it listed here.";
    // clang-format on

    // What Apply hands to the message thread.
    struct Choices
    {
        bool standalone = true;
        // The dialog's mode: only a dedicated dialog mounts its input device as a dedicated input.
        bool dedicated = false;
        std::string input, output;
        juce::uint32 inputMask = 1, outputMask = 3;
        int rate = 44100, bufferSize = 128;
    };

    // dedicated: a dedicated input device is mounted now (or the user asked for one).
    AudioDevicesView (ModuleAPI* api, RenderComponentInterface* loop, SettingsHost* host, bool dedicated);
    ~AudioDevicesView() override;

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // Message thread: sets up the devices and mounts or unmounts the dedicated input; the errors,
    // one per line, empty on success.
    static juce::String ApplyAudioSettings (SettingsHost& host, const Choices& choices);

    // The channel set of an input channel item (an empty set is never applied) and of an output item.
    static juce::uint32 InputChannelMask (int index);
    static juce::uint32 OutputChannelMask (int index);
    // The items shown first for a live channel set; only an empty set shows "No Input!".
    static int InputChannelIndex (const juce::BigInteger& channels);
    static int OutputChannelIndex (juce::uint32 mask);
    // Names of devices whose built-in mixer can feed the output back into the input.
    static bool MayFeedBack (const juce::String& deviceName);

    // The choices as they stand (what Apply would use).
    Choices CurrentChoices() const;
    bool IsDedicated() const { return dedicated; }
    bool ShowsFeedbackWarning() const { return feedbackWarning; }
    bool IsApplying() const { return job != nullptr; }
    const std::vector<std::string>& InputNames() const { return inputNames; }
    const std::vector<std::string>& OutputNames() const { return outputNames; }
    // No device in either list (standalone).
    bool ListsNoDevice() const;
    Texture* GetHintTexture() const { return hint; }

    // A wheel of the dialog; the view keeps its choice.
    class Selector : public OstinelModule::SlotMachineSelector
    {
    public:
        Selector (AudioDevicesView& owner, int rows) : view (owner) { numVisibleItems = rows; }

    protected:
        AudioDevicesView& view;
    };
    class DedicatedInputDeviceSelector;
    class InputDeviceSelector;
    class OutputDeviceSelector;
    class InputChannelSelector;
    class OutputChannelSelector;
    class BufferSizeSelector;
    class SampleRateSelector;
    class ForceHexSelector;

    enum SelectorId
    {
        dedicatedSelector,
        inputDevice,
        outputDevice,
        inputChannels,
        outputChannels,
        bufferSize,
        sampleRate,
        forceHex,
        selectorCount
    };
    OstinelModule::SlotMachineSelector& GetSelector (SelectorId id) { return *selectors[(size_t) id]; }

private:
    struct ApplyJob
    {
        std::atomic<bool> done { false };
        juce::String error;
    };
    struct ScanJob
    {
        std::atomic<bool> done { false };
        juce::StringArray inputs, outputs;
    };

    void showHint (const juce::String& text);
    void startApply();
    // Every scan period: asks the message thread to read the device lists again; takes the answer in a
    // later frame.
    void pollDevices();
    void takeDeviceNames (const juce::StringArray& inputs, const juce::StringArray& outputs);
    void drawSelector (SelectorId id, const Sprite& sprite, MouseState& mouse);

    ModuleAPI* hostApi; // what the views this one opens are made on (outlives this view)
    RenderComponentInterface* loop;
    SettingsHost* host;
    const bool dedicated;
    const bool standalone;
    MouseState previousMouse;

    Texture* shade;
    Texture* applyButton;
    Texture* cancelButton;
    Texture* inputLabel;
    Texture* outputLabel;
    Texture* feedbackTexture;
    Texture* hint;
    std::array<Texture*, selectorCount> wheels {};
    std::array<std::unique_ptr<OstinelModule::SlotMachineSelector>, selectorCount> selectors;

    bool feedbackWarning = false;
    std::vector<std::string> inputNames, outputNames;
    std::string inputChoice, outputChoice;
    int inputChannelIndex = 0, outputChannelIndex = 1;
    int bufferIndex = -1, rateIndex = -1;
    int liveRate = 0;

    std::shared_ptr<ApplyJob> job;
    std::shared_ptr<ScanJob> scan;
    juce::uint32 nextScanAt = 0;
    bool noDevicesShown = false;
    juce::uint32 reloadAt = 0;
    bool reloadPending = false;

    friend class DedicatedInputDeviceSelector;
    friend class InputDeviceSelector;
    friend class OutputDeviceSelector;
    friend class InputChannelSelector;
    friend class OutputChannelSelector;
    friend class BufferSizeSelector;
    friend class SampleRateSelector;
    friend class ForceHexSelector;
};
} // namespace strumvex
