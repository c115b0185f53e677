#pragma once
// The level-1 tracker: one instrument on one input, analysed in 128-sample blocks by two banks of 384
// resonators (DualBankAnalysis). Per block it turns the salience curve into up to 12 pitch candidates,
// follows notes in 128 candidate slots and starts a note once enough evidence has gathered for it
// (Level1SlotFollower), keeps two held notes and makes the voices of its output frame follow them.
// Monophonic or duophonic (the polyphony wheel); the lowest trackable note comes from the derived class (Lowvane3Module).
// Parameters: 2 input gain (20v - 10 dB), 6 gate (a new note needs a salience above v / 5), 8 noise floor
// (shown only, 20v - 90 dB). Polyphony and lowest note are not saved with the patch.
//
// Threads.
// - Audio thread: Process (it sends parameters 2 and 6 of the processing row beside the samples, so the
//   analysis takes them at the block they belong to) and PrepareWorker (it only notes the rate).
// - Analysis thread (the worker, or the dedicated input device's callback): ProcessBlock128. It alone
//   touches the analysis, the slots, the held notes and the frames; it reconfigures the analysis when the
//   rate or the lowest note changed.
// - Interface thread: the face (Draw, RenderFace, RenderParameterTexture, the wheel). It reads the input
//   level and the block's maximum salience (atomics) and the voices to show, which the analysis publishes
//   whole once per block (SeqlockRecord); the polyphony is an atomic word.
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/trackers/engines/DualBankAnalysis.h"
#include "modules/trackers/engines/Level1SlotFollower.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
class Level1TrackingModule : public DirectInputThreadedOstinelModule
{
public:
    static constexpr int kInputGain = 2;
    static constexpr int kGate = 6;
    static constexpr int kNoiseFloor = 8;
    static constexpr int kSlots = Level1SlotFollower::kSlots;
    static constexpr int kMaxCandidates = Level1SlotFollower::kMaxCandidates;
    // How long a voice outlives a held note or steady candidate supporting it: a note whose candidate
    // drops out for a moment goes on instead of starting again.
    static constexpr double kUnsupportedHoldMs = 35.0;
    // A note that starts while an older voice sounds on it (a run coming back to a note that still
    // rings) ends that voice and takes a new one when the voice has lived kRestartAgeMs at least, an
    // attack came within kOnsetWindowMs (the root magnitudes of the fast bands from kOnsetFromBand, B3,
    // up rose by kOnsetFlux of their sum against kOnsetLagBlocks before) and no other note started
    // since that attack. Otherwise the start is the same note restarting, and its voice goes on.
    static constexpr double kRestartAgeMs = 145.0;
    static constexpr int kOnsetFromBand = 126;
    static constexpr int kOnsetLagBlocks = 2;
    static constexpr float kOnsetFlux = 0.3f;
    static constexpr double kOnsetWindowMs = 40.6;
    // Such a start waits out the first kRestartAfterAttackMs of an attack, its evidence kept: the attack's
    // burst raises the ringing tail of a note played before for a moment, while a note played again
    // goes on rising and starts once the time is out.
    static constexpr double kRestartAfterAttackMs = 12.0;
    // A held note whose pitch moved onto another note (a legato step or slide: a new pitch without a new
    // attack) on a voice that has lived kMovedOffNoteAgeMs at least ends that voice and starts the note
    // it moved to, when the pitch lay within kOnItsNoteSemitones of the voice's note kMovedOffNoteMs
    // before at most: a voice keeps the note it started on, so a step would sound on as the old note. A
    // pitch drifting off its note more slowly (a fading tail) stays on its voice.
    static constexpr double kMovedOffNoteMs = 15.0;
    static constexpr double kMovedOffNoteAgeMs = 100.0;
    static constexpr float kOnItsNoteSemitones = 0.25f;
    // A duration in ms as a whole number of 128-sample blocks at a sample rate (the nearest).
    static int BlocksFor (double ms, double sampleRate) { return (int) std::lround (ms * sampleRate / 128000.0); }
    // The durations above in blocks at the configured rate.
    int UnsupportedHoldBlocks() const { return unsupportedHoldBlocks; }
    // The rules beyond following, starting and holding notes as such, in their order; bit i of SetRulesOff
    // switches rule i off, to see what it decides.
    enum Rule : int
    {
        kConsecutiveEvidence,
        kTwoBlockEvidence,
        kNoTwelfthOfHeldNote,
        kUnrisenStandsAside,
        kUnsupportedHold,
        kRestartTakesNewVoice,
        kOneStartPerAttack,
        kRestartAfterAttackStart,
        kHeldNoteOwnVoice,
        kMovedOffItsNote,
        kLowNoteNeedsAttack,
        kRuleCount
    };
    struct RuleInfo
    {
        const char* name;
        const char* decides;
    };
    static const std::array<RuleInfo, kRuleCount>& Rules();
    // The index of the rule of that name, -1 for none.
    static int RuleIndex (const std::string& name);
    // Before the analysis runs (tools and tests).
    void SetRulesOff (uint64_t bits) { rulesOff = bits; }

