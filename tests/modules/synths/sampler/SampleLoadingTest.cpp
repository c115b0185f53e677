/*
 * Checks how sample files become the padded float audio that a region plays, and how that audio is
 * then resampled and measured. The loading tests write WAVs into a temporary folder, name them in
 * the regions of one group and pass that group to LoadGroupAudio, which changes the regions in
 * place. Two results are kept apart: the return value tells whether the group was accepted, while
 * a null left channel marks a region without audio. The last tests build their sample vectors by
 * hand and need no files.
 */
#include "modules/synths/sampler/SampleLoading.h"

#include "media/MediaFileReader.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{
// Writes a WAV of the given channels (each a function of the frame) into the folder.
juce::File writeWav (const juce::File& file, double rate, int frames, int channels, int bits,
                     const std::function<float (int channel, int frame)>& sample)
{
    // A JUCE output stream starts at the end of an existing file, so an old one has to go first or
    // the new WAV would be appended to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    // The writer takes over the stream, hence release(). Its destructor completes the file, so the
    // WAV is ready to read only once this function has returned. With 32 bits JUCE stores floats,
    // which keep values above 1.0; 16 bits would clip them.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, (unsigned) channels, bits, {}, 0));
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, sample (ch, i));
    writer->writeFromAudioSampleBuffer (b, 0, frames);
    return file;
}

float sine (double frequency, double rate, int frame)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * frame / rate);
}

class SampleLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterMediaFormats (formats);
        folder.createDirectory();
        // Only the path is used: piece.sfz itself is never written. Its folder "inst" is the base
        // for relative sample paths, and a file directly in the parent folder therefore counts as
        // outside the instrument.
        instrument = folder.getChildFile ("inst").getChildFile ("piece.sfz").getFullPathName().toStdString();
        folder.getChildFile ("inst").createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File inInstrument (const char* name) const { return folder.getChildFile ("inst").getChildFile (name); }

    SampleGroup groupOf (std::vector<SampleRegion> regions) const { return SampleGroup { "Group 1", std::move (regions) }; }

    static SampleRegion region (const char* path, int root = 60)
    {
        SampleRegion r;
        r.samplePath = path;
        r.rootKey = root;
        r.velocityHigh = 127;
        return r;
    }

    juce::AudioFormatManager formats;
    // Supplies a unique temporary name, which the tests use for a directory instead of a file. It
    // must stay declared before folder, whose initialiser reads it.
    juce::TemporaryFile holder;
    juce::File folder { holder.getFile() };
    std::string instrument;
};

TEST_F (SampleLoadingTest, MonoWavAt48kBecomesEngineRate)
{
    writeWav (inInstrument ("tone.wav"), 48000.0, 48000, 1, 16, [] (int, int i) { return sine (261.63, 48000.0, i); });
    auto group = groupOf ({ region ("tone.wav") });
    // One second of audio at 48 kHz. After the conversion the same second must end at 48000 *
    // 44100 / 48000 = 44100.
    group.regions[0].end = 48000;
    ASSERT_TRUE (LoadGroupAudio (group, instrument, formats, {}));
    auto& r = group.regions[0];
    EXPECT_FLOAT_EQ (r.sampleRate, 48000.0f);
    ASSERT_NE (r.left, nullptr);
    // Loading keeps 300 samples behind the end of the region, so the vector is longer than the
    // playable range.
    EXPECT_EQ (r.left->size(), 48000u + 300u);
    ConvertRegionsToRate (group.regions, 44100.0);
    EXPECT_FLOAT_EQ (r.sampleRate, 44100.0f);
    EXPECT_EQ (r.end, 44100);
    EXPECT_EQ (r.right, nullptr);
    ASSERT_NE (r.left, nullptr);
    ASSERT_GE (r.left->size(), 44100u);
    // The resampled tone keeps its pitch: a quarter period of 261.63 Hz at 44.1 kHz has the same value.
    for (int i : { 1000, 20000, 40000 })
        EXPECT_NEAR ((*r.left)[(size_t) i], sine (261.63, 44100.0, i), 0.02f) << i;
}

