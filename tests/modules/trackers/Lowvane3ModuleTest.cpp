// The "Lowvane 3" bass tracker run offline block by block: what it tells the host, the voice an E1 makes
// (synthetic and plucked), a scored bass line, the lowest-note wheel, the input gain and level, stereo
// and refused blocks, and the eight-voice limit.
#include "modules/trackers/Lowvane3Module.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/ResonatorTrackerRig.h"

#include "common/material/FrameNotes.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"
#include "common/material/SoxPlucks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

namespace strumvex
{
namespace
{
using Rig = test::ResonatorTrackerRig<Lowvane3Module>;

// Plays x through the module; the notes it made, scored against the phrase. With sameNoteBlocks, counts
// the blocks in which two voices sound the same note.
test::NoteScore playAndScore (Rig& rig, const test::Phrase& phrase, const std::vector<float>& x, int rate,
                              int* sameNoteBlocks = nullptr)
{
    test::FrameNotes notes;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
        if (const OstinelFrame* f = rig.analyse (x.data() + s))
        {
            notes.Take (*f, (double) (s + 128) / rate);
            bool same = false;
            for (int a = 0; a < f->numVoices; ++a)
                for (int b = a + 1; b < f->numVoices; ++b)
                    same = same || f->voices[a].note == f->voices[b].note;
            if (same && sameNoteBlocks != nullptr)
                ++*sameNoteBlocks;
        }
    return test::NoteScorer::score (phrase, notes.Finish());
}

// The notes a new rig with the given rules switched off makes of x, played in blocks of 128.
std::vector<test::NoteEvent> notesWithRulesOff (Rig& rig, const std::vector<float>& x, int rate, uint64_t rulesOff)
{
    rig.module->SetRulesOff (rulesOff);
    rig.module->PrepareWorker (rate);
    test::FrameNotes notes;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
        if (const OstinelFrame* f = rig.analyse (x.data() + s))
            notes.Take (*f, (double) (s + 128) / rate);
    return notes.Finish();
}
} // namespace

TEST (Lowvane3Module, ANewModuleReportsItsBassRangeBeforeItsFirstBlock)
{
    Rig rig;
    EXPECT_EQ (rig.host.api.GetTrackingRange().lowest, 28);
    EXPECT_EQ (rig.host.api.GetTrackingRange().highest, 92);
    EXPECT_EQ (rig.host.api.GetInstrumentKind(), 20);
    EXPECT_EQ (rig.module->GetWorkerBlockSize(), 128);
    EXPECT_EQ (rig.module->GetLowestNote(), 28);

    auto& lowest = rig.module->GetLowestNoteSelector();
    auto& polyphony = rig.module->GetPolyphonySelector();
    const char* lowestNames[] = { "E1 BASS", "E2 GUITAR", "-" };
    const char* polyphonyNames[] = { "MONOPHONIC", "DUOPHONIC", "-" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (lowest.GetItemName (i), lowestNames[i]);
        EXPECT_EQ (polyphony.GetItemName (i), polyphonyNames[i]);
    }
    // item chosen, lowest note, selected index
    const int cases[][3] = { { 1, 40, 1 }, { 0, 28, 0 }, { 5, 28, 0 } };
    for (const auto& c : cases)
    {
        lowest.DoAction (c[0]);
        EXPECT_EQ (rig.module->GetLowestNote(), c[1]);
        EXPECT_EQ (lowest.SelectedIndex(), c[2]);
    }
    EXPECT_EQ (polyphony.SelectedIndex(), 1) << "duophonic at first";
    polyphony.DoAction (0);
    EXPECT_EQ (polyphony.value.load(), 1);
}

TEST (Lowvane3Module, AnE1MakesAVoiceNearNote28WithinAThirdOfASecond)
{
    for (const bool synthetic : { true, false })
        for (const int rate : { 44100, 48000 })
        {
            const std::string name = std::string (synthetic ? "synthetic" : "plucked") + " E1 at " + std::to_string (rate);
            const test::Phrase phrase = test::OneNotePhrase (28, 1.0);
            const auto x = test::RenderPhrase (phrase, synthetic, rate, 13);
            Rig rig;
            rig.module->PrepareWorker (rate);
            test::FrameNotes notes;
            std::set<int> ids;
            double found = -1.0;
            for (size_t s = 0; s + 128 <= x.size(); s += 128)
            {
                const OstinelFrame* f = rig.analyse (x.data() + s);
                ASSERT_NE (f, nullptr);
                const double now = (double) (s + 128) / rate;
                for (int v = 0; v < f->numVoices; ++v)
                {
                    const auto& voice = f->voices[v];
                    if (ids.insert (voice.id).second)
                    {
                        EXPECT_EQ (voice.age, 1) << name << ": new in its first block";
                    }
                    if (found < 0.0 && std::abs (voice.GetPitch() - 28.0f) < 0.5f)
                        found = now;
                }
                notes.Take (*f, now);
            }
            EXPECT_GE (found, 0.25) << name;
            EXPECT_LT (found, 0.55) << name;
            const auto score = test::NoteScorer::score (phrase, notes.Finish());
            std::cout << "Lowvane 3, " << name << ": " << score << ", first voice on E1 after " << (found - 0.25) * 1000.0
                      << " ms" << std::endl;
        }
}

TEST (Lowvane3Module, APlayedBassLineIsScoredInBothPolyphonySettings)
{
    for (const int item : { 1, 0 })
        for (const int rate : { 44100, 48000 })
        {
            const test::Phrase phrase = test::PhraseBuilder (23).bassLine (12);
            const auto x = test::PluckedStringRenderer (23).render (phrase, rate);
            Rig rig;
            rig.module->GetPolyphonySelector().DoAction (item);
            rig.module->PrepareWorker (rate);
            int sameNoteBlocks = 0;
            const auto score = playAndScore (rig, phrase, x, rate, &sameNoteBlocks);
            std::cout << "Lowvane 3, " << rig.module->GetPolyphonySelector().GetItemName (item) << ", bass line at " << rate
                      << " Hz: " << score << std::endl;
            EXPECT_EQ (sameNoteBlocks, 0) << item << " " << rate << ": two voices on one note";
            EXPECT_GT (score.recall, 0.9) << item << " " << rate;
            EXPECT_GT (score.f, item == 1 ? 0.45 : 0.6) << item << " " << rate;
        }
}

TEST (Lowvane3Module, E2GuitarReconfiguresAtTheNextBlockAndThenNoNoteBelowE2Starts)
{
    const int rate = 48000;
    Rig rig;
    rig.module->PrepareWorker (rate);
    const std::vector<float> zeros (128, 0.0f);
    rig.analyse (zeros.data());
    EXPECT_EQ (rig.module->GetConfiguredLowestNote(), 28);
    const int configured = rig.module->GetConfigureCount();

    rig.module->GetLowestNoteSelector().DoAction (1);
    EXPECT_EQ (rig.module->GetLowestNote(), 40);
    EXPECT_EQ (rig.module->GetConfiguredLowestNote(), 28) << "not before the next block";
    rig.analyse (zeros.data());
    EXPECT_EQ (rig.module->GetConfiguredLowestNote(), 40);
    EXPECT_EQ (rig.module->GetConfigureCount(), configured + 1);
    rig.analyse (zeros.data());
    EXPECT_EQ (rig.module->GetConfigureCount(), configured + 1) << "only when the note changes";

    for (const bool synthetic : { true, false })
    {
        const test::Phrase phrase = test::OneNotePhrase (28, 1.0);
        const auto x = test::RenderPhrase (phrase, synthetic, rate, 13);
        // Its upper partials lie at or above E2 and may still be taken for notes; E1 itself may not.
        int below = 0;
        for (size_t s = 0; s + 128 <= x.size(); s += 128)
        {
            const OstinelFrame* f = rig.analyse (x.data() + s);
            for (int v = 0; v < f->numVoices; ++v)
                below += f->voices[v].note < 40 ? 1 : 0;
        }
        EXPECT_EQ (below, 0) << synthetic;
    }
    rig.module->GetLowestNoteSelector().DoAction (0);
    const auto x = test::RenderPhrase (test::OneNotePhrase (28, 1.0), true, rate, 13);
    int e1 = 0;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
    {
        const OstinelFrame* f = rig.analyse (x.data() + s);
        for (int v = 0; v < f->numVoices; ++v)
            e1 += f->voices[v].note == 28 ? 1 : 0;
    }
    EXPECT_GT (e1, 0) << "back on E1 BASS";
}

TEST (Lowvane3Module, InputGainScalesTheBlockAndTheLevelIsTheRmsOfTheGainedMix)
{
    // parameter 2, expected level of a block of 0.1
    const std::pair<float, float> cases[] = { { 0.0f, 0.031622777f }, { 0.5f, 0.1f }, { 1.0f, 0.31622777f } };
    const std::vector<float> x (128, 0.1f);
    for (const auto& [gain, level] : cases)
    {
        Rig rig;
        rig.renderRow()[Lowvane3Module::kInputGain].SetValue (gain);
        rig.publish();
        // The values reach the analysis beside the samples, as the audio thread's Process sends them.
        ThreadedOstinelModule::BlockParameters values {};
        ASSERT_TRUE (rig.module->MirrorBlockParameters (values));
        rig.module->ApplyBlockParameters (values);
        rig.module->PrepareWorker (48000);
        rig.analyse (x.data());
        EXPECT_NEAR (rig.module->GetInputLevel(), level, 1e-6) << gain;
        EXPECT_NEAR (rig.workerBus.mono->samples[5], level, 1e-6) << gain;
    }
}

TEST (Lowvane3Module, AStereoBlockIsTrackedFromItsLeftChannelAndMeteredOnTheMix)
{
    const int rate = 48000;
    const auto left = test::HarmonicTone (41.2, rate, 0.3);
    const auto right = test::HarmonicTone (98.0, rate, 0.3);
    Rig mono, stereo;
    mono.module->PrepareWorker (rate);
    stereo.module->PrepareWorker (rate);
    AudioBus bus;
    for (size_t s = 0; s + 128 <= left.size(); s += 128)
    {
        mono.analyse (left.data() + s);
        bus.sampleCount = 128;
        StereoBlock& block = bus.MakeStereo();
        block.count = 128;
        double power = 0.0;
        for (int i = 0; i < 128; ++i)
        {
            block.left[i] = left[s + (size_t) i];
            block.right[i] = right[s + (size_t) i];
            const double m = (double) block.left[i] + block.right[i];
            power += m * m;
        }
        ASSERT_NE (stereo.module->ProcessBlock128 (bus), nullptr);
        EXPECT_NEAR (stereo.module->GetInputLevel(), std::sqrt (power / 128.0), 1e-5);
    }
    EXPECT_EQ (stereo.module->GetAnalysis().fast, mono.module->GetAnalysis().fast);
}

TEST (Lowvane3Module, RefusedBlocksGiveNoFrame)
{
    const std::vector<float> x (256, 0.1f);
    {
        Rig rig;
        EXPECT_EQ (rig.analyse (x.data()), nullptr) << "never prepared";
    }
    Rig rig;
    rig.module->PrepareWorker (48000);
    EXPECT_EQ (rig.analyse (x.data(), 256), nullptr);
    AudioBus strings;
    strings.sampleCount = 128;
    strings.MakeStrings();
    EXPECT_EQ (rig.module->ProcessBlock128 (strings), nullptr);
    EXPECT_NE (rig.analyse (x.data(), 128), nullptr);
}

TEST (Lowvane3Module, WithEightVoicesNoMoreAreMade)
{
    const int rate = 48000;
    const auto x = test::RenderPhrase (test::OneNotePhrase (28, 1.0), true, rate, 13);
    Rig rig;
    rig.module->PrepareWorker (rate);
    bool held = false;
    for (size_t s = 0; s + 128 <= x.size(); s += 128)
    {
        OstinelFrame& output = rig.module->GetOutputFrame();
        output.Clear();
        for (int v = 0; v < 8; ++v)
            ASSERT_TRUE (output.AddVoice (100 + v, -1, 100 + v, 100.0f, false));
        const OstinelFrame* f = rig.analyse (x.data() + s);
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (f->numVoices, 0) << "the eight go unconfirmed; no new one fits";
        held = held || rig.module->GetHeldNotes()[0].frequency > 0.0f;
    }
    EXPECT_TRUE (held);
}
namespace
{
// One sox pluck a second, E1 to G3, in the given polyphony item (0 monophonic, 1 duophonic), with its
// precision and recall floors at both rates.
void scoreSoxBassPlucks (int item, double precision, double recall)
{
    const std::vector<int> bass { 28, 30, 31, 33, 35, 36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55 };
    for (const int rate : { 44100, 48000 })
    {
        const auto material = test::renderSoxPlucks (bass, rate);
        if (! material)
            STRUMVEX_SOX_MISSING();
        Rig rig;
        rig.module->GetPolyphonySelector().DoAction (item);
        rig.module->PrepareWorker (rate);
        test::Phrase phrase;
        phrase.notes = material->notes;
        int sameNoteBlocks = 0;
        const auto score = playAndScore (rig, phrase, material->samples, rate, &sameNoteBlocks);
        std::cout << "Lowvane 3, " << rig.module->GetPolyphonySelector().GetItemName (item) << ", sox bass plucks at "
                  << rate << " Hz: " << score << std::endl;
        EXPECT_GE (score.precision, precision) << rate;
        EXPECT_GE (score.recall, recall) << rate;
        // The pitch measured at an onset can move by a third of a semitone in a block: the voice goes on.
        EXPECT_EQ (sameNoteBlocks, 0) << rate << ": two voices on one note";
    }
}
} // namespace

TEST (Lowvane3Module, SoxPluckedBassNotesInTheMonophonicSetting)
{
    // At the onset of a low pluck its upper partials take turns as the strongest candidate for a few
    // blocks before the fundamental leads, and for a block a partial can outrank the sounding note;
    // neither may start a note of its own (precision was 0.47 and 0.41 when they did; it is 0.79 and 0.84).
    scoreSoxBassPlucks (0, 0.77, 0.85);
}

TEST (Lowvane3Module, SoxPluckedBassNotesInTheDuophonicSetting)
{
    // While a note rings, its twelfth rises and falls for a few blocks at a time and is proposed as a
    // new note now and then; it may not gather its evidence over the whole note and start as a second
    // voice (precision was 0.33 and 0.28 when it did).
    scoreSoxBassPlucks (1, 0.69, 0.85);
}
} // namespace strumvex

