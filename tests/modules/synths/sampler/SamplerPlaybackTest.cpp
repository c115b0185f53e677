/*
 * Drives the playback engine block by block without a host. Each test sets up modulation values,
 * puts groups of generated sine regions on the layers, adds voices to a frame and renders into a
 * bus, then looks at the output, the layer lamps or the number of voice states. A voice counts as
 * held for as long as it stays in the frame; clearing the frame before the next block releases it.
 * The last test changes groups from a second thread while blocks are being rendered.
 */
#include "modules/synths/sampler/SamplerPlayback.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace strumvex
{
namespace
{
// Also the rate of the generated regions, so pitch changes come only from the distance between
// note and root key.
constexpr double kRate = 44100.0;
constexpr int kBlock = 128;

// A loaded region of a sine at frequency, root key root, looping over its whole length.
SampleRegion sineRegion (double frequency, int root, int frames = 44100, int velocityLow = 1, int velocityHigh = 127)
{
    SampleRegion r;
    r.samplePath = "sine.wav";
    r.rootKey = root;
    r.end = frames;
    r.loopStart = 0;
    // The loop joins without a jump only if the region holds whole periods: 220 Hz over 44100
    // frames makes exactly 220.
    r.loopEnd = frames;
    r.velocityLow = velocityLow;
    r.velocityHigh = velocityHigh;
    r.sampleRate = (float) kRate;
    // The 300 zeros behind the end match the padding that loaded samples have.
    auto samples = std::make_shared<std::vector<float>> ((size_t) frames + 300, 0.0f);
    for (int i = 0; i < frames; ++i)
        (*samples)[(size_t) i] = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / kRate);
    r.left = samples;
    return r;
}

std::shared_ptr<const SampleGroup> groupOf (std::vector<SampleRegion> regions)
{
    return std::make_shared<const SampleGroup> (SampleGroup { "G", std::move (regions) });
}

// Bundles everything one block needs. The parameters point at the modulation members of the same
// object, so a copied Rig would still read the values of the original.
struct Rig
{
    ModulationDesc strike, pressure, brightness, glide, balance;
    SamplerParameters parameters;
    SamplerPlayback playback;
    AudioBus bus;
    OstinelFrame frame;

    explicit Rig (float strikeValue)
    {
        strike.SetValue (strikeValue);
        pressure.SetValue (1.0f);
        brightness.SetValue (1.0f);
        glide.SetValue (0.5f);
        balance.SetValue (1.0f);
        parameters = { &strike, &pressure, &brightness, &glide, &balance, 0.0f };
    }

    // Renders one block with the frame as it stands. The frame is not cleared here, so a voice
    // added once is held over repeated calls until the test clears it.
    const StereoBlock& block()
    {
        bus.sampleCount = kBlock;
        playback.Process (bus, frame, parameters, kRate);
        return bus.MakeStereo();
    }
};

TEST (SamplerPlayback, LayerFollowsTheStrike)
{
    struct Case
    {
        float strike;
        bool layerOneLoaded;
        bool lamp0, lamp1;
    };
    // Strike 0.8 plays layer 0 and 0.3 plays layer 1. With layer 1 empty, 0.3 falls back to layer
    // 0, whose lamp lights instead.
    const Case cases[] = { { 0.8f, true, true, false }, { 0.3f, true, false, true }, { 0.3f, false, true, false } };
    for (const auto& c : cases)
    {
        Rig rig (c.strike);
        rig.playback.SetLayerGroup (0, groupOf ({ sineRegion (261.6, 60) }));
        if (c.layerOneLoaded)
            rig.playback.SetLayerGroup (1, groupOf ({ sineRegion (261.6, 60) }));
        ASSERT_TRUE (rig.frame.AddVoice (1, -1, 60, 1.0f, false));
        rig.block();
        EXPECT_EQ (rig.playback.IsLampLit (0), c.lamp0) << c.strike;
        EXPECT_EQ (rig.playback.IsLampLit (1), c.lamp1) << c.strike;
        EXPECT_FALSE (rig.playback.IsLampLit (2));
    }
}

TEST (SamplerPlayback, FindRegionPrefersVelocityWithinSevenSemitones)
{
    // Roots 48 and 72 are both 12 semitones from note 60, beyond the seven, yet a region is still
    // found. Of the two equally distant ones it is 48, the first in the list.
    const auto far = *groupOf ({ sineRegion (100, 48, 500), sineRegion (100, 72, 500) });
    ASSERT_NE (SamplerPlayback::FindRegion (far, 60, 0.8), nullptr);
    EXPECT_EQ (SamplerPlayback::FindRegion (far, 60, 0.8)->rootKey, 48);
    // Strike 0.5 lies outside the range 100 to 127, so the region five semitones away wins over
    // the exact root. At 0.9, about 114 of 127, the exact root fits again.
    const auto velocity = *groupOf ({ sineRegion (100, 60, 500, 100, 127), sineRegion (100, 65, 500) });
    EXPECT_EQ (SamplerPlayback::FindRegion (velocity, 60, 0.5)->rootKey, 65);
    EXPECT_EQ (SamplerPlayback::FindRegion (velocity, 60, 0.9)->rootKey, 60);
    // With no region that matches the velocity, the wrong velocity is accepted rather than leaving
    // the note silent.
    const auto onlyLoud = *groupOf ({ sineRegion (100, 60, 500, 100, 127) });
    EXPECT_EQ (SamplerPlayback::FindRegion (onlyLoud, 60, 0.5)->rootKey, 60);
    EXPECT_EQ (SamplerPlayback::FindRegion (SampleGroup {}, 60, 0.5), nullptr);
}

TEST (SamplerPlayback, PlaysAtThePitchOfTheNote)
{
    Rig rig (0.8f);
    rig.playback.SetLayerGroup (0, groupOf ({ sineRegion (220.0, 57) }));
    // Note 69 is 12 semitones above root 57, so the 220 Hz sample plays at double speed and must
    // sound at 440 Hz. The 400 blocks give 51200 samples, which takes the reading through the loop
    // end twice.
    ASSERT_TRUE (rig.frame.AddVoice (1, -1, 69, 1.0f, false));
    std::vector<float> out;
    for (int b = 0; b < 400; ++b)
    {
        const auto& block = rig.block();
        out.insert (out.end(), block.left, block.left + kBlock);
    }
    // Rising zero crossings over the last second, after the filter has settled.
    int crossings = 0;
    int first = -1, last = -1;
    // Skips the first 51200 - 44100 = 7100 samples. Testing for at most zero followed by above
    // zero counts a sample of exactly 0 once, not twice.
    for (size_t i = out.size() - 44100; i + 1 < out.size(); ++i)
        if (out[i] <= 0.0f && out[i + 1] > 0.0f)
        {
            const int at = (int) i;
            first = first < 0 ? at : first;
            last = at;
            ++crossings;
        }
    ASSERT_GT (crossings, 100);
    // The first and last crossings enclose crossings - 1 whole periods.
    const double frequency = (crossings - 1) * kRate / (last - first);
    EXPECT_NEAR (frequency, 440.0, 440.0 * 0.005);
}

TEST (SamplerPlayback, ReleasedVoiceFadesAndGoes)
{
    Rig rig (0.8f);
    rig.playback.SetLayerGroup (0, groupOf ({ sineRegion (220.0, 57) }));
    ASSERT_TRUE (rig.frame.AddVoice (1, -1, 57, 1.0f, false));
    // The voice needs one held block to get its state; without it the count would be 0 and the
    // loop below would end at once.
    rig.block();
    rig.frame.Clear();
    int blocks = 0;
    // The limit of 1000 blocks keeps a voice that never fades from hanging the test.
    while (rig.playback.CountVoiceStates() > 0 && blocks < 1000)
    {
        rig.block();
        ++blocks;
    }
    // Follows from a gain that shrinks by 0.9996 a sample: after 134 blocks it is about 0.00105,
    // after 135 about 0.00099, so the voice goes when it falls below a thousandth. Changing the
    // factor, the limit or the block size changes this count.
    EXPECT_EQ (blocks, 135);
    EXPECT_NEAR (std::pow (0.9996, kBlock), 0.950, 0.001);
}

TEST (SamplerPlayback, EveryNewNoteOfAFastRunSoundsInItsBlock)
{
    // One new note a block, each leaving as the next comes: the released ones ring on, so from the
    // 33rd note on every state is taken and the quietest released one gives way.
    Rig rig (0.8f);
    rig.playback.SetLayerGroup (0, groupOf ({ sineRegion (220.0, 57) }));
    for (int k = 0; k < 40; ++k)
    {
        rig.frame.Clear();
        // The pitches repeat after 24 notes, but each voice has a new id, so a repeated pitch is
        // still a new note.
        ASSERT_TRUE (rig.frame.AddVoice (k + 1, -1, 48 + k % 24, 1.0f, false));
        rig.block();
        // The lamp lights only for a voice still held: the new one.
        EXPECT_TRUE (rig.playback.IsLampLit (0)) << "note " << k + 1;
        EXPECT_LE (rig.playback.CountVoiceStates(), SamplerPlayback::kMaxVoiceStates);
    }
}

TEST (SamplerPlayback, TooLoudBlocksAreSilenced)
{
    Rig rig (0.8f);
    auto loud = sineRegion (220.0, 60);
    // The sine of amplitude 0.1 now peaks near 100. The whole block must come out as exact zeros,
    // not clipped, while the voice itself plays on and keeps its lamp lit.
    loud.gain = 1000.0f;
    rig.playback.SetLayerGroup (0, groupOf ({ loud }));
    ASSERT_TRUE (rig.frame.AddVoice (1, -1, 60, 1.0f, false));
    const auto& block = rig.block();
    for (int s = 0; s < kBlock; ++s)
        ASSERT_EQ (block.left[s], 0.0f);
    EXPECT_TRUE (rig.playback.IsLampLit (0));
}

TEST (SamplerPlayback, SelectingAGroupOutsideTheListKeepsVoices)
{
    Rig rig (0.8f);
    rig.playback.SetLayerGroup (0, groupOf ({ sineRegion (220.0, 57) }));
    ASSERT_TRUE (rig.frame.AddVoice (1, -1, 57, 1.0f, false));
    rig.block();
    ASSERT_EQ (rig.playback.CountVoiceStates(), 1);
    const SampleGroupList groups (3);
    juce::AudioFormatManager formats;
    // Indices 5 and -1 do not exist in a list of three. They are refused before the playback is
    // touched, so the held voice survives.
    EXPECT_FALSE (SelectLayerGroup (rig.playback, groups, 0, 5, kRate, "/nowhere/i.sfz", formats, {}));
    EXPECT_FALSE (SelectLayerGroup (rig.playback, groups, 0, -1, kRate, "/nowhere/i.sfz", formats, {}));
    EXPECT_EQ (rig.playback.CountVoiceStates(), 1);
    // A group that does not load removes the voices and keeps the layer.
    SampleGroupList missing { SampleGroup { "M", { sineRegion (1, 60) } } };
    // Without samples the group has to be loaded first, and below a folder that does not exist
    // this fails.
    missing[0].regions[0].left.reset();
    EXPECT_FALSE (SelectLayerGroup (rig.playback, missing, 0, 0, kRate, "/nowhere/i.sfz", formats, {}));
    EXPECT_EQ (rig.playback.CountVoiceStates(), 0);
    EXPECT_NE (rig.playback.GetLayerGroup (0), nullptr);
}

TEST (SamplerPlayback, GroupChangesWhileEightVoicesPlay)
{
    Rig rig (0.8f);
    for (int v = 0; v < 8; ++v)
        ASSERT_TRUE (v < OstinelFrame::kMaxAddedVoices && rig.frame.AddVoice (v + 1, -1, 50 + v, 1.0f, false));
    std::atomic<bool> done { false };
    std::thread changer ([&] {
        // Goes round the three layers and clears one on every fourth step. As 3 and 4 share no
        // factor, each layer is both filled and emptied in turn.
        for (int k = 0; k < 200; ++k)
            rig.playback.SetLayerGroup (k % 3, k % 4 == 0 ? nullptr : groupOf ({ sineRegion (220.0, 50 + k % 12, 2000) }));
        done = true;
    });
    int blocks = 0;
    // Renders until the last change is made, and at least 50 blocks even if the other thread
    // finishes early.
    while (! done || blocks < 50)
    {
        const auto& block = rig.block();
        for (int s = 0; s < kBlock; ++s)
            ASSERT_TRUE (std::isfinite (block.left[s]) && std::abs (block.left[s]) <= 10.0f);
        ++blocks;
    }
    changer.join();
}
} // namespace
} // namespace strumvex
