#pragma once
// The engine as the application shell drives it: the external audio path that the audio
// processor feeds in 128-sample blocks, the figures the processor publishes for display, and the
// message-thread services of the engine and its first player that the interface object calls.
//
// Audio thread: ProcessExternalBlock, FlushMidiOutput and SetHostFigures are called on the host's
// audio thread and must not allocate, lock or touch files. Everything else runs on the message thread.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/api/ModuleHostServices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

namespace strumvex
{
class ExternalAudioSystem;
class OstinelEngine;
class OstinelEngineObserver;

// Written by the audio processor on every host block, read by the message thread.
struct HostBlockFigures
{
    std::atomic<int> hostBlockSize { 0 };
    std::atomic<int> inputChannels { 0 };
    std::atomic<int> outputChannels { 0 };
    std::atomic<int> bufferedSamples { 0 };
    std::atomic<int> bufferingEstimate { 0 };
};

// The engine also serves the module API's host side (ModuleEngineServices).
class AudioEngine : public ModuleEngineServices
{
public:
    static constexpr int blockSize = 128;

    ~AudioEngine() override = default;

    // The engine proper and the path that feeds it.
    virtual OstinelEngine& GetOstinelEngine() = 0;
    virtual ExternalAudioSystem& GetExternalAudioSystem() = 0;

    // Message thread.
    virtual void AddObserver (OstinelEngineObserver* observer) = 0;
    virtual void RemoveObserver (OstinelEngineObserver* observer) = 0;
    // The engine's message-thread step, run on every interface timer tick.
    virtual void Update() = 0;
    // Starts the external audio path at a rate (0 or less stops it) and stops it again.
    virtual void PrepareExternalAudio (int sampleRate) = 0;
    virtual void ReleaseExternalAudio() = 0;
    // The external audio path's rate. Through this interface it hides, on purpose, the module API's
    // GetSampleRate (the engine's rate, for the audio thread), which its callers reach through
    // ModuleEngineServices.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    virtual int GetSampleRate() const = 0;
#pragma GCC diagnostic pop
    // Services of the first player.
    virtual void EnableOutputProcessing (bool enabled) = 0;
    virtual void CloseAllPluginWindows() = 0;
    virtual void StopLiveTrack() = 0;
    // Open-string MIDI notes of the six strings; the audio thread reads them.
    virtual int GetOpenStringNote (int string) const = 0;
    virtual void SetOpenStringNote (int string, int note) = 0;
    // The dedicated input device of the standalone build.
    virtual bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels) = 0;
    virtual void UnMountDedicatedInputDevice() = 0;
    virtual juce::String GetDedicatedInputDeviceName() const = 0;
    virtual juce::BigInteger GetDedicatedInputChannels() const = 0;

    // Audio thread. The host's block size and the processor's channel counts, stored at the start
    // of every host block (the buffering figures are stored straight into `figures`).
    virtual void SetHostFigures (int hostBlockSize, int inputChannels, int outputChannels) = 0;
    // Audio thread, before the blocks of a host block: whether the host renders them non-real-time
    // (the modules read it through the module API).
    virtual void SetNonRealtime (bool nonRealtime) = 0;
    // Audio thread. Runs one 128-sample block: `input` holds 1 to 8 channels of `blockSize`
    // samples; the output is cleared first and stays silent while the path is not prepared;
    // the MIDI buffer's controllers and program changes reach the patch and the buffer is emptied.
    virtual void ProcessExternalBlock (const juce::AudioBuffer<float>& input, StereoBlock& output,
                                       juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) = 0;
    // Moves the MIDI queued for the host into destination at the sample position, oldest first.
    virtual void FlushMidiOutput (juce::MidiBuffer& destination, int samplePosition = 0) = 0;

    HostBlockFigures figures;
};

// The engine of this build, logging to `logger` (which it does not own and which must outlive it).
std::unique_ptr<AudioEngine> CreateAudioEngine (juce::Logger& logger);
} // namespace strumvex