    // What the face shows of the newest block.
    struct Display
    {
        int32_t count = 0;
        float pitches[6] {};
        float levels[6] {};
        int32_t ages[6] {};
    };

    using Slot = Level1SlotFollower::Slot;
    using HeldNote = Level1SlotFollower::HeldNote;

    class PolyphonySelector : public OstinelModule::SlotMachineSelector
    {
    public:
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { value.exchange (index + 1); }
        int SelectedIndex() override { return value.load() - 1; }

        // 1 monophonic, 2 duophonic.
        std::atomic<int32_t> value { 2 };
    };

    Level1TrackingModule (ModuleAPI& api, DedicatedInputSource& engine);
    ~Level1TrackingModule() override;

    // The lowest trackable MIDI note (any thread).
    virtual int GetLowestNote() = 0;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool dark) override;
    Apperance GetApperance() override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    int GetWorkerBlockSize() override { return 128; }
    void PrepareWorker (int sampleRate) override;
    OstinelFrame* ProcessBlock128 (AudioBus& block) override;
    bool MirrorBlockParameters (BlockParameters& values) override;
    void ApplyBlockParameters (const BlockParameters& values) override;

    // Draws the help picture for a kind (0: the instrument outline) unless it is already shown.
    void RenderHelpTexture (int helpKind);

    PolyphonySelector& GetPolyphonySelector() { return polyphony; }
    float GetInputLevel() const { return inputLevel.load(); }
    float GetMaximumSalience() const { return maximumSalience.load(); }
    Display GetDisplay() const { return display.Load(); }
    Texture* GetWheelTexture() const { return wheelTexture; }
    Texture* GetHelpTexture() const { return helpTexture; }
    // Analysis thread, or while nothing analyses (tests).
    const DualBankAnalysis& GetAnalysis() const { return analysis; }
    int GetConfiguredLowestNote() const { return configuredLowest; }
    int GetConfigureCount() const { return configurations; }
    const std::array<HeldNote, 2>& GetHeldNotes() const { return held; }
    OstinelFrame& GetOutputFrame() { return output; }
    // What the last block decided from (tools that explain the notes): its steady candidates, strongest
    // first, and the frequency gathering evidence to start a note with that evidence.
    using Candidate = Level1SlotFollower::Candidate;
    const Candidate* GetSteadyCandidates (int& count) const
    {
        count = lastSteadyCount;
        return steady.data();
    }
    const Candidate* GetCandidates (int& count) const
    {
        count = lastCandidateCount;
        return candidates.data();
    }
    // Every peak of the last block's salience curve, highest first; the first GetCandidates of them were kept.
    const Candidate* GetSaliencePeaks (int& count) const
    {
        count = lastPeakCount;
        return candidates.data();
    }
    // Why each steady candidate of the latest block that followed no slot proposed no new note.
    using NoProposal = Level1SlotFollower::NoProposal;
    NoProposal GetNoProposalReason (int steadyIndex) const { return follower.Reason (steadyIndex); }
    float GetEvidenceFrequency() const { return follower.EvidenceFrequency(); }
    float GetEvidence() const { return follower.Evidence(); }
    const Level1SlotFollower& GetFollower() const { return follower; }
    // The note the latest block started (its frequency, 0 for none) and what became of an older voice
    // sounding on it: none there, ended for a new voice, or going on as the started note's voice, and why;
    // or that a start on an older voice waits out an attack's first blocks.
    enum class StartOnVoice : uint8_t
    {
        noOlderVoice,
        newVoice,
        keptRuleOff,
        keptNoAttack,
        keptAnotherStartSinceAttack,
        waitedAttackStart,
        keptVoiceYoung,
    };
    float GetStartedFrequency() const { return startedFrequency; }
    // The note whose start on an older voice the latest block held back (waitedAttackStart), 0 for none.
    float GetWaitedFrequency() const { return follower.WaitedFrequency(); }
    StartOnVoice GetStartOnVoice() const { return startOnVoice; }
    // The voice the latest block started for a held note whose pitch moved off its voice's note, 0 for none.
    int GetMovedOffVoice() const { return movedOffVoice; }
    // Whether the latest block lies within the attack window of the last attack, and the blocks since it.
    bool WithinAttack() const { return blocksSinceOnset <= onsetWindowBlocks; }
    int BlocksSinceAttack() const { return blocksSinceOnset; }