namespace strumvex
{
TEST (Lowvane3Module, AVoiceOutlivesItsSupportByTheHoldTimeAtEveryRateAndThenEnds)
{
    // A plucked E2 cut to silence, rendered at both rates: once no held note and no steady candidate
    // supports its voice, the voice goes on unchanged for the hold time (the nearest whole block at the
    // rate, so 12 blocks at 44.1 kHz and 13 at 48 kHz, where a count of blocks gave 2.8 ms less) and
    // ends in the block after it, never earlier; with the hold switched off it ends in the first block
    // without support.
    const uint64_t holdOff = uint64_t { 1 } << Level1TrackingModule::kUnsupportedHold;
    const struct
    {
        int rate;
        uint64_t rulesOff;
        int holdBlocks;
    } cases[] = { { 44100, 0, 12 }, { 48000, 0, 13 }, { 44100, holdOff, 0 }, { 48000, holdOff, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, hold " + std::to_string (c.holdBlocks));
        if (c.rulesOff == 0)
        {
            const double heldMs = c.holdBlocks * 128000.0 / c.rate;
            EXPECT_LE (std::abs (heldMs - Level1TrackingModule::kUnsupportedHoldMs), 64000.0 / c.rate);
        }
        auto x = test::RenderPhrase (test::OneNotePhrase (40, 1.0), true, c.rate, 5);
        x.resize ((size_t) c.rate * 3 / 4);
        x.resize ((size_t) c.rate * 2, 0.0f);
        Rig rig;
        rig.module->SetRulesOff (c.rulesOff);
        rig.module->PrepareWorker (c.rate);
        int voiceId = 0, unsupportedBlocks = 0, longestUnsupported = 0;
        bool ended = false;
        for (size_t s = 0; s + 128 <= x.size() && ! ended; s += 128)
        {
            const OstinelFrame* f = rig.analyse (x.data() + s);
            ASSERT_NE (f, nullptr);
            const OstinelFrame::Voice* voice = voiceId != 0 ? f->GetVoiceById (voiceId) : nullptr;
            if (voiceId == 0 && f->numVoices > 0 && f->voices[0].note == 40)
                voiceId = f->voices[0].id;
            if (voiceId == 0)
                continue;
            const float hz = voice != nullptr ? (float) PitchToFrequency (voice->GetPitch()) : 82.4f;
            bool supported = false;
            for (const auto& h : rig.module->GetHeldNotes())
                supported = supported || (h.frequency > 0.0f && std::abs (std::log2 (h.frequency / hz)) < 0.03f);
            int count = 0;
            const auto* steady = rig.module->GetSteadyCandidates (count);
            for (int k = 0; k < count; ++k)
                supported = supported || std::abs (std::log2 (steady[k].frequency / hz)) < 0.03f;
            if (f->GetVoiceById (voiceId) == nullptr && s > 0)
            {
                ended = true;
                EXPECT_EQ (unsupportedBlocks, c.holdBlocks) << "ended in block " << s / 128;
                break;
            }
            unsupportedBlocks = supported ? 0 : unsupportedBlocks + 1;
            longestUnsupported = std::max (longestUnsupported, unsupportedBlocks);
        }
        EXPECT_NE (voiceId, 0);
        EXPECT_TRUE (ended);
        EXPECT_LE (longestUnsupported, c.holdBlocks);
    }
}

TEST (Lowvane3Module, EveryRuleIsFoundByItsOwnNameAndNoOther)
{
    // The note trace and the corpus score switch rules off by name.
    for (int i = 0; i < Level1TrackingModule::kRuleCount; ++i)
        EXPECT_EQ (Level1TrackingModule::RuleIndex (Level1TrackingModule::Rules()[(size_t) i].name), i);
    EXPECT_EQ (Level1TrackingModule::RuleIndex ("no-such-rule"), -1);
    EXPECT_EQ (Level1TrackingModule::RuleIndex (""), -1);
}
} // namespace strumvex

namespace strumvex
{
TEST (Lowvane3Module, ANoteStartsAgainOnItsRingingVoiceOnlyWhenItIsPlayedAgain)
{
    // Plucked notes 0.4 s apart, each left ringing. E2, G2, E2: when the line comes back to E2 its first
    // voice still sounds; the new attack ends it and starts a new voice (with the rule off the return
    // merged into the old voice and was lost). E2, E3: the octave's attack makes E2 propose itself again
    // after the octave's start; that is E2 going on, not played again. A1, B1, C#2 and E2, F#2, G#2,
    // rising runs: the next note's attack raises the first note's ringing tail, which proposes itself in
    // the attack's first blocks; that is the first note going on (with the rule off it sounded twice,
    // though played once). The module tells what became of the older voice at each start of the first
    // note on one; the case's own reason is among them. The phrases hold these rules on the proposal order
    // in which an unrisen candidate still turns later ones down: with it standing aside, the ringing E2 of
    // E2, G2, E2 and the ringing A1 of A1, B1, C#2 propose themselves once more after the next note.
    const uint64_t asideOff = uint64_t { 1 } << Level1TrackingModule::kUnrisenStandsAside;
    const uint64_t restartOff = asideOff | uint64_t { 1 } << Level1TrackingModule::kRestartTakesNewVoice;
    const uint64_t oneStartOff = asideOff | uint64_t { 1 } << Level1TrackingModule::kOneStartPerAttack;
    const uint64_t attackStartOff = asideOff | uint64_t { 1 } << Level1TrackingModule::kRestartAfterAttackStart;
    using Start = Level1TrackingModule::StartOnVoice;
    const struct
    {
        std::vector<int> notes;
        int rate;
        double gap;
        uint64_t seed, rulesOff;
        int startsOfFirst;
        Start onOlderVoice;
    } cases[] = {
        { { 40, 43, 40 }, 44100, 0.4, 3, asideOff, 2, Start::newVoice },
        { { 40, 43, 40 }, 44100, 0.4, 3, restartOff, 1, Start::keptRuleOff },
        { { 40, 52 }, 44100, 0.4, 1, asideOff, 1, Start::keptAnotherStartSinceAttack },
        { { 40, 52 }, 44100, 0.4, 1, oneStartOff, 2, Start::newVoice },
        { { 33, 35, 37 }, 44100, 0.25, 3, asideOff, 1, Start::waitedAttackStart },
        { { 33, 35, 37 }, 44100, 0.25, 3, attackStartOff, 2, Start::newVoice },
        { { 40, 42, 44 }, 48000, 0.12, 1, asideOff, 1, Start::waitedAttackStart },
        { { 40, 42, 44 }, 48000, 0.12, 1, attackStartOff, 2, Start::newVoice },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.notes.size() << " notes from " << c.notes[0] << " at " << c.rate
                                           << " Hz, rules off " << c.rulesOff);
        const int rate = c.rate;
        test::Phrase phrase;
        const double gap = c.gap, end = 0.25 + gap * (double) c.notes.size();
        for (size_t k = 0; k < c.notes.size(); ++k)
            phrase.notes.push_back ({ 0.25 + gap * (double) k, end, c.notes[k], 0.8f, -1, {} });
        phrase.duration = end + 0.5;
        const auto x = test::RenderPhrase (phrase, false, rate, c.seed);
        Rig rig;
        rig.module->SetRulesOff (c.rulesOff);
        rig.module->PrepareWorker (rate);
        test::FrameNotes notes;
        uint32_t seen = 0; // bit per StartOnVoice
        for (size_t s = 0; s + 128 <= x.size(); s += 128)
        {
            if (const OstinelFrame* f = rig.analyse (x.data() + s))
                notes.Take (*f, (double) (s + 128) / rate);
            const float started = std::max (rig.module->GetStartedFrequency(), rig.module->GetWaitedFrequency());
            if (started > 0.0f && DualBankAnalysis::NoteOf (started) == c.notes[0]
                && rig.module->GetStartOnVoice() != Start::noOlderVoice)
                seen |= 1u << (int) rig.module->GetStartOnVoice();
        }
        int starts = 0;
        for (const auto& n : notes.Finish())
            starts += n.note == c.notes[0] ? 1 : 0;
        EXPECT_EQ (starts, c.startsOfFirst);
        EXPECT_NE (seen & (1u << (int) c.onOlderVoice), 0u) << "reasons seen " << seen;
    }
}

TEST (Lowvane3Module, AVoiceEndedForTheSameNotePlayedAgainEndsInThatBlock)
{
    // Plucked D2, G2, D2, each left ringing: the second D2 ends the first one's voice and takes a new one.
    // The first voice had lost its support a few blocks before, so the hold was keeping it; the hold went
    // on keeping it after it ended, and then the D2 candidates took it again within 2 %: two voices
    // sounded D2 for 64 and 84 blocks.
    using Start = Level1TrackingModule::StartOnVoice;
    const struct
    {
        int rate;
        double gap;
        uint64_t seed;
    } cases[] = { { 44100, 0.2, 1 }, { 48000, 0.25, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz, " << c.gap << " s apart, seed " << c.seed);
        test::Phrase phrase;
        const std::vector<int> line = { 38, 43, 38 };
        const double end = 0.25 + c.gap * (double) line.size();
        for (size_t k = 0; k < line.size(); ++k)
            phrase.notes.push_back ({ 0.25 + c.gap * (double) k, end, line[k], 0.8f, -1, {} });
        phrase.duration = end + 0.5;
        const auto x = test::RenderPhrase (phrase, false, c.rate, c.seed);
        Rig rig;
        rig.module->PrepareWorker (c.rate);
        int sameNoteBlocks = 0;
        bool restarted = false;
        for (size_t s = 0; s + 128 <= x.size(); s += 128)
        {
            const OstinelFrame* f = rig.analyse (x.data() + s);
            ASSERT_NE (f, nullptr);
            restarted = restarted || rig.module->GetStartOnVoice() == Start::newVoice;
            int onD2 = 0;
            for (int v = 0; v < f->numVoices; ++v)
                onD2 += f->voices[v].note == 38 ? 1 : 0;
            sameNoteBlocks += onD2 > 1 ? 1 : 0;
        }
        EXPECT_TRUE (restarted);
        EXPECT_EQ (sameNoteBlocks, 0);
    }
}

TEST (Lowvane3Module, TheNextNoteOfALineStartsWhileTheRingingNotesUnrisenPartialsLeadTheCandidates)
{
    // Two plucked notes 0.4 s apart, the first left ringing. As the second note rises, the first note's
    // partials, no longer rising, still lead the steady candidates; standing aside they let the second
    // note propose in its first blocks, where turning it down (the rule off) started it one or more
    // tens of milliseconds later. Each note starts once either way.
    const uint64_t asideOff = uint64_t { 1 } << Level1TrackingModule::kUnrisenStandsAside;
    constexpr double kEarlierByMs = 20.0;
    const struct
    {
        int first, second, rate;
        bool synthetic;
        uint64_t seed;
    } cases[] = {
        { 36, 43, 44100, false, 3 },
        { 36, 43, 48000, false, 3 },
        { 44, 42, 44100, false, 3 },
        { 46, 43, 44100, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.first << " then " << c.second << " at " << c.rate << " Hz");
        test::Phrase phrase;
        phrase.notes.push_back ({ 0.25, 1.0, c.first, 0.8f, -1, {} });
        phrase.notes.push_back ({ 0.65, 1.0, c.second, 0.8f, -1, {} });
        phrase.duration = 1.4;
        const auto x = test::RenderPhrase (phrase, c.synthetic, c.rate, c.seed);
        double secondAt[2] = { -1.0, -1.0 };
        for (const bool standAside : { false, true })
        {
            Rig rig;
            const auto found = notesWithRulesOff (rig, x, c.rate, standAside ? 0 : asideOff);
            ASSERT_EQ (found.size(), 2u) << "stand aside " << standAside;
            for (const auto& n : found)
            {
                EXPECT_TRUE (n.note == c.first || n.note == c.second) << n.note;
                if (n.note == c.second)
                    secondAt[standAside ? 1 : 0] = n.onset;
            }
        }
        ASSERT_GT (secondAt[0], 0.65);
        ASSERT_GT (secondAt[1], 0.65);
        EXPECT_GE ((secondAt[0] - secondAt[1]) * 1000.0, kEarlierByMs);
    }
}

TEST (Lowvane3Module, ANoteSteppedOrSlidToWithoutAnAttackStartsWhereThePitchMoves)
{
    // One plucked note whose pitch moves 0.35 s after its onset, with no new attack. A semitone step
    // (12.5 ms) or a slide (40 ms) onto another note: the one peak of the salience moves, the slot and the
    // held note follow it and the voice would sound on as the first note; with the rule the voice ends
    // and the note moved to starts within 50 ms of the move. A bend drifting over half a second stays
    // one note either way, and so does a note that does not move. Only the two notes are counted (the
    // pluck's twelfth may start a note of its own at 48 kHz, a fault apart from this one).
    const uint64_t ruleOff = uint64_t { 1 } << Level1TrackingModule::kMovedOffItsNote;
    const struct
    {
        int note, rate;
        double semitones, glide;
        bool movedNoteStarts;
    } cases[] = {
        { 45, 44100, -1.0, 0.0125, true },
        { 45, 48000, -1.0, 0.0125, true },
        { 40, 44100, -1.0, 0.04, true },
        { 45, 44100, -1.0, 0.5, false },
        { 45, 44100, 0.0, 0.0, false },
    };
    constexpr double kOnset = 0.25, kMoveAfter = 0.35;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.note << " moving " << c.semitones << " in " << c.glide << " s at " << c.rate << " Hz");
        test::Phrase phrase;
        phrase.notes.push_back ({ kOnset, 1.2, c.note, 0.9f, -1, {} });
        if (c.semitones != 0.0)
            phrase.notes.back().bend = { { kMoveAfter, 0.0 }, { kMoveAfter + c.glide, c.semitones } };
        phrase.duration = 1.4;
        const auto x = test::RenderPhrase (phrase, false, c.rate, 5);
        // The move's note counts from where the pitch change starts (a slide: halfway through it).
        const double movedAt = kOnset + kMoveAfter + (c.glide > 0.02 ? c.glide / 2.0 : 0.0);
        const int moved = c.note + (int) std::lround (c.semitones);
        for (const bool on : { false, true })
        {
            Rig rig;
            const auto found = notesWithRulesOff (rig, x, c.rate, on ? 0 : ruleOff);
            int first = 0, movedStarts = 0;
            double movedOnset = -1.0;
            for (const auto& n : found)
            {
                if (n.note == c.note)
                    ++first;
                else if (n.note == moved)
                {
                    ++movedStarts;
                    movedOnset = n.onset;
                }
            }
            EXPECT_EQ (first, 1) << "rule " << on;
            const bool expectMoved = on && c.movedNoteStarts;
            EXPECT_EQ (movedStarts, expectMoved ? 1 : 0) << "rule " << on;
            if (expectMoved && movedStarts == 1)
            {
                EXPECT_NEAR (movedOnset, movedAt + 0.025, 0.025) << "the moved note starts within 50 ms of the move";
            }
        }
    }
}

