#pragma once
// Runs the patch in blocks of exactly 128 samples: keeps the transport (playing state, sample
// position, tempo, block counter), serves the play head that plug-ins and modules see, publishes
// the transport record, queues MIDI going out to the host, announces transport changes and log
// lines to observers, and keeps the plug-in lists, format managers and retired processors.
//
// Threads: Process, QueueMidiOutput, FlushMidiOutput and the host figures run on the audio thread and
// neither allocate, lock nor do I/O. Construction, destruction, observers, actors, preparation,
// Update and the retired list belong to the message thread. PostTransportCommand, SetTempo,
// SetScrubRate, SetBlockCounter and the getters may be called from any thread. The dedicated input
// device's threads are given in DedicatedInputDevice.h.
#include "engine/DedicatedInputDevice.h"
#include "engine/MidiEventRing.h"
#include "engine/OstinelActor.h"
#include "engine/Platform.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/framework/modulation/TransportInfo.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace strumvex
{
class ExternalAudioSystem;
class OstinelEngineObserver;
class OstinelPlayer;

class OstinelEngine : public OstinelActor, public PlatformObserver, public DedicatedInputSource
{
public:
    // The consumer of the dedicated input device's blocks.
    using DedicatedInput = strumvex::DedicatedInput;

    static constexpr int blockSize = 128;
    static constexpr int midiOutputSlots = 1000;
    // Room for the bytes of long events (system exclusive) queued between two flushes.
    static constexpr int midiOutputLongBytes = 16384;
    static constexpr int pluginListCount = 7;

    explicit OstinelEngine (juce::Logger& logger);
    ~OstinelEngine() override;

    // Observers (message thread, while no block runs). An observer is appended once per call;
    // removing it takes out every occurrence and keeps the others in order.
    void AddObserver (OstinelEngineObserver* observer);
    void RemoveObserver (OstinelEngineObserver* observer);
    void BroadcastMessage (int level, const juce::String& text);
    int GetNumObservers() const { return (int) observers.size(); }

    // Actors (message thread, before processing). Blocks reach an actor only while there is exactly one.
    void AddActor (std::shared_ptr<OstinelActor> actor);
    // Releases every actor (a test putting its own actor in the player's place).
    void ClearActors() { actors.clear(); }
    int GetNumActors() const { return (int) actors.size(); }
    // The actor at that index when it is a player; null otherwise. The interface's player is index 0.
    OstinelPlayer* GetPlayer (int index) const;
    void SetExternalAudioSystem (ExternalAudioSystem* system);

    // Processor2
    std::string GetName() override { return "Ostinel Engine"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    void PrepareProcessing (int sampleRate) override;
    void SuspendProcessing() override;

    // One block on the audio thread. filePosition, fileLength and regionKey are -1 for live input.
    int Process (const AudioBus& input, StereoBlock& output, int programChange, const ControllerChanges& controllers,
                 juce::AudioPlayHead* hostPlayHead, int64_t filePosition, int64_t fileLength, int regionKey);

    // Transport.
    bool StartTransport();
    bool Stop();
    // 1 starts, 2 or 3 stops, at the end of the next processed block; other values are ignored.
    void PostTransportCommand (int command) { transportCommand.store (command); }
    void SetTempo (int beatsPerMinute) { tempo.store (beatsPerMinute); }
    // Seconds of transport movement per block; 0.0 for none.
    void SetScrubRate (double secondsPerBlock) { scrubRate.store (secondsPerBlock); }
    int GetSampleRate() const override { return sampleRate.load(); }
    // Prepared for processing: the processed-block counter is not negative (any thread).
    bool IsPrepared() const { return blockCounter.load() >= 0; }
    int GetHostBlockSize() const { return hostBlockSize.load(); }
    int GetBlockCounter() const;
    // Samples processed since PrepareProcessing, before the block now processed (audio thread), counted
    // from where StartStreamAt put the stream's start.
    int64_t GetStreamPosition() const { return streamPosition.load (std::memory_order_relaxed); }
    // Audio thread, before the first block after PrepareProcessing: the stream starts at this place of
    // the host's timeline (in engine samples), so the analysis phase follows the timeline. Later jumps
    // and loops of the timeline do not move the count.
    void StartStreamAt (int64_t position) { streamPosition.store (std::max<int64_t> (0, position), std::memory_order_relaxed); }
    // Overrides the published block counter until the next processed block sets it again.
    void SetBlockCounter (int counter);
    TransportInfo GetTransportInfo() const;
    bool IsPlaying() const { return playing.load(); }
    int GetSamplePosition() const { return samplePosition.load(); }

    // Host figures, stored by the audio processor at the start of every host buffer.
    void SetHostFigures (int blockSizeOfHost, int inputChannels, int outputChannels);

    // MIDI to the host; both ends run on the audio thread.
    void QueueMidiOutput (const juce::MidiBuffer& buffer);
    void FlushMidiOutput (juce::MidiBuffer& hostBuffer, int samplePosition = 0);
    // Long events refused for want of room since construction; any thread.
    int64_t GetRefusedMidiOutputCount() const { return midiOutput.GetRefusedCount(); }

    // The patch step that a held patch controller has gathered (0: none); the rack shows where it
    // leads. Written on the audio thread, read anywhere.
    void SetPatchStep (int step) { patchStep.exchange (step); }
    int GetPatchStep() const { return patchStep.load(); }

    // The play head the actor sees when the host gives none (any thread).
    juce::AudioPlayHead& GetOwnPlayHead() { return ownPlayHead; }

    // Services (message thread unless stated).
    juce::KnownPluginList& GetPluginList (int category);
    // Any thread: works on a copy of the category's descriptions.
    bool FindPlugin (int category, const juce::String& name, juce::PluginDescription& description);
    juce::AudioPluginFormatManager& GetPluginFormatManager() { return pluginFormatManager; }
    juce::AudioFormatManager& GetAudioFormatManager() { return audioFormatManager; }
    // Any thread: suspends a processor not yet listed and keeps it until nothing else holds it.
    void RetireProcessor (std::shared_ptr<Processor2> processor);
    // Message thread: destroys the first retired processor that nothing else holds.
    bool FreeRetiredProcessor();
    int GetNumRetiredProcessors();
    // The periodic step of the interface's timer (message thread).
    void Update();
    float GetJobProgress() const { return 0.0f; }

    Platform& GetPlatform() { return *platform; }

    // The dedicated input device (DedicatedInputDevice.h gives the details and threads).
    bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels);
    juce::String OpenDedicatedInputDevice() { return dedicatedInput->Open(); }
    void UnMountDedicatedInputDevice() { dedicatedInput->UnMount(); }
    juce::BigInteger GetDedicatedInputChannels() const { return dedicatedInput->GetChannels(); }
    // Tests give a device type of their own here.
    void SetDedicatedInputDeviceTypes (DeviceTypeFactory factory) { dedicatedInput->SetDeviceTypes (std::move (factory)); }
    DedicatedInputDevice& GetDedicatedInputDevice() { return *dedicatedInput; }

    // DedicatedInputSource. The device goes first when the engine is destroyed, before the slots whose
    // dedicated-input modules detach themselves as they stop: without it there is nothing to detach.
    int GetDedicatedInputRate() const override { return dedicatedInput != nullptr ? dedicatedInput->GetRate() : 0; }
    bool HasDedicatedInputDevice() const override { return dedicatedInput != nullptr && dedicatedInput->HasDevice(); }
    juce::String GetDedicatedInputDeviceName() const override
    {
        return dedicatedInput != nullptr ? dedicatedInput->GetDeviceName() : juce::String();
    }
    void SetDedicatedInputConsumer (DedicatedInput* consumer) override
    {
        if (dedicatedInput != nullptr)
            dedicatedInput->SetConsumer (consumer);
    }
    bool TrySetDedicatedInputConsumer (DedicatedInput* consumer) override
    {
        return dedicatedInput != nullptr && dedicatedInput->TrySetConsumer (consumer);
    }
    void ReleaseDedicatedInputConsumer (DedicatedInput* consumer) override
    {
        if (dedicatedInput != nullptr)
            dedicatedInput->ReleaseConsumer (consumer);
    }

    class OstinelPlayHead : public juce::AudioPlayHead
    {
    public:
        explicit OstinelPlayHead (OstinelEngine& e) : engine (e) {}
        // A copy of the engine's position record; any thread.
        juce::Optional<PositionInfo> getPosition() const override;

    private:
        OstinelEngine& engine;
    };

private:
    // The engine's own position, published each block.
    struct PositionRecord
    {
        int64_t timeInSamples = 0;
        double timeInSeconds = 0.0;
        double ppqPosition = 0.0;
        double bpm = 120.0;
        bool playing = false;
    };

    void StartFromCommand();

    juce::Logger& logger;
    std::vector<OstinelEngineObserver*> observers;
    std::vector<std::shared_ptr<OstinelActor>> actors;

    // Written by Process (audio thread), read by any thread.
    SeqlockRecord<PositionRecord> position;
    SeqlockRecord<TransportInfo> publishedTransport;
    OstinelPlayHead ownPlayHead { *this };

    // Audio-thread state carried from block to block.
    TransportInfo transport;
    double previousSeconds = 0.0;
    double previousPpq = 0.0;

    std::atomic<int> transportCommand { 0 };
    std::atomic<int> patchStep { 0 };
    std::atomic<double> scrubRate { 0.0 };
    std::atomic<int> tempo { 120 };
    std::atomic<bool> playing { false };
    std::atomic<int> blockCounter { -1 };
    // Counts every processed block from the preparation on, whatever the transport or a module does.
    std::atomic<int64_t> streamPosition { 0 };
    std::atomic<int> samplePosition { 0 };
    std::atomic<int> sampleRate { 0 };
    // SetBlockCounter (any thread) -> readers, until Process (audio thread) publishes the next block.
    std::atomic<bool> blockCounterOverridden { false };
    std::atomic<int> blockCounterOverride { 0 };

    // Audio processor's block callback -> Update on the message thread.
    std::atomic<int> hostBlockSize { 0 }, hostInputChannels { 0 }, hostOutputChannels { 0 };
    int announcedInputChannels = 0, announcedOutputChannels = 0;

    MidiEventRing midiOutput { midiOutputSlots, midiOutputLongBytes };

    std::atomic<ExternalAudioSystem*> externalAudioSystem { nullptr };

    std::array<juce::KnownPluginList, pluginListCount> pluginLists;
    juce::AudioPluginFormatManager pluginFormatManager;
    juce::AudioFormatManager audioFormatManager;

    std::vector<std::shared_ptr<Processor2>> retiredProcessors;
    juce::CriticalSection retiredLock;

    std::unique_ptr<Platform> platform;
    std::unique_ptr<DedicatedInputDevice> dedicatedInput;
};
} // namespace strumvex
