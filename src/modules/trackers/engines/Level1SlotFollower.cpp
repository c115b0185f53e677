#include "modules/trackers/engines/Level1SlotFollower.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace strumvex
{
namespace
{
float followerRatio (float a, float b) { return a > b ? a / b : b / a; }
// Two frequencies gather evidence as one note: within kEvidenceRatio, or on the same MIDI note.
bool sameEvidenceNote (float a, float b)
{
    return followerRatio (a, b) < Level1SlotFollower::kEvidenceRatio || DualBankAnalysis::NoteOf (a) == DualBankAnalysis::NoteOf (b);
}
} // namespace

float Level1SlotFollower::Follow (const DualBankAnalysis& analysis, const Block& block)
{
    float startedFrequency = 0.0f;
    claimed.fill (false);
    // place: the candidates before this one that hold one of the two proposal places; aside: those that
    // stood aside instead.
    int matched = 0, reject = 0, place = 0, aside = 0;
    bool proposed = false, proposedPastAside = false;
    Candidate proposal;
    proposalNow = proposalPast = 0.0f;
    startWaited = false;
    startedPastAside = false;
    for (int index = 0; index < block.steadyCount; ++index)
    {
        const auto [f, h] = block.steady[index];
        const int p = (int) std::floor ((float) (block.sampleRate / f) * 0.0078125f + 0.5f);
        const int band = std::clamp (DualBankAnalysis::NearestBand (f), 0, kSalienceBands - 1);
        const float past = history[(size_t) std::clamp (p - 1, 0, kHistoryBlocks - 1)][(size_t) band];
        const float now = block.fastSalience[band];

        int winner = -1;
        float nearest = 0.0f;
        for (int s = 0; s < kSlots; ++s)
        {
            const Slot& slot = slots[(size_t) s];
            if (claimed[(size_t) s] || ! (slot.frequency > 0.0f) || ! (slot.salience > 0.0f))
                continue;
            if (followerRatio (f, slot.frequency) >= kFollowRatio && DualBankAnalysis::NoteOf (f) != DualBankAnalysis::NoteOf (slot.frequency))
                continue;
            const float d = std::abs (slot.frequency - f);
            if (winner < 0 || d < nearest)
            {
                winner = s;
                nearest = d;
            }
        }
        if (winner >= 0)
        {
            claimed[(size_t) winner] = true;
            slots[(size_t) winner] = { f, h };
            ++matched;
            noProposal[(size_t) index] = NoProposal::followed;
            ++place;
            continue;
        }
        // clang-format off
        const NoProposal reason = proposed                                                ? NoProposal::anotherProposed
                                  : place > 1                                             ? NoProposal::pastIndexTwo
                                  : reject != 0                                           ? NoProposal::earlierRejected
                                  : ! (now > past)                                        ? NoProposal::notRising
                                  : ! (h > block.gate)                                    ? NoProposal::belowGate
                                  : ! analysis.IsNoteCandidate (f, block.lowestNote)      ? NoProposal::notANoteCandidate
                                                                                          : NoProposal::proposed;
        // clang-format on
        noProposal[(size_t) index] = reason;
        if (reason == NoProposal::proposed)
        {
            proposal = { f, h };
            proposed = true;
            proposedPastAside = aside > 0;
            proposalNow = now;
            proposalPast = past;
            reject = 0;
            ++place;
        }
        // A candidate whose salience does not rise is a partial ringing on or fading: it holds no place and
        // turns no later candidate down, so a new note whose own partials rose before its fundamental still
        // proposes.
        else if (reason != NoProposal::notRising || ! rules.unrisenStandsAside)
        {
            ++reject;
            ++place;
        }
        else
            ++aside;
    }

    // Evidence counts over consecutive proposals only: a partial of a ringing note rises and falls and is
    // proposed now and then, and over a whole note its evidence added up to that of a new note.
    if (! proposed)
    {
        if (rules.consecutiveEvidence)
            clearEvidence();
    }
    else
    {
        const float f = proposal.frequency;
        if (memoryFrequency != 0.0f && ! sameEvidenceNote (f, memoryFrequency))
        {
            clearEvidence();
        }
        else
        {
            // A note starts on evidence from two blocks at least: at the onset of a low note its upper
            // partials take turns as the strongest candidate for a few blocks, each able to gather enough
            // evidence in one block alone.
            const bool proposedBefore = memoryFrequency != 0.0f || ! rules.twoBlockEvidence;
            memoryFrequency = f;
            evidencePastAside = evidencePastAside || proposedPastAside;
            // Without a peak chain there is no scale for the evidence: the block adds none.
            if (block.chainScore > 0.0f)
                memoryEvidence += std::max (analysis.HarmonicContrastFast (f), analysis.HarmonicContrastSlow (f)) / block.chainScore;
            const bool twelfthBelowExplains = ! analysis.CompareWithTwelfthBelow (f);
            if (twelfthBelowExplains)
                ++matched;
            // The third harmonic of a held note, which that note explains as well, starts nothing: while
            // the note rings its twelfth rose and fell for a few blocks at a time and gathered evidence.
            const bool overHeld = std::any_of (block.held, block.held + 2, [f] (const HeldNote& n) {
                return n.frequency > 0.0f && followerRatio (n.frequency, f / 3.0f) < kEvidenceRatio;
            });
            // A note in the shared low bands that would start without an attack under voices that all lie a
            // fourth or more above it, one of them just started, is that note's resonance: the low bands are
            // wide, and a body or string resonance under a new note reads there as a note of its own. A low
            // note played under a ringing one comes with its own attack.
            const float pitch = FrequencyToPitch (f);
            const bool resonanceUnder = rules.lowNoteNeedsAttack && ! block.withinAttack && block.soundingJustStarted
                                        && block.soundingCount > 0
                                        && DualBankAnalysis::NoteOf (f) < block.lowestNote + DualBankAnalysis::kSharedWidthNotes
                                        && std::all_of (block.sounding, block.sounding + block.soundingCount,
                                                        [pitch] (float p) { return p - pitch >= kLowNoteUnderSemitones; });
            if (twelfthBelowExplains && overHeld && rules.noTwelfthOfHeldNote)
                clearEvidence();
            else if (resonanceUnder && proposedBefore && 0.5f * (float) (matched + 1) <= memoryEvidence)
                clearEvidence();
            else if (proposedBefore && 0.5f * (float) (matched + 1) <= memoryEvidence)
            {
                startWaited = std::any_of (block.waiting, block.waiting + block.waitingCount,
                                           [f] (float w) { return sameEvidenceNote (w, f); });
                int free = -1;
                for (int s = 0; s < kSlots && free < 0; ++s)
                    if (slots[(size_t) s].frequency == 0.0f)
                        free = s;
                if (free >= 0 && ! startWaited)
                {
                    for (int s = 0; s < kSlots; ++s)
                    {
                        slots[(size_t) s] = s == free ? Slot { f, proposal.height } : Slot {};
                        claimed[(size_t) s] = s == free;
                    }
                    startedFrequency = f;
                    startedPastAside = evidencePastAside;
                }
            }
        }
    }
    for (int s = 0; s < kSlots; ++s)
        if (! claimed[(size_t) s])
            slots[(size_t) s] = {};

    for (size_t k = history.size() - 1; k > 0; --k)
        history[k] = history[k - 1];
    std::copy_n (block.fastSalience, kSalienceBands, history[0].begin());
    return startedFrequency;
}
} // namespace strumvex
