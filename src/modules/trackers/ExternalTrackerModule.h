#pragma once
// "MIDI Instrument": the tracker for an instrument that already sends MIDI (typically one channel per
// string). Notes, pitch wheels, pressure and CC 74 of channels 1..16 become the voices of its frame
// (flag word 128): one voice per channel, its pitch the note plus the wheel (48 semitones of bend
// range), its level the pressure, its brightness CC 74. With "Strumvex" chosen the voices are refined by
// the audio input through its own spectral front end and highway stage.
//
// Threads and hand-overs.
// - MIDI input threads (several at once): HandleIncomingMidi pushes into the message queue. The
//   writers and the worker's drain take turns under `queueLock` (never taken on the audio thread),
//   since a full queue drops its oldest message from the writer's side.
// - Audio thread: Process sends the noise floor of the processing row beside the samples, so the
//   worker takes it at the block it belongs to; PrepareWorker records the wanted rate.
// - Worker thread: ProcessBlock256 drains the queue, owns the channel table and the frames, prepares
//   the front end and the highway stage when the rate changed, and publishes the display
//   (SeqlockRecord).
// - Drawing thread: the face; the tracking choice is an atomic.
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "ui/AbstractMIDIInputModule.h"

#include "engine/MidiMessageFifo.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace strumvex
{
class DFTModule;
class HighwayTrackerModule;
class ModuleViewLink;
class OstinelEngine;
struct LoadData;

class ExternalTrackerModule : public DirectInputThreadedOstinelModule, public AbstractMIDIInputModule
{
public:
    static constexpr int kQueueMessages = 2000;
    static constexpr int kBendRange = 48;
    static constexpr int kFlags = 128;
    static constexpr int kNoiseFloor = 8;

    struct Display
    {
        int32_t count = 0;
        int32_t ages[6] {};
        float pitches[6] {};
        float levels[6] {}; // stay 0
    };

    class TrackingSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit TrackingSelector (ExternalTrackerModule& m) : module (m) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { module.trackingChoice.store (index); }
        int SelectedIndex() override { return module.trackingChoice.load(); }

    private:
        ExternalTrackerModule& module;
    };

    ExternalTrackerModule (ModuleAPI& api, OstinelEngine& engine, const LoadData& load);
    ~ExternalTrackerModule() override;

    void RenderFace (const std::string& title) override;
    void DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render) override;
    bool Stop() override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void RenderParameterTexture (int index, Texture* texture, bool dark) override;
    Apperance GetApperance() override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void PrepareWorker (int sampleRate) override;
    OstinelFrame* ProcessBlock256 (AudioBus& block) override;
    bool MirrorBlockParameters (BlockParameters& values) override;
    void ApplyBlockParameters (const BlockParameters& values) override;

    // MIDI input threads.
    void HandleIncomingMidi (MidiInputPort& source, const juce::MidiMessage& message) override;
    // Any thread: what the MIDI callback does with a message.
    void QueueMessage (const juce::MidiMessage& message);

    int GetQueuedMessages() const;
    int GetTrackingChoice() const { return trackingChoice.load(); }
    TrackingSelector& GetTrackingSelector() { return trackingSelector; }
    Display GetDisplay() const { return display.Load(); }
    // Worker thread, or while nothing analyses.
    const OstinelFrame& GetOutputFrame() const { return output; }
    const DFTModule& GetSpectralFrontEnd() const { return *dft; }
    int GetChannelVoice (int channel) const { return channel >= 1 && channel <= 16 ? voiceIds[(size_t) channel] : 0; }

private:
    void handle (const juce::MidiMessage& m);
    void removeVoice (int channel);

    // MIDI threads -> worker.
    mutable std::mutex queueLock;
    MidiMessageFifo queue { kQueueMessages + 1, MidiMessageFifo::Threads::same };
    // Audio thread -> worker.
    std::atomic<int32_t> wantedRate { 0 };
    std::atomic<float> floorValue { 0.5f };
    // Face -> worker.
    std::atomic<int32_t> trackingChoice { 0 };
    // Worker only.
    int32_t sampleRate = 0;
    OstinelFrame output;
    OstinelFrame scratch;
    std::array<int32_t, 17> voiceIds {};
    std::array<float, 17> bends {};
    std::array<float, 17> pressures {};
    std::array<float, 17> brightnesses {};
    std::unique_ptr<DFTModule> dft;
    std::shared_ptr<HighwayTrackerModule> highway;
    // Worker -> face.
    SeqlockRecord<Display> display;
    // Drawing thread.
    TrackingSelector trackingSelector { *this };
    Texture* overlayTexture = nullptr;
    Texture* deviceTexture = nullptr;
    Texture* trackingTexture = nullptr;
    std::shared_ptr<ModuleViewLink> viewLink;
    float beams[6][8] {};
    float beams2[6][4] {};
};
} // namespace strumvex
