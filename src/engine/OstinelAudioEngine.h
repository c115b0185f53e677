#pragma once
// The engine of every deliverable as the application shell sees it: owns the `OstinelEngine` and the
// `ExternalAudioSystem` through which the audio processor feeds it, and registers the one with the
// other. Until a player joins the engine's actor list the player services do nothing (the open strings
// are kept here), and the engine runs its transport on silence.
//
// Audio thread: ProcessExternalBlock, FlushMidiOutput and SetHostFigures use the engine's fixed storage
// only (no allocation, no lock, no I/O). Everything else belongs to the message thread.
#include "engine/AudioEngine.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OstinelEngine.h"

#include <array>

namespace strumvex
{
class OstinelAudioEngine : public AudioEngine
{
public:
    explicit OstinelAudioEngine (juce::Logger& logger);
    // Destroys the engine first: its transport stop still hands the input file back to the
    // external audio system.
    ~OstinelAudioEngine() override;

    OstinelEngine& GetOstinelEngine() override { return *engine; }
    ExternalAudioSystem& GetExternalAudioSystem() override { return *externalAudio; }

    void AddObserver (OstinelEngineObserver* observer) override { engine->AddObserver (observer); }
    void RemoveObserver (OstinelEngineObserver* observer) override { engine->RemoveObserver (observer); }
    void Update() override { engine->Update(); }
    void PrepareExternalAudio (int sampleRate) override;
    void ReleaseExternalAudio() override { externalAudio->Release(); }
    int GetSampleRate() const override { return externalAudio->GetSampleRate(); }
    // The player services reach the engine's player 0 once the interface has added it.
    void EnableOutputProcessing (bool enabled) override;
    void CloseAllPluginWindows() override;
    void StopLiveTrack() override {}
    int GetOpenStringNote (int string) const override;
    void SetOpenStringNote (int string, int note) override;
    bool MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels) override;
    void UnMountDedicatedInputDevice() override { engine->UnMountDedicatedInputDevice(); }
    juce::String GetDedicatedInputDeviceName() const override { return engine->GetDedicatedInputDeviceName(); }
    juce::BigInteger GetDedicatedInputChannels() const override { return engine->GetDedicatedInputChannels(); }

    void SetHostFigures (int hostBlockSize, int inputChannels, int outputChannels) override;
    void SetNonRealtime (bool isNonRealtime) override { nonRealtime.store (isNonRealtime, std::memory_order_relaxed); }
    void ProcessExternalBlock (const juce::AudioBuffer<float>& input, StereoBlock& output, juce::MidiBuffer& midi,
                               juce::AudioPlayHead* playHead) override;
    void FlushMidiOutput (juce::MidiBuffer& destination, int samplePosition = 0) override
    {
        engine->FlushMidiOutput (destination, samplePosition);
    }

    // ModuleEngineServices
    int32_t GetSampleRate() override { return engine->GetSampleRate(); }
    bool IsPrepared() override { return engine->IsPrepared(); }
    void GetHostBlockInfo (int32_t& blockSize, int32_t& bufferingEstimate) override;
    // The step a held patch controller of the MIDI Control module has gathered.
    int32_t GetPatchStepperValue() override { return engine->GetPatchStep(); }
    int32_t GetBlockCounter() override { return engine->GetBlockCounter(); }
    bool IsNonRealtime() override { return nonRealtime.load (std::memory_order_relaxed); }
    int64_t GetStreamPosition() override { return engine->GetStreamPosition(); }
    void SetBlockCounter (int32_t counter) override { engine->SetBlockCounter (counter); }
    TransportInfo GetTransport() override { return engine->GetTransportInfo(); }
    void PostTransportCommand (int32_t command) override { engine->PostTransportCommand (command); }
    void SetTempo (double bpm) override;
    juce::Array<juce::PluginDescription> GetPluginTypes (int32_t category) override;
    OstinelQueue* CreateQueue (int32_t channels) override;
    WindowsResourceLocation* CreateResourceLocation (const std::string& name, ModuleAPI& hostSide) override;

private:
    std::unique_ptr<OstinelEngine> engine;
    std::unique_ptr<ExternalAudioSystem> externalAudio;
    std::array<std::atomic<int>, 6> openStrings;
    // Audio thread (the processor) -> audio thread (the modules); atomic for the engine's other readers.
    std::atomic<bool> nonRealtime { false };

    JUCE_DECLARE_NON_COPYABLE (OstinelAudioEngine)
};
} // namespace strumvex
