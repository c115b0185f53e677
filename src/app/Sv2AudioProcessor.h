#pragma once
// The audio processor that every deliverable hosts: the only place where the host's audio thread
// enters the system. It decouples the host's block size from the engine's 128-sample blocks with
// sample FIFOs, turns the nine automatable parameters into MIDI controllers 1 to 9 on channel 1,
// and above 48 kHz runs the engine at half rate behind the halfband resamplers. A parameter change
// reaches the engine block that holds the first sample of the host block it came with (the host gives
// no finer place); the host's MIDI events reach the engine block that holds their own sample.
//
// One delay. Host blocks of any size are cut into pieces of at most one engine block. The output
// FIFOs start each preparation holding as many silent samples as the longest wait for a whole engine
// block, so every host block is answered in full and audio comes out at one fixed delay whatever
// the host's block size; that delay (with the resamplers' own above 48 kHz) is the latency reported
// to the host, and the MIDI of an engine block is placed that far after the block's first input sample.
//
// One phase. The engine counts its stream from the place of the host's timeline where the first block
// after a preparation began (where the play head says it), so the trackers cut their analysis blocks in
// phase with the timeline: a project rendered twice from the same place gives the same notes. A jump or
// loop of the timeline later on leaves the count running on; a host without a position counts from 0.
//
// Audio thread: processBlock allocates nothing and takes no lock; all its storage (FIFOs, scratch,
// work block, resamplers) is made by the constructor or by prepareToPlay. Rendering non-real-time,
// it waits (bounded) for a patch the host restored to finish loading, so an export renders that patch.
#include "app/HalfbandResampler.h"
#include "app/StateChunk.h"
#include "app/SVLookAndFeel.h"
#include "app/StrumvexInterface.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace strumvex
{
class Sv2AudioProcessor;

// Parameter n (1 to 9) of the processor; its changes reach the engine as controller n.
class SVAudioProcessorParameter : public juce::AudioProcessorParameter
{
public:
    SVAudioProcessorParameter (Sv2AudioProcessor& owner, int number);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    Sv2AudioProcessor& processor;
    const int number;
};

class Sv2AudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int fifoCapacity = 4096;
    // The largest piece of a host block that goes through the FIFOs at once.
    static constexpr int pieceSamples = AudioEngine::blockSize;
    static constexpr int numParameters = 9;
    // Engine samples the output waits: at most this many input samples wait for a whole engine block
    // (at half rate, one more for the interpolator's pair).
    static constexpr int fullRateWait = AudioEngine::blockSize - 1;
    static constexpr int halfRateWait = AudioEngine::blockSize;
    // How long a non-real-time block waits for a patch the host restored.
    static constexpr int restoreWaitMs = 5000;
    // The state chunk of the standalone build: this text, the current patch's name and a NUL. The
    // plug-in builds store the whole patch archive instead, without a header.
    static constexpr const char* DAWStateHeader = StateChunkHeader;

    // 1: mono input, 2: stereo, 8: the eight-channel octagonal set (7.1 SDDS in the VST3 plug-in);
    // anything else mono.
    explicit Sv2AudioProcessor (int inputChannels);
    ~Sv2AudioProcessor() override;

    const juce::String getName() const override { return "Strumvex 3"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void memoryWarningReceived() override;
    // Only input sets the engine feeds: mono, stereo and the strings of a hexaphonic pickup (six
    // channels, or eight of which six carry strings). The VST3 plug-in takes them as the sets VST3
    // names in that order (mono, stereo, 5.1 and 7.1 SDDS), so that a host that asks for another set
    // falls back to one of these; the other deliverables take them by channel count.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool supportsMPE() const override { return true; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program bears the plug-in's name: hosts list a nameless program as a blank.
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    // Host threads. Restoring loads nothing here: it queues the commands that the timer runs. The
    // plug-in builds store the parameters' values after the patch archive and restore them as host
    // automation sets them (a chunk without them leaves the parameters as they are).
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int size) override;

    StrumvexInterface& GetInterface() { return strumvexInterface; }
    int GetSampleRate() const { return sampleRate; }
    // True while the engine runs at half the host rate.
    bool IsHalfRate() const { return sampleRate > 48000; }
    // The fixed delay of audio and MIDI, in host samples, for the prepared rate (the latency reported).
    int GetDelaySamples() const;

    // Parameter values and changed flags, written by any host thread, read by the audio thread.
    float GetParameterValue (int number) const;
    void SetParameterValue (int number, float value);

private:
    struct SampleFifo
    {
        juce::AbstractFifo fifo { fifoCapacity };
        std::array<float, fifoCapacity> samples {};

        int write (const float* source, int count);
        int read (float* destination, int count);
        int ready() const { return fifo.getNumReady(); }
        void reset() { fifo.reset(); }
    };

    static bool IsInputSetFed (const juce::AudioChannelSet& set, bool vst3);
    void ResetBuffers();
    // One piece of the host block: samples start .. start + count of the buffer.
    void writeInput (const juce::AudioBuffer<float>& buffer, int start, int count, int channels, int inputs);
    // Runs every whole engine block waiting in the input FIFOs; each block's MIDI for the host waits in
    // hostMidi at its place relative to this host block's first sample.
    void runEngineBlocks (int channels, int inputs);
    void readOutput (juce::AudioBuffer<float>& buffer, int start, int count, int channels, int outputs);
    // Before an engine block: the host's events whose sample the block holds go into the engine's MIDI.
    void takeHostMidiForBlock();
    // Moves the MIDI due in this host block of n samples into midi; later events wait.
    void handOverMidi (juce::MidiBuffer& midi, int n);
    void publishBuffering();
    // Non-real-time: waits until every restored patch has loaded, at most restoreWaitMs after it was asked.
    void awaitRestoredPatch();
    // The first block after a preparation: where the host's play head gives a position on its timeline,
    // the engine's stream count starts there.
    void startStreamAtTimeline();

    // Host threads: while the last restore asked has not loaded, appends the state it restores (the
    // archive with the parameters' values now, or the name form) and returns true.
    bool appendRestoringState (juce::MemoryBlock& destination);
    void appendParameterValues (juce::MemoryBlock& destination) const;

    // Restores asked by the host and restores whose loading has ended; the loading commands refer to
    // them, so they outlive the interface.
    std::atomic<int> restoresAsked { 0 }, restoresLoaded { 0 };
    std::atomic<double> restoreDeadline { 0.0 };
    // The last restore asked, kept for a save that comes before it has loaded: the patch still playing
    // is about to be replaced, so saving it would lose the restored one (a host that saves just after
    // opening a project). Host threads only; the lock is held to copy, never while loading or saving.
    std::mutex restoringLock;
    std::string restoringState; // the archive without its values, or the whole name form
    bool restoringArchive = false;
    int restoringNumber = 0; // the restore it belongs to; 0 when none is kept

    StrumvexInterface strumvexInterface;
    // Made by the first editor and set as the process's default; cleared from there before it goes.
    std::unique_ptr<SVLookAndFeel> lookAndFeel;
    int sampleRate = 0;
    // One decimator per input channel, so every string of a hexaphonic pickup keeps its own signal.
    std::array<std::unique_ptr<HalfbandResampler>, 8> downsamplers;
    std::unique_ptr<HalfbandResampler> leftUpsampler, rightUpsampler;
    std::array<float, pieceSamples / 2 + 1> scratch {};
    // Since the last reset: host samples processed, and engine samples run.
    int64_t hostPosition = 0;
    int64_t enginePosition = 0;
    int64_t blockStart = 0;     // the host position of this host block's first sample
    bool streamStarted = false; // the stream's start was taken from the host since the last reset
    // The engine's MIDI for the host: one block's, and what waits, relative to this host block's start.
    juce::MidiBuffer blockMidi, hostMidi, laterMidi;
    std::array<SampleFifo, 10> fifos;
    juce::MidiBuffer engineMidi;
    // The host's MIDI waiting for the engine block that holds its sample, placed in engine samples from
    // the first input sample no engine block has taken yet (and its spare for the hand-over).
    juce::MidiBuffer hostInMidi, hostInLater;
    std::array<float, 256> bufferingRing {};
    int bufferingIndex = 0;
    std::array<std::atomic<bool>, numParameters> parameterChanged {};
    std::array<std::atomic<float>, numParameters> parameterValues {};

    // Half-rate road: an odd host block leaves one input sample per channel for the next block,
    // and one interpolated output sample per side that the next block starts with.
    bool inputCarried = false;
    std::array<float, 8> carriedInput {};
    bool outputCarried = false;
    float carriedLeft = 0.0f, carriedRight = 0.0f;
    std::array<float, pieceSamples + 2> upsampled {};

    // The engine's work block: eight channels of 128 samples, kept here so no block allocates.
    std::array<std::array<float, AudioEngine::blockSize>, 8> work {};
    StereoBlock engineOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sv2AudioProcessor)
};

// Makes the processor for a deliverable: the input layout follows the preferences file's
// "forcehex" item unless skipPreferences is set (the standalone program always has a mono input).
Sv2AudioProcessor* createPluginFilter (bool skipPreferences);
} // namespace strumvex