TEST (Lowvane3Module, ALowNoteUnderAJustStartedNoteAFourthOrMoreAboveStartsOnlyOnItsOwnAttack)
{
    // A plucked A2 and under it either a tone at G#1 swelling in 30-50 ms after the pluck and fading
    // again, with no attack of its own (a body resonance of the instrument), or an F#1 plucked 30 ms
    // after the A2. In the shared low bands the resonance reads as a note of its own: with the rule off
    // it starts while the A2's voice is younger than the restart age; with the rule no low note starts
    // then. The plucked F#1 comes with its attack and starts in the same block with the rule on and off,
    // the A2's voice still young.
    const uint64_t ruleOff = uint64_t { 1 } << Level1TrackingModule::kLowNoteNeedsAttack;
    constexpr int kUpper = 45;
    constexpr double kOnset = 0.25, kRise = 0.03, kFall = 0.04;
    const struct
    {
        int rate;
        uint64_t seed;
        float upperVelocity;
        int low;
        bool plucked; // with its own attack; else a tone swelling in
        double after; // from the A2's onset to the pluck or to the swell's beginning, seconds
        double held;  // the swell's full level lasts this long before it fades, seconds
        double level; // the swell's full level, times the A2's peak
    } cases[] = {
        { 48000, 1, 0.8f, 32, false, 0.03, 0.05, 2.0 },
        { 48000, 3, 0.8f, 32, false, 0.05, 0.4, 3.0 },
        { 44100, 1, 0.8f, 32, false, 0.05, 0.4, 2.0 },
        { 44100, 3, 0.8f, 32, false, 0.05, 0.4, 2.0 },
        { 48000, 3, 0.6f, 30, true, 0.03, 0.0, 0.0 },
        { 44100, 3, 0.6f, 30, true, 0.03, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << (c.plucked ? "plucked " : "swelling ") << c.low << " " << c.after
                                           << " s after A2 at " << c.rate << " Hz, seed " << c.seed);
        test::Phrase phrase;
        phrase.notes.push_back ({ kOnset, 0.9, kUpper, c.upperVelocity, -1, {} });
        if (c.plucked)
            phrase.notes.push_back ({ kOnset + c.after, 0.9, c.low, 1.0f, -1, {} });
        phrase.duration = 1.0;
        auto x = test::RenderPhrase (phrase, false, c.rate, c.seed);
        if (! c.plucked)
        {
            float peak = 0.0f;
            for (const float v : x)
                peak = std::max (peak, std::abs (v));
            const double f0 = test::noteFrequency (c.low), from = kOnset + c.after;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / c.rate, u = t - from;
                const double gain = u < 0.0                      ? 0.0
                                    : u < kRise                  ? 0.5 - 0.5 * std::cos (M_PI * u / kRise)
                                    : u < kRise + c.held         ? 1.0
                                    : u < kRise + c.held + kFall ? 0.5 + 0.5 * std::cos (M_PI * (u - kRise - c.held) / kFall)
                                                                 : 0.0;
                x[i] += (float) (c.level * peak * gain * std::sin (2.0 * M_PI * f0 * t));
            }
        }
        double lowAt[2] = { -1.0, -1.0 }, youngUntil[2] = { -1.0, -1.0 };
        for (const bool on : { false, true })
        {
            Rig rig;
            const auto found = notesWithRulesOff (rig, x, c.rate, on ? 0 : ruleOff);
            const int sharedBelow = rig.module->GetLowestNote() + DualBankAnalysis::kSharedWidthNotes;
            double upperAt = -1.0, lowest = -1.0;
            for (const auto& n : found)
            {
                if (n.note == kUpper && (upperAt < 0.0 || n.onset < upperAt))
                    upperAt = n.onset;
                if (n.note < sharedBelow && (lowest < 0.0 || n.onset < lowest))
                    lowest = n.onset;
            }
            ASSERT_GT (upperAt, kOnset) << "rule " << on;
            lowAt[on ? 1 : 0] = lowest;
            youngUntil[on ? 1 : 0] = upperAt + Level1TrackingModule::kRestartAgeMs / 1000.0;
        }
        if (c.plucked)
        {
            ASSERT_GT (lowAt[0], kOnset + c.after);
            EXPECT_LT (lowAt[0], youngUntil[0]) << "the low note starts while the A2's voice is young";
            EXPECT_EQ (lowAt[1], lowAt[0]) << "the rule leaves a low note with its attack alone";
        }
        else
        {
            ASSERT_GT (lowAt[0], kOnset) << "with the rule off the resonance starts a note";
            EXPECT_LT (lowAt[0], youngUntil[0]);
            EXPECT_TRUE (lowAt[1] < 0.0 || lowAt[1] >= youngUntil[1]) << "a low note started at " << lowAt[1];
        }
    }
}
} // namespace strumvex
