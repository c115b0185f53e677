/*
 * Checks the mixer's gains, pans, saving and scope by feeding it constant levels, so that each
 * expected output is a simple product. Process takes a bus in the strings layout and turns it into
 * stereo, so the input is filled again before every block. Gain changes ramp over one block, which
 * is why tests play at least one block before they compare steady levels. The scope tests play 20
 * blocks, enough to fill the whole history.
 */
#include "modules/effects/MixerModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
using HostedMixer = test::HostedModule<Mixer::MixerModule>;

namespace
{
// A strings-layout bus of 128 samples whose stereo block b holds the constant values[b] on both sides.
void FillStrings (AudioBus& bus, const std::array<float, 4>& values)
{
    auto& hex = bus.MakeStrings();
    // Process leaves the bus in the stereo layout, and the mixer ignores any bus that is not in
    // the strings layout, so a reused bus must be switched back here.
    bus.layout = AudioBus::kStrings;
    bus.sampleCount = 128;
    hex.frames = 128;
    for (int b = 0; b < 4; ++b)
    {
        hex.channels[b].count = 128;
        std::fill_n (hex.channels[b].left, 128, values[(size_t) b]);
        std::fill_n (hex.channels[b].right, 128, values[(size_t) b]);
    }
}

// A mixer with chain 1 at 0.70 (unity), prepared at 48 kHz in 128-sample blocks.
struct ScopedMixer
{
    ScopedMixer()
    {
        h.module->Prepare (false, 48000, 128);
        h.Sync();
    }
    // Plays blocks in which chain 1 holds level(block) and the other chains silence, with frame's voices.
    template <typename Level>
    void play (int blocks, Level level, OstinelFrame frame = OstinelFrame())
    {
        // The frame is a copy that lives through all blocks of one call. The default frame has no
        // voices, which leaves the scope without a pitch to follow.
        for (int block = 0; block < blocks; ++block)
        {
            FillStrings (bus, { level (block), 0.0f, 0.0f, 0.0f });
            h.module->Process (bus, &frame, nullptr);
        }
    }
    // This initializer runs before the constructor's body, so the saved gain is loaded before
    // Prepare and Sync.
    HostedMixer h { "chainA :\n{\ngain : 0.70\n}\n" };
    AudioBus bus;
};
} // namespace

