// The highway tracker over rendered strings and synthetic tones, fed block by block as its owners
// feed it: the DFTModule analyses the block, then the tracker runs with a scripted frame of
// recognised notes.
#include "TrackerTestSupport.h"

#include "common/material/Phrase.h"
#include "common/material/PluckedStringRenderer.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/HighwayTrackerModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

double BlockEnd (int block) { return (block + 1) * kBlock / kRate; }
int BlockAt (double seconds) { return (int) (seconds * kRate / kBlock); }

std::vector<float> Pluck (int note, double onset, double duration, std::vector<test::BendPoint> bend = {})
{
    test::Phrase phrase;
    test::PhraseNote n;
    n.onset = onset;
    n.offset = duration;
    n.note = note;
    n.bend = std::move (bend);
    phrase.notes.push_back (n);
    phrase.duration = duration;
    return test::PluckedStringRenderer (7).render (phrase, kRate);
}

// Eleven harmonics falling as 1/k, from onset on, with an amplitude that falls by `decay` every
// eleven blocks from decayStart on.
std::vector<float> Tone (double pitch, double onset, double duration, double amplitude, double decayStart = 1e9,
                         double decay = 1.0)
{
    std::vector<float> s ((size_t) (duration * kRate));
    const double f = PitchToFrequency (pitch);
    const double perSample = std::log (decay) / (11.0 * kBlock);
    for (size_t i = (size_t) (onset * kRate); i < s.size(); ++i)
    {
        const double t = (double) i / kRate;
        double a = amplitude;
        if (t > decayStart)
            a *= std::exp (perSample * (t - decayStart) * kRate);
        double v = 0.0;
        for (int k = 1; k <= 11; ++k)
            v += std::sin (2.0 * M_PI * k * f * (t - onset)) / k;
        s[i] = (float) (a * v);
    }
    return s;
}

