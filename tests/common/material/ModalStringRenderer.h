#pragma once
// Test material from a second source model, independent of the waveguide: a sum of partials
// f_k = k f0 sqrt(1 + B k^2) with their own decays and seeded random phases, through a body made of
// a few resonances. Guitar and bass notes are plucked (struck at once, partials decaying, higher
// ones faster); bowed notes swell in slowly, hold their level, carry vibrato and have exactly
// harmonic partials, as a bowed string locks them.

#include "common/material/Phrase.h"

#include <cstdint>
#include <vector>

namespace strumvex::test
{

class ModalStringRenderer
{
public:
    enum class Instrument
    {
        guitar,
        bass,
        bowed
    };

    static constexpr double releaseTail = 0.3;

    ModalStringRenderer (Instrument instrument, std::uint64_t seed) : instrument (instrument), seed (seed) {}

    /** The phrase's notes mixed and passed through the body, phrase.duration seconds at `sampleRate`. */
    std::vector<float> render (const Phrase& phrase, double sampleRate) const;

    /** The stiffness B of this instrument's partial series. */
    double inharmonicity() const;

private:
    void addNote (const PhraseNote& note, std::size_t index, double sampleRate, std::vector<double>& out) const;
    void applyBody (std::vector<double>& signal, double sampleRate) const;

    Instrument instrument;
    std::uint64_t seed;
};

} // namespace strumvex::test