// A fader at 0.70 passes the level unchanged, and centre pan gives each side 0.7071 of it: 0.5 *
// 0.7071 = 0.35355. The first block climbs from 0, so the steady level is checked in the second.
TEST (Mixer, ChainAtUnityCentredReachesTheOutputAfterOneRampBlock)
{
    HostedMixer h ("chainA :\n{\ngain : 0.70\npan : 0.50\n}\n");
    h.module->Prepare (false, 48000, 128);
    h.Sync();
    AudioBus bus;
    OstinelFrame frame;
    FillStrings (bus, { 0.5f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
    ASSERT_EQ (bus.layout, AudioBus::kStereo);
    EXPECT_EQ (bus.stereo->left[0], 0.0f); // the ramp starts from the old gain, 0
    FillStrings (bus, { 0.5f, 0.0f, 0.0f, 0.0f });
    h.module->Process (bus, &frame, nullptr);
    for (int i : { 0, 64, 127 })
    {
        EXPECT_NEAR (bus.stereo->left[i], 0.35355f, 1e-5f) << i;
        EXPECT_NEAR (bus.stereo->right[i], 0.35355f, 1e-5f) << i;
    }
}

TEST (Mixer, FaderStepRampsFromTheOldGainOverOneBlock)
{
    HostedMixer h ("chainA :\n{\ngain : 0.70\n}\noutput :\n{\ngain : 0.70\n}\n");
    h.Sync();
    AudioBus bus;
    OstinelFrame frame;
    // The first block ramps up from 0 and the second settles, so the fader step below starts from
    // a steady gain.
    for (int i = 0; i < 2; ++i)
    {
        FillStrings (bus, { 1.0f, 0.0f, 0.0f, 0.0f });
        h.module->Process (bus, &frame, nullptr);
    }
    // Parameter 0 is the gain of chainA. Dropping it to 0 must not click: the next block starts at
    // the old 0.7071, is at half of it, 0.35355, by sample 64, and only the block after that
    // starts at exactly 0.
    h.Render()[0].SetValue (0.0f);
    h.Sync();
    FillStrings (bus, { 1.0f, 0.0f, 0.0f, 0.0f });
    h.module->Process (bus, &frame, nullptr);
    const float old = 0.70710678f;
    EXPECT_NEAR (bus.stereo->left[0], old, 1e-6f);
    EXPECT_NEAR (bus.stereo->left[64], old * (1.0f - 64.0f / 128.0f), 1e-6f);
    FillStrings (bus, { 1.0f, 0.0f, 0.0f, 0.0f });
    h.module->Process (bus, &frame, nullptr);
    EXPECT_EQ (bus.stereo->left[0], 0.0f);
}

TEST (Mixer, FourthBlockGetsOnlyTheMasterGain)
{
    HostedMixer h ("output :\n{\ngain : 0.35\n}\n");
    h.Sync();
    AudioBus bus;
    OstinelFrame frame;
    for (int i = 0; i < 2; ++i)
    {
        FillStrings (bus, { 0.0f, 0.0f, 0.0f, 1.0f });
        h.module->Process (bus, &frame, nullptr);
    }
    EXPECT_NEAR (bus.stereo->left[10], 0.25f, 1e-6f); // (0.35 / 0.7)^2
}

TEST (Mixer, BusNotInTheStringsLayoutIsLeftAlone)
{
    HostedMixer h;
    AudioBus bus;
    auto& stereo = bus.MakeStereo();
    bus.sampleCount = 128;
    stereo.count = 128;
    std::fill_n (stereo.left, 128, 0.3f);
    OstinelFrame frame;
    EXPECT_EQ (h.module->Process (bus, &frame, nullptr), &frame);
    EXPECT_EQ (bus.layout, AudioBus::kStereo);
    EXPECT_EQ (bus.stereo->left[5], 0.3f);
}

// Parameters 0 to 2 are the gains of chains A to C, 3 is the output gain and 4 to 6 are the pans.
// Only the output gain is loaded; the unknown "other" block changes nothing, and the rest keep
// their defaults, with chainB alone open at 0.70. Saving goes chain by chain, not in index order.
TEST (Mixer, LoadingSetsOnlyTheNamedParametersAndSavesFourBlocks)
{
    HostedMixer h ("output :\n{\ngain : 0.35\n}\nother :\n{\ngain : 0.9\n}\n");
    const float expected[7] = { 0.0f, 0.7f, 0.0f, 0.35f, 0.5f, 0.5f, 0.5f };
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ ((float) h.Render()[i].Value(), expected[i]) << i;
    const std::vector<std::string> lines = test::Lines (h.Saved());
    const std::vector<std::string> saved = { "chainA :", "{", "   gain : 0.00", "   pan : 0.50", "}",
                                             "chainB :", "{", "   gain : 0.70", "   pan : 0.50", "}",
                                             "chainC :", "{", "   gain : 0.00", "   pan : 0.50", "}",
                                             "output :", "{", "   gain : 0.35", "}" };
    EXPECT_EQ (lines, saved);
}

TEST (Mixer, SelfCabledFaderAtTheTopStaysANumber)
{
    HostedMixer h;
    // Both ends of the cable are on the same module, and parameter 3 is the output gain, so the
    // mixer feeds its own master fader.
    ASSERT_TRUE (h.host.api.Connect (test::kModuleHost, 10, test::kModuleHost, 3));
    h.Render()[10].SetValue (0.95f);
    const float v = h.module->FaderValue (h.Render()[3]);
    EXPECT_TRUE (std::isfinite (v));
    EXPECT_GE (v, 0.0f);

    h.Sync();
    AudioBus bus;
    OstinelFrame frame;
    // The signal goes to the second chain because it is the one whose fader is open by default.
    FillStrings (bus, { 0.0f, 0.5f, 0.0f, 0.0f });
    h.module->Process (bus, &frame, nullptr);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (bus.stereo->left[i])) << i;
}

// The scope steps by the period of the note, rate / frequency. NaN would spread through that
// division, and a pitch of -1e9 gives a frequency of 0 and an endless period. In every combination
// the position must stay finite.
TEST (Mixer, ScopeStepIsSkippedWithoutARateOrAPitch)
{
    const float pitches[] = { 57.0f, std::numeric_limits<float>::quiet_NaN(), -1.0e9f };
    for (const float pitch : pitches)
    {
        for (const int rate : { 0, 48000 })
        {
            HostedMixer h;
            // Without this call the mixer has no sample rate, which is the rate 0 case.
            if (rate > 0)
                h.module->Prepare (false, rate, 128);
            h.Sync();
            OstinelFrame frame;
            ASSERT_TRUE (frame.AddVoice (1, 0, 57, 10.0f, false));
            frame.voices[0].SetPitch (pitch);
            AudioBus bus;
            for (int block = 0; block < 3; ++block)
            {
                FillStrings (bus, { 0.1f, 0.1f, 0.1f, 0.0f });
                h.module->Process (bus, &frame, nullptr);
            }
            const float position = h.module->GetScopePosition();
            EXPECT_TRUE (std::isfinite (position)) << pitch << " " << rate;
            if (rate > 0 && pitch == 57.0f)
            {
                EXPECT_GE (position, 0.0f);
                // Pitch 57 is 220 Hz, a period of 218.2 samples at 48 kHz; the position stays
                // within one period plus one sample.
                EXPECT_LT (position, 48000.0f / 220.0f + 1.0f);
            }
        }
    }
}

TEST (Mixer, ScopeFollowsTheHistoryOfEachChain)
{
    ScopedMixer m;
    auto& h = m.h;
    // 20 blocks are 2560 samples, more than the history holds, so the ramp of the first block has
    // already been pushed out.
    m.play (20, [] (int) { return 0.25f; });
    // Chain 1 at unity and centred: left + right = 2 * 0.7071 * 0.25.
    EXPECT_NEAR (h.module->GetScope (0)[10], 0.35355f, 1e-5f);
    EXPECT_NEAR (h.module->GetRms (0), 0.35355f, 1e-5f);
    EXPECT_EQ (h.module->GetRms (1), 0.0f);
}

TEST (Mixer, HistoryHoldsTheNewestSamplesOldestFirstAndTheScopeReadsItFromTheOldest)
{
    ScopedMixer m;
    auto& h = m.h;
    // Block b holds 0.01 * (b + 1); 20 blocks fill the 2048-sample history with blocks 4 to 19 and
    // wrap it. Without a note the scope stays at the history's oldest sample.
    constexpr int kBlocks = 20;
    m.play (kBlocks, [] (int block) { return 0.01f * (float) (block + 1); });
    constexpr int kFirstBlock = kBlocks - Mixer::MixerModule::kHistory / 128;
    // The factor 1.41421356 is left plus right at centre pan. Sample 0 lies in block 4 and reads
    // 1.4142 * 0.05 = 0.0707; sample 128 lies in block 5 and reads 0.0849.
    auto expected = [] (int sample) { return 1.41421356f * 0.01f * (float) (kFirstBlock + sample / 128 + 1); };
    const float* history = h.module->GetHistory (0);
    // A step of 61 does not divide 128, so the checks fall at varying places within the blocks.
    // The last one lands on 2013, hence the separate check of the newest sample.
    for (int i = 0; i < Mixer::MixerModule::kHistory; i += 61)
        ASSERT_NEAR (history[i], expected (i), 1e-5f) << i;
    ASSERT_NEAR (history[Mixer::MixerModule::kHistory - 1], expected (Mixer::MixerModule::kHistory - 1), 1e-5f);
    for (int k = 0; k < Mixer::MixerModule::kScopePoints; ++k)
        ASSERT_NEAR (h.module->GetScope (0)[k], expected (16 * k), 1e-5f) << k;
}

TEST (Mixer, ScopeKeepsWhatItLastReadWhileTheReadIndexIsPastTheHistory)
{
    ScopedMixer m;
    auto& h = m.h;
    m.play (20, [] (int) { return 0.25f; });
    // A note at pitch 2 (a period of about 5200 samples) puts the read index past the readable part of
    // the history for some 30 blocks, while 20 blocks of a louder chain fill all of it.
    OstinelFrame low;
    ASSERT_TRUE (low.AddVoice (1, 0, 2, 10.0f, false));
    m.play (
        20, [] (int) { return 0.5f; }, low);
    // Makes sure the louder level, 0.5 * 1.4142, really has replaced the history; otherwise an
    // unchanged scope would prove nothing.
    ASSERT_NEAR (h.module->GetHistory (0)[0], 0.70711f, 1e-5f);
    ASSERT_GE (h.module->GetScopePosition(), 1024.0f);
    for (int k = 0; k < Mixer::MixerModule::kScopePoints; ++k)
        ASSERT_NEAR (h.module->GetScope (0)[k], 0.35355f, 1e-5f) << k;
    // The level reading is held together with the scope and does not follow the louder history.
    EXPECT_NEAR (h.module->GetRms (0), 0.35355f, 1e-5f);
}
} // namespace strumvex

namespace strumvex
{
TEST (Mixer, FaceShowsTheMasterCaptionAndScale)
{
    HostedMixer h;
    // Draws the captions and the scale into the title and face textures, so it has to come before
    // the text checks.
    h.module->RenderFace ("Mixer");
    EXPECT_TRUE (h.module->GetTitleTexture()->ContainsText ("MASTER"));
    EXPECT_FALSE (h.module->GetTitleTexture()->ContainsText ("SYNTH")) << "strip captions need the amp in host 3";
    EXPECT_TRUE (h.module->GetFaceTexture()->ContainsText ("-24"));
    EXPECT_TRUE (h.module->GetFaceTexture()->ContainsText ("PAN"));
    Sprite face;
    face.ww = 300;
    face.hh = 200;
    MouseState mouse;
    h.module->Draw (face, mouse, nullptr);
    EXPECT_EQ (h.module->GetApperance().width, 3.0f);
}
} // namespace strumvex
