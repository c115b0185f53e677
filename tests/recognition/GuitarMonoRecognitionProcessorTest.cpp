#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/NoteHypothesis.h"
#include "RecognitionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
/** Runs a signal through a recogniser in 256-sample blocks and keeps what each analysed frame left. */
struct MonoRun
{
    struct Frame
    {
        RecognitionFrame result;
        OstinelFrame voices;
    };

    explicit MonoRun(double rate, int singleNote = 2) : recogniser(10, rate)
    {
        recogniser.SetTrackingParameters(singleNote, singleNote);
    }

    void feed(const std::vector<float>& x)
    {
        for (size_t s = 0; s + 256 <= x.size(); s += 256)
        {
            RecognitionFrame result;
            if (recogniser.Process(x.data() + s, 256, nullptr, &voices, &result))
                frames.push_back({ result, voices });
        }
    }

    GuitarMonoRecognitionProcessor recogniser;
    OstinelFrame voices;
    std::vector<Frame> frames;
};

std::vector<float> silence(double rate, double seconds)
{
    return std::vector<float>((size_t) (rate * seconds), 0.0f);
}

TEST(GuitarMonoRecognitionProcessor, SilenceDecidesNothing)
{
    MonoRun run(44100.0);
    run.feed(silence(44100.0, 0.5));
    ASSERT_FALSE(run.frames.empty());
    for (const auto& f : run.frames)
    {
        EXPECT_EQ(f.result.noteMask, 0u);
        for (float score : f.result.noteScore)
            EXPECT_EQ(score, 0.0f);
        EXPECT_EQ(f.voices.numVoices, 0);
    }
    EXPECT_EQ(run.recogniser.GetLevel(), 0.0f);
    EXPECT_EQ(run.recogniser.GetInputLevel(), 0.0f);
    EXPECT_EQ(run.recogniser.GetNoteValue(45), 0.0f);
}

TEST(GuitarMonoRecognitionProcessor, PluckedA2BecomesOneVoiceThatEndsAfterTheRelease)
{
    MonoRun run(44100.0);
    run.feed(test::pluckedA2(44100.0, 44100 / 2));
    const auto& voices = run.voices;
    ASSERT_EQ(voices.numVoices, 1);
    EXPECT_EQ(voices.voices[0].note, 45);
    EXPECT_NEAR(voices.voices[0].GetPitch(), 45.0f, 0.2f);
    EXPECT_GE(voices.voices[0].stringIndex, 0);
    EXPECT_EQ(run.frames.back().result.noteMask, NoteBit(45));
    EXPECT_GT(run.recogniser.GetLevel(), 0.0f);
    EXPECT_GT(run.frames.back().result.noteScore[45], 0.0f);
    // One voice from start to end: the note is not taken for a new attack while it decays.
    for (const auto& f : run.frames)
        for (int i = 0; i < f.voices.numVoices; ++i)
            EXPECT_EQ(f.voices.voices[i].id, voices.voices[0].id);

    run.feed(silence(44100.0, 0.5));
    EXPECT_EQ(run.voices.numVoices, 0);
    EXPECT_EQ(run.frames.back().result.noteMask, 0u);
}

TEST(GuitarMonoRecognitionProcessor, UnsupportedRateNeverAnalyses)
{
    for (double rate : { 44301.0, 47000.0 })
    {
        MonoRun run(rate);
        run.feed(test::pluckedA2(rate, 22050));
        EXPECT_TRUE(run.frames.empty()) << rate;
        EXPECT_EQ(run.voices.numVoices, 0) << rate;
    }
}

TEST(GuitarMonoRecognitionProcessor, StringNotesStartFromTheLowestNote)
{
    GuitarMonoRecognitionProcessor recogniser(10, 48000.0);
    std::vector<int> notes { 1, 2, 3, 4, 5, 6, 7, 8 };
    recogniser.GetStringNotes(38, notes);
    EXPECT_EQ(notes, (std::vector<int> { 38, 45, 50, 55, 59, 64 }));
}
} // namespace
} // namespace strumvex
