/*
 * These tests pin down the STFT class and MakeWindow against values worked out by hand. Samples
 * enter through PushSamples, which scales them by a gain and slides them into a fixed-length
 * history; GetSamples, GetLevel and ZeroPaddedTransform then read that history as samples, RMS
 * level and spectrum. Several tests run two objects side by side and demand exactly equal floats,
 * so leftovers from earlier pushes or from a shared transform would show up.
 */
#include "dsp/STFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace strumvex
{
namespace
{
// Steps by 1 from the first value: ramp (3, 1.0f) gives 1, 2, 3.
std::vector<float> ramp (int count, float first)
{
    std::vector<float> v ((size_t) count);
    std::iota (v.begin(), v.end(), first);
    return v;
}

// Copies the window out, oldest sample first, so it can be compared as a whole vector.
std::vector<float> history (const STFT& s)
{
    return std::vector<float> (s.GetSamples(), s.GetSamples() + s.GetWindowLength());
}

TEST (STFT, WindowShapes)
{
    const auto blackman = MakeWindow (6, 1024);
    EXPECT_NEAR (blackman[0], 0.00006f, 0.000005f);
    // This shape is lopsided: its peak sits at 614 rather than near 512, and its two ends differ.
    EXPECT_EQ (std::max_element (blackman.get(), blackman.get() + 1024) - blackman.get(), 614);
    EXPECT_NEAR (blackman[1023], 0.056f, 0.001f);

    const auto welch = MakeWindow (8, 1152);
    EXPECT_EQ (welch[0], 0.0f);
    EXPECT_EQ (welch[1151], 0.0f);
    // With an even count the centre, 575.5, falls between two samples, so both come close to 1
    // without reaching it.
    EXPECT_NEAR (welch[575], 1.0f, 1e-5f);
    EXPECT_NEAR (welch[576], 1.0f, 1e-5f);

    const auto gauss = MakeWindow (7, 1024);
    EXPECT_FLOAT_EQ (gauss[0], std::exp (-1.0f));
    // The centre is sample 512 itself, so sample 0 lies a full 512 away while sample 1023 is only
    // 511 away.
    EXPECT_EQ (gauss[512], 1.0f);

    const auto flat = MakeWindow (0, 16);
    EXPECT_TRUE (std::all_of (flat.get(), flat.get() + 16, [] (float v) { return v == 1.0f; }));
}

TEST (STFT, PushSlidesTheHistory)
{
    STFT s (8, 32, 8, false);
    EXPECT_EQ (s.GetLevel(), 0.0f);
    EXPECT_EQ (history (s), std::vector<float> (8, 0.0f));

    const auto a = ramp (3, 1.0f);
    s.PushSamples (a.data(), 3, 2.0f);
    // New samples enter at the right end, already multiplied by the gain: 1, 2, 3 times 2.
    EXPECT_EQ (history (s), (std::vector<float> { 0, 0, 0, 0, 0, 2, 4, 6 }));

    s.PushSamples (a.data(), 0, 1.0f);
    EXPECT_EQ (history (s), (std::vector<float> { 0, 0, 0, 0, 0, 2, 4, 6 }));

    const auto b = ramp (8, 10.0f);
    s.PushSamples (b.data(), 8, 1.0f);
    EXPECT_EQ (history (s), b);
    // The squares of 10 to 17 sum to 1500, so the level is sqrt (187.5), about 13.69.
    EXPECT_FLOAT_EQ (s.GetLevel(), std::sqrt ((100.f + 121 + 144 + 169 + 196 + 225 + 256 + 289) / 8.0f));

    // A block longer than the window keeps its newest samples.
    const auto c = ramp (11, 100.0f);
    s.PushSamples (c.data(), 11, 1.0f);
    EXPECT_EQ (history (s), ramp (8, 103.0f));
}

// Pushes of any size, thousands of samples in all, leave the history the newest window of what was pushed,
// and the spectrum and level those of a window that held only it.
TEST (STFT, LongPlayKeepsTheNewestWindow)
{
    struct Case
    {
        uint32_t window;
        uint32_t push;
    };
    // Windows that are no whole number of pushes, such as 1152 / 256 = 4.5, and one that is
    // exactly one push.
    for (const Case c : { Case { 1152, 256 }, Case { 2229, 256 }, Case { 100, 37 }, Case { 64, 64 } })
    {
        STFT played (c.window, 4096, 8, false), fresh (c.window, 4096, 8, false);
        std::vector<float> all;
        for (int i = 0; i < 40; ++i)
        {
            // Each block starts at a slightly different value, so a stale block cannot pass for a
            // newer one.
            const auto block = ramp ((int) c.push, (float) all.size() * 0.001f - 3.0f);
            played.PushSamples (block.data(), c.push, 0.5f);
            all.insert (all.end(), block.begin(), block.end());
            // Until the window has filled, fewer samples exist than it holds: after one push of
            // 256 into 1152, 896 leading zeros remain.
            const std::vector<float> newest (all.end() - (std::ptrdiff_t) std::min<size_t> (all.size(), c.window), all.end());
            std::vector<float> expected (c.window - newest.size(), 0.0f);
            for (float v : newest)
                expected.push_back (v * 0.5f);
            ASSERT_EQ (history (played), expected) << c.window << " after " << i + 1 << " pushes of " << c.push;
        }
        // The smallest total, 40 x 37 = 1480 samples, still exceeds its window of 100, so this
        // subtraction cannot wrap.
        fresh.PushSamples (all.data() + (all.size() - c.window), c.window, 0.5f);
        std::vector<float> a (512), b (512);
        played.ZeroPaddedTransform (a.data(), 512);
        fresh.ZeroPaddedTransform (b.data(), 512);
        EXPECT_EQ (a, b) << c.window;
        EXPECT_EQ (played.GetLevel(), fresh.GetLevel()) << c.window;
    }
}

TEST (STFT, SinePeaksAtItsBin)
{
    STFT s (2048, 8192, 8, false);
    ASSERT_TRUE (s.valid());
    std::vector<float> x (2048);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * M_PI * 440.0 * (double) i / 44100.0);
    s.PushSamples (x.data(), 2048, 1.0f);
    std::vector<float> out (1024, -1.0f);
    s.ZeroPaddedTransform (out.data(), 1024);
    // Bins are 44100 / 8192, about 5.38 Hz, apart, so 440 Hz lies at 81.7 and the nearest bin is
    // 82.
    EXPECT_EQ (std::max_element (out.begin(), out.end()) - out.begin(), 82);
    EXPECT_GT (out[82], 100.0f * out[300]);
}

// Two STFTs that take turns on one transform give each the spectra it gives alone; a transform of another
// size is not taken.
TEST (STFT, SharedTransformGivesEachItsOwnSpectra)
{
    STFT chords (2048, 8192, 8, false), single (1152, 8192, 8, false, chords.GetTransform());
    STFT chordsAlone (2048, 8192, 8, false), singleAlone (1152, 8192, 8, false);
    ASSERT_EQ (single.GetTransform(), chords.GetTransform());
    // Twelve blocks make 3072 samples, so both windows go from partly filled to sliding.
    for (int block = 0; block < 12; ++block)
    {
        std::vector<float> x (256);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (0.05 * (double) (256 * block + (int) i) * (1.0 + 0.01 * block));
        for (STFT* s : { &chords, &single, &chordsAlone, &singleAlone })
            s->PushSamples (x.data(), 256, s == &single || s == &singleAlone ? 0.5f : 1.0f);
        std::vector<float> shared[2], alone[2];
        for (auto* v : { &shared[0], &shared[1], &alone[0], &alone[1] })
            v->assign (1024, -1.0f);
        // The sharing pair alternates within every block, so anything one left in the common
        // transform would reach the other's spectrum.
        chords.ZeroPaddedTransform (shared[0].data(), 1024);
        single.ZeroPaddedTransform (shared[1].data(), 1024);
        chordsAlone.ZeroPaddedTransform (alone[0].data(), 1024);
        singleAlone.ZeroPaddedTransform (alone[1].data(), 1024);
        ASSERT_EQ (shared[0], alone[0]) << block;
        ASSERT_EQ (shared[1], alone[1]) << block;
    }

    STFT other (1152, 4096, 8, false, chords.GetTransform());
    ASSERT_TRUE (other.valid());
    EXPECT_NE (other.GetTransform(), chords.GetTransform());
    EXPECT_EQ (other.GetTransform()->fft->N, 4096u);
}

TEST (STFT, UnsupportedSizeTransformsToZeros)
{
    STFT s (100, 1000, 0, false);
    EXPECT_FALSE (s.valid());
    // The -1 fill proves that the zeros are written by the call and were not there before.
    std::vector<float> out (10, -1.0f);
    s.ZeroPaddedTransform (out.data(), 10);
    EXPECT_EQ (out, std::vector<float> (10, 0.0f));
}
} // namespace
} // namespace strumvex
