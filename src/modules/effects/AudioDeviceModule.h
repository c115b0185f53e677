#pragma once
// The "Audio Device" module: a live input for its slot, either one channel of the main audio input
// that the player already receives ("Main Audio Device"), or one channel of a second input device the
// module opens for itself. Whatever reaches the slot is replaced by that input, scaled by the gain knob
// (linear gain 4 v^2, so 0.5 is unity). Settings: "enable", "gain", "device" (only while an own device
// is open) and "channel".
//
// Threads. The own device's callback (its own audio thread) is the only writer of the FIFO, the
// processing thread its only reader. Devices are listed, opened, replaced and deleted on the message
// thread (callers on other threads post the work and wait for it); the processing thread sees only the
// atomic flag that says whether an own device runs, and a device is stopped, so its callbacks have
// ended, before it is deleted or the flag drops. The meter and the channel are atomics.
//
// Audio thread: Process and ReadDeviceBlock allocate nothing and take no lock.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/ModuleViewLink.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
// The gain knob's value text at v: the decibels of 4 v^2 rounded half up, floored at -100, with a
// "+" above 0 ("+12dB", "0dB", "-100dB").
std::string DeviceGainText (float v);

class AudioDeviceModule : public OstinelModule, public juce::AudioIODeviceCallback
{
public:
    static constexpr int kEnable = 0;
    static constexpr int kGain = 1;
    static constexpr int kFifoSize = 1024;
    static constexpr int kRingSize = 100;
    static constexpr const char* kMainDevice = "Main Audio Device";

    class AudioDeviceSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit AudioDeviceSelector (AudioDeviceModule& m) : owner (m) {}
        int GetNumItems() override { return (int) owner.deviceNames.size(); }
        std::string GetItemName (int i) override;
        bool OnClicked() override;
        void DoAction (int i) override;
        int SelectedIndex() override;
        float Meter (const Sprite& parent, MouseState& mouse) override;

    private:
        AudioDeviceModule& owner;
        size_t lastCount = 0;
    };

    class ChannelSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit ChannelSelector (AudioDeviceModule& m) : owner (m) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override { return "Channel " + std::to_string (i + 1); }
        void DoAction (int i) override { owner.SetChannel (i); }
        int SelectedIndex() override { return owner.channel.load(); }

    private:
        AudioDeviceModule& owner;
    };

    AudioDeviceModule (ModuleAPI& api, const LoadData& state);
    ~AudioDeviceModule() override;

    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool Stop() override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // Any thread but the audio threads: makes the named device the module's source (or the main input
    // for "Main Audio Device"), on the message thread. False, with the reason posted, when the device
    // cannot be used; the previous source then stays.
    bool SetAudioInputDevice (const juce::String& name);
    // The input channel used with the own device and given to the player; clamped to the two items.
    void SetChannel (int index);

    // Processing thread: a block of b samples from the FIFO (see the class comment in the .cpp).
    void ReadDeviceBlock (float* block, int b);

    const std::vector<std::string>& GetDeviceNames() const { return deviceNames; }
    bool HasOwnDevice() const { return deviceRunning.load(); }
    juce::String GetOwnDeviceName() const; // any thread but the audio threads
    int GetChannel() const { return channel.load(); }
    float GetMeter() const { return meter.load(); }

    // Own device callbacks.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    void listInputDevices();
    // Message thread; empty text on success, else why the device was not taken.
    std::string setAudioInputDeviceNow (const juce::String& name);
    void closeOwnDevice();

    juce::AbstractFifo fifo { kFifoSize };
    std::array<float, kFifoSize> fifoBuffer {};
    std::array<int32_t, kRingSize> fillLevels {}; // processing thread only
    int32_t fillIndex = 0;
    // Start and stop of a device empty the FIFO: they mark how many samples were written by then, and
    // the reader (the only one that may move the read side) skips up to that mark.
    std::atomic<int64_t> samplesWritten { 0 }; // device thread
    std::atomic<int64_t> discardUpTo { 0 };    // device and message threads -> processing thread
    int64_t samplesRead = 0;                   // processing thread
    AudioDeviceSelector deviceSelector { *this };
    ChannelSelector channelSelector { *this };
    std::unique_ptr<juce::AudioIODevice> ownDevice; // message thread
    // The open device's name, for the drawing and saving threads, which must not touch the device
    // the message thread may be replacing.
    mutable std::mutex ownNameLock;
    juce::String ownDeviceName;
    std::atomic<bool> deviceRunning { false }; // message thread -> processing thread
    std::vector<std::string> deviceNames;      // written once, on the message thread, while constructing
    std::vector<int> deviceTypeOf;             // the index of the device type that listed each name
    std::atomic<int> channel { 0 };
    std::atomic<float> meter { 0.0f }; // processing -> drawing
    std::atomic<bool> listViewRequested { false };
    std::atomic<bool> channelsChanged { false };
    std::shared_ptr<ModuleViewLink> viewLink = std::make_shared<ModuleViewLink>();
};
} // namespace strumvex
