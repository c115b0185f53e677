#pragma once
// The road from the audio processor's block callback into the engine: turns each block of host audio
// (or of an input recording) into a bus, the block's MIDI into a program change and controller
// changes, and runs one engine block.
//
// Threads: ProcessBlock runs on the audio thread and neither allocates, locks nor does I/O.
// Prepare, Release and SetInputFile run on the message thread; SetInputFile with an empty path may
// also come from the audio thread (the engine's transport stop). A new input file is handed to the
// audio thread through an atomic slot; files the audio thread lets go are freed on the message thread.
#include "engine/AudioSystemFile.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/hosting/Processor2.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace strumvex
{
class OstinelEngine;

class ExternalAudioSystem
{
public:
    explicit ExternalAudioSystem (OstinelEngine* engine);
    virtual ~ExternalAudioSystem();

    void Prepare (int sampleRate);
    void Release();
    int GetSampleRate() const { return sampleRate.load(); }

    // An empty path drops the input file (false when there was none). Otherwise opens the file and,
    // when it can be played, makes it the input. A file that cannot be played is refused: the
    // current input (live or a previous file) stays, GetLastError and the engine's observers say why.
    bool SetInputFile (const juce::File& path);
    const juce::String& GetLastError() const { return lastError; }
    bool HasInputFile() const { return hasInputFile.load(); }

    // One block of at most 256 samples (audio thread). The caller sets output.count to 128.
    void ProcessBlock (const juce::AudioBuffer<float>& input, StereoBlock& output, juce::MidiBuffer& midi,
                       juce::AudioPlayHead* hostPlayHead);

    // The read position of the file the audio thread plays, or -1 without one (audio thread, or
    // any thread while no block runs).
    int64_t GetFileReadPosition() const;

private:
    void Retire (AudioSystemFile* file);
    void FreeRetired();
    void TakePendingFile();

    OstinelEngine* engine;
    // Message thread -> audio thread.
    std::atomic<int> sampleRate { 0 };
    // Message thread (or a transport stop) -> audio thread: the next input file, the drop marker or null.
    std::atomic<AudioSystemFile*> pendingFile { nullptr };
    // Audio thread (and anyone handing a file back) -> message thread: files to free.
    std::atomic<AudioSystemFile*> retiredFiles { nullptr };
    // Whether an input file is set or on its way; written by SetInputFile.
    std::atomic<bool> hasInputFile { false };
    juce::String lastError;

    // Audio thread only.
    AudioSystemFile* activeFile = nullptr;
    AudioBus bus;
    ControllerChanges controllers;
};
} // namespace strumvex
