#pragma once
// The note slots of the level-1 tracker, once per block: which steady candidate follows which sounding
// slot, which one (at most) proposes a new note and why the others propose none, the evidence a proposed
// note gathers over the blocks, and the start of a note once that evidence suffices.
//
// 128 slots of (frequency, salience); frequency 0 is a free slot. A candidate follows the nearest
// unclaimed slot within 1.5 % or on the same MIDI note, taking its frequency and height. A candidate
// that follows none proposes a note when it is the first or second steady candidate, no candidate before
// it was turned down, its fast salience rose against the block one period (in blocks) before, its height
// passes the gate and the analysis finds a note candidate there; a candidate whose salience did not rise
// stands aside, neither counted among the first two nor turning a later one down. Evidence gathers while
// the proposals stay within 2 % or on one MIDI note; a note starts when it reaches half of one more than
// the slots followed (one more when the twelfth below explains the proposal too), in the first free slot,
// and every other slot ends. A slot no candidate follows in a block ends in it.
//
// The analysis is read, never changed. Analysis thread only; no allocation.
#include "modules/trackers/engines/DualBankAnalysis.h"

#include <array>
#include <cstdint>

namespace strumvex
{
class Level1SlotFollower
{
public:
    static constexpr int kSlots = 128;
    static constexpr int kMaxCandidates = 12;
    static constexpr int kSalienceBands = 256;
    // Blocks of fast salience kept to judge a candidate's rise (one period of the lowest notes).
    static constexpr int kHistoryBlocks = 5;
    // A candidate follows a slot within this ratio (or on the slot's MIDI note).
    static constexpr float kFollowRatio = 1.015f;
    // A proposal within this ratio of the last one (or on its MIDI note) adds to its evidence.
    static constexpr float kEvidenceRatio = 1.02f;
    // A note in the shared low bands that would start without an attack while every voice sounding lies
    // this far above it (a fourth or more), one of them just started, is a resonance under that note.
    static constexpr float kLowNoteUnderSemitones = 5.0f;

    struct Slot
    {
        float frequency = 0.0f;
        float salience = 0.0f;
    };
    struct Candidate
    {
        float frequency = 0.0f;
        float height = 0.0f;
    };
    struct HeldNote
    {
        float frequency = 0.0f;
        float level = 0.0f;
    };
    // Why a steady candidate proposed no new note (or that it did).
    enum class NoProposal : uint8_t
    {
        proposed,
        followed,
        anotherProposed,
        pastIndexTwo,
        earlierRejected,
        notRising,
        belowGate,
        notANoteCandidate,
    };
    // The switchable steps (all on in the tracker).
    struct Rules
    {
        // Evidence gathers over consecutive proposals only; a block without one clears it.
        bool consecutiveEvidence = true;
        // A note starts on evidence from two blocks at least.
        bool twoBlockEvidence = true;
        // The third harmonic of a held note, which that note explains as well, starts nothing.
        bool noTwelfthOfHeldNote = true;
        // A candidate whose salience does not rise holds none of the two proposal places and turns no
        // later candidate down.
        bool unrisenStandsAside = true;
        // A note in the shared low bands under voices that all lie a fourth or more above it, one of them
        // just started, starts only on an attack.
        bool lowNoteNeedsAttack = true;
    };
    // What one block decides from.
    struct Block
    {
        // The steady candidates, strongest first (at most kMaxCandidates).
        const Candidate* steady = nullptr;
        int steadyCount = 0;
        // The block's fast salience per band (kSalienceBands values).
        const float* fastSalience = nullptr;
        // The held notes before this block (two).
        const HeldNote* held = nullptr;
        float gate = 0.0f;
        float chainScore = 0.0f;
        double sampleRate = 0.0;
        int lowestNote = 0;
        // Frequencies a note may not start on in this block (on the same MIDI note or within
        // kEvidenceRatio): its evidence stays and the note starts when it is proposed again.
        const float* waiting = nullptr;
        int waitingCount = 0;
        // The pitches of the voices sounding before this block, whether one of them started within the
        // restart age, and whether an attack came within the attack window.
        const float* sounding = nullptr;
        int soundingCount = 0;
        bool soundingJustStarted = false;
        bool withinAttack = false;
    };

    // Decides the block: slots followed, proposals, evidence and a start. Returns the frequency of the
    // note started in this block, 0 for none. The block's fast salience joins the history afterwards.
    float Follow (const DualBankAnalysis& analysis, const Block& block);

    const std::array<Slot, kSlots>& Slots() const { return slots; }
    NoProposal Reason (int steadyIndex) const { return noProposal[(size_t) steadyIndex]; }
    // The frequency gathering evidence (0 for none) and that evidence.
    float EvidenceFrequency() const { return memoryFrequency; }
    float Evidence() const { return memoryEvidence; }
    // The latest block's proposal: its fast salience now and one period before (0 for none).
    float ProposalNow() const { return proposalNow; }
    float ProposalPast() const { return proposalPast; }
    // The frequency of the note the latest block held back on one of its waiting frequencies, 0 for none.
    float WaitedFrequency() const { return startWaited ? memoryFrequency : 0.0f; }
    // Whether the note the latest block started gathered evidence in a block where it proposed only because
    // a candidate before it stood aside (one that would have turned it down).
    bool StartedPastAside() const { return startedPastAside; }

    Rules rules;

private:
    std::array<Slot, kSlots> slots {};
    std::array<bool, kSlots> claimed {};
    std::array<NoProposal, kMaxCandidates> noProposal {};
    std::array<std::array<float, kSalienceBands>, kHistoryBlocks> history {};
    float memoryFrequency = 0.0f, memoryEvidence = 0.0f;
    float proposalNow = 0.0f, proposalPast = 0.0f;
    bool startWaited = false;
    bool evidencePastAside = false, startedPastAside = false;

    void clearEvidence()
    {
        memoryFrequency = memoryEvidence = 0.0f;
        evidencePastAside = false;
    }
};
} // namespace strumvex
