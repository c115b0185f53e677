#pragma once
// An engine without a patch: the first input channel comes out on the left, the second (or the
// first again for a mono input) on the right, and the MIDI it is given goes back to the host.
// Audio thread: ProcessExternalBlock and FlushMidiOutput use fixed storage only.
#include "engine/AudioEngine.h"
#include <array>
#include <mutex>
#include <vector>

namespace strumvex
{
class PassThroughEngine : public AudioEngine
{
public:
    explicit PassThroughEngine (juce::FileLogger* log);
    ~PassThroughEngine() override;

    void AddObserver (OstinelEngineObserver* observer) override;
    void RemoveObserver (OstinelEngineObserver* observer) override;
    void Update() override;
    void PrepareExternalAudio (int sampleRate) override;
    void ReleaseExternalAudio() override;
    int GetSampleRate() const override { return sampleRate.load(); }
    void EnableOutputProcessing (bool) override {}
    void CloseAllPluginWindows() override {}
    void StopLiveTrack() override {}
    int GetOpenStringNote (int string) const override;
    void SetOpenStringNote (int string, int note) override;
    bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels) override;
    void UnMountDedicatedInputDevice() override {}
    juce::String GetDedicatedInputDeviceName() const override { return {}; }
    juce::BigInteger GetDedicatedInputChannels() const override { return {}; }

    void ProcessExternalBlock (const juce::AudioBuffer<float>& input, StereoBlock& output,
                               juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) override;
    void FlushMidiOutput (juce::MidiBuffer& destination) override;

private:
    void broadcast (int kind, const juce::String& text);

    struct ShortMessage
    {
        juce::uint8 bytes[3] {};
        int size = 0;
    };
    static constexpr int midiCapacity = 1000;

    juce::FileLogger* log;
    std::mutex observerLock;
    std::vector<OstinelEngineObserver*> observers;
    std::atomic<int> sampleRate { 0 };
    std::array<std::atomic<int>, 6> openStrings;
    int lastInputs = -1, lastOutputs = -1;
    // Audio thread only: MIDI waiting for the host.
    std::array<ShortMessage, midiCapacity> midiOut;
    int midiOutCount = 0;
};
} // namespace strumvex
