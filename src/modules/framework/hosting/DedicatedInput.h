#pragma once
// The two sides of the dedicated input device as the modules see them. The engine owns the device and
// implements DedicatedInputSource; a dedicated-input module implements DedicatedInput and receives every
// device block through it, on the device's thread, while the engine holds its device lock.
#include <juce_core/juce_core.h>

namespace strumvex
{
class DedicatedInput
{
public:
    virtual ~DedicatedInput() = default;
    // Device thread, under the device lock: one block of device input at the device's rate.
    virtual void ProcessDedicatedInput (int sampleRate, const float* const* channels, int numChannels, int numSamples) = 0;
    // Read under the device lock before the consumer is attached: false once the module stopped, so that
    // an attach retried late never reattaches a stopped module.
    virtual bool WantsDedicatedInput() const = 0;
};

class DedicatedInputSource
{
public:
    virtual ~DedicatedInputSource() = default;
    // Any thread: the rate the device runs at, 0 when none runs.
    virtual int GetDedicatedInputRate() const = 0;
    // Any thread: whether a device is mounted.
    virtual bool HasDedicatedInputDevice() const = 0;
    // Not the audio thread: the mounted device's name, empty without one.
    virtual juce::String GetDedicatedInputDeviceName() const = 0;
    // Any thread: the engine's own sample rate.
    virtual int GetSampleRate() const = 0;
    // Waits for the device lock; null detaches whatever consumer is set.
    virtual void SetDedicatedInputConsumer (DedicatedInput* consumer) = 0;
    // Audio thread: attaches without waiting. False when the device thread holds the lock at this
    // moment; the caller tries again with its next block.
    virtual bool TrySetDedicatedInputConsumer (DedicatedInput* consumer) = 0;
    // Waits for the device lock and detaches the consumer only when it is still the one set.
    virtual void ReleaseDedicatedInputConsumer (DedicatedInput* consumer) = 0;
};
} // namespace strumvex
