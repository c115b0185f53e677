#pragma once
// The engine's dedicated input device: a second audio interface that the engine opens itself (input
// only, 128 samples per block) and whose device callback hands every block, with the device's running
// rate, to one consumer (a dedicated-input module), under the device lock.
//
// Threads. Mount, Open and UnMount may be called from any thread except the audio and device threads;
// the device is always created, opened and deleted on the message thread (the call waits for it there).
// The device callback runs on the device's own thread and holds the device lock for the whole hand-over.
// The consumer is set under the same lock; the audio thread only ever tries it. The rate, the mounted
// flag and the consumer setters may be used from any thread; the name is kept under a lock of its own.
#include "modules/framework/platform/DeviceTypeFactory.h"
#include "modules/framework/hosting/DedicatedInput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace strumvex
{
class DedicatedInputDevice : public juce::AudioIODeviceCallback
{
public:
    static constexpr int kBlockSize = 128;

    // broadcast: the engine's status lines to its observers; engineRate: the engine's sample rate.
    DedicatedInputDevice (std::function<void (const juce::String&)> broadcast, std::function<int()> engineRate);
    // Deletes a mounted device (which stops and closes it).
    ~DedicatedInputDevice() override;

    // Replaces the platform's device types (tests give a device type of their own).
    void SetDeviceTypes (DeviceTypeFactory factory);

    // Creates the named input device and opens it. True only when a device is mounted and running
    // afterwards; a device that was created but could not be opened stays mounted (its name is still
    // reported), and the observers are told JUCE's reason.
    bool Mount (const juce::String& name, const juce::BigInteger& channels);
    // Opens the mounted device: the engine's rate first, then 48000 and 44100. Empty on success.
    juce::String Open();
    // Stops and deletes the device on the message thread; the caller waits for it.
    void UnMount();

    juce::String GetDeviceName() const;
    juce::BigInteger GetChannels() const;
    int GetRate() const { return rate.load(); }
    bool HasDevice() const { return mounted.load(); }
    // JUCE's text for the last failed open, empty after a successful one.
    juce::String GetLastOpenError() const;

    void SetConsumer (DedicatedInput* consumer);
    bool TrySetConsumer (DedicatedInput* consumer);
    void ReleaseConsumer (DedicatedInput* consumer);
    DedicatedInput* GetConsumer() const;

    // juce::AudioIODeviceCallback (device thread)
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    // Message thread: the steps that create, open and delete devices.
    bool mountOnMessageThread (const juce::String& name, const juce::BigInteger& channels);
    juce::String openOnMessageThread();
    void deleteDevice();
    void setName (const juce::String& name);

    std::function<void (const juce::String&)> broadcast;
    std::function<int()> engineRate;
    DeviceTypeFactory deviceTypes;

    // Guards the consumer: held by the device callback for a whole hand-over.
    juce::CriticalSection deviceLock;
    DedicatedInput* consumer = nullptr;

    // Message thread only.
    std::unique_ptr<juce::AudioIODeviceType> deviceType; // the type that made the device, kept as long
    std::unique_ptr<juce::AudioIODevice> device;

    std::atomic<int> rate { 0 };
    std::atomic<bool> mounted { false };
    mutable std::mutex textLock; // guards name, channels and lastOpenError
    juce::String name;
    juce::BigInteger channels;
    juce::String lastOpenError;
};
} // namespace strumvex
