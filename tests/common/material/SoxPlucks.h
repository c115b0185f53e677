#pragma once
// Plucked notes from sox's pluck synth (sox is a dependency of the tree), rendered at test time as
// scripts/make-pluck-material renders its sets: one note a second from the first second on, each pluck
// 0.55 s long after 0.25 s of silence, at -6 dB. Material from outside our own renderers.

#include "common/material/MaterialFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace strumvex::test
{

/** The plucks of notes (MIDI) at the rate with their note list, all of it delayed by offset samples (which
    moves the plucks against the analysis frames); nothing when sox cannot be run. */
std::optional<MaterialFile::Material> renderSoxPlucks (const std::vector<int>& notes, int sampleRate, int offset = 0);

/** A strum of notes (MIDI, low to high) at half volume as the material script renders its strums: the first
    pluck at 1 s plus offset samples, each next one gapsMs[i - 1] ms after the one before (12 ms past the
    list's end); nothing when sox cannot be run. */
std::optional<MaterialFile::Material> renderSoxStrum (const std::vector<int>& notes, const std::vector<int>& gapsMs,
                                                      int sampleRate, int offset = 0);

/** The material script's strums set: ten chords of four to six strings (E, A, D, G, C, A minor, E minor, E at the
    twelfth fret, B, F), one every two seconds from the first second on, each string 10 to 15 ms after the one
    before in the script's fixed sequence, at half volume, with their note list; nothing when sox cannot be run. */
std::optional<MaterialFile::Material> renderSoxStrums (int sampleRate);

/** One string of renderSoxStrikes: its note (MIDI), onset and length in seconds, and its level (0..1). */
struct SoxStrike
{
    int note = 0;
    double onset = 0.0, length = 0.0;
    float level = 0.0f;
};

/** Plucks as the tracker corpus script renders its sox strums: each string's pluck as long as its note, at its
    level, the mix brought to a peak of peakDb dBFS over white noise noiseDb below it (a seeded floor; none for
    noiseDb 0); nothing when sox cannot be run. */
std::optional<MaterialFile::Material> renderSoxStrikes (const std::vector<SoxStrike>& strikes, int sampleRate,
                                                        double peakDb, double noiseDb = 0.0);

/** True under CI (CI=true), whose machine installs sox: there a test that cannot render its plucks fails. */
bool soxRequired();

} // namespace strumvex::test

// Leaves the test when sox could not be run: skipped on a machine without sox, failed under CI.
#define STRUMVEX_SOX_MISSING()                                                           \
    do                                                                                   \
    {                                                                                    \
        if (::strumvex::test::soxRequired())                                             \
            GTEST_FAIL() << "sox is missing (Debian package sox), and CI=true needs it"; \
        GTEST_SKIP() << "sox is missing (Debian package sox)";                           \
    } while (false)