TEST_F (SampleLoadingTest, ChannelWithOversIsRejected)
{
    writeWav (inInstrument ("over.wav"), 44100.0, 2000, 2, 32, [] (int ch, int i) {
        // A single frame above full scale in the right channel is enough to drop that channel. The
        // group still loads, and the left channel, at 0.25 throughout, is kept.
        return ch == 1 && i == 700 ? 1.5f : 0.25f;
    });
    auto group = groupOf ({ region ("over.wav") });
    ASSERT_TRUE (LoadGroupAudio (group, instrument, formats, {}));
    EXPECT_NE (group.regions[0].left, nullptr);
    EXPECT_EQ (group.regions[0].right, nullptr);
    EXPECT_FLOAT_EQ (group.regions[0].sampleRate, 44100.0f);
}

TEST_F (SampleLoadingTest, PositionsAreRebasedToTheStart)
{
    writeWav (inInstrument ("loop.wav"), 44100.0, 8000, 1, 16, [] (int, int i) { return sine (440.0, 44100.0, i); });
    struct Case
    {
        int start, end, loopStart, loopEnd;
        int wantEnd, wantLoopStart, wantLoopEnd;
    };
    // Positions become relative to the start, which itself turns into 0. In the first row the end
    // is 6000 - 1000 = 5000, the loop end 5000 - 1000 = 4000, and the loop start 500 - 1000 would
    // be negative, so it becomes 0. The row without a loop has to stay 0, 0 and not turn into
    // -1000. In the last row the loop start lies 100 frames before the end and falls back to 0,
    // while the loop end stays.
    const Case cases[] = {
        { 1000, 6000, 500, 5000, 5000, 0, 4000 },    // loop start before the start
        { 1000, 6000, 1500, 5000, 5000, 500, 4000 }, // loop inside
        { 1000, 6000, 0, 0, 5000, 0, 0 },            // no loop
        { 0, 0, 100, 2000, 8000, 100, 2000 },        // end taken from the file
        { 0, 3000, 2900, 3000, 3000, 0, 3000 },      // loop start within the padding of the end
    };
    for (const auto& c : cases)
    {
        auto r = region ("loop.wav");
        r.start = c.start;
        r.end = c.end;
        r.loopStart = c.loopStart;
        r.loopEnd = c.loopEnd;
        auto group = groupOf ({ r });
        ASSERT_TRUE (LoadGroupAudio (group, instrument, formats, {})) << c.start << " " << c.loopStart;
        const auto& got = group.regions[0];
        EXPECT_EQ (got.start, 0);
        EXPECT_EQ (got.end, c.wantEnd) << c.start << " " << c.loopStart;
        EXPECT_EQ (got.loopStart, c.wantLoopStart) << c.start << " " << c.loopStart;
        EXPECT_EQ (got.loopEnd, c.wantLoopEnd) << c.start << " " << c.loopStart;
    }
}

TEST_F (SampleLoadingTest, BadCountsAreRefusedBeforeAllocating)
{
    writeWav (inInstrument ("short.wav"), 44100.0, 3000, 1, 16, [] (int, int i) { return sine (440.0, 44100.0, i); });
    struct Case
    {
        int start, end, loopEnd;
        // loads is the expected return value, hasAudio whether the left channel is set. A region
        // that is too short or too long to play gives true and false: it gets no audio but does
        // not fail its group.
        bool loads, hasAudio;
    };
    const Case cases[] = {
        { -5, 1000, 0, false, false },      // negative start
        { 2000, 1000, 0, false, false },    // end before start
        { 0, 2000001, 0, false, false },    // above the allocation cap
        { 0, 100, 0, true, false },         // too short to play
        { 0, 1950000, 0, true, false },     // too long to play
        { 0, 0, 2147483647, false, false }, // a loop end far beyond int range of frames
        { 0, 2000, 0, true, true },
    };
    for (const auto& c : cases)
    {
        auto r = region ("short.wav");
        r.start = c.start;
        r.end = c.end;
        r.loopEnd = c.loopEnd;
        auto group = groupOf ({ r });
        EXPECT_EQ (LoadGroupAudio (group, instrument, formats, {}), c.loads) << c.start << " " << c.end;
        EXPECT_EQ (group.regions[0].left != nullptr, c.hasAudio) << c.start << " " << c.end;
        // A refused region must not be rebased halfway: its start still holds the value it came
        // with, such as -5.
        if (! c.loads)
            EXPECT_EQ (group.regions[0].start, c.start);
    }
}

