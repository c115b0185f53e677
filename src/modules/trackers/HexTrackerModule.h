#pragma once
// The tracker of a hexaphonic pickup: eight input channels, six of them one string each. Per string it
// owns a MonoTrackingModule tuned to the string's open note; every 256-sample block it runs the six, and its
// decisions (HexStringDecisions, given each string's findings) judge each string's voices against the
// other strings (a note leaking into a neighbour's pickup scores higher on its own string) and merge the
// survivors into one frame whose voices carry their string 0..5 (flag word 130). The passing audio is routed so that channels 0..5 hold strings 1..6 from the channels the
// user assigned. Its face assigns channels and open notes, turns gate, input gain and dynamics, and shows
// the mean voice delay, the coverage and the share of voices that vanished within three updates.
//
// Threads and hand-overs.
// - Audio thread: Process, whose MirrorBlockParameters sends the parameters of the processing row with
//   the samples to the worker, which stores them into `settings` (atomics) before the block they begin
//   in (fed by a dedicated device, Process stores them itself); RouteStringAudio and PrepareWorker
//   (records the wanted rate only: nothing is allocated there).
// - Worker thread (or the dedicated-input device thread): ProcessBlock256. It builds the string trackers
//   when the rate or a string's tuning changed and publishes what the face reads: the display voices
//   (SeqlockRecord), the string levels, sounding flags, coverage, strength meter and statistics (atomics).
// - Dedicated-input device thread: PushDedicatedInput, which reads the string channels (atomics).
// - Drawing thread: the face. It writes the string channels, the configuration toggle and the host
//   settings, and resets the statistics by atomic exchanges.
#include "modules/framework/hosting/StringTuningSelector.h"
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/trackers/MonoTrackingModule.h"
#include "modules/trackers/engines/HexStringDecisions.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace strumvex
{
struct LoadData;

class HexTrackerModule : public DirectInputThreadedOstinelModule
{
public:
    static constexpr int kNumStrings = 6;
    static constexpr int kHexInstrument = 17;
    static constexpr int kHexFlags = 130;
    // Parameters.
    static constexpr int kNoiseFloor = 0, kGate = 1, kInputGain = 2, kTolerance = 3, kConfidence = 4, kDynamics = 9;

    struct Display
    {
        int32_t count = 0;
        int32_t ages[6] {};
        float pitches[6] {};
        float levels[6] {};
    };

    class StringChannelSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        StringChannelSelector (HexTrackerModule& m, int s) : module (m), string (s) {}
        float Meter (const Sprite& parent, MouseState& mouse) override;
        int GetNumItems() override { return 8; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        HexTrackerModule& module;
        int string;
    };

    class StringTuningSelector : public ::strumvex::StringTuningSelector
    {
    public:
        StringTuningSelector (HexTrackerModule& m, int s) : ::strumvex::StringTuningSelector (m.API(), s), module (m), string (s) {}
        float Meter (const Sprite& parent, MouseState& mouse) override;
        int GetNumItems() override { return 49; }
        std::string GetItemName (int i) override;
        int SelectedIndex() override;

    private:
        HexTrackerModule& module;
        int string;
    };

    HexTrackerModule (ModuleAPI& api, DedicatedInputSource& engine, const LoadData& load);
    ~HexTrackerModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void RenderParameterTexture (int index, Texture* texture, bool dark) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void PrepareWorker (int sampleRate) override;
    OstinelFrame* ProcessBlock256 (AudioBus& block) override;
    bool MirrorBlockParameters (BlockParameters& values) override;
    void ApplyBlockParameters (const BlockParameters& values) override;
    bool RouteStringAudio (AudioBus& bus) override;
    bool PushDedicatedInput (const float* const* channels, int numChannels, int numSamples, OstinelQueue* queue) override;

    // Worker thread: replaces string i's tracker with one built on note.
    void CreateStringTracker (int i, int note);

    // Any thread.
    int GetStringChannel (int i) const { return stringChannels[(size_t) i].load(); }
    void SetStringChannel (int i, int channel) { stringChannels[(size_t) i].store (channel); }
    bool HasHexInput() const { return hexInputPresent.load(); }
    // The channel count (0 to 2) of a host input narrower than the strings, -1 while the input carries
    // the strings or before it came. Such an input gives no string its own channel, so nothing is
    // tracked; the module says so in the log when it comes and on its face.
    int GetNarrowInputChannels() const { return narrowInputChannels.load(); }
    static const char* NarrowInputText (int channels);
    bool IsConfigurationShown() const { return configurationShown.load(); }
    float GetCoverage() const { return coverage.load(); }
    float GetStrengthMeter() const { return strengthMeter.load(); }
    bool IsSounding (int i) const { return sounding[(size_t) i].load() > 0.5f; }
    float GetStringLevel (int i) const { return stringLevels[(size_t) i].load(); }
    Display GetDisplay() const { return display.Load(); }
    int GetWorkerSampleRate() const { return workerRate.load(); }
    // The face's three figures: mean delay (ms), coverage (%) and short voices (%).
    int GetDelayFigure() const;
    int GetCoverageFigure() const;
    int GetShortVoiceFigure() const;
    void ResetStatistics();
    // Worker thread, or while nothing analyses.
    MonoTrackingModule* GetStringTracker (int i) const { return trackers[(size_t) i].get(); }
    int GetOpenNote (int i) const { return openNotes[(size_t) i]; }

    StringChannelSelector& GetChannelSelector (int i) { return *channelSelectors[(size_t) i]; }
    StringTuningSelector& GetTuningSelector (int i) { return *tuningSelectors[(size_t) i]; }
    Texture* GetButtonTexture() const { return configureTexture; }
    Texture* GetNoInputTexture() const { return noInputTexture; }

private:
    // The parameters as the worker reads them, from the processing row.
    struct Settings
    {
        std::atomic<float> noiseFloor { 0.5f }, gate { 0.0f }, inputGain { 0.5f }, tolerance { 1.0f },
            confidence { 0.5f }, dynamics { 0.5f };
    };

    void setParameter (int index, float value);
    void drawStatistic (Texture* texture, int value, const char* unit, int& shown);
    // CONFIGURE, or NO HEX INPUT! which opens the device settings for this host.
    void drawInputButton (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render);

    // Audio thread -> worker.
    Settings settings;
    std::atomic<int32_t> wantedRate { 0 };
    // Worker -> face.
    std::array<std::atomic<float>, kNumStrings> sounding {};
    std::atomic<float> coverage { 0.0f };
    std::atomic<float> strengthMeter { 0.0f };
    std::array<std::atomic<float>, kNumStrings> stringLevels {};
    std::atomic<float> delaySum { 0.0f };
    std::atomic<int32_t> createdCount { 0 };
    std::atomic<float> shortVoiceSum { 0.0f };
    std::atomic<int32_t> removedCount { 0 };
    std::atomic<double> coveredSum { 0.0 };
    std::atomic<double> peakSum { 0.0 };
    SeqlockRecord<Display> display;
    // Face -> worker and the dedicated-input thread.
    std::array<std::atomic<int32_t>, kNumStrings> stringChannels {};
    std::atomic<bool> configurationShown { false };
    std::atomic<bool> hexInputPresent { false };
    // Audio thread -> face.
    std::atomic<int32_t> narrowInputChannels { -1 };
    std::atomic<int32_t> workerRate { 0 };

    // Worker only.
    std::array<int32_t, kNumStrings> openNotes {};
    int32_t sampleRate = 0;
    OstinelFrame output;
    OstinelFrame internal;
    std::array<std::unique_ptr<MonoTrackingModule>, kNumStrings> trackers;
    AudioBus stringBus;
    HexStringDecisions decisions;

    // Audio thread only: the routed block as it came.
    HexAudioBlock channelStore;

    // Drawing thread only.
    std::array<std::unique_ptr<StringChannelSelector>, kNumStrings> channelSelectors;
    std::array<std::unique_ptr<StringTuningSelector>, kNumStrings> tuningSelectors;
    std::array<Texture*, kNumStrings> channelTextures {};
    std::array<Texture*, kNumStrings> tuningTextures {};
    Texture* configureTexture = nullptr;
    Texture* noInputTexture = nullptr;
    Texture* displayTexture = nullptr;
    std::array<Texture*, 3> statisticTextures {};
    std::array<int, 3> shownStatistics { -1, -1, -1 };
    float beams[6][8] {};
    float beams2[6][4] {};
};

// "B0" .. "B4": the name of a MIDI note, the octave number being floor(note / 12) - 1.
std::string HexNoteName (int note);
} // namespace strumvex
