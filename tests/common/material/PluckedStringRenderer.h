#pragma once
// Plucked-string test material from a waveguide: a delay-line loop tuned to the note with a
// fractional-delay read, a loss filter that damps high partials faster than low ones, a dispersion
// stage that stretches the partials slightly as a stiff string does, a pluck whose position on the
// string cuts some partials, a little pick noise, an optional pitch bend, and damping at note off.
// Everything random comes from the seed: the same seed renders the same samples.

#include "common/material/Phrase.h"

#include <cstdint>
#include <vector>

namespace strumvex::test
{

class PluckedStringRenderer
{
public:
    /** Stiffness the loop is designed for: partial k sits near k f0 sqrt(1 + B k^2) / sqrt(1 + B). */
    static constexpr double inharmonicity = 1.0e-4;
    /** How long a note rings on after its offset before it is cut (its level is then far below
        any noise floor). */
    static constexpr double releaseTail = 0.3;

    explicit PluckedStringRenderer (std::uint64_t seed) : seed (seed) {}

    /** The phrase's notes mixed into phrase.duration seconds at `sampleRate`. */
    std::vector<float> render (const Phrase& phrase, double sampleRate) const;

private:
    // Adds note number `index` of a phrase into `out` (sample 0 is the phrase's start); the index
    // picks the note's own random sequence.
    void addNote (const PhraseNote& note, std::size_t index, double sampleRate, std::vector<float>& out) const;

    std::uint64_t seed;
};

} // namespace strumvex::test
