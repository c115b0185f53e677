#pragma once
// The "Strumvex 3" tracker: a guitar (or bass, or bowed string) on one input turned into live voices.
// Its analysis runs in 256-sample blocks on the module's worker (or in the dedicated input device's
// callback) through a chain of stages chosen by parameter 1, the tracking model:
//   Monophonic  - one monophonic recogniser;
//   No Bends    - one polyphonic recogniser;
//   Expressive  - the spectral front end, the polyphonic recogniser, a monophonic recogniser that hints a
//                 single note to the front end, and the highway tracker whose frame goes out.
// Parameters: 1 model (floor(2v + 0.5): 0, 1, else Expressive), 2 input gain (0..20 dB), 6 gate (the
// recognisers take v / 2), 8 noise floor of the front end (20v - 90 dB). The patch keeps the model and
// the gate; a gain, gate or floor knob fed by a cable (a MIDI Control row that host automation drives,
// say) keeps its cable as a "Cable" block under "gain", "gate" or "floor".
//
// Threads and hand-overs.
// - Audio thread: Process and PrepareWorker. They never allocate and never free: they only note the
//   wanted model, the normalised open strings and the rate (`wanted`, `wantedRate`).
// - Analysis thread (the worker, or the dedicated device's callback): ProcessBlock256. Before a block it
//   compares what is wanted with what is built and, when they differ, builds the new recognisers and
//   stages, swaps them in and frees the old ones, all on this thread. It alone touches the recognisers.
// - Interface thread: the face (Draw, RenderFace, RenderParameterTexture, the selectors), Save and Load.
//   It writes parameters 2, 6 and 8 into the render row; the audio thread reads them from the processing
//   row (where the face's edits and host automation both arrive at a block) and sends them beside the
//   samples into `gainValue`, `gateValue` and `floorValue`, which the analysis reads at the block they
//   belong to; the lowest string goes into the atomic string notes that the
//   audio thread reads. The spectral front end and the highway stage are made at construction and from
//   then on used, prepared included, by the analysis thread alone.
// - Analysis thread -> face: the input level (atomic), the voices to show and the recogniser level
//   (SeqlockRecord `display`), the built model (atomic) and the selector's re-read flag (atomic).
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/framework/voice/StringTuning.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class DFTModule;
class HighwayTrackerModule;
class RecognitionProcessor;
struct LoadData;

class Strumvex2Module : public DirectInputThreadedOstinelModule
{
public:
    static constexpr int kModel = 1;
    static constexpr int kInputGain = 2;
    static constexpr int kGate = 6;
    static constexpr int kNoiseFloor = 8;

    // The recogniser set that is built (0 none yet).
    enum PolyphonyCode : int32_t
    {
        codeNone = 0,
        codeMonophonic = 1,
        codeNoBends = 2,
        codeExpressive = 3
    };

    // Instrument types: 10 guitar, 20 bass, 30 bowed strings.
    static constexpr int kGuitar = 10, kBass = 20, kBowed = 30;

    // What the face shows of the newest analysis block.
    struct Display
    {
        int32_t count = 0;
        float pitches[6] {};
        float levels[6] {};
        int32_t ages[6] {};
        float recogniserLevel = 0.0f;
    };

