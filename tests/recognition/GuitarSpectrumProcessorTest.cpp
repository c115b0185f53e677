/*
 * Pins the audio-to-spectrum stage from its set-up to the notes found in its output. The first
 * test maps sample rates to transform sizes, and the second streams a 440 Hz sine through live
 * processors block by block and checks when frames appear and what they hold. The last takes a
 * plucked note through the shared fixture and checks the ranking of candidate and accepted notes.
 * A processor keeps samples between calls, so blocks must arrive in order and without gaps, and
 * each processor under comparison needs its own instance.
 */
#include "RecognitionFixtures.h"

#include "recognition/GuitarSpectrumProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
// A rate up to 200 Hz from its family still matches (44300 does, 44301 does not), and 144000 is
// refused although it is three times 48000.
TEST (GuitarSpectrumProcessor, RateFamilies)
{
    // Hop and transform are 256 and 8192 times the multiple. Windows keep their duration across
    // families with the fraction dropped: 1152 * 48000 / 44100 = 1253.9 gives 1253. They follow
    // the family rate, not the exact one, so 44300 still expects 1152.
    struct Case
    {
        double rate;
        int familyRate, multiple, hop, fftSize, window, chordWindow;
    } cases[] = {
        { 44100, 44100, 1, 256, 8192, 1152, 2048 },
        { 44300, 44100, 1, 256, 8192, 1152, 2048 },
        { 43900, 44100, 1, 256, 8192, 1152, 2048 },
        { 44301, 0, 0, 0, 0, 0, 0 },
        { 47000, 0, 0, 0, 0, 0, 0 },
        { 48000, 48000, 1, 256, 8192, 1253, 2229 },
        { 88200, 44100, 2, 512, 16384, 2304, 4096 },
        { 96000, 48000, 2, 512, 16384, 2507, 4458 },
        { 176400, 44100, 4, 1024, 32768, 4608, 8192 },
        { 192000, 48000, 4, 1024, 32768, 5015, 8916 },
        { 144000, 0, 0, 0, 0, 0, 0 },
        { 0, 0, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const SpectrumFamily family = ChooseSpectrumFamily (c.rate);
        EXPECT_EQ (family.familyRate, c.familyRate) << c.rate;
        EXPECT_EQ (family.multiple, c.multiple) << c.rate;
        auto p = GuitarSpectrumProcessor::Create (c.rate);
        // A family rate of 0 marks a rate for which creation must return null; the remaining
        // checks need an instance.
        ASSERT_EQ (p != nullptr, c.familyRate != 0) << c.rate;
        if (p == nullptr)
            continue;
        EXPECT_EQ (p->hop, c.hop) << c.rate;
        EXPECT_EQ (p->fftSize, c.fftSize) << c.rate;
        EXPECT_EQ (p->GetSTFT().GetWindowLength(), (uint32_t) c.window) << c.rate;
        EXPECT_EQ (p->GetSTFT().GetWindowType(), 8);
        EXPECT_EQ (p->pendingSamples, 0);
        EXPECT_EQ (p->sampleCounter, 0);
        // The chord recogniser's longer window: same hop and transform, the window alone grows.
        auto chords = GuitarSpectrumProcessor::Create (c.rate, GuitarSpectrumProcessor::chordWindow);
        ASSERT_NE (chords, nullptr) << c.rate;
        EXPECT_EQ (chords->GetSTFT().GetWindowLength(), (uint32_t) c.chordWindow) << c.rate;
        EXPECT_EQ (chords->hop, c.hop) << c.rate;
        EXPECT_EQ (chords->fftSize, c.fftSize) << c.rate;
    }
}

TEST (GuitarSpectrumProcessor, FramesAtEveryHopWithTheSineAtItsBin)
{
    // The peak is 440 Hz over the bin width, rounded: 440 / 5.383 = 81.7 gives bin 82 at 44100. At
    // 96000 the hop is 512 samples, so two calls of 256 make one frame.
    struct Case
    {
        double rate;
        int callsPerFrame, peakBin;
        double binWidth;
        // clang-format off
    } cases[] = { { 44100, 1, 82, 44100.0 / 8192 }, { 48000, 1, 75, 48000.0 / 8192 },
                  { 96000, 2, 75, 96000.0 / 16384 } };
    // clang-format on
    for (const auto& c : cases)
    {
        auto p = GuitarSpectrumProcessor::Create (c.rate), withoutCopy = GuitarSpectrumProcessor::Create (c.rate);
        ASSERT_NE (p, nullptr);
        // Magnitudes cannot be negative, so -1 reveals any write made before a frame is due.
        std::vector<float> spectrum (1024, -1.0f), second (1024, -1.0f), alone (1024, -1.0f);
        double width = 0.0, secondWidth = -1.0;
        SpectrumFrameTiming timing;
        std::vector<float> block (256);
        int frames = 0;
        for (int call = 0; call < 40; ++call)
        {
            // The phase runs on from call to call; restarting it in each block would put jumps
            // into the window and spread the peak.
            for (int i = 0; i < 256; ++i)
                block[(size_t) i] = (float) std::sin (2.0 * M_PI * 440.0 * (double) (call * 256 + i) / c.rate);
            const bool framed = p->GetSpectrum (block.data(), 256, 0.66f, spectrum.data(), second.data(), &width,
                                                &secondWidth, timing);
            EXPECT_EQ (framed, (call + 1) % c.callsPerFrame == 0) << c.rate << " call " << call;
            // A caller without use for the copy passes none.
            double aloneWidth = 0.0, aloneSecondWidth = 0.0;
            SpectrumFrameTiming aloneTiming;
            EXPECT_EQ (withoutCopy->GetSpectrum (block.data(), 256, 0.66f, alone.data(), nullptr, &aloneWidth,
                                                 &aloneSecondWidth, aloneTiming),
                       framed);
            // The first width is set on every call, even one without a frame, whereas the second
            // stays untouched until a frame is written.
            EXPECT_DOUBLE_EQ (width, c.binWidth);
            if (call + 1 < c.callsPerFrame)
            {
                // Nothing is written before the first hop.
                EXPECT_EQ (spectrum, std::vector<float> (1024, -1.0f));
                EXPECT_EQ (secondWidth, -1.0);
                EXPECT_EQ (timing.samplesSinceFrame, 256);
            }
            if (! framed)
                continue;
            ++frames;
            EXPECT_EQ (timing.samplesSinceFrame, 0);
            // The time between frames, not between calls: 512 / 96 = 5.33 ms at 96000, the same as
            // 256 / 48 at 48000.
            EXPECT_DOUBLE_EQ (timing.frameMs, 256.0 * c.callsPerFrame / (c.rate / 1000.0));
            EXPECT_EQ (p->pendingSamples, 0);
        }
        EXPECT_EQ (frames, 40 / c.callsPerFrame);
        EXPECT_EQ (std::max_element (spectrum.begin(), spectrum.end()) - spectrum.begin(), c.peakBin) << c.rate;
        EXPECT_EQ (second, spectrum);
        EXPECT_EQ (alone, spectrum);
        EXPECT_EQ (secondWidth, width);
        // A full window of a sine of amplitude 0.66 has the level 0.66 / sqrt 2.
        EXPECT_NEAR (timing.inputRms, 0.66f / std::sqrt (2.0f), 0.01f);
    }
}

TEST (GuitarSpectrumProcessor, PluckedA2IsTheAcceptedFirstCandidate)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto a = test::analysedPluckedA2 (rate);
        ASSERT_FALSE (a->candidates.empty()) << rate;
        EXPECT_EQ (a->candidates[0].second, 45) << rate;
        EXPECT_EQ (a->firstSupportedNote, 45) << rate;
        ASSERT_FALSE (a->accepted.empty()) << rate;
        EXPECT_EQ (a->accepted[0].second, 45) << rate;
        // Every scored note is a candidate, best first; the accepted ones follow in candidate order.
        EXPECT_EQ (a->candidates.size(), 64u);
        // Walks both lists once, so the count reaches the end only if the accepted notes keep the
        // candidates' order. With candidates 45, 57, 52, accepted 45, 52 ends at 2, but 52, 45
        // stops at 1.
        size_t next = 0;
        for (const auto& entry : a->candidates)
            if (next < a->accepted.size() && a->accepted[next] == entry)
                ++next;
        EXPECT_EQ (next, a->accepted.size()) << rate;
    }
}
} // namespace
} // namespace strumvex
