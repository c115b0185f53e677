#pragma once
// The note decisions of the "Strumvex 3.1" tracker, once per block: which candidates of the resonator-bank
// analysis continue a sounding note, which one (at most) starts a new note, and which notes end; then the
// voices of the output frame follow the note slots.
//
// 128 note slots of (frequency, strength); strength 0 is a free slot, which keeps its last frequency to
// steer where a later new note goes. A candidate within 5 % of a sounding slot continues it; a new note
// needs a fast attack (fast over slow magnitudes), a fast-bank peak or a higher sounding voice, enough
// harmonics where both banks agree, and a good rank in the onset list. Every slot not confirmed in a block
// is released in it (no hold time). Equal frequencies are compared exactly: the attack list holds copies
// of candidate entries, so a candidate only matches itself.
//
// Analysis thread only; no allocation.
#include "modules/trackers/engines/ResonatorBankAnalysis.h"

#include <array>
#include <cstdint>

namespace strumvex
{
class OstinelFrame;

class ResonatorNoteDecisions
{
public:
    static constexpr int kSlots = 128;
    static constexpr int kMaxWorking = 25;
    static constexpr float kLowestNewNote = 38.89087296525f; // MIDI note 27

    struct Slot
    {
        float frequency = 0.0f;
        float strength = 0.0f;
        int32_t voiceId = 0;
    };

    // Updates the slot table from the analysis of this block and the voices of the frame so far.
    void Decide (const ResonatorBankAnalysis& analysis, const OstinelFrame& frame);

    // Makes the frame's voices follow the slots: a started slot gets a new voice (an id is taken from the
    // process-wide counter whether or not the voice can be made: level 200 x strength in (0, 10000], note
    // 2..127, at most 8 voices), a sounding one updates its voice, a released one removes it.
    void WriteVoices (OstinelFrame& frame);

    std::array<Slot, kSlots> slots {};

private:
    std::array<ResonatorBankAnalysis::Entry, ResonatorBankAnalysis::kGridSize> sorted {};
    std::array<ResonatorBankAnalysis::Entry, ResonatorBankAnalysis::kGridSize> working {};
    std::array<bool, kSlots> used {};
};
} // namespace strumvex