    Strumvex2Module (ModuleAPI& api, DedicatedInputSource& engine, int instrumentType, bool threaded, const LoadData& state);
    ~Strumvex2Module() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool dark) override;
    Apperance GetApperance() override;
    void PrepareWorker (int sampleRate) override;
    OstinelFrame* ProcessBlock256 (AudioBus& block) override;
    bool MirrorBlockParameters (BlockParameters& values) override;
    void ApplyBlockParameters (const BlockParameters& values) override;

    // floor(2v + 0.5).
    static int ModeIndex (double v);
    // The model's code for a value of parameter 1: 1, 2, else 3.
    static int PolyphonyCodeOf (double v);
    // Sorted ascending; the lowest at least 36, each next at least 2 above the one before.
    static std::array<uint8_t, 6> NormaliseStringNotes (std::array<int, 6> notes);
    // "C2" .. "B4" for 36..71, "-" otherwise.
    static std::string LowestStringName (int index);

    // The open-string notes as the tuning selector and the host set them (any thread).
    void SetStringNote (int string, int note);
    int GetStringNote (int string) const;

    // Read by the face and by tests (any thread).
    int GetPolyphonyCode() const { return builtCode.load(); }
    StringTuning GetTuning() const;
    int GetRebuildCount() const { return rebuilds.load(); }
    float GetInputLevel() const { return inputLevel.load(); }
    Display GetDisplay() const { return display.Load(); }
    int GetInstrumentType() const { return instrumentType; }

    class PolyphonySelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit PolyphonySelector (Strumvex2Module& m) : module (m) {}
        int GetNumItems() override { return 3; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        Strumvex2Module& module;
    };

    class StringTuningSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit StringTuningSelector (Strumvex2Module& m) : module (m) {}
        int GetNumItems() override { return 5; }
        std::string GetItemName (int i) override { return LowestStringName (i); }
        void DoAction (int index) override;
        int SelectedIndex() override;

    private:
        Strumvex2Module& module;
    };

    PolyphonySelector& GetPolyphonySelector() { return polyphonySelector; }
    StringTuningSelector& GetStringTuningSelector() { return tuningSelector; }
    Texture* GetCaptionTexture() const { return captionTexture; }
    Texture* GetOverlayTexture() const { return overlayTexture; }
    Texture* GetTuningTexture() const { return tuningTexture; }
    // The spectral front end: analysis thread only, or while nothing analyses.
    const DFTModule& GetSpectralFrontEnd() const { return *dft; }
    // The Expressive model's highway stage: analysis thread only, or while nothing analyses.
    HighwayTrackerModule& GetHighwayStage() { return *highway; }
    const HighwayTrackerModule& GetHighwayStage() const { return *highway; }
    // Decision steps of the polyphonic recogniser to switch off (GuitarRecognitionProcessor7::SetRulesOff),
    // for recognisers built from now on; for tools that show what each step decides (any thread).
    void SetDecisionRulesOff (uint64_t steps) { decisionRulesOff.store (steps); }
    // Rules of the highway stage to switch off (HighwayTrackerModule::SetRulesOff), from the next block on;
    // for the same tools (any thread).
    void SetHighwayRulesOff (uint32_t steps) { highwayRulesOff.store (steps); }

private:
    std::atomic<uint64_t> decisionRulesOff { 0 };
    std::atomic<uint32_t> highwayRulesOff { 0 };
    // The recognisers and stages of one tracking model, built and freed on the analysis thread.
    struct Stages;

    // Audio thread: notes the wanted model, tuning and rate for the analysis thread.
    void noteWantedConfiguration();
    // Analysis thread: rebuilds the stages when what is wanted differs from what is built.
    void rebuildIfWanted();
    void drawCaption();
    void mirrorParameters();
    // Whether parameter index follows a cable whose source can be named in the patch.
    bool isCabled (int index);
    float renderValue (int index, float fallback) const;
    double processValue (int index, double fallback) const;

    const int32_t instrumentType;

    // Audio thread -> analysis thread: packed model code and the six normalised notes; the rate.
    std::atomic<uint64_t> wanted { 0 };
    std::atomic<int32_t> wantedRate { 0 };
    // Odd while PrepareWorker is changing the rate and the tuning together: the analysis thread builds
    // nothing from a half-made change (which would build twice: once for the rate, once for the strings).
    std::atomic<uint32_t> preparing { 0 };
    // Interface thread -> analysis thread: parameters 2, 6 and 8 as last set in the render row.
    std::atomic<float> gainValue { 0.0f }, gateValue { 0.0f }, floorValue { 1.0f };
    // Interface (and host) -> audio thread: the raw open-string notes.
    std::array<std::atomic<int32_t>, 6> stringNotes { 40, 45, 50, 55, 59, 64 };

    // Made at construction, then used (prepared included) by the analysis thread only.
    std::unique_ptr<DFTModule> dft;
    std::unique_ptr<HighwayTrackerModule> highway;
    AudioBus noAudio;

    // Analysis thread only.
    std::unique_ptr<Stages> stages;
    uint64_t builtConfiguration = 0;
    int32_t builtRate = 0;
    int32_t sampleRate = 0;
    float appliedGate = -1.0f;
    OstinelFrame primaryFrame, publishedFrame, secondaryFrame, scratchFrame;

    // Analysis thread -> face.
    std::atomic<int32_t> builtCode { codeNone };
    std::atomic<int32_t> rebuilds { 0 };
    std::atomic<float> inputLevel { 0.0f };
    SeqlockRecord<Display> display;

    // Interface thread only.
    float beams[6][8] {};
    float beams2[6][4] {};
    PolyphonySelector polyphonySelector { *this };
    StringTuningSelector tuningSelector { *this };
    Texture* captionTexture = nullptr;
    Texture* overlayTexture = nullptr;
    Texture* tuningTexture = nullptr;
    int32_t hoveredControlMode = -1;
};
} // namespace strumvex
