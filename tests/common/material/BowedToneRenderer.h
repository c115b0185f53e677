#pragma once
// Bowed-string test material: a band-limited sawtooth-like tone (harmonics falling as 1/k, with a
// gentle high-frequency roll-off) following the note's pitch curve plus a vibrato, a slow attack, a
// short release after the note's offset, and a little bow noise. Everything random comes from the
// seed: the same seed renders the same samples.
#include "common/material/Phrase.h"

#include <cstdint>
#include <vector>

namespace strumvex::test
{
class BowedToneRenderer
{
public:
    struct Style
    {
        double vibratoHz = 5.5;
        double vibratoCents = 20.0;    // peak deviation
        double attackSeconds = 0.150;  // rise to full level
        double releaseSeconds = 0.020; // fall to silence after the offset (the bow leaves the string)
        double noise = 0.002;          // bow noise amplitude, relative to full level 1
    };

    explicit BowedToneRenderer (std::uint64_t seed) : seed (seed) {}
    BowedToneRenderer (std::uint64_t seed, Style style) : style (style), seed (seed) {}

    // The phrase's notes mixed into phrase.duration seconds at sampleRate; each note peaks near
    // 0.3 x velocity.
    std::vector<float> render (const Phrase& phrase, double sampleRate) const;

private:
    Style style;
    std::uint64_t seed;
};
} // namespace strumvex::test
