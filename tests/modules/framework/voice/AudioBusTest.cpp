/*
 * Checks how an audio bus carries one block between its mono, stereo, eight-string and deep
 * layouts, and what survives each change. The helpers supply a predictable ramp per layout, and
 * Fill writes it through the bus's own Make calls, which is why the tests set sampleCount first.
 * Most tests then request another layout, a mono mix or a copy and compare it with sums that can
 * be worked out by hand. The others cover the fades and gain of the string blocks, the block
 * length limit and the life of the deep buffer.
 */
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace strumvex
{
namespace
{
// Distinct, easily predicted samples per layout so a conversion's sum can be checked by hand.
float MonoSample (int i) { return 0.01f * (float) i; }
float LeftSample (int i) { return 0.02f * (float) i; }
float RightSample (int i) { return -0.005f * (float) i; }
// The factor c + 1 keeps the channels distinct and channel 0 audible. Over eight channels the
// factors add up to 36, so StringsSum gives 0.36 at sample 10.
float StringSample (int c, int i) { return 0.001f * (float) (c + 1) * (float) i; }
float StringsSum (int i)
{
    float s = 0;
    for (int c = 0; c < 8; ++c)
        s += StringSample (c, i);
    return s;
}

// Reports its destruction through a flag owned by the test, so the flag has to outlive the stub.
// The override compiles only because the base destructor is virtual.
class DeepStub : public DeepBuffer
{
public:
    explicit DeepStub (bool& destroyedFlag) : destroyed (destroyedFlag) {}
    ~DeepStub() override { destroyed = true; }
    bool& destroyed;
};

// Writes the layout's ramp over sampleCount samples and leaves the bus in that layout. The loops
// do not limit the count, so it must be set beforehand and fit the buffers. kNone reaches the
// default branch and changes nothing.
void Fill (AudioBus& bus, int layout)
{
    switch (layout)
    {
        case AudioBus::kMono:
        {
            auto& m = bus.MakeMono();
            for (int i = 0; i < bus.sampleCount; ++i)
                m.samples[i] = MonoSample (i);
            break;
        }
        case AudioBus::kStereo:
        {
            auto& s = bus.MakeStereo();
            for (int i = 0; i < bus.sampleCount; ++i)
            {
                s.left[i] = LeftSample (i);
                s.right[i] = RightSample (i);
            }
            break;
        }
        case AudioBus::kStrings:
        {
            auto& h = bus.MakeStrings();
            for (int c = 0; c < 8; ++c)
                for (int i = 0; i < bus.sampleCount; ++i)
                    h.Channel (c)[i] = StringSample (c, i);
            break;
        }
        case AudioBus::kDeep:
            bus.MakeStereo(); // leave stale audio behind to prove the deep conversion silences it
            for (int i = 0; i < bus.sampleCount; ++i)
                bus.stereo->left[i] = bus.stereo->right[i] = 1.0f;
            // Set by hand because MakeDeep needs a chain status and refuses some block lengths.
            // The bus is then in the deep layout without MakeDeep ever having run.
            bus.layout = AudioBus::kDeep;
            break;
        default:
            break;
    }
}

// A new bus per row keeps one conversion's leftovers out of the next. The rows with equal layouts
// prove that asking again for the current layout leaves the audio alone.
TEST (AudioBus, Conversions)
{
    using Sample = std::function<float (int)>;
    struct Case
    {
        const char* name;
        int from, to;
        // The rows that convert to mono leave second empty. Calling an empty std::function throws,
        // so the mono branch must use first alone.
        Sample first, second; // expected mono, or left and right
    };
    const Sample zero = [] (int) { return 0.0f; };
    // Conversions add without scaling: strings put their full sum on both sides, and stereo to
    // mono gives 0.2 - 0.05 = 0.15 at sample 10, not half of it.
    const Case cases[] = {
        { "mono to stereo", AudioBus::kMono, AudioBus::kStereo, MonoSample, MonoSample },
        { "strings to stereo", AudioBus::kStrings, AudioBus::kStereo, StringsSum, StringsSum },
        { "deep to stereo is silent", AudioBus::kDeep, AudioBus::kStereo, zero, zero },
        { "stereo to stereo untouched", AudioBus::kStereo, AudioBus::kStereo, LeftSample, RightSample },
        { "stereo to mono", AudioBus::kStereo, AudioBus::kMono,
          [] (int i) { return LeftSample (i) + RightSample (i); }, nullptr },
        { "strings to mono", AudioBus::kStrings, AudioBus::kMono, StringsSum, nullptr },
        { "mono to mono untouched", AudioBus::kMono, AudioBus::kMono, MonoSample, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioBus bus;
        bus.sampleCount = 128;
        Fill (bus, c.from);
        if (c.to == AudioBus::kStereo)
        {
            const auto& s = bus.MakeStereo();
            EXPECT_EQ (bus.layout, AudioBus::kStereo);
            EXPECT_EQ (s.count, 128);
            for (int i = 0; i < 128; ++i)
            {
                // The strings reach about 4.57 at sample 127, where neighbouring floats lie
                // roughly 5e-7 apart, so this tolerance leaves room for just a couple of rounding
                // steps.
                ASSERT_NEAR (s.left[i], c.first (i), 1e-6f) << i;
                ASSERT_NEAR (s.right[i], c.second (i), 1e-6f) << i;
            }
        }
        else
        {
            const auto& m = bus.MakeMono();
            EXPECT_EQ (bus.layout, AudioBus::kMono);
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR (m.samples[i], c.first (i), 1e-6f) << i;
        }
    }
}

// GetMono mixes into the caller's array and must leave the bus in its layout. The output starts at
// 9, so a sample left unwritten fails even where silence is expected, as for kDeep and kNone.
TEST (AudioBus, GetMonoLeavesTheLayout)
{
    struct Case
    {
        int layout;
        std::function<float (int)> expected;
    };
    const Case cases[] = {
        { AudioBus::kMono, MonoSample },
        { AudioBus::kStereo, [] (int i) { return LeftSample (i) + RightSample (i); } },
        { AudioBus::kStrings, StringsSum },
        { AudioBus::kDeep, [] (int) { return 0.0f; } },
        { AudioBus::kNone, [] (int) { return 0.0f; } },
    };
    for (const auto& c : cases)
    {
        AudioBus bus;
        bus.sampleCount = 100;
        Fill (bus, c.layout);
        std::vector<float> out (100, 9.0f);
        bus.GetMono (out.data());
        EXPECT_EQ (bus.layout, c.layout);
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (out[(size_t) i], c.expected (i), 1e-6f) << "layout " << c.layout << " sample " << i;
    }
}

// Within the strings layout MakeStrings acts as a getter and keeps gains, shifts and audio.
// Entering from another layout resets them to gain 1, shift 0 and silence over the full buffer,
// beyond the 128 samples in use.
TEST (AudioBus, MakeStringsKeepsRequestsOnlyWhileInTheLayout)
{
    AudioBus bus;
    bus.sampleCount = 128;
    auto& h = bus.MakeStrings();
    EXPECT_EQ (h.frames, 128);
    EXPECT_EQ (h.shiftPending, 0);
    h.channelShifts[2] = 3.0f;
    h.channelGains[1] = 0.5f;
    h.shiftPending = 1;
    h.Channel (4)[10] = 0.25f;

    auto& again = bus.MakeStrings();
    EXPECT_EQ (&again, &h);
    EXPECT_EQ (again.channelShifts[2], 3.0f);
    EXPECT_EQ (again.channelGains[1], 0.5f);
    EXPECT_EQ (again.shiftPending, 1);
    EXPECT_EQ (again.Channel (4)[10], 0.25f);

    // Leaves the strings layout, without which the next MakeStrings would hand back the block as
    // it stands.
    Fill (bus, AudioBus::kStereo);
    auto& cleared = bus.MakeStrings();
    EXPECT_EQ (bus.layout, AudioBus::kStrings);
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ (cleared.channelGains[c], 1.0f);
        EXPECT_EQ (cleared.channelShifts[c], 0.0f);
        EXPECT_EQ (cleared.stringNotes[c], 0.0f);
        for (int i = 0; i < kMaxBlockSamples; ++i)
            ASSERT_EQ (cleared.Channel (c)[i], 0.0f);
    }
    EXPECT_EQ (cleared.masterGain, 1.0f);
    EXPECT_EQ (cleared.globalShift, 0.0f);
    EXPECT_EQ (cleared.shiftPending, 1); // the request flag belongs to the block, not the audio
}

// The gain at sample i of n is 0.0001 * 10000^(i / n). Halfway, 10000^0.5 = 100 gives 0.01. The
// last sample stops one step short of full level, and sample 32 of 64 matches sample 64 of 128
// because the curve follows the block's length.
TEST (AudioBus, FadeInRisesFromATenThousandthToFull)
{
    struct Case
    {
        int count;
        int index;
        double gain;
    };
    const Case cases[] = {
        { 128, 0, 0.0001 },
        { 128, 1, 0.0001 * std::pow (10000.0, 1.0 / 128.0) },
        { 128, 64, 0.01 },
        { 128, 127, 0.0001 * std::pow (10000.0, 127.0 / 128.0) }, // about 0.93
        { 256, 255, 0.0001 * std::pow (10000.0, 255.0 / 256.0) },
        { 64, 32, 0.01 },
    };
    for (const auto& c : cases)
    {
        AudioBus bus;
        bus.sampleCount = c.count;
        auto& h = bus.MakeStrings();
        for (int ch = 0; ch < 8; ++ch)
            std::fill_n (h.Channel (ch), kMaxBlockSamples, 0.5f);
        h.FadeIn();
        // The tolerance scales with the gain, since a fixed 1e-6 would be 2 % of the 0.00005
        // expected at sample 0.
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_NEAR (h.Channel (ch)[c.index], 0.5 * c.gain, 1e-6 * c.gain)
                << "count " << c.count << " channel " << ch << " sample " << c.index;
        // A full block has no sample after it: index 256 would lie outside the buffer.
        if (c.count < kMaxBlockSamples)
            EXPECT_EQ (h.Channel (7)[c.count], 0.5f); // beyond the block nothing is touched
    }
    EXPECT_NEAR (0.0001 * std::pow (10000.0, 127.0 / 128.0), 0.93, 0.01);
}

// A sampleCount above the buffer length must be cut to 256 by every Make call, and by the
// conversions that run inside them.
TEST (AudioBus, BlocksLongerThanTheBuffersAreLimitedTo256)
{
    AudioBus bus;
    bus.sampleCount = 300;
    auto& m = bus.MakeMono();
    EXPECT_EQ (m.count, 256);
    std::fill_n (m.samples, kMaxBlockSamples, 0.5f);
    const auto& s = bus.MakeStereo();
    EXPECT_EQ (s.count, 256);
    EXPECT_EQ (s.left[255], 0.5f);
    auto& h = bus.MakeStrings();
    EXPECT_EQ (h.frames, 256);
    for (const auto& block : h.channels)
        EXPECT_EQ (block.count, 256);
    h.FadeIn();
    // The output has room for exactly 256 samples, so GetMono has to apply the limit too. No value
    // is compared here; the calls merely have to stay within their arrays.
    std::vector<float> out (256);
    bus.GetMono (out.data());
}

TEST (AudioBus, ApplyGainScalesEachBlockOverItsOwnCount)
{
    AudioBus bus;
    bus.sampleCount = 256;
    auto& h = bus.MakeStrings();
    // Unequal counts show that the gain loop uses the block's own count and not the bus's 256:
    // block 2 stays wholly unscaled, block 3 is scaled to its end.
    const int counts[4] = { 128, 128, 0, 256 };
    for (int b = 0; b < 4; ++b)
    {
        h.channels[b].count = counts[b];
        std::fill (std::begin (h.channels[b].left), std::end (h.channels[b].left), 1.0f);
        std::fill (std::begin (h.channels[b].right), std::end (h.channels[b].right), -1.0f);
    }
    h.ApplyGain (0.5f);
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < kMaxBlockSamples; ++i)
        {
            const float expected = i < counts[b] ? 0.5f : 1.0f;
            ASSERT_EQ (h.channels[b].left[i], expected) << "block " << b << " sample " << i;
            ASSERT_EQ (h.channels[b].right[i], -expected) << "block " << b << " sample " << i;
        }
}

// The factor 0.96 is applied before the first sample, so sample 0 is already 0.96, sample 1 is
// 0.9216 and sample 63 is 0.96^64, about 0.073.
TEST (AudioBus, FadeOutScalesSampleKByPowerKPlusOne)
{
    AudioBus bus;
    bus.sampleCount = 128;
    auto& h = bus.MakeStrings();
    // Channel 7 lies in block 3, so its fade must end after 64 samples while channel 0 runs to
    // 128. It is set after MakeStrings, which fills in the counts.
    h.channels[3].count = 64;
    for (int c = 0; c < 8; ++c)
        std::fill_n (h.Channel (c), kMaxBlockSamples, 1.0f);
    h.FadeOut();
    for (int k : { 0, 1, 63, 127 })
        EXPECT_NEAR (h.Channel (0)[k], std::pow (0.96, k + 1), 1e-6) << k;
    EXPECT_NEAR (h.Channel (7)[63], std::pow (0.96, 64), 1e-6);
    EXPECT_EQ (h.Channel (7)[64], 1.0f); // beyond that block's own count
    EXPECT_EQ (h.Channel (0)[128], 1.0f);
}

TEST (AudioBus, DecayInXStepsEdges)
{
    // The result is the factor that reaches the target when multiplied in once per step: 10 * 10 *
    // 10 * 10 = 10000. The exponent, ln(target) / steps, is capped at 20, so the third line yields
    // e^20 instead of 1e30.
    EXPECT_NEAR (DecayInXSteps (10000.0, 4.0), 10.0, 1e-12);
    EXPECT_NEAR (DecayInXSteps (0.01, 1000.0), 0.995405, 1e-6);
    EXPECT_NEAR (DecayInXSteps (1e30, 1.0), 485165195.41, 1e-3); // exponent above 20
    EXPECT_EQ (DecayInXSteps (0.0, 10.0), 0.0);
    EXPECT_EQ (DecayInXSteps (0.3, 0.00001), 0.3); // no steps: the target itself
}

// Going deep and back to mono hands out the earlier mono samples unchanged, although GetMono
// reports silence while the bus is deep.
TEST (AudioBus, MakeMonoOfADeepBusKeepsTheBlock)
{
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono().samples[5] = 0.25f;
    const uint8_t status = 0;
    ASSERT_NE (bus.MakeDeep (&status), nullptr);
    EXPECT_EQ (bus.MakeMono().samples[5], 0.25f);
}

// MakeDeep needs a non-null chain status, a block of 128 samples and a layout other than strings.
// A refusal returns null and leaves the layout as it was, so callers can carry on with the
// ordinary audio.
TEST (AudioBus, DeepBufferIsMadeOnlyInsideAChainOf128SamplesWithoutStrings)
{
    const uint8_t status = 0;
    struct Case
    {
        const char* name;
        int samples;
        int layout;
        const uint8_t* chainStatus;
        bool made;
    };
    const Case cases[] = {
        { "chain, stereo, 128", 128, AudioBus::kStereo, &status, true },
        { "chain, mono, 128", 128, AudioBus::kMono, &status, true },
        { "no chain status", 128, AudioBus::kStereo, nullptr, false },
        { "strings", 128, AudioBus::kStrings, &status, false },
        { "256 samples", 256, AudioBus::kStereo, &status, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioBus bus;
        bus.sampleCount = c.samples;
        if (c.layout == AudioBus::kStereo)
        {
            auto& s = bus.MakeStereo();
            // Filled past the 128 samples in use, so that the zero expected at deep sample 128
            // proves that just the block is taken over. The sides add to 0.5 + 0.25 = 0.75, the
            // same value as the mono row.
            std::fill_n (s.left, kMaxBlockSamples, 0.5f);
            std::fill_n (s.right, kMaxBlockSamples, 0.25f);
        }
        else if (c.layout == AudioBus::kMono)
            std::fill_n (bus.MakeMono().samples, kMaxBlockSamples, 0.75f);
        else
            bus.MakeStrings();
        DeepBuffer* deep = bus.MakeDeep (c.chainStatus);
        EXPECT_EQ (deep != nullptr, c.made);
        if (! c.made)
        {
            EXPECT_EQ (bus.layout, c.layout);
            continue;
        }
        EXPECT_EQ (bus.layout, AudioBus::kDeep);
        EXPECT_EQ (deep->block.count, 128);
        EXPECT_EQ (deep->block.samples[0], 0.75f);
        EXPECT_EQ (deep->block.samples[127], 0.75f);
        EXPECT_EQ (deep->block.samples[128], 0.0f);
        std::vector<float> out (128, 9.0f);
        bus.GetMono (out.data());
        EXPECT_EQ (out[0], 0.0f); // the deep signal is not mixed back
    }
}

TEST (AudioBus, ModulesOfAChainShareOneDeepBuffer)
{
    const uint8_t status = 0;
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    // The second call finds the bus already deep and must return the same record: 0 + 2 + 3 = 5. A
    // record reset on every call would end at 3.
    for (float transpose : { 2.0f, 3.0f })
    {
        DeepBuffer* deep = bus.MakeDeep (&status);
        ASSERT_NE (deep, nullptr);
        deep->pitchShiftRequested = true;
        deep->pitchShift += transpose;
    }
    EXPECT_EQ (bus.GetDeep()->pitchShift, 5.0f);
    EXPECT_TRUE (bus.GetDeep()->pitchShiftRequested);

    // The next block starts from a fresh record in the same storage.
    bus.MakeMono();
    DeepBuffer* again = bus.MakeDeep (&status);
    EXPECT_EQ (again->pitchShift, 0.0f);
    EXPECT_FALSE (again->pitchShiftRequested);
    EXPECT_EQ (again->harmonicGains[11], 1.0f);
    EXPECT_EQ (again->firstDescriptor.kind, 1);
}

// The destination takes on the source's layout with two exceptions: a source without a layout
// yields silent mono, and a deep source leaves the destination as it was, here kNone.
TEST (AudioBus, CopyToKeepsTheLayout)
{
    const uint8_t status = 0;
    struct Case
    {
        const char* name;
        int from;
        int expectedLayout;
        float expectedLeft; // sample 3 of the destination's mono, stereo left or string channel 2
    };
    const Case cases[] = {
        { "mono", AudioBus::kMono, AudioBus::kMono, MonoSample (3) },
        { "stereo", AudioBus::kStereo, AudioBus::kStereo, LeftSample (3) },
        { "strings", AudioBus::kStrings, AudioBus::kStrings, StringSample (2, 3) },
        { "none becomes silent mono", AudioBus::kNone, AudioBus::kMono, 0.0f },
        { "deep copies nothing", AudioBus::kDeep, AudioBus::kNone, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioBus source;
        source.sampleCount = 128;
        if (c.from == AudioBus::kDeep)
        {
            source.MakeMono();
            source.MakeDeep (&status);
        }
        else
            Fill (source, c.from);
        AudioBus destination;
        destination.sampleCount = 128;
        source.CopyTo (destination);
        EXPECT_EQ (destination.layout, c.expectedLayout);
        if (c.expectedLayout == AudioBus::kMono)
            EXPECT_NEAR (destination.mono->samples[3], c.expectedLeft, 1e-6f);
        else if (c.expectedLayout == AudioBus::kStereo)
        {
            EXPECT_NEAR (destination.stereo->left[3], c.expectedLeft, 1e-6f);
            EXPECT_NEAR (destination.stereo->right[3], RightSample (3), 1e-6f);
        }
        else if (c.expectedLayout == AudioBus::kStrings)
        {
            EXPECT_NEAR (destination.strings->Channel (2)[3], c.expectedLeft, 1e-6f);
            EXPECT_EQ (destination.strings->channelGains[0], 1.0f);
        }
    }

    // A destination that already holds strings keeps the requests made on it.
    AudioBus source, destination;
    source.sampleCount = destination.sampleCount = 128;
    Fill (source, AudioBus::kStrings);
    // String notes travel with the audio, while the gains and the shift request stay those of the
    // receiving bus.
    source.strings->stringNotes[1] = 45.0f;
    destination.MakeStrings().channelGains[1] = 0.5f;
    destination.strings->shiftPending = 1;
    source.CopyTo (destination);
    EXPECT_EQ (destination.strings->channelGains[1], 0.5f);
    EXPECT_EQ (destination.strings->shiftPending, 1);
    EXPECT_EQ (destination.strings->stringNotes[1], 45.0f);
}

// The bus owns the deep buffer, so the stub must go when the inner scope ends. The flag lives
// outside that scope to be readable afterwards.
TEST (AudioBus, DestroysItsDeepBuffer)
{
    bool destroyed = false;
    {
        AudioBus bus;
        bus.deep = std::make_unique<DeepStub> (destroyed);
        bus.layout = AudioBus::kDeep;
    }
    EXPECT_TRUE (destroyed);
}
} // namespace
} // namespace strumvex
