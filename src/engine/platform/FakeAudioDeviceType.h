#pragma once
// A device type with devices that need no sound card, for the tests of the device code on machines
// without one. Each device runs its callbacks on a thread of its own, either paced like a real device
// (one block every block duration) or stepped by the test (Pump), and feeds every input channel a ramp
// that tells where each sample came from: channel c, running sample n gives c * 65536 + n mod 65536.
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace strumvex
{
struct FakeDeviceSpec
{
    juce::String name;
    juce::Array<double> rates { 44100.0, 48000.0 };
    juce::Array<int> bufferSizes { 128, 256, 512 };
    int inputs = 2;
    int outputs = 2;
    // A rate the device lists but refuses to open at, as some drivers do; 0 for none.
    double refusedRate = 0.0;
    // A rate the device opens at whatever rate it is asked for, as some drivers do; 0 for none.
    double forcedRate = 0.0;
    // true: blocks come only when the test pumps them; false: one block every block duration.
    bool stepped = true;
};

class FakeAudioDevice;

// What a test sees of the devices a fake type made; it outlives the type and its devices.
struct FakeDeviceRegistry
{
    std::mutex lock;
    std::vector<FakeAudioDevice*> alive;
    int created = 0;
    std::atomic<bool> createdOnMessageThread { false };

    FakeAudioDevice* Latest();
};

class FakeAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    FakeAudioDevice (const FakeDeviceSpec& spec, const juce::String& typeName, std::shared_ptr<FakeDeviceRegistry> registry);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.bufferSizes; }
    int getDefaultBufferSize() override { return 128; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened.load(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Test thread: lets the device thread run n more blocks and waits until they have run (stepped
    // devices only). False when the device is not started.
    bool Pump (int blocks);
    // Blocks whose callback has returned.
    int GetBlocksDone() const { return blocksDone.load(); }
    // The rates that open was asked for, in order.
    juce::Array<double> GetOpenAttempts() const;

private:
    void run() override;
    void runBlock();

    const FakeDeviceSpec spec;
    std::shared_ptr<FakeDeviceRegistry> registry;
    std::atomic<bool> opened { false };
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    double sampleRate = 0.0;
    int bufferSize = 128;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    int64_t position = 0;
    std::atomic<int> blocksAllowed { 0 }, blocksDone { 0 };
    juce::WaitableEvent blockDone;
    mutable std::mutex attemptsLock;
    juce::Array<double> openAttempts;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType (std::vector<FakeDeviceSpec> devices, std::shared_ptr<FakeDeviceRegistry> registry,
                         bool separateInputsAndOutputs = true, const juce::String& typeName = "Fake");

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return separate; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    std::vector<FakeDeviceSpec> devices;
    std::shared_ptr<FakeDeviceRegistry> registry;
    bool separate;
};
} // namespace strumvex