protected:
    // The level-1 controls under the face: underrun warning, polyphony wheel, gain and gate knobs, prism and
    // help picture.
    void DrawControls (const Sprite& sprite, MouseState& mouse);

private:
    bool ruleOn (Rule rule) const { return (rulesOff & (uint64_t { 1 } << rule)) == 0; }
    void measureOnset();
    void holdNotes();
    void updateVoices (int steadyCount);
    void publish();
    float renderValue (int index, float fallback) const;

    DualBankAnalysis analysis;

    // Audio thread -> analysis thread.
    std::atomic<int32_t> wantedRate { 0 };
    std::atomic<float> gainValue { 0.5f }, gateValue { 0.0f };

    // Analysis thread only.
    double sampleRate = 0.0;
    int configuredRate = 0;
    int configuredLowest = 0;
    int configurations = 0;
    Level1SlotFollower follower;
    std::array<HeldNote, 2> held {};
    std::array<float, Level1SlotFollower::kSalienceBands> fastSalience {}, combinedSalience {};
    std::array<Candidate, 256> candidates {};
    std::array<Candidate, kMaxCandidates> steady {};
    int lastSteadyCount = 0, lastCandidateCount = 0, lastPeakCount = 0;
    uint64_t rulesOff = 0;
    float startedFrequency = 0.0f; // the note started in this block, 0 for none
    std::vector<int> retired;      // the voices it ended
    StartOnVoice startOnVoice = StartOnVoice::noOlderVoice;
    int movedOffVoice = 0;
    // The root magnitudes of the fast bands of the last kOnsetLagBlocks blocks (the oldest at lagIndex)
    // and the blocks since the last attack.
    std::array<std::array<float, DualBankAnalysis::kBands>, kOnsetLagBlocks> lagged {};
    int unsupportedHoldBlocks = 12, restartAgeBlocks = 50, onsetWindowBlocks = 14, restartAfterAttackBlocks = 4;
    int movedOffNoteBlocks = 0, movedOffNoteAgeBlocks = 34;
    // Per held note: the voice it took last and the blocks since its pitch last lay on that voice's note.
    struct OffNote
    {
        int id = 0, blocks = 0;
    };
    std::array<OffNote, 2> offNote {};
    int lagIndex = 0, laggedBlocks = 0, blocksSinceOnset = onsetWindowBlocks + 1;
    bool startedSinceOnset = false; // a note started since the last attack
    std::vector<int> confirmed;
    std::array<float, OstinelFrame::kMaxVoices> waiting {};  // frequencies of the voices a start waits on
    std::array<float, OstinelFrame::kMaxVoices> sounding {}; // pitches of the voices sounding before the block
    struct Unsupported
    {
        int id = 0, blocks = 0;
    };
    std::vector<int> lastSupported;       // the voices a held note or steady candidate supported last block
    std::vector<Unsupported> unsupported; // voices kept since their support ended, and for how many blocks
    OstinelFrame output, faceFrame;

    // Analysis thread -> face.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> maximumSalience { 0.0f };
    SeqlockRecord<Display> display;

    // Interface thread only.
    PolyphonySelector polyphony;
    Texture* wheelTexture = nullptr;
    Texture* helpTexture = nullptr;
    int helpKindShown = -1;
    float beams[6][8] {};
    float beams2[6][4] {};
};
} // namespace strumvex
