/*
 * Opens a second audio device for input and passes its blocks to a single consumer. Mount and
 * UnMount hand their work to the message thread and wait, while the device's own thread delivers
 * audio through the callback. The consumer pointer is shared under the device lock, the texts
 * under a separate mutex, and the rate and mounted flag are atomics. The device and the type that
 * made it are replaced together, and a new mount begins by deleting the old device.
 */
#include "engine/DedicatedInputDevice.h"

#include "modules/framework/hosting/MessageThreadCall.h"

#include <cmath>
#include <exception>

namespace strumvex
{
DedicatedInputDevice::DedicatedInputDevice (std::function<void (const juce::String&)> broadcastLine,
                                            std::function<int()> rateOfEngine)
    : broadcast (std::move (broadcastLine)), engineRate (std::move (rateOfEngine)), deviceTypes (CreateSystemDeviceTypes)
{
}

DedicatedInputDevice::~DedicatedInputDevice()
{
    // Runs on whichever thread destroys the object, without the hand-over that UnMount makes.
    deleteDevice();
}

void DedicatedInputDevice::SetDeviceTypes (DeviceTypeFactory factory)
{
    deviceTypes = std::move (factory);
}

void DedicatedInputDevice::setName (const juce::String& newName)
{
    const std::lock_guard<std::mutex> guard (textLock);
    name = newName;
}

juce::String DedicatedInputDevice::GetDeviceName() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return name;
}

juce::BigInteger DedicatedInputDevice::GetChannels() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return channels;
}

juce::String DedicatedInputDevice::GetLastOpenError() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return lastOpenError;
}

void DedicatedInputDevice::deleteDevice()
{
    // Deleting the device stops its callbacks (audioDeviceStopped sets the rate to 0) and closes it.
    // The device lock is not held here: the callback in progress takes it and must be able to finish.
    auto gone = std::move (device);
    // The flag and the name are cleared before the device is destroyed, so other threads already
    // see no device while its last callback finishes.
    mounted.store (false);
    setName ({});
    gone.reset();
    // The type is released after the device it created, because the device may still depend on it
    // while closing.
    deviceType.reset();
    rate.store (0);
}

bool DedicatedInputDevice::Mount (const juce::String& deviceName, const juce::BigInteger& inputChannels)
{
    bool result = false;
    // Devices are created and opened on the message thread whichever thread asks (the audio devices
    // screen mounts while it draws).
    if (! waitForExecutionOnMainThread ([&] { result = mountOnMessageThread (deviceName, inputChannels); }))
        broadcast ("Dedicated input device not mounted: no message thread runs");
    return result;
}

bool DedicatedInputDevice::mountOnMessageThread (const juce::String& deviceName, const juce::BigInteger& inputChannels)
{
    broadcast ("Mounting dedicated input " + deviceName);
    try
    {
        // The old device goes before the search, so mounting a name that no type lists returns
        // false and leaves nothing mounted.
        if (device != nullptr)
            deleteDevice();

        auto types = deviceTypes != nullptr ? deviceTypes() : DeviceTypeList {};
        for (auto& type : types)
        {
            if (type == nullptr)
                continue;
            type->scanForDevices();
            for (const auto& inputName : type->getDeviceNames (true))
            {
                if (inputName != deviceName)
                    continue;
                std::unique_ptr<juce::AudioIODevice> created (type->createDevice ({}, inputName));
                if (created == nullptr)
                {
                    broadcast ("Error creating dedicated input device");
                    // A failed creation does not end the search; another entry or another type
                    // with the same name is still tried.
                    continue;
                }
                deleteDevice();
                device = std::move (created);
                // Takes the type out of the list being walked. The loop must not go on after this,
                // and both paths below return.
                deviceType = std::move (type);
                {
                    // Name and channels are set after deleteDevice, which empties the name, and
                    // before the open, which reads the channels. The inner scope releases the
                    // mutex first, since the open locks it again and it is not recursive.
                    const std::lock_guard<std::mutex> guard (textLock);
                    name = deviceName;
                    channels = inputChannels;
                }
                mounted.store (true);
                if (openOnMessageThread().isNotEmpty())
                {
                    broadcast ("Error opening dedicated input device: " + GetLastOpenError());
                    return false;
                }
                return true;
            }
        }
        return false;
    }
    catch (const std::exception& e)
    {
        broadcast ("Dedicated input exception " + juce::String (e.what()));
        // After an exception the answer depends on whether a device is running, not on how far the
        // steps got.
        return device != nullptr && device->isPlaying();
    }
}

