/*
 * Simulates sound cards with predictable input samples, each started device calling its audio
 * callback from a thread of its own. A device enters the shared registry when built and leaves it
 * when destroyed. open settles rate, channels and buffers; start then launches the thread, which
 * calls runBlock until stop has waited for it to end. In stepped mode Pump and that thread meet
 * through two counters: blocksAllowed, which Pump raises and the thread spends, and blocksDone, on
 * which Pump waits.
 */
#include "engine/platform/FakeAudioDeviceType.h"

#include <algorithm>

namespace strumvex
{
FakeAudioDevice* FakeDeviceRegistry::Latest()
{
    const std::lock_guard<std::mutex> guard (lock);
    return alive.empty() ? nullptr : alive.back();
}

FakeAudioDevice::FakeAudioDevice (const FakeDeviceSpec& deviceSpec, const juce::String& typeName,
                                  std::shared_ptr<FakeDeviceRegistry> devices)
    : juce::AudioIODevice (deviceSpec.name, typeName),
      juce::Thread ("fake device"),
      spec (deviceSpec),
      registry (std::move (devices))
{
    const std::lock_guard<std::mutex> guard (registry->lock);
    registry->alive.push_back (this);
    ++registry->created;
}

FakeAudioDevice::~FakeAudioDevice()
{
    // Ends the thread while the members it uses still exist; the base class destructors run only
    // after those are gone.
    close();
    const std::lock_guard<std::mutex> guard (registry->lock);
    registry->alive.erase (std::remove (registry->alive.begin(), registry->alive.end(), this), registry->alive.end());
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < spec.outputs; ++i)
        names.add ("Out " + juce::String (i + 1));
    return names;
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < spec.inputs; ++i)
        names.add ("In " + juce::String (i + 1));
    return names;
}

juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double rate, int bufferSizeSamples)
{
    // Ends the device thread before the buffers it uses are resized; a refused rate therefore
    // leaves the device closed.
    close();
    {
        const std::lock_guard<std::mutex> guard (attemptsLock);
        openAttempts.add (rate);
    }
    if (spec.forcedRate > 0.0)
        rate = spec.forcedRate;
    // A forced rate has replaced the requested one by now and must be listed too: asked for 44100
    // with 48000 forced, the default list lets it open at 48000.
    if (! spec.rates.contains (rate) || rate == spec.refusedRate)
        return "Sample rate " + juce::String (rate) + " not supported by " + getName();
    sampleRate = rate;
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    activeInputs = inputChannels;
    // Clears requested channels the device lacks: with 2 inputs and bits 0 to 3 set, 3 + 1 - 2 = 2
    // bits are cleared from bit 2 on.
    activeInputs.setRange (spec.inputs, std::max (0, activeInputs.getHighestBit() + 1 - spec.inputs), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (spec.outputs, std::max (0, activeOutputs.getHighestBit() + 1 - spec.outputs), false);
    inputBuffer.setSize (std::max (1, activeInputs.countNumberOfSetBits()), bufferSize);
    outputBuffer.setSize (std::max (1, activeOutputs.countNumberOfSetBits()), bufferSize);
    opened.store (true);
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened.store (false);
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened.load() || newCallback == nullptr)
        return;
    stop();
    // Called before the thread starts, so the callback can prepare for its first block.
    newCallback->audioDeviceAboutToStart (this);
    callback.store (newCallback);
    startThread();
}

void FakeAudioDevice::stop()
{
    // The exchange lets only one stop call report to a callback, and the wait below ensures no
    // block follows audioDeviceStopped.
    auto* old = callback.exchange (nullptr);
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool FakeAudioDevice::Pump (int blocks)
{
    if (callback.load() == nullptr || ! isThreadRunning())
        return false;
    // Read before more blocks are allowed, or blocks finished in between would raise the target
    // too far: with 5 done, Pump (3) waits for 8.
    const int target = blocksDone.load() + blocks;
    blocksAllowed.fetch_add (blocks);
    notify();
    // Signals of several blocks can merge into one, so the count decides; a timeout gives up only
    // if the thread has ended.
    while (blocksDone.load() < target)
        if (! blockDone.wait (1000) && ! isThreadRunning())
            return false;
    return true;
}

juce::Array<double> FakeAudioDevice::GetOpenAttempts() const
{
    const std::lock_guard<std::mutex> guard (attemptsLock);
    return openAttempts;
}

void FakeAudioDevice::runBlock()
{
    const int inputs = inputBuffer.getNumChannels();
    const int activeCount = activeInputs.countNumberOfSetBits();
    // c counts device channels, channel the packed buffer's: with only input 1 active, buffer
    // channel 0 holds 65536 + n mod 65536.
    for (int c = 0, channel = 0; c < spec.inputs && channel < inputs; ++c)
    {
        if (! activeInputs[c])
            continue;
        float* samples = inputBuffer.getWritePointer (channel++);
        for (int i = 0; i < bufferSize; ++i)
            samples[i] = (float) (c * 65536 + (int) ((position + i) % 65536));
    }
    position += bufferSize;
    outputBuffer.clear();
    if (auto* cb = callback.load())
        cb->audioDeviceIOCallbackWithContext (inputBuffer.getArrayOfReadPointers(), activeCount,
                                              outputBuffer.getArrayOfWritePointers(),
                                              activeOutputs.countNumberOfSetBits(), bufferSize, {});
    blocksDone.fetch_add (1);
    blockDone.signal();
}

void FakeAudioDevice::run()
{
    // Whole milliseconds, at least 1: 128 samples at 48000 last 2.67 ms and give 2.
    const int blockMs = std::max (1, (int) (1000.0 * bufferSize / sampleRate));
    while (! threadShouldExit())
    {
        if (spec.stepped)
        {
            if (blocksAllowed.load() <= 0)
            {
                wait (5);
                continue;
            }
            blocksAllowed.fetch_sub (1);
            runBlock();
        }
        else
        {
            runBlock();
            wait (blockMs);
        }
    }
}

FakeAudioDeviceType::FakeAudioDeviceType (std::vector<FakeDeviceSpec> specs, std::shared_ptr<FakeDeviceRegistry> deviceRegistry,
                                          bool separateInputsAndOutputs, const juce::String& typeName)
    : juce::AudioIODeviceType (typeName),
      devices (std::move (specs)),
      registry (std::move (deviceRegistry)),
      separate (separateInputsAndOutputs)
{
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;
    for (const auto& d : devices)
        if (wantInputNames ? d.inputs > 0 : d.outputs > 0)
            names.add (d.name);
    return names;
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    // The input name wins when both are given, so one device is made; the caller owns it.
    const auto& wanted = inputDeviceName.isNotEmpty() ? inputDeviceName : outputDeviceName;
    for (const auto& d : devices)
        if (d.name == wanted)
        {
            registry->createdOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            return new FakeAudioDevice (d, getTypeName(), registry);
        }
    return nullptr;
}
} // namespace strumvex
