#pragma once
// The end of a bowed-string stage block: the stage's working voices follow the chosen note set
// (continued, retriggered across a note boundary, started, or dropped when nothing confirms them; at
// most two stay), and the published voices follow the working ones by id, a second working voice
// being admitted only once its harmonics are clearly its own rather than the other voice's.
//
// Tracker worker thread only; nothing allocates. Voice ids come from NextVoiceId().
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/trackers/engines/FinalTracker3Candidates.h"
#include "modules/trackers/engines/FinalTracker3Rules.h"
#include "modules/trackers/engines/NoteSetMaps.h"

namespace strumvex
{
struct DFTSpectra;

// Root-magnitude sum of harmonics 1..7 of f0 (below 10 kHz, each limited by the medians of its
// measured neighbours) that lie within 3 % of no harmonic 1..11 of fo.
double UnsharedHarmonicEvidence (float f0, float fo, const float* spectrum, double rate);

// The notes whose voice was dropped for a falling level, each with the level its tail has fallen to (on
// the short spectrum, 0 for the others) and the frequency it was dropped at. Kept from block to block by
// the stage.
struct FadedNotes
{
    float level[128] {};
    float frequency[128] {};
    // The notes whose voice ended because no chosen pitch confirmed it, once it had sounded a few blocks:
    // the lowest level of its tail since (short spectrum, 0 once silent) and the frequency it ended at.
    float ended[128] {};
    float endedFrequency[128] {};
};

// The working voices started from silence whose note is not settled yet. A bowed note's first blocks see
// only the start of its swell, and its pitch there can lie half a semitone off: such a voice takes its
// note from its pitch until two blocks in a row measure the same note (a pitch the path carries over
// unchanged is no new measurement unless the block's two most salient notes, `salient`, hold it; at most
// four blocks), and is published from then on.
struct StartedVoices
{
    int32_t ids[OstinelFrame::kMaxVoices] {};
    int count = 0;

    bool Has (int32_t id) const;
};

// Updates the working frame from the chosen set. A pitch whose matched voice has lost its energy is
// dropped, and with it every entry of `path` (this block's path map) holding a pitch within half a
// semitone of it; a chosen pitch away from where the block's scan finds its note among the two most
// salient (`salient`) is measured there before, and its voice goes on at the scan's pitch when that
// level holds. A note dropped for a falling level starts no voice while its tail goes on fading, chosen
// or not: only at twice the lowest level since, or once it has fallen silent (level 1 or less). While a pair is chosen, a note whose voice
// ended unconfirmed after sounding a few blocks starts no voice below twice its tail's lowest level since. With `started`, a listed voice takes
// the note of its pitch instead of being retriggered, and stays listed while that note changes; a voice
// started while no other one is sounding, on an overtone of a sounding or fading note, or at
// a first pitch between two notes is listed.
void UpdateWorkingVoices (OstinelFrame& working, const NoteSet& chosen, NoteSetPathMap& path, const NoiseFloorLevels& dft,
                          const DFTSpectra& spectra, double rate, FadedNotes& faded, StartedVoices* started = nullptr,
                          uint32_t rulesOff = 0, const SalientNotes* salient = nullptr);

// Copies the working voices into the published frame: known ids are updated, vanished ones removed,
// and new ones admitted (one alone at once; of two, only one that is independent of the other, and
// without second-voice-at-once only from two blocks old; at most one per block). A voice listed in
// `started` waits for its next block.
// rulesOff: the stage's rules switched off (BowedRules).
void PublishVoices (const OstinelFrame& working, OstinelFrame& output, const float* medium, double rate,
                    const StartedVoices* started = nullptr, uint32_t rulesOff = 0);
} // namespace strumvex
