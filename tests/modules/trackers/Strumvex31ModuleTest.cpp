// The "Strumvex 3.1" resonator-bank tracker, run offline block by block: what it tells the host, the voice
// an E2 makes (synthetic and plucked), how silence, an oversized level and a stereo block are handled, and
// the one-new-note-per-block rule of its note decisions.
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/trackers/Strumvex31Module.h"

#include "common/material/FrameNotes.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>

namespace strumvex
{
namespace
{
using Strumvex31Rig = test::ResonatorTrackerRig<Strumvex31Module>;
} // namespace

TEST (Strumvex31Module, TellsTheHostItsGuitarRangeAndWorksIn128SampleBlocks)
{
    Strumvex31Rig rig;
    EXPECT_EQ (rig.host.api.GetTrackingRange().lowest, 40);
    EXPECT_EQ (rig.host.api.GetTrackingRange().highest, 88);
    EXPECT_EQ (rig.host.api.GetInstrumentKind(), 10);
    EXPECT_EQ (rig.module->GetWorkerBlockSize(), 128);
    // PrepareWorker has not run on this rig, so even a block with signal in it gives a null frame
    // rather than an empty one.
    std::vector<float> x (128, 0.1f);
    EXPECT_EQ (rig.analyse (x.data()), nullptr) << "no banks before a rate";
}

TEST (Strumvex31Module, AnE2MakesAVoiceOnNote40ThatIsNewInItsFirstBlockAndSettlesOnItsPitch)
{
    for (const bool synthetic : { true, false })
        for (const int rate : { 44100, 48000 })
        {
            const std::string name = std::string (synthetic ? "synthetic" : "plucked") + " E2 at " + std::to_string (rate);
            const test::Phrase phrase = test::OneNotePhrase (40, 1.0);
            const auto x = test::RenderPhrase (phrase, synthetic, rate, 11);
            Strumvex31Rig rig;
            rig.module->PrepareWorker (rate);
            test::FrameNotes notes;
            std::set<int> ids;
            int e2 = 0;
            double worstSettledPitch = 0.0;
            // Only whole blocks are analysed; a shorter tail is dropped. At 48000 Hz a block lasts
            // 128 / 48000 * 1000, about 2.67 ms, and at 44100 Hz about 2.90 ms, which is the
            // duration the frame must report.
            for (size_t s = 0; s + 128 <= x.size(); s += 128)
            {
                const OstinelFrame* f = rig.analyse (x.data() + s);
                ASSERT_NE (f, nullptr);
                EXPECT_FLOAT_EQ (f->durationInMs, (float) (128.0 / rate * 1000.0));
                // Time is taken at the end of the block, so a note is dated no earlier than the
                // audio that revealed it.
                const double now = (double) (s + 128) / rate;
                for (int v = 0; v < f->numVoices; ++v)
                {
                    const auto& voice = f->voices[v];
                    // insert reports true only the first time an id turns up, so the age is
                    // checked once per voice, whatever note it sounds.
                    if (ids.insert (voice.id).second)
                        EXPECT_EQ (voice.age, 1) << name << ": new in its first block";
                    EXPECT_EQ (voice.stringIndex, -1);
                    EXPECT_EQ (voice.GetNewestBrightness(), 0.5f);
                    if (voice.note != 40)
                        continue;
                    e2 = voice.id;
                    // Blocks ending before 0.35 s or after 1.2 s are left out, so pitch movement
                    // there does not count. A pitch of 40.08 in between gives a deviation of 0.08
                    // and stays under the 0.1 semitone limit.
                    if (now > 0.35 && now < 1.2)
                        worstSettledPitch = std::max (worstSettledPitch, (double) std::abs (voice.GetPitch() - 40.0f));
                }
                notes.Take (*f, now);
            }
            // The pitch limit alone would pass with no voice on note 40 at all, because the worst
            // deviation would stay 0. This check rules that out.
            EXPECT_NE (e2, 0) << name;
            EXPECT_LT (worstSettledPitch, 0.1) << name;
            const auto score = test::NoteScorer::score (phrase, notes.Finish());
            std::cout << "Strumvex 3.1, " << name << ": " << score << std::endl;
            EXPECT_EQ (score.matched, 1) << name;
        }
}

TEST (Strumvex31Module, PlayedLinesAndChordsAreScored)
{
    // material, lowest F it must reach
    const struct
    {
        const char* name;
        bool chords;
        double floor;
    } cases[] = { { "single-note line", false, 0.7 }, { "chords", true, 0.35 } };
    for (const auto& c : cases)
        for (const int rate : { 44100, 48000 })
        {
            // Builder and renderer are made anew with the same 21 for each case, so no state
            // carries over from one rate or material to the next.
            test::PhraseBuilder builder (21);
            const test::Phrase phrase = c.chords ? builder.chords (6) : builder.singleNoteLine (16, 0);
            const auto x = test::PluckedStringRenderer (21).render (phrase, rate);
            Strumvex31Rig rig;
            rig.module->PrepareWorker (rate);
            test::FrameNotes notes;
            for (size_t s = 0; s + 128 <= x.size(); s += 128)
                notes.Take (*rig.analyse (x.data() + s), (double) (s + 128) / rate);
            const auto score = test::NoteScorer::score (phrase, notes.Finish());
            std::cout << "Strumvex 3.1, " << c.name << " at " << rate << " Hz: " << score << std::endl;
            EXPECT_GT (score.f, c.floor) << c.name << " " << rate;
        }
}

TEST (Strumvex31Module, TheFirstBlockOfSilenceOnFreshBanksEmptiesTheFrame)
{
    // 0.4 s at 48000 Hz is 19200 samples, exactly 150 blocks, so the last frame is taken while the
    // tone still sounds.
    const auto x = test::HarmonicTone (82.41, 48000, 0.4);
    Strumvex31Rig rig;
    rig.module->PrepareWorker (48000);
    const OstinelFrame* f = nullptr;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
        f = rig.analyse (x.data() + s);
    // Without a voice here, the empty frame after the change of rate would prove nothing.
    ASSERT_GE (f->numVoices, 1);
    // A new rate designs the banks afresh: they start from silence.
    rig.module->PrepareWorker (44100);
    const std::vector<float> zeros (128, 0.0f);
    f = rig.analyse (zeros.data());
    EXPECT_EQ (f->numVoices, 0);
    // Id 0 means that a slot holds no voice. The slots must be let go as well as the frame, or one
    // could keep pointing at a voice that is gone.
    for (const auto& slot : rig.module->GetDecisions().slots)
        EXPECT_EQ (slot.voiceId, 0);
}

TEST (Strumvex31Module, ASlotTooLoudForAVoiceMakesNoneButTakesAnIdEveryBlock)
{
    Strumvex31Rig rig;
    auto& decisions = rig.module->GetDecisions();
    OstinelFrame frame;
    decisions.slots[0] = { 82.41f, 60.0f, 0 }; // level 12000
    // Reading the counter also takes an id. If this call returns 7, the two writes take 8 and 9
    // and the next call returns 10, hence the difference of 3 for two blocks.
    const int before = NextVoiceId();
    decisions.WriteVoices (frame);
    decisions.WriteVoices (frame);
    EXPECT_EQ (NextVoiceId(), before + 3);
    EXPECT_EQ (frame.numVoices, 0);
    EXPECT_EQ (decisions.slots[0].voiceId, 0);

    // Level is 200 times strength: 60 gives 12000, which is refused, and 0.5 gives 100, which is
    // accepted. The slot still has id 0 after the refusals, so this write makes a new voice with
    // age 1.
    decisions.slots[0].strength = 0.5f; // level 100
    decisions.WriteVoices (frame);
    ASSERT_EQ (frame.numVoices, 1);
    EXPECT_EQ (frame.voices[0].note, 40);
    EXPECT_EQ (frame.voices[0].age, 1);
    EXPECT_NEAR (frame.voices[0].GetPitch(), 40.0f, 0.01f);
    EXPECT_EQ (frame.voices[0].GetNewestLevel(), 100.0f);
    // Strength 0 marks the slot as silent, and the next write takes its voice out of the frame.
    decisions.slots[0].strength = 0.0f;
    decisions.WriteVoices (frame);
    EXPECT_EQ (frame.numVoices, 0);
}

TEST (Strumvex31Module, AStereoBlockIsAnalysedAsTheSumOfItsChannels)
{
    const auto x = test::HarmonicTone (110.0, 48000, 0.1);
    Strumvex31Rig mono, stereo;
    mono.module->PrepareWorker (48000);
    stereo.module->PrepareWorker (48000);
    AudioBus bus;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
    {
        mono.analyse (x.data() + s);
        // The bus is reused and comes back from the module as mono, so its sample count and stereo
        // layout are set again for each block.
        bus.sampleCount = 128;
        StereoBlock& block = bus.MakeStereo();
        block.count = 128;
        // Halving a float and adding the halves gives back the same value, so the sum equals the
        // mono input exactly. An average of the channels would come out at half the level and
        // fail.
        for (int i = 0; i < 128; ++i)
            block.left[i] = block.right[i] = x[s + (size_t) i] / 2.0f;
        stereo.module->ProcessBlock128 (bus);
        EXPECT_EQ (bus.layout, AudioBus::kMono);
    }
    // Exact equality is meant. The banks carry state from block to block, so this one comparison
    // at the end covers the whole run of 37 blocks.
    EXPECT_EQ (stereo.module->GetAnalysis().fast, mono.module->GetAnalysis().fast);
}

TEST (Strumvex31Module, OfTwoNewNotesQualifyingInOneBlockOnlyTheFirstStarts)
{
    // A hand-made analysis: two fundamentals, 110 and 300 Hz, whose harmonics stand out in both banks
    // with the fast bank three times the slow one (a sharp attack whose banks still agree within 1.9 in
    // root magnitude), and an older voice on B2 near the first, which lets the second qualify too.
    ResonatorBankAnalysis analysis;
    analysis.slow.fill (0.01f);
    for (const float f0 : { 110.0f, 300.0f })
        for (int k = 1; k <= 11; ++k)
        {
            // Harmonics that land on band 255 are skipped, so that band keeps the 0.01 floor.
            const int band = ResonatorBankAnalysis::NearestBand (k * f0);
            if (band < 255)
                analysis.slow[(size_t) band] = 1.0f;
        }
    // Peaks become 3.0 against 1.0 and the floor 0.03 against 0.01. The ratio of 3 is about 1.73
    // in root magnitude, which is inside the 1.9 limit.
    for (int b = 0; b < 256; ++b)
        analysis.fast[(size_t) b] = 3.0f * analysis.slow[(size_t) b];
    analysis.candidates[0] = { 110.0f, 1.0f };
    analysis.candidates[1] = { 300.0f, 0.9f };
    analysis.candidateCount = 2;
    analysis.onsets[0] = { 110.0f, 1.0f };
    analysis.onsets[1] = { 300.0f, 0.5f };
    analysis.onsetCount = 2;

    OstinelFrame frame;
    // Note 47 lies two semitones above 110 Hz, which is note 45. Age 12 makes the voice an old
    // one, not one started in this block.
    ASSERT_TRUE (frame.AddVoice (5, -1, 47, 100.0f, false));
    frame.voices[0].age = 12;

    ResonatorNoteDecisions decisions;
    // Collects the frequencies of slots with strength above 0. They are compared exactly, so a
    // slot must keep its candidate's frequency unchanged.
    const auto sounding = [&] {
        std::set<float> f;
        for (const auto& slot : decisions.slots)
            if (slot.strength > 0.0f)
                f.insert (slot.frequency);
        return f;
    };
    decisions.Decide (analysis, frame);
    EXPECT_EQ (sounding(), (std::set<float> { 110.0f }));
    // Analysis and frame are the same as in the first call, so only the state kept in the slots
    // can let 300 Hz in now.
    decisions.Decide (analysis, frame);
    EXPECT_EQ (sounding(), (std::set<float> { 110.0f, 300.0f })) << "the second starts in the next block";

    // Without the older voice only the most salient candidate may start.
    ResonatorNoteDecisions alone;
    OstinelFrame empty;
    // One block would not tell the two rules apart, since the limit of one new note per block also
    // leaves a single note. After three blocks, only the missing older voice can be holding the
    // second back.
    for (int block = 0; block < 3; ++block)
        alone.Decide (analysis, empty);
    int started = 0;
    for (const auto& slot : alone.slots)
        started += slot.strength > 0.0f ? 1 : 0;
    EXPECT_EQ (started, 1);
}
} // namespace strumvex
