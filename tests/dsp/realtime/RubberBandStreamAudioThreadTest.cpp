// The streaming pitch shifter on the audio thread: however the shift moves, a block allocates nothing.
#include "dsp/RubberBandPitchShifter.h"

#include "common/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace strumvex
{
TEST (RubberBandPitchShifterOnTheAudioThread, ShiftsMovingEveryBlockNeitherAllocateNorWait)
{
    if (! test::AudioThreadGuard::Counts())
        GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
    // From the first block: a swing to each end of the range, then a new random target every block
    // (each a new resampling ratio, some of them needing its largest filter tables).
    for (int rate : { 44100, 48000 })
    {
        RubberBandPitchShifter shifter;
        shifter.Build (rate);
        shifter.Prepare (40, rate);
        std::mt19937 random (5);
        std::uniform_real_distribution<float> target (-14.0f, 14.0f);
        float block[RubberBandStream::kBlockLength];
        double phase = 0.0;
        test::AudioThreadGuard::Reset();
        for (int b = 0; b < 4000; ++b)
        {
            for (float& v : block)
            {
                phase += 196.0 / rate;
                v = 0.5f * (float) std::sin (2.0 * M_PI * phase);
            }
            // clang-format off
            const float semitones = b < 200 ? 12.0f : b < 400 ? -12.0f : target (random);
            // clang-format on
            test::AudioThreadGuard audioThread;
            shifter.Process (block, RubberBandStream::kBlockLength, semitones);
        }
        EXPECT_EQ (test::AudioThreadGuard::Count(), 0) << rate << " Hz\n"
                                                       << test::AudioThreadGuard::Report();
    }
}
} // namespace strumvex
