#pragma once
// The frequency of every key from -256 to 255 under a scale and a keyboard mapping, as a ratio to the
// frequency of key 0 at the 440 Hz standard. A table is a plain value: built whole (message thread or
// state loading; building allocates nothing big but may raise), then only read.
#include "modules/machines/tunings/TuningFiles.h"

#include <array>

namespace strumvex::Tunings
{
// Frequency of MIDI key 0 when key 69 sounds at 440 Hz.
inline constexpr double kMidiZeroFrequency = 8.17579891564371;

struct TuningTable
{
    static constexpr int kFirstKey = -256;
    static constexpr int kNumKeys = 512;

    // Entry i: frequency of key i - 256 over kMidiZeroFrequency; keys 0..127 are entries 256..383.
    std::array<double, kNumKeys> frequencyRatios {};

    // The ratio of a key, the key limited to -256..255.
    double RatioOf (int key) const;
};

// Raises TuningError when the scale has no notes, the mapping repeats at more degrees than the scale
// has, the tuning constant note falls on an unmapped key, the tuning frequency is not a positive
// number, or a key's frequency comes out as no finite positive number (absurd scales or mappings).
// A mapping that reaches beyond the scale's last degree repeats the scale up by whole periods, at
// most 128 of them.
TuningTable BuildTuningTable (const TuningScale& scale, const KeyMapping& mapping);
} // namespace strumvex::Tunings