juce::String DedicatedInputDevice::Open()
{
    juce::String result;
    if (! waitForExecutionOnMainThread ([&] { result = openOnMessageThread(); }))
        result = "Error opening dedicated input device";
    return result;
}

juce::String DedicatedInputDevice::openOnMessageThread()
{
    if (device == nullptr)
        return "No dedicated input device";
    if (device->isOpen())
        return "Already opened dedicated input device";

    const int engine = engineRate != nullptr ? engineRate() : 0;
    const auto inputChannels = GetChannels();
    juce::String error;
    const auto attempt = [&] (int tryRate) {
        error = device->open (inputChannels, juce::BigInteger(), (double) tryRate, kBlockSize);
        if (error.isNotEmpty())
            return false;
        rate.store (tryRate);
        return true;
    };
    // Tries each rate once: an engine at 96000 gives 96000, 48000, 44100, and an engine at 44100
    // gives 44100, 48000. When all fail, the text kept is that of the last attempt.
    bool opened = attempt (engine);
    if (! opened && engine != 48000)
        opened = attempt (48000);
    if (! opened && engine != 44100)
        opened = attempt (44100);
    if (! opened)
    {
        rate.store (0);
        const std::lock_guard<std::mutex> guard (textLock);
        lastOpenError = error;
        return "Error opening dedicated input device";
    }
    {
        const std::lock_guard<std::mutex> guard (textLock);
        lastOpenError = {};
    }
    // Starting comes last, since callbacks may arrive from here on. JUCE calls
    // audioDeviceAboutToStart first, which replaces the requested rate with the one the device
    // really runs at.
    device->start (this);
    broadcast ("Dedicated input " + GetDeviceName() + " " + juce::String ((int) std::lround (device->getCurrentSampleRate()))
               + " " + juce::String (device->getCurrentBufferSizeSamples()) + " "
               + juce::String (device->getActiveInputChannels().countNumberOfSetBits()));
    return {};
}

void DedicatedInputDevice::UnMount()
{
    // Without a device there is nothing to hand to the message thread (a plug-in's teardown may run
    // where no message loop answers).
    if (! HasDevice())
        return;
    broadcast ("Dedicated input unmounted");
    // Without a running message loop (shutdown) the engine's destructor deletes the device instead.
    waitForExecutionOnMainThread ([this] { deleteDevice(); });
}

void DedicatedInputDevice::SetConsumer (DedicatedInput* newConsumer)
{
    const juce::ScopedLock lock (deviceLock);
    consumer = newConsumer;
}

// True means that the lock was obtained, not that the consumer was attached: one that no longer
// wants input is passed over and the previous consumer stays. On false nothing changed and the
// caller may try again on a later block.
bool DedicatedInputDevice::TrySetConsumer (DedicatedInput* newConsumer)
{
    const juce::ScopedTryLock lock (deviceLock);
    if (! lock.isLocked())
        return false;
    // A module that stopped meanwhile is not attached again.
    if (newConsumer == nullptr || newConsumer->WantsDedicatedInput())
        consumer = newConsumer;
    return true;
}

// Detaches only the consumer that asks, so a module that leaves late cannot remove its successor.
// Taking the lock waits for a hand-over in progress, so once this returns the callback no longer
// uses the leaving consumer.
void DedicatedInputDevice::ReleaseConsumer (DedicatedInput* leaving)
{
    const juce::ScopedLock lock (deviceLock);
    if (consumer == leaving)
        consumer = nullptr;
}

DedicatedInput* DedicatedInputDevice::GetConsumer() const
{
    const juce::ScopedLock lock (deviceLock);
    return consumer;
}

void DedicatedInputDevice::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                             float* const*, int, int numSamples,
                                                             const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock lock (deviceLock);
    // Without a consumer the block is dropped. The consumer runs under the lock, so it must not
    // wait for a thread that is setting or releasing the consumer.
    if (consumer != nullptr)
        consumer->ProcessDedicatedInput (rate.load(), inputChannelData, numInputChannels, numSamples);
}

void DedicatedInputDevice::audioDeviceAboutToStart (juce::AudioIODevice* starting)
{
    rate.store ((int) starting->getCurrentSampleRate());
}

void DedicatedInputDevice::audioDeviceStopped()
{
    rate.store (0);
}
} // namespace strumvex
