#pragma once
// The highway tracker: a set of continuing voices of its own, followed block by block through the
// three spectra of its owner's DFTModule at the resolution that suits them, ended on silence or decay,
// started from the recognisers' young notes (or, while nothing sounds, from the mono hint), kept through
// a block that loses a voice whose note the recognisers still report young, ended to make room for a
// new note when every voice is taken and the recognisers no longer report it, ended when the hint started
// it on an upper partial of a string the recognisers then report, started again when the recognisers
// strike its note again, with strings assigned when a voice starts. Its owner creates it beside its
// DFTModule, never places it in a slot, and calls only the constructor, Prepare, Process and the destructor.
//
// Threads: Prepare and Process are called by the owner, Process on the owner's tracker worker, never
// concurrently; no locks. After construction a block allocates nothing: every list it fills is
// reserved here. Voice ids come from the process-wide NextVoiceId().
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/HighwayConstants.h"
#include "modules/trackers/engines/HighwayHypotheses.h"
#include "modules/trackers/engines/HighwaySpectralStages.h"
#include "modules/trackers/RetriggerTrackerModule2.h"

#include <memory>
#include <vector>

namespace strumvex
{
class DFTModule;
struct DFTSpectra;

class HighwayTrackerModule : public OstinelModule
{
public:
    static constexpr int kMaxOnsetCandidates = 8;

    // dft is the owner's front end (not owned); both owners pass maxVoices 6.
    HighwayTrackerModule (ModuleAPI& api, DFTModule* dft, int maxVoices);
    ~HighwayTrackerModule() override;

    // Renders the retrigger stage's face first, then the default face.
    void RenderFace (const std::string& title) override;
    // Stores the sample rate and prepares the retrigger stage with the same arguments. Voices,
    // histories and sustain levels are kept.
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    // One block, after the DFTModule has analysed it and the owner's recognisers have run. Returns the
    // tracker's own frame, or the input frame when the DFTModule has published no spectra. Only the
    // bus's sample count is read; the input frame is never changed.
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    double GetSampleRate() const { return sampleRate; }
    const RetriggerTrackerModule2& GetRetriggerStage() const { return *retrigger; }
    float GetStability() { return histories->Stability(); }
    int32_t GetPreviousResolution() const { return previousResolution; }
    const float* GetSustainLevels() const { return sustainLevels; }

    // One named step of a block, or of its hypothesis search.
    struct BlockStep
    {
        const char* name;
        const char* decides; // what it decides, and why
        void (HighwayTrackerModule::*run)();
        bool rule; // one of the rules this tracker adds around its search, which may be switched off
    };
    static constexpr int kBlockSteps = 10;
    // A block's steps after its spectral evidence, in their order.
    static const BlockStep* BlockSteps() { return blockSteps; }
    // The index of the block step of that name that may be switched off, -1 for none.
    static int RuleIndex (const char* name);
    // Bit i switches block step i off, when it is a rule (tools that show what each rule decides).
    void SetRulesOff (uint32_t steps) { rulesOff = steps; }

    // A voice the last block started: the search step whose set won, or the rule that started it, and the
    // recognisers' note nearest its pitch in that block, with the single-note hint. Noted only while
    // SetTracingStarts is on (tools that show what starts each voice); it changes no decision.
    struct VoiceStart
    {
        int32_t id = 0;
        const char* step = "";
        float reportedPitch = 0.0f; // 0: the recognisers reported nothing
        int32_t reportedAge = 0;
        float hintPitch = 0.0f; // 0: no hint
        int32_t hintAge = 0;
    };
    void SetTracingStarts (bool on) { tracingStarts = on; }
    const VoiceStart* GetStarts (int& count) const
    {
        count = startCount;
        return starts;
    }

private:
    static const BlockStep blockSteps[kBlockSteps];
    static const BlockStep searchSteps[4]; // the hypotheses SearchHypotheses tries, in their order

    void BuildSpectralEvidence (const DFTSpectra& spectra);
    void CollectOnsetCandidates();
    void MakeRoom();
    void SearchHypotheses();
    void SearchContinuation();
    void SearchHint();
    void SearchNewNotes();
    void SearchReplacements();
    void TakeBest();
    void Consider (const OstinelFrame& candidate, HypothesisResult result);
    bool IsOnsetCandidate (float pitch) const;  // within half a semitone of one
    bool IsReportedNote (float pitch) const;    // within half a semitone of a note the recognisers report
    bool IsOldReportedNote (float pitch) const; // reported by the recognisers, and no onset candidate
    void MakeRoomForRecognisedNotes (const OstinelFrame& recognised, const float* shortSpectrum);
    void KeepRecognisedYoungVoices();
    void RestartStruckVoices();
    void EndHintedPartials();
    void RemoveEndedVoices();
    void UpdateSustainLevels();
    void AssignStrings();
    void NoteStarts();

    double sampleRate = 0.0;
    OstinelFrame output;
    DFTModule* dft;
    std::unique_ptr<RetriggerTrackerModule2> retrigger;
    OstinelFrame best;
    int maxVoices;

    PeakRegionMapsOnDemand regionMaps; // by resolution: short, medium, long
    std::unique_ptr<HighwayHistories> histories;
    SpectralPeaksOnDemand peaks; // by resolution: short, medium, long
    std::unique_ptr<FundamentalMemo> fundamentals;
    int32_t previousResolution = kShortResolution;
    float sustainLevels[128] {};
    // The sustain levels of the last few blocks, and the lowest of each note's, that a note struck again
    // under its voice must exceed.
    float recentSustainLevels[highway::struckLevelBlocks][128] {};
    int recentSustainNext = 0;
    float lowestSustainLevels[128] {};
    int32_t keptIds[kMaxOnsetCandidates] {}; // the young voices put back in the last block
    int keptCount = 0;
    int32_t heldIds[OstinelFrame::kMaxVoices] {}; // lone young voices put back without a report
    int heldCount = 0;
    int32_t hintedIds[OstinelFrame::kMaxVoices] {}; // voices the hint started that the recognisers have not reported
    int hintedCount = 0;
    int32_t hintedId = 0; // the voice the hint's extension made in this block
    double binsPerHz = 0.0;

    // Working frames and lists of one block.
    HypothesisInputs inputs;
    OstinelFrame hypothesis, work, extended, joined;
    OstinelFrame before;                      // the voices as the block found them
    OstinelFrame withoutKept;                 // the voices less those put back in the last block
    const OstinelFrame* recognised = nullptr; // the recognisers' frame of the block, null for none
    HypothesisResult continued;               // the continuation's result
    float bestScore = 0.0f;
    int32_t bestResolution = kShortResolution;
    bool haveBest = false;
    float onsetCandidates[kMaxOnsetCandidates] {};
    int onsetCount = 0;
    float reportedPitches[OstinelFrame::kMaxVoices] {}; // the recognisers' notes of this block, of any age
    int32_t reportedAges[OstinelFrame::kMaxVoices] {};
    int reportedCount = 0;
    float lastReportedPitches[OstinelFrame::kMaxVoices] {}; // ... and of the block before
    int32_t lastReportedAges[OstinelFrame::kMaxVoices] {};
    int lastReportedCount = 0;
    uint32_t rulesOff = 0;
    const char* considering = ""; // the search step whose sets Consider is given
    const char* bestStep = "";    // ... and the one the best set came from
    bool tracingStarts = false;
    VoiceStart starts[OstinelFrame::kMaxVoices] {};
    int startCount = 0;
};
} // namespace strumvex
