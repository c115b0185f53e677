#pragma once
// The ZovozUriv signal path: a guitar input conditioner that scoops the 800 Hz region, cuts the bass,
// gates noise, boosts or cuts a movable mid band, raises the level with an input gain into a
// look-ahead peak limiter, optionally drives a soft clipper and rounds off the top before the master
// level. It is a JUCE processor (stereo in and out) for its parameters, programs and XML state, but
// its owner runs the sample routine directly on a stereo block; the output is the processed left
// channel, copied to the right.
//
// Audio thread: Reinitialise and ProcessStereoBlock allocate nothing (the look-ahead line is sized
// for 192 kHz at construction). Parameter values are JUCE's atomics, so the face may set them while
// a block runs.
#include "modules/framework/voice/AudioBus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace strumvex::ZovozUriv
{
class GainProcessor : public juce::AudioProcessor
{
public:
    enum Parameter
    {
        kLimiter,
        kNoisegate,
        kBassCut,
        kMidGain,
        kMidFreq,
        kDriveTone,
        kGain,
        kLevel,
        kNumParameters
    };
    static constexpr int kMaxRate = 192000;
    static constexpr int kMaxDelay = kMaxRate / 1000;

    explicit GainProcessor (int sampleRate);
    ~GainProcessor() override;

    // Starts afresh for a new rate, as a newly made processor would: unprepared, then prepared.
    void Reinitialise (int sampleRate, int blockSize);
    void ProcessStereoBlock (StereoBlock& block);
    // Sets the normalised value of parameter i (0..1) when i is a parameter's index.
    void SetParameterNormalised (int i, float value);
    float GetParameterNormalised (int i) const;
    // The parameter's plain value.
    float GetValue (int i) const;
    bool IsPrepared() const { return prepared; }
    int GetDelayLength() const { return delayLength; }

    const juce::String getName() const override { return "Zovozuriv"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override { return 8; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

private:
    juce::RangedAudioParameter* parameter (int i) const;
    void setPlain (int i, float plainValue);
    void designFilters();
    void updateDerived();

    int rate;
    int currentProgram = 0;
    bool prepared = false;
    float driveGain = 0.0f, driveMakeUp = 1.0f, inputGain = 0.0f, masterGain = 0.0f, midAmount = 0.0f, gateThreshold = 0.0f;
    float gateEnvelope = 0.0f, gateCoefficient = 0.0f;
    std::array<float, kMaxDelay> delay {};
    int delayLength = 1;
    int writeIndex = 0;
    float releaseCoefficient = 0.0f, attackCoefficient = 0.0f, limiterEnvelope = 1.5f;
    bool derivedValid = false;
    double cachedNoisegate = 0.0, cachedOverdrive = 0.0, cachedInputGain = 0.0, cachedLevel = 0.0, cachedMidGain = 0.0;
    int cachedBassCut = 0, cachedDriveTone = 0, cachedMidFreq = 0;
    juce::IIRFilter scoop, bassCut, mid, smoother, top;
};
} // namespace strumvex::ZovozUriv