TEST_F (SampleLoadingTest, SamplesOutsideTheAllowedFoldersCountAsMissing)
{
    const auto tone = [] (int, int i) { return sine (440.0, 44100.0, i); };
    writeWav (folder.getChildFile ("outside.wav"), 44100.0, 2000, 1, 16, tone);
    const auto other = folder.getChildFile ("library");
    other.createDirectory();
    writeWav (other.getChildFile ("lib.wav"), 44100.0, 2000, 1, 16, tone);
    const auto outside = folder.getChildFile ("outside.wav").getFullPathName().toStdString();

    // The file exists, so only its place can make the load fail: "../" leads out of the
    // instrument's folder and the list of further folders is empty.
    auto parent = groupOf ({ region ("../outside.wav") });
    EXPECT_FALSE (LoadGroupAudio (parent, instrument, formats, {}));
    auto absolute = groupOf ({ region (outside.c_str()) });
    // Allowing the library folder does not help an absolute path that points elsewhere.
    EXPECT_FALSE (LoadGroupAudio (absolute, instrument, formats, { other }));
    auto allowed = groupOf ({ region ("../library/lib.wav") });
    // The same kind of "../" path is accepted once it ends up inside a folder from the list.
    EXPECT_TRUE (LoadGroupAudio (allowed, instrument, formats, { other }));
    auto missing = groupOf ({ region ("gone.wav") });
    EXPECT_FALSE (LoadGroupAudio (missing, instrument, formats, {}));
    // The bytes ff and fe cannot occur in UTF-8. Such a path has to fail like a missing file.
    auto broken = groupOf ({ region ("tone\xff\xfe.wav") });
    EXPECT_FALSE (LoadGroupAudio (broken, instrument, formats, {}));
    // Nothing to load means nothing can fail, so an empty group succeeds.
    auto empty = groupOf ({});
    EXPECT_TRUE (LoadGroupAudio (empty, instrument, formats, {}));
}

TEST_F (SampleLoadingTest, LowRateCopySharesCountedSamples)
{
    SampleRegion source = region ("x.wav");
    source.end = 1000;
    source.sampleRate = 44100.0f;
    // 1000 playable frames plus the 300 samples of padding that loading would add.
    source.left = std::make_shared<std::vector<float>> (1300, 0.1f);
    SampleRegion copy;
    ResampleRegion (source, copy, 60, 8000.0);
    // Comparing the pointers shows that a target rate of 8000 leaves the audio unconverted and
    // shares the vector with the source.
    EXPECT_EQ (copy.left, source.left);
    // Drops the source's reference. The copy must keep the samples alive by its own count, which
    // the read of the last playable frame then confirms.
    source = SampleRegion();
    ASSERT_NE (copy.left, nullptr);
    EXPECT_FLOAT_EQ ((*copy.left)[999], 0.1f);
}

TEST_F (SampleLoadingTest, LevelFollowsTheHarmonicsOfTheRoot)
{
    const double rate = 44100.0;
    auto loud = region ("", 57);
    loud.end = 20000;
    loud.sampleRate = (float) rate;
    auto samples = std::make_shared<std::vector<float>> (20300, 0.0f);
    // The tone lies exactly on the frequency of root key 57, so the energy is where a measurement
    // based on the root looks for it.
    for (int i = 0; i < 20000; ++i)
        (*samples)[(size_t) i] = sine (PitchToFrequency (57), rate, i);
    loud.left = samples;
    auto silent = loud;
    // Copying loud copied only the pointer. Writing zeros through it would silence both regions,
    // so this one gets a vector of its own.
    silent.left = std::make_shared<std::vector<float>> (20300, 0.0f);
    std::vector<SampleRegion> regions { loud, silent };
    MeasureRegionLevels (regions);
    EXPECT_GT (regions[0].level, 5.0f);
    EXPECT_LE (regions[0].level, 100.0f);
    // Silence gives the neutral level 1, not 0.
    EXPECT_FLOAT_EQ (regions[1].level, 1.0f);
}
} // namespace
} // namespace strumvex
