#pragma once
// The decisions of the hexaphonic tracker, once per block, over what its six string trackers found: each
// string offers its first voice (and its second, never confident); a voice is confident when its note
// lies within two octaves above the string's open note, its harmonic chain has held for two blocks, its
// comb scores above 0.1 and its strength (carried over per string while the string keeps its note) passes
// the gate; it must also score highest on its own string by a margin (a note leaking into a neighbour's
// pickup scores higher on its own string) and be its string's strongest voice. The candidates, loudest
// first, then continue the output frame's voices (a level jump of 1.5 restarts one under a fresh id) or
// start new ones for confident voices, one voice per string; voices no string carried end.
//
// What a string's tracker found is read through StringEvidence, so the decisions see no module. Plain
// numeric code on the owner's analysis thread; nothing allocates.
#include "modules/framework/voice/OstinelFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace strumvex
{
// What the decisions read of one string's tracker in a block.
class StringEvidence
{
public:
    // The string tracker's frame of this block; null when it gave none.
    virtual const OstinelFrame* Frame() const = 0;
    // Whether the string's partials of a frequency rise above its gate.
    virtual bool IsAboveGate (float frequency) = 0;
    // The harmonic chain length the string found for a note in this block and in the one before.
    virtual int ChainSize (int note) const = 0;
    virtual int PreviousChainSize (int note) const = 0;
    // The string's comb score of a frequency over n teeth, valleys weighted w.
    virtual float CombScore (float frequency, int n, float w) = 0;
    // The string's spectrum summed over the partials of a frequency.
    virtual float PartialSum (float frequency) = 0;
    // The summed amplitude of the string's peaks in this block.
    virtual float TotalPeakAmplitude() const = 0;
    // Gives the string's own voice `from` the id `to` (when it has one), so that its next frame continues
    // a voice the decisions restarted.
    virtual void RenameVoice (int32_t from, int32_t to) = 0;

protected:
    ~StringEvidence() = default;
};

class HexStringDecisions
{
public:
    static constexpr int kNumStrings = 6;

    // What one block's decisions did, for the owner's statistics: the delay (ms) of each voice created,
    // how many voices ended, and the ages of the short-lived ones counted as such.
    struct Outcome
    {
        std::array<float, OstinelFrame::kMaxVoices> createdDelays {};
        int32_t numCreated = 0;
        int32_t numRemoved = 0;
        std::array<float, OstinelFrame::kMaxVoices> shortAges {};
        int32_t numShort = 0;
    };

    // One block: the strings' evidence (none null), their open notes and the gate (0..1) update the
    // output frame's voices.
    Outcome Decide (const std::array<StringEvidence*, kNumStrings>& strings, const std::array<int32_t, kNumStrings>& openNotes,
                    float gate, OstinelFrame& output);

    // The strength each string's voice reached, carried over while the string keeps its note.
    float GetRememberedStrength (int string) const { return rememberedStrengths[(size_t) string]; }

private:
    struct Entry
    {
        float key = 0.0f;
        OstinelFrame::Voice voice;
        bool confident = false;
    };

    bool previousShortRemoval = false;
    std::array<int32_t, kNumStrings> rememberedNotes {};
    std::array<float, kNumStrings> rememberedStrengths {};
    std::array<Entry, 2 * kNumStrings> entries {};
};
} // namespace strumvex