std::vector<float> Mix (std::vector<float> a, const std::vector<float>& b)
{
    a.resize (std::max (a.size(), b.size()));
    for (size_t i = 0; i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

// A recognised note as the owner's recognisers report it, aged by one every block.
struct ScriptedNote
{
    int firstBlock;
    float pitch;
    int id;
    int lastBlock = 1 << 30;
};

struct Tracker
{
    explicit Tracker (int maxVoices = 6) : highway (api.moduleApi, &dft, maxVoices)
    {
        dft.Prepare (false, (int) kRate, 0);
        highway.Prepare (false, (int) kRate, 0);
    }
    // One block of audio and of the scripted notes; returns the tracker's frame.
    OstinelFrame* Step (const std::vector<float>& audio, int block, const std::vector<ScriptedNote>& notes = {})
    {
        test::FillMonoBus (bus, audio, (size_t) block * kBlock);
        dft.Process (bus, nullptr, nullptr);
        input = OstinelFrame();
        for (const auto& n : notes)
            if (block >= n.firstBlock && block <= n.lastBlock)
            {
                input.AddVoice (n.id, -1, (int) std::lround (n.pitch), 100.0f, false);
                input.voices[input.numVoices - 1].SetPitch (n.pitch);
                input.voices[input.numVoices - 1].age = block - n.firstBlock + 1;
            }
        return highway.Process (bus, &input, nullptr);
    }

    test::TrackerApi api;
    DFTModule dft { api.moduleApi };
    HighwayTrackerModule highway;
    AudioBus bus;
    OstinelFrame input;
};

TEST (HighwayTrackerModule, WithoutSpectraTheInputFrameComesBackUnchanged)
{
    Tracker t;
    test::FillMonoBus (t.bus, {}, 0);
    OstinelFrame input;
    input.AddVoice (77, 2, 57, 50.0f, false);
    input.voices[0].age = 3;
    const OstinelFrame before = input;
    EXPECT_EQ (t.highway.Process (t.bus, &input, nullptr), &input);
    ASSERT_EQ (input.numVoices, 1);
    EXPECT_EQ (input.voices[0].id, before.voices[0].id);
    EXPECT_EQ (input.voices[0].age, 3);
    EXPECT_EQ (input.voices[0].stringIndex, 2);
    EXPECT_EQ (input.voices[0].GetPitch(), before.voices[0].GetPitch());
}

TEST (HighwayTrackerModule, RecognisedNoteOnAPluckStartsOneVoiceWithItsString)
{
    Tracker t;
    const auto audio = Pluck (45, 0.1, 1.5);
    const int onset = BlockAt (0.1) + 4;
    const std::vector<ScriptedNote> notes { { onset, 45.0f, 9001 }, { onset + 10, 45.5f, 9002 } };
    int id = 0;
    for (int block = 0; block < onset + 40; ++block)
    {
        const OstinelFrame* out = t.Step (audio, block, notes);
        ASSERT_EQ (out->flags, 2);
        EXPECT_FLOAT_EQ (out->durationInMs, (float) (kBlock / kRate * 1000.0));
        if (block < onset)
        {
            ASSERT_EQ (out->numVoices, 0) << block;
            continue;
        }
        // The second note lies within 0.66 semitone of the voice: no second voice.
        ASSERT_EQ (out->numVoices, 1) << block;
        const OstinelFrame::Voice& v = out->voices[0];
        if (block == onset)
        {
            EXPECT_EQ (v.age, 1);
            EXPECT_EQ (v.note, 45);
            EXPECT_NE (v.id, 9001);
            id = v.id;
        }
        EXPECT_EQ (v.id, id) << block;
        EXPECT_EQ (v.age, block - onset + 1) << block;
        EXPECT_EQ (v.stringIndex, 1) << block; // the open A string
        EXPECT_NEAR (v.GetPitch(), 45.0f, 0.2f) << block;
    }
}

TEST (HighwayTrackerModule, MonoHintStartsAVoiceOnlyWhileYoungAndWhileNothingSounds)
{
    const auto audio = Mix (Pluck (45, 0.05, 1.0), Tone (52.0, 0.05, 1.0, 0.05));
    const int block = BlockAt (0.05) + 8;
    const struct
    {
        const char* name;
        int hintAge;
        bool sounding;   // a recognised A2 voice already follows the first note
        int reportedAge; // the recognisers report the hint's note in the hint's block at this age (0: not)
        int voices;
    } cases[] {
        { "fresh hint", 1, false, 0, 1 },
        { "hint of age 4", 4, false, 0, 1 },
        { "hint of age 5", 5, false, 0, 0 },
        { "hint while a voice sounds", 1, true, 0, 1 },
        { "hint on a note the recognisers report as just struck", 1, false, 3, 1 },
        // Its voice ended on the decay while the recognisers still report it: no second start.
        { "hint on a note the recognisers report as sounding long", 1, false, 40, 0 },
    };
    for (const auto& c : cases)
    {
        Tracker t;
        const std::vector<ScriptedNote> notes { { block - 4, 45.0f, 9100 } };
        for (int b = 0; b < block; ++b)
            t.Step (audio, b, c.sounding ? notes : std::vector<ScriptedNote> {});
        ASSERT_EQ (t.highway.Process (t.bus, &t.input, nullptr)->numVoices, c.sounding ? 1 : 0) << c.name;
        t.dft.hintPitch = 52.0f;
        t.dft.hintAge = c.hintAge;
        std::vector<ScriptedNote> last = c.sounding ? notes : std::vector<ScriptedNote> {};
        if (c.reportedAge > 0)
            last.push_back ({ block - c.reportedAge + 1, 52.0f, 9101 });
        const OstinelFrame* out = t.Step (audio, block, last);
        ASSERT_EQ (out->numVoices, c.voices) << c.name;
        if (c.voices == 1)
            EXPECT_NEAR (out->voices[0].GetPitch(), c.sounding ? 45.0f : 52.0f, 0.2f) << c.name;
    }
}

TEST (HighwayTrackerModule, FollowsABendBlockByBlockUnderOneId)
{
    Tracker t;
    const double onset = 0.1, bendStart = onset + 0.3, bendEnd = bendStart + 0.5;
    const std::vector<test::BendPoint> bend { { 0.3, 0.0 }, { 0.8, 1.0 } };
    const auto audio = Pluck (57, onset, 1.4, bend);
    const int first = BlockAt (onset) + 4;
    int id = 0;
    for (int block = 0; block < BlockAt (bendEnd + 0.2); ++block)
    {
        const OstinelFrame* out = t.Step (audio, block, { { first, 57.0f, 9200 } });
        if (block < first)
            continue;
        ASSERT_EQ (out->numVoices, 1) << block;
        if (block == first)
            id = out->voices[0].id;
        ASSERT_EQ (out->voices[0].id, id) << block;
        // The medium window's centre lies about 21 ms before the block's end.
        const double t0 = BlockEnd (block) - 0.021 - onset;
        const double expected = 57.0 + std::clamp ((t0 - 0.3) / 0.5, 0.0, 1.0);
        EXPECT_NEAR (out->voices[0].GetPitch(), expected, 0.2) << block;
    }
}

TEST (HighwayTrackerModule, VoiceEndsWhenItsHarmonicsDecayTooFast)
{
    const struct
    {
        double decayPerElevenBlocks;
        bool endsSoon;
    } cases[] { { 0.5, false }, { 0.2, true } };
    for (const auto& c : cases)
    {
        Tracker t;
        const double decayStart = 0.4;
        const auto audio = Tone (57.0, 0.05, 1.2, 0.1, decayStart, c.decayPerElevenBlocks);
        const int first = BlockAt (0.05) + 8;
        int lastBlockWithVoice = -1;
        for (int block = 0; block < BlockAt (decayStart) + 40; ++block)
        {
            const OstinelFrame* out = t.Step (audio, block, { { first, 57.0f, 9300 } });
            if (out->numVoices > 0)
            {
                lastBlockWithVoice = block;
                // Still far above silence while it sounds.
                EXPECT_GT (out->voices[0].GetLevel(), 5.0f) << block;
            }
        }
        const int blocksAfterDecay = lastBlockWithVoice - BlockAt (decayStart);
        if (c.endsSoon)
            EXPECT_LT (blocksAfterDecay, 25) << c.decayPerElevenBlocks;
        else
            EXPECT_EQ (blocksAfterDecay, 39) << c.decayPerElevenBlocks;
    }
}

// With a noise floor far down, a tone fading slowly keeps its voice until the voice's level drops
// below 1.
TEST (HighwayTrackerModule, VoiceEndsWhenItsLevelFallsBelowOne)
{
    Tracker t;
    const double decayStart = 0.3;
    const auto audio = Tone (57.0, 0.05, 3.0, 1.0e-3, decayStart, 0.7);
    const int first = BlockAt (0.05) + 8;
    float lastLevel = 0.0f;
    int ended = -1;
    for (int block = 0; block < BlockAt (3.0) && ended < 0; ++block)
    {
        t.dft.noiseFloor = -140.0;
        const OstinelFrame* out = t.Step (audio, block, { { first, 57.0f, 9400 } });
        if (block < first)
            continue;
        if (out->numVoices == 0)
            ended = block;
        else
            lastLevel = out->voices[0].GetLevel();
    }
    ASSERT_GT (ended, first + 10);
    EXPECT_LT (lastLevel, 1.2f);
    EXPECT_GE (lastLevel, 1.0f);
}

// Strings are assigned again for all voices when one starts, and only then: a voice keeps its string
// when the other one ends.
TEST (HighwayTrackerModule, StringsChangeOnlyInBlocksWhereAVoiceStarts)
{
    Tracker t;
    const auto audio = Mix (Tone (55.0, 0.05, 1.4, 0.05), Tone (57.0, 0.5, 0.9, 0.05));
    const int first = BlockAt (0.05) + 8, second = BlockAt (0.5) + 8;
    const std::vector<ScriptedNote> notes { { first, 55.0f, 9500 }, { second, 57.0f, 9501 } };
    bool secondEnded = false;
    for (int block = first; block < BlockAt (1.3); ++block)
    {
        if (block == first)
            for (int b = 0; b < first; ++b)
                t.Step (audio, b, notes);
        const OstinelFrame* out = t.Step (audio, block, notes);
        if (block < second)
        {
            ASSERT_EQ (out->numVoices, 1) << block;
            EXPECT_EQ (out->voices[0].stringIndex, 3) << block; // 55 alone: the open G string
        }
        else if (out->numVoices == 2 && ! secondEnded)
        {
            const OstinelFrame::Voice* g = out->voices[0].note == 55 ? &out->voices[0] : &out->voices[1];
            const OstinelFrame::Voice* a = out->voices[0].note == 57 ? &out->voices[0] : &out->voices[1];
            EXPECT_EQ (a->note, 57);
            EXPECT_EQ (g->stringIndex, 2) << block; // moved to the D string when 57 started
            EXPECT_EQ (a->stringIndex, 3) << block;
        }
        else
        {
            ASSERT_GT (block, second + 10);
            secondEnded = true;
            ASSERT_EQ (out->numVoices, 1) << block;
            EXPECT_EQ (out->voices[0].note, 55);
            EXPECT_EQ (out->voices[0].stringIndex, 2) << block; // kept: nothing started
        }
    }
    EXPECT_TRUE (secondEnded);
}

// A single pluck, or a plain sine, that the recognisers report in the first blocks of its sound starts
// its voice in that block, not blocks later when the longer windows have caught up, and keeps it.
TEST (HighwayTrackerModule, SingleNoteRecognisedEarlyStartsInThatBlock)
{
    struct Case
    {
        int note;
        int blocksAfterOnset;
        bool sine;
    };
    // clang-format off
    const Case cases[] { { 50, 2, false }, { 57, 2, false }, { 64, 1, false }, { 64, 3, false }, { 71, 2, false },
                         { 62, 2, true } };
    // clang-format on
    for (const Case& c : cases)
    {
        Tracker t;
        std::vector<float> audio = Pluck (c.note, 0.1, 1.0);
        if (c.sine)
        {
            const double f = PitchToFrequency ((float) c.note);
            for (size_t i = 0; i < audio.size(); ++i)
                audio[i] = i < (size_t) (0.1 * kRate) ? 0.0f : (float) (0.1 * std::sin (2.0 * M_PI * f * (double) i / kRate));
        }
        const int onset = BlockAt (0.1) + c.blocksAfterOnset;
        const std::vector<ScriptedNote> scripted { { onset, (float) c.note, 9800 } };
        int id = 0;
        for (int block = 0; block < onset + 20; ++block)
        {
            const OstinelFrame* out = t.Step (audio, block, scripted);
            if (block < onset)
            {
                ASSERT_EQ (out->numVoices, 0) << block;
                continue;
            }
            ASSERT_EQ (out->numVoices, 1) << c.note << (c.sine ? " sine" : "") << " block " << block - onset;
            EXPECT_EQ (out->voices[0].note, c.note);
            if (block == onset)
                id = out->voices[0].id;
            EXPECT_EQ (out->voices[0].id, id) << c.note << " block " << block - onset;
        }
    }
}

// The strings of a chord that the recognisers report in one block all start in that block, whether
// the report comes early in the strings' sound or later.
TEST (HighwayTrackerModule, ChordRecognisedInOneBlockStartsAllItsStringsInThatBlock)
{
    struct Case
    {
        std::vector<int> notes;
        int blocksAfterOnset;
    };
    // clang-format off
    const Case cases[] { { { 45, 52, 57, 61 }, 4 }, { { 45, 52, 57, 61 }, 8 }, { { 40, 47, 52, 56, 59 }, 9 },
                         { { 50, 57, 62, 66 }, 3 }, { { 50, 57, 62, 66 }, 8 } };
    // clang-format on
    for (const Case& c : cases)
    {
        Tracker t;
        std::vector<float> audio;
        std::vector<ScriptedNote> scripted;
        const int onset = BlockAt (0.1) + c.blocksAfterOnset;
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            audio = Mix (audio, Pluck (c.notes[i], 0.1, 1.0));
            scripted.push_back ({ onset, (float) c.notes[i], 9700 + (int) i });
        }
        for (int block = 0; block < onset; ++block)
            ASSERT_EQ (t.Step (audio, block, scripted)->numVoices, 0) << block;
        const OstinelFrame* out = t.Step (audio, onset, scripted);
        std::vector<int> notes, ids;
        for (int v = 0; v < out->numVoices; ++v)
        {
            EXPECT_EQ (out->voices[v].age, 1);
            notes.push_back (out->voices[v].note);
            ids.push_back (out->voices[v].id);
        }
        std::sort (notes.begin(), notes.end());
        std::sort (ids.begin(), ids.end());
        EXPECT_EQ (notes, c.notes) << c.notes[0] << " reported " << c.blocksAfterOnset << " blocks after the pluck";
        EXPECT_EQ (std::adjacent_find (ids.begin(), ids.end()), ids.end());
    }
}

// Two strings recognised in one block beside a string followed alone start in that block: the second
// joins the first as a set of three, which is scored where the set of two won, not only on the long
// window that does not yet hold them.
TEST (HighwayTrackerModule, TwoStringsRecognisedBesideALoneOneStartInThatBlock)
{
    Tracker t;
    const auto audio = Mix (Mix (Pluck (48, 0.1, 1.0), Pluck (52, 0.113, 1.0)), Pluck (55, 0.127, 1.0));
    const int first = BlockAt (0.1) + 3, next = BlockAt (0.127) + 3;
    const std::vector<ScriptedNote> notes { { first, 48.0f, 9500 }, { next, 52.0f, 9501 }, { next, 55.0f, 9502 } };
    for (int block = 0; block < next; ++block)
        t.Step (audio, block, notes);
    const OstinelFrame* out = t.Step (audio, next, notes);
    std::vector<int> started;
    for (int v = 0; v < out->numVoices; ++v)
        if (out->voices[v].age == 1)
            started.push_back (out->voices[v].note);
    std::sort (started.begin(), started.end());
    EXPECT_EQ (started, (std::vector<int> { 52, 55 }));
}

// A strum's string that the recognisers report while the tracker follows no other string starts in that
// block, though the short window does not yet show three of its harmonics or its strongest peak beside
// the strings struck before it: G major's B2 reported 4 blocks after its pluck was not started for three
// blocks, F major's C3 and C major's G3 waited a block.
TEST (HighwayTrackerModule, AStrumsStringReportedAloneStartsInThatBlock)
{
    const struct
    {
        int chord[3]; // struck 0, 13 and 27 ms after 0.1 s
        int reported; // the string reported
        int blocksAfterPluck;
    } cases[] { { { 43, 47, 50 }, 47, 4 }, { { 41, 48, 53 }, 48, 8 }, { { 48, 52, 55 }, 55, 1 } };
    for (const auto& c : cases)
    {
        Tracker t;
        std::vector<float> audio;
        const double onsets[3] { 0.1, 0.113, 0.127 };
        double onset = 0.0;
        for (int s = 0; s < 3; ++s)
        {
            audio = Mix (audio, Pluck (c.chord[s], onsets[s], 1.0));
            if (c.chord[s] == c.reported)
                onset = onsets[s];
        }
        const int at = BlockAt (onset) + c.blocksAfterPluck;
        const std::vector<ScriptedNote> notes { { at, (float) c.reported, 9900 } };
        for (int block = 0; block < at; ++block)
            ASSERT_EQ (t.Step (audio, block, notes)->numVoices, 0) << block;
        const OstinelFrame* out = t.Step (audio, at, notes);
        EXPECT_EQ (out->numVoices, 1) << "chord on " << c.chord[0];
        if (out->numVoices == 1)
            EXPECT_EQ (out->voices[0].note, c.reported) << "chord on " << c.chord[0];
    }
}

// A strum's first string that the single-note hint started keeps its voice while the hint names it, until
// the chord recogniser reports it: the strings struck 13 and 27 ms after it pulled its estimate off its
// peaks for a block, and it started again as a second note (C major's C3 on the sox strums).
TEST (HighwayTrackerModule, AStringTheHintStartedIsKeptWhileTheHintNamesIt)
{
    const struct
    {
        int chord[3];
        int hintedFrom; // blocks after the first pluck
    } cases[] { { { 48, 52, 55 }, 2 }, { { 50, 57, 62 }, 2 }, { { 47, 54, 59 }, 3 } };
    for (const auto& c : cases)
    {
        Tracker t;
        const double onsets[3] { 0.1, 0.113, 0.127 };
        std::vector<float> audio;
        for (int s = 0; s < 3; ++s)
            audio = Mix (audio, Pluck (c.chord[s], onsets[s], 1.0));
        const int hinted = BlockAt (0.1) + c.hintedFrom;
        const std::vector<ScriptedNote> notes { { hinted + 5, (float) c.chord[0], 9900 } };
        std::vector<int> ids;
        for (int block = 0; block <= hinted + 10; ++block)
        {
            // The hint names the string for four blocks, as it may start a voice; the chord recogniser
            // reports it from the sixth.
            const bool hinting = block >= hinted && block < hinted + 4;
            t.dft.hintPitch = hinting ? (float) c.chord[0] : 0.0f;
            t.dft.hintAge = hinting ? block - hinted + 1 : 0;
            const OstinelFrame* out = t.Step (audio, block, notes);
            for (int v = 0; v < out->numVoices; ++v)
                if (out->voices[v].note == c.chord[0] && std::find (ids.begin(), ids.end(), out->voices[v].id) == ids.end())
                    ids.push_back (out->voices[v].id);
        }
        EXPECT_EQ (ids.size(), 1u) << "chord on " << c.chord[0];
    }
}

// A strum's first string, followed alone, keeps its voice through a block in which neither the spectra
// nor the recognisers bear it out as the next string comes in, and the recognisers' second report of it
// joins that voice instead of starting a second note (F major's F2 on the sox strums shifted by 128
// samples, at both rates). The recognisers report the first string for two blocks from the pluck's
// fourth, lose it for four blocks, report the second string and then the first again as a new note.
TEST (HighwayTrackerModule, AStrumsFirstStringLostForABlockKeepsItsVoice)
{
    const struct
    {
        // clang-format off
        int string, above;   // the first string and how far above it the second lies
        double gap;          // seconds between the plucks
        float second;        // the second string's gain
    } cases[] { { 40, 7, 0.006, 1.0f }, { 41, 7, 0.014, 1.0f }, { 43, 7, 0.006, 1.0f }, { 45, 7, 0.010, 1.0f },
                { 40, 12, 0.014, 2.0f } };
    // clang-format on
    for (const auto& c : cases)
    {
        Tracker t;
        auto second = Pluck (c.string + c.above, 0.1 + c.gap, 1.0);
        for (float& x : second)
            x *= c.second;
        const auto audio = Mix (Mix (Pluck (c.string, 0.1, 1.0), second), Pluck (c.string + c.above + 5, 0.1 + 2 * c.gap, 1.0));
        const int first = BlockAt (0.1) + 3, again = first + 6;
        std::vector<int> ids;
        for (int block = 0; block <= again + 4; ++block)
        {
            std::vector<ScriptedNote> notes;
            if (block >= first && block < first + 2)
                notes.push_back ({ first, (float) c.string, 9901 });
            if (block >= again - 1)
                notes.push_back ({ again - 1, (float) (c.string + c.above), 9902 });
            if (block >= again)
                notes.push_back ({ again, (float) c.string, 9903 });
            const OstinelFrame* out = t.Step (audio, block, notes);
            for (int v = 0; v < out->numVoices; ++v)
                if (out->voices[v].note == c.string && std::find (ids.begin(), ids.end(), out->voices[v].id) == ids.end())
                    ids.push_back (out->voices[v].id);
        }
        EXPECT_EQ (ids.size(), 1u) << c.string << " with " << c.string + c.above << " " << c.gap << " s later";
    }
}

// A lone string the recognisers lost is not put back while the single-note hint names another note that
// it may still start, which it does only while nothing sounds: E2, B2 and E3 plucked 6 ms apart, E2
// reported for two blocks, and the hint naming B2 from the block the recognisers lose E2 starts B2.
TEST (HighwayTrackerModule, ALostStringIsNotKeptWhileTheHintNamesAnotherNote)
{
    Tracker t;
    const auto audio = Mix (Mix (Pluck (40, 0.1, 1.0), Pluck (47, 0.106, 1.0)), Pluck (52, 0.112, 1.0));
    const int first = BlockAt (0.1) + 3, hinted = first + 2;
    int hintedStart = -1;
    for (int block = 0; block <= hinted + 6; ++block)
    {
        std::vector<ScriptedNote> notes;
        if (block >= first && block < first + 2)
            notes.push_back ({ first, 40.0f, 9901 });
        const bool hinting = block >= hinted && block < hinted + 4;
        t.dft.hintPitch = hinting ? 47.0f : 0.0f;
        t.dft.hintAge = hinting ? block - hinted + 1 : 0;
        const OstinelFrame* out = t.Step (audio, block, notes);
        for (int v = 0; v < out->numVoices && hintedStart < 0; ++v)
            if (out->voices[v].note == 47)
                hintedStart = block;
    }
    EXPECT_GE (hintedStart, 0);
    EXPECT_LE (hintedStart, hinted + 1);
}

// A voice the single-note hint started on a low string's upper partial, before the fundamental rose, ends
// when the recognisers report that string, instead of sounding on beside it: E2's third partial and the
// fourth of G2, A2 and B2, named by the hint for two blocks from the pluck's third.
TEST (HighwayTrackerModule, AnUpperPartialTheHintStartedEndsWhenItsStringIsReported)
{
    const struct
    {
        int string, partial;
    } cases[] { { 40, 59 }, { 43, 67 }, { 45, 69 }, { 47, 71 } };
    for (const auto& c : cases)
    {
        Tracker t;
        const auto audio = Pluck (c.string, 0.1, 1.0);
        const int hinted = BlockAt (0.1) + 3, reported = hinted + 3;
        const std::vector<ScriptedNote> notes { { reported, (float) c.string, 9900 } };
        bool partialStarted = false;
        for (int block = 0; block <= reported + 10; ++block)
        {
            const bool hinting = block >= hinted && block < hinted + 2;
            t.dft.hintPitch = hinting ? (float) c.partial : 0.0f;
            t.dft.hintAge = hinting ? block - hinted + 1 : 0;
            const OstinelFrame* out = t.Step (audio, block, notes);
            bool partial = false, string = false;
            for (int v = 0; v < out->numVoices; ++v)
            {
                partial = partial || out->voices[v].note == c.partial;
                string = string || out->voices[v].note == c.string;
            }
            partialStarted = partialStarted || partial;
            if (block >= reported)
            {
                EXPECT_FALSE (partial) << c.partial << " over " << c.string << ", block " << block - reported;
                EXPECT_TRUE (string) << c.string << ", block " << block - reported;
            }
        }
        EXPECT_TRUE (partialStarted) << "the fixture: the hint starts " << c.partial;
    }
}

// With every voice taken, a louder note two semitones away replaces the voice instead of joining it.
TEST (HighwayTrackerModule, NearNoteReplacesAVoiceWhenNoVoiceIsFree)
{
    Tracker t (1);
    const double second = 0.4;
    const auto audio = Mix (Tone (57.0, 0.05, 1.0, 0.03), Tone (59.0, second, 1.0, 0.1));
    const int first = BlockAt (0.05) + 8, next = BlockAt (second) + 2;
    const std::vector<ScriptedNote> notes { { first, 57.0f, 9600 }, { next, 59.0f, 9601 } };
    int firstId = 0, replacedAt = -1;
    for (int block = 0; block < BlockAt (0.9); ++block)
    {
        const OstinelFrame* out = t.Step (audio, block, notes);
        if (block < first)
            continue;
        ASSERT_EQ (out->numVoices, 1) << block;
        const OstinelFrame::Voice& v = out->voices[0];
        if (block == first)
            firstId = v.id;
        if (replacedAt < 0 && v.id != firstId)
        {
            replacedAt = block;
            EXPECT_EQ (v.age, 1);
            EXPECT_EQ (v.note, 59);
        }
        EXPECT_NEAR (v.GetPitch(), replacedAt < 0 ? 57.0f : 59.0f, 0.2f) << block;
    }
    EXPECT_GE (replacedAt, next);
    EXPECT_LE (replacedAt, next + 9); // while the recognised note is young
}

// A voice whose note the recognisers no longer report gives way to a new note they report when it alone
// rejects the set holding both: a note an octave or a twelfth under a string, reported for one block at
// its pluck, started a voice on the string's own partials that kept the string itself out while the
// string was young (a muted two-voice line's E3 under an E2 reported for one block).
TEST (HighwayTrackerModule, AVoiceTheRecognisersNoLongerReportGivesWayToTheirNewNote)
{
    const struct
    {
        int string, ghost;           // the ghost is reported for one block, the string some blocks later
        int ghostBlock, stringBlock; // blocks after the pluck
    } cases[] { { 52, 40, 4, 5 }, { 50, 38, 6, 8 }, { 52, 33, 4, 8 }, { 59, 47, 2, 5 } };
    for (const auto& c : cases)
    {
        Tracker t;
        const auto audio = Pluck (c.string, 0.1, 1.0);
        const int pluck = BlockAt (0.1), ghostAt = pluck + c.ghostBlock, stringAt = pluck + c.stringBlock;
        const std::vector<ScriptedNote> notes { { ghostAt, (float) c.ghost, 9700, ghostAt },
                                                { stringAt, (float) c.string, 9701 } };
        bool ghostStarted = false, stringStarted = false;
        for (int block = 0; block <= stringAt + 9; ++block)
        {
            const OstinelFrame* out = t.Step (audio, block, notes);
            for (int v = 0; v < out->numVoices; ++v)
            {
                ghostStarted = ghostStarted || out->voices[v].note == c.ghost;
                stringStarted = stringStarted || out->voices[v].note == c.string;
            }
        }
        EXPECT_TRUE (ghostStarted) << "the fixture: " << c.ghost << " starts a voice";
        EXPECT_TRUE (stringStarted) << c.string << " over the voice of " << c.ghost;
    }
}

// A voice whose note the recognisers strike again ends, and a new voice takes the note in the block they
// strike it: followed on, the old voice bridged the re-pluck and ended on the attack's dip a block or two
// later, and the new note started blocks after the recognisers had struck it (sox's runs, a high E
// re-plucked 108 ms after its first pluck, 23 ms later than the model without bends). So when they strike
// it four or five blocks into the rise, which the old voice followed into its note's sustain level (the
// same run note, re-plucked 40 ms before they struck it, 63 ms late). A note they report on without a
// strike keeps its voice.
TEST (HighwayTrackerModule, ANoteTheRecognisersStrikeAgainStartsANewVoiceInThatBlock)
{
    const struct
    {
        int note;
        double again;   // the second pluck's onset (s); none when 0
        int reportedAt; // blocks after the second pluck the recognisers strike the note
        int letGo;      // blocks they let the note go for before striking it again
    } cases[] { { 76, 0.21, 2, 0 }, { 64, 0.25, 3, 0 }, { 57, 0.3, 2, 1 }, { 71, 0.25, 2, 1 }, { 64, 0.0, 0, 0 },
                // struck late in the rise, which the old voice followed into its sustain level
                { 76, 0.21, 4, 0 },
                { 64, 0.25, 5, 0 },
                { 57, 0.3, 5, 1 } };
    const int restart = HighwayTrackerModule::RuleIndex ("restart-struck");
    ASSERT_GE (restart, 0);
    for (const auto& c : cases)
        for (const bool ruleOn : { true, false })
        {
            test::Phrase phrase;
            test::PhraseNote first, second;
            first.onset = 0.1;
            first.offset = c.again > 0.0 ? c.again : 1.0;
            first.note = c.note;
            phrase.notes.push_back (first);
            if (c.again > 0.0)
            {
                second.onset = c.again;
                second.offset = 1.0;
                second.note = c.note;
                phrase.notes.push_back (second);
            }
            phrase.duration = 1.0;
            const auto audio = test::PluckedStringRenderer (7).render (phrase, kRate);

            Tracker t;
            t.highway.SetRulesOff (ruleOn ? 0u : uint32_t { 1 } << restart);
            const int pluck = BlockAt (0.1) + 2;
            const int struck = c.again > 0.0 ? BlockAt (c.again) + c.reportedAt : BlockAt (0.6);
            std::vector<ScriptedNote> notes { { pluck, (float) c.note, 9800, struck - 1 - c.letGo } };
            if (c.again > 0.0)
                notes.push_back ({ struck, (float) c.note, 9801 });
            else
                notes.front().lastBlock = 1 << 30;
            int32_t before = 0, at = 0;
            for (int block = 0; block <= struck; ++block)
            {
                const OstinelFrame* out = t.Step (audio, block, notes);
                const OstinelFrame::Voice* voice = out->GetVoiceNearestPitch ((float) c.note);
                const int32_t id = voice != nullptr && voice->note == c.note ? voice->id : 0;
                (block < struck ? before : at) = id;
            }
            ASSERT_NE (before, 0) << c.note << ": the first pluck's voice sounds up to the strike";
            ASSERT_NE (at, 0) << c.note << ": a voice sounds in the block of the strike";
            if (c.again == 0.0)
                EXPECT_EQ (at, before) << c.note << " reported on without a strike keeps its voice";
            else if (ruleOn)
                EXPECT_NE (at, before) << c.note << " struck again at " << c.again << " s starts a new voice";
            else
                EXPECT_EQ (at, before) << "the fixture: without the rule the old voice bridges the re-pluck of " << c.note;
        }
}

// Traced, each voice a block starts names the search step whose set started it, or the rule that did,
// with the recognisers' nearest note and the hint; tracing changes no voice.
TEST (HighwayTrackerModule, TracedStartsNameWhatStartedEachVoiceAndChangeNothing)
{
    test::Phrase replucked;
    for (const double onset : { 0.1, 0.25 })
    {
        test::PhraseNote n;
        n.onset = onset;
        n.offset = onset < 0.2 ? 0.25 : 1.0;
        n.note = 64;
        replucked.notes.push_back (n);
    }
    replucked.duration = 1.0;
    const struct
    {
        const char* name;
        std::vector<float> audio;
        std::vector<ScriptedNote> notes;
        int hintBlock; // the block the hint names 52, fresh; -1 for none
        int lastBlock; // the block whose starts are checked
        const char* step;
        std::vector<int> started; // the notes it starts there
        // clang-format off
    } cases[] {
        { "a fresh hint while nothing sounds", Mix (Pluck (45, 0.05, 1.0), Tone (52.0, 0.05, 1.0, 0.05)), {},
          BlockAt (0.05) + 8, BlockAt (0.05) + 8, "hint", { 52 } },
        { "a chord recognised in one block", Mix (Mix (Pluck (45, 0.1, 1.0), Pluck (52, 0.1, 1.0)), Pluck (57, 0.1, 1.0)),
          { { BlockAt (0.1) + 4, 45.0f, 9701 }, { BlockAt (0.1) + 4, 52.0f, 9702 }, { BlockAt (0.1) + 4, 57.0f, 9703 } },
          -1, BlockAt (0.1) + 4, "new-notes", { 45, 52, 57 } },
        { "a note the recognisers strike again", test::PluckedStringRenderer (7).render (replucked, kRate),
          { { BlockAt (0.1) + 2, 64.0f, 9800, BlockAt (0.25) + 2 }, { BlockAt (0.25) + 3, 64.0f, 9801 } }, -1,
          BlockAt (0.25) + 3, "restart-struck", { 64 } },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        std::vector<std::vector<std::pair<int, float>>> voicesBy[2]; // untraced, traced: notes and pitches by block
        for (const bool traced : { false, true })
        {
            Tracker t;
            t.highway.SetTracingStarts (traced);
            for (int block = 0; block <= c.lastBlock; ++block)
            {
                t.dft.hintPitch = block == c.hintBlock ? 52.0f : 0.0f;
                t.dft.hintAge = block == c.hintBlock ? 1 : 0;
                const OstinelFrame* out = t.Step (c.audio, block, c.notes);
                voicesBy[traced].emplace_back();
                for (int v = 0; v < out->numVoices; ++v)
                    voicesBy[traced].back().emplace_back (out->voices[v].note, out->voices[v].GetPitch());
                if (! traced || block < c.lastBlock)
                    continue;
                int count = 0;
                const HighwayTrackerModule::VoiceStart* starts = t.highway.GetStarts (count);
                std::vector<int> started;
                for (int i = 0; i < count; ++i)
                {
                    const OstinelFrame::Voice* voice = out->GetVoiceById (starts[i].id);
                    ASSERT_NE (voice, nullptr) << c.name;
                    started.push_back (voice->note);
                    EXPECT_STREQ (starts[i].step, c.step) << c.name;
                    if (c.hintBlock >= 0)
                    {
                        EXPECT_EQ (starts[i].reportedPitch, 0.0f) << c.name;
                        EXPECT_EQ (starts[i].hintPitch, 52.0f) << c.name;
                    }
                    else
                    {
                        EXPECT_EQ (starts[i].reportedPitch, (float) voice->note) << c.name;
                        EXPECT_EQ (starts[i].reportedAge, 1) << c.name;
                    }
                }
                std::sort (started.begin(), started.end());
                EXPECT_EQ (started, c.started) << c.name;
            }
        }
        EXPECT_EQ (voicesBy[0], voicesBy[1]) << c.name;
    }
}

TEST (RetriggerTrackerModule2, TakesTheHighwayTrackersRateAndRendersItsPanelEachTime)
{
    test::TrackerApi api;
    DFTModule dft (api.moduleApi);
    HighwayTrackerModule highway (api.moduleApi, &dft, 6);
    EXPECT_EQ (highway.GetRetriggerStage().GetSampleRate(), 0.0);
    highway.Prepare (false, 48000, 0);
    EXPECT_EQ (highway.GetRetriggerStage().GetSampleRate(), 48000.0);
    EXPECT_EQ (highway.GetRetriggerStage().GetSpectrumSource(), &dft);

    Texture* panel = highway.GetRetriggerStage().GetPanelTexture();
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->GetLayer (0).GetSize(), 0);
    highway.RenderFace ("Highway");
    const int colour = panel->GetLayer (0).GetSize(), light = panel->GetLayer (2).GetSize();
    EXPECT_GT (colour, 0);
    EXPECT_GT (light, 0);
    highway.RenderFace ("Highway");
    EXPECT_EQ (panel->GetLayer (0).GetSize(), 2 * colour);
    EXPECT_EQ (panel->GetLayer (2).GetSize(), 2 * light);
}
} // namespace
} // namespace strumvex
