// The guitar tracker's analysis path, run offline: which recognisers each model builds and when it
// rebuilds them, the frames each model hands on from a rendered guitar phrase, and what the face is
// given to show.
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/TrackerRig.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"

#include "common/material/FrameNotes.h"
#include "common/material/MaterialFile.h"
#include "common/material/NoteScorer.h"
#include "common/material/ModalStringRenderer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"
#include "common/material/SoxPlucks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace strumvex
{
namespace
{
std::vector<float> silence (size_t n) { return std::vector<float> (n, 0.0f); }
} // namespace

TEST (Strumvex2Module, TheModelValueChoosesTheRecognisersBuiltBeforeTheNextBlock)
{
    // parameter 1, the code built
    const std::pair<float, int> cases[] = { { 0.0f, 1 }, { 0.24f, 1 }, { 0.25f, 2 }, { 0.74f, 2 }, { 0.75f, 3 }, { 1.0f, 3 } };
    const auto x = silence (256);
    for (const auto& [value, code] : cases)
    {
        test::TrackerRig rig;
        rig.setModel (value);
        rig.module->PrepareWorker (48000);
        EXPECT_EQ (rig.module->GetPolyphonyCode(), Strumvex2Module::codeNone) << "the audio thread builds nothing";
        rig.analyse (x.data());
        EXPECT_EQ (rig.module->GetPolyphonyCode(), code) << value;
    }
}

TEST (Strumvex2Module, StringNotesNormaliseSortedWithTheLowestAtLeastC2AndTwoSemitonesBetween)
{
    struct Case
    {
        std::array<int, 6> notes;
        std::array<uint8_t, 6> expected;
    } cases[] = {
        { { 30, 45, 50, 55, 59, 64 }, { 36, 45, 50, 55, 59, 64 } },
        { { 40, 41, 42, 43, 44, 45 }, { 40, 42, 44, 46, 48, 50 } },
        { { 64, 59, 55, 50, 45, 40 }, { 40, 45, 50, 55, 59, 64 } },
        { { 50, 38, 43, 55, 59, 64 }, { 38, 43, 50, 55, 59, 64 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Strumvex2Module::NormaliseStringNotes (c.notes), c.expected) << c.notes[0] << " " << c.notes[1];
}

TEST (Strumvex2Module, RebuildsOnlyWhenModelNormalisedTuningOrRateChange)
{
    test::TrackerRig rig;
    const auto x = silence (256);
    rig.module->PrepareWorker (44100);
    const auto step = [&] {
        rig.hostBlock();
        rig.analyse (x.data());
        return rig.module->GetRebuildCount();
    };
    EXPECT_EQ (step(), 1);
    EXPECT_EQ (step(), 1) << "nothing changed";

    rig.module->SetStringNote (0, 30);
    EXPECT_EQ (step(), 2);
    EXPECT_EQ (rig.module->GetTuning().OpenNote (0), 36);
    rig.module->SetStringNote (0, 33); // normalises to the same 36
    EXPECT_EQ (step(), 2);

    rig.setModel (0.5f);
    EXPECT_EQ (step(), 3);
    EXPECT_EQ (rig.module->GetPolyphonyCode(), Strumvex2Module::codeNoBends);

    rig.module->PrepareWorker (48000); // the host's string note (40) comes back with it
    EXPECT_EQ (step(), 4);
    EXPECT_EQ (rig.module->GetTuning().OpenNote (0), 40);
    EXPECT_EQ (step(), 4);
}

TEST (Strumvex2Module, ABlockOfTheWrongSizeOrBeforeARateGivesNothingAndChangesNothing)
{
    std::vector<float> loud (256, 0.5f);
    {
        test::TrackerRig rig;
        EXPECT_EQ (rig.analyse (loud.data()), nullptr) << "no rate yet";
        EXPECT_EQ (rig.module->GetRebuildCount(), 0);
    }
    test::TrackerRig rig;
    rig.module->PrepareWorker (48000);
    EXPECT_EQ (rig.analyse (loud.data(), 128), nullptr);
    EXPECT_EQ (rig.module->GetRebuildCount(), 0);
    EXPECT_EQ (rig.module->GetInputLevel(), 0.0f);
    EXPECT_EQ (rig.workerBus.mono->samples[0], 0.5f);
}

TEST (Strumvex2Module, InputGainScalesTheBlockAndTheLevelIsItsRms)
{
    // parameter 2, expected level of a block of 0.1
    const std::pair<float, float> cases[] = { { 0.0f, 0.1f }, { 0.5f, 0.31622777f }, { 1.0f, 1.0f } };
    std::vector<float> x (256, 0.1f);
    for (const auto& [gain, level] : cases)
    {
        test::TrackerRig rig;
        rig.renderRow()[Strumvex2Module::kInputGain].SetValue (gain);
        // The knob reaches the analysis from the processing row, beside the samples, as the audio
        // thread's Process sends it to the worker.
        rig.publish();
        ThreadedOstinelModule::BlockParameters values {};
        ASSERT_TRUE (rig.module->MirrorBlockParameters (values));
        rig.module->ApplyBlockParameters (values);
        rig.module->PrepareWorker (48000);
        rig.analyse (x.data());
        EXPECT_NEAR (rig.module->GetInputLevel(), level, 1e-5) << gain;
    }
}

TEST (Strumvex2Module, EveryModelHandsOnFramesOfItsRecognisersFromARenderedPhrase)
{
    // The lowest F of each model over both rates, less a note's worth (0.96, 0.92 and 0.96 are reached).
    struct Case
    {
        const char* name;
        float model;
        bool chords;
        double floor;
    } cases[] = { { "Monophonic", 0.0f, false, 0.94 }, { "No Bends", 0.5f, true, 0.9 }, { "Expressive", 1.0f, true, 0.94 } };
    for (const auto& c : cases)
        for (int rate : { 44100, 48000 })
        {
            test::PhraseBuilder builder (7);
            const test::Phrase phrase = c.chords ? builder.chords (6) : builder.singleNoteLine (12, 2);
            const auto x = test::PluckedStringRenderer (7).render (phrase, rate);

            test::TrackerRig rig;
            rig.setModel (c.model);
            rig.module->PrepareWorker (rate);
            test::FrameNotes notes;
            int frames = 0;
            bool shownAll = true;
            for (size_t s = 0; s + 256 <= x.size(); s += 256)
            {
                rig.hostBlock();
                const OstinelFrame* f = rig.analyse (x.data() + s);
                if (f == nullptr)
                    continue;
                ++frames;
                EXPECT_EQ (f->flags, 2) << c.name;
                EXPECT_FLOAT_EQ (f->durationInMs, (float) (256.0 / rate * 1000.0)) << c.name;
                const auto shown = rig.module->GetDisplay();
                shownAll = shownAll && shown.count == std::min (f->numVoices, 6);
                for (int v = 0; v < shown.count; ++v)
                    shownAll = shownAll && shown.pitches[v] == f->voices[v].GetPitch() && shown.ages[v] == f->voices[v].age;
                notes.Take (*f, (double) (s + 256) / rate);
            }
            EXPECT_GT (frames, 0) << c.name;
            EXPECT_TRUE (shownAll) << c.name;
            const auto score = test::NoteScorer::score (phrase, notes.Finish());
            std::cout << c.name << " at " << rate << " Hz: " << score << std::endl;
            EXPECT_GE (score.f, c.floor) << c.name << " " << rate;
        }
}

TEST (Strumvex2Module, MonophonicSquaresThePartialAmplitudesOfItsRecogniser)
{
    const int rate = 48000;
    const auto phrase = test::PhraseBuilder (3).singleNoteLine (4, 0);
    const auto x = test::PluckedStringRenderer (3).render (phrase, rate);

    test::TrackerRig rig;
    rig.setModel (0.0f);
    rig.host.api.SetGate (rig.host.api.GetGate()); // the shared gate the module took at construction
    rig.module->PrepareWorker (rate);
    GuitarMonoRecognitionProcessor alone (10, rate);
    alone.SetTrackingParameters (2, 2);
    alone.SetGate ((float) rig.renderRow()[Strumvex2Module::kGate].Value() / 2.0f);
    OstinelFrame aloneFrame;
    int compared = 0;
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        float scaled[256];
        for (int i = 0; i < 256; ++i)
            scaled[i] = (float) ((double) x[s + (size_t) i] * 0.1);
        RecognitionFrame result;
        const bool produced = alone.Process (scaled, 256, nullptr, &aloneFrame, &result);
        const OstinelFrame* f = rig.analyse (x.data() + s);
        ASSERT_EQ (f != nullptr, produced) << s;
        if (f == nullptr)
            continue;
        ASSERT_EQ (f->numVoices, aloneFrame.numVoices) << s;
        for (int v = 0; v < f->numVoices; ++v)
        {
            EXPECT_EQ (f->voices[v].note, aloneFrame.voices[v].note);
            for (int k = 0; k < kNumPartials; ++k)
            {
                const float a = aloneFrame.voices[v].partials[k].amplitude;
                EXPECT_EQ (f->voices[v].partials[k].amplitude, a * a);
                compared += a != 0.0f ? 1 : 0;
            }
        }
    }
    EXPECT_GT (compared, 0);
}
} // namespace strumvex

namespace strumvex
{
TEST (Strumvex2Module, OnlyExpressiveRunsTheSpectralFrontEndAndHandsOnTheHighwayFrame)
{
    const int rate = 48000;
    const auto phrase = test::PhraseBuilder (4).singleNoteLine (6, 0);
    const auto x = test::PluckedStringRenderer (4).render (phrase, rate);
    test::TrackerRig rig;
    rig.module->PrepareWorker (rate);
    const auto& dft = rig.module->GetSpectralFrontEnd();
    // One module through the models in turn: the frame each hands on, and the front end's state after it.
    const struct
    {
        float model;
        bool spectral;
    } cases[] = { { 0.0f, false }, { 0.5f, false }, { 1.0f, true } };
    const OstinelFrame* handedOn[3] {};
    for (int m = 0; m < 3; ++m)
    {
        rig.setModel (cases[m].model);
        rig.hostBlock();
        bool hinted = false, badHint = false;
        for (size_t s = 0; s + 256 <= x.size(); s += 256)
        {
            const OstinelFrame* f = rig.analyse (x.data() + s);
            hinted = hinted || dft.hintAge > 0;
            badHint = badHint || (dft.hintAge > 0 && dft.hintPitch <= 39.67f);
            if (f != nullptr)
                handedOn[m] = f;
        }
        EXPECT_EQ (dft.spectra.longSpectrum != nullptr, cases[m].spectral) << cases[m].model;
        EXPECT_EQ (dft.peakLevel != -90.0f, cases[m].spectral) << cases[m].model;
        EXPECT_EQ (hinted, cases[m].spectral) << cases[m].model;
        EXPECT_FALSE (badHint);
        ASSERT_NE (handedOn[m], nullptr) << cases[m].model;
    }
    EXPECT_EQ (handedOn[0], handedOn[1]) << "both hand on the recogniser's copy";
    EXPECT_NE (handedOn[2], handedOn[1]) << "Expressive hands on the highway stage's frame";
}

namespace
{
struct PluckFigures
{
    test::NoteScore score;
    double medianDelayMs = 0.0;
    std::vector<test::NoteEvent> detected;
};

// The material through the tracker in one model (0 Monophonic, 0.5 No Bends, 1 Expressive), scored against
// its notes up to `end` seconds, with the median onset delay.
PluckFigures playPlucks (const test::MaterialFile::Material& material, const std::vector<test::NoteEvent>& reference,
                         float model, double end)
{
    test::TrackerRig rig;
    rig.setModel (model);
    rig.module->PrepareWorker ((int) material.sampleRate);
    test::FrameNotes notes;
    const auto& x = material.samples;
    for (size_t s = 0; s + 256 <= x.size() && (double) s / material.sampleRate < end; s += 256)
        if (const OstinelFrame* f = rig.analyse (x.data() + s))
            notes.Take (*f, (double) (s + 256) / material.sampleRate);
    const auto detected = notes.Finish();
    PluckFigures out;
    out.score = test::NoteScorer::score (reference, detected);
    out.medianDelayMs = test::NoteScorer::medianOnsetDelayMs (reference, detected);
    out.detected = detected;
    return out;
}

// The notes a take started, as note@onset, for the failure messages.
std::string startedNotes (const std::vector<test::NoteEvent>& detected)
{
    std::string text;
    for (const auto& e : detected)
        text += " " + std::to_string (e.note) + "@" + std::to_string (e.onset);
    return text;
}

// sox's plucks of these notes (one a second, `offset` samples late) through the tracker in one model, scored
// against their notes; `text` lists the notes started, for the failure messages. Nothing without sox.
struct SoxTake
{
    PluckFigures figures;
    std::string text;
};

std::optional<SoxTake> playSoxPlucks (const std::vector<int>& notes, int rate, int offset, float model)
{
    const auto material = test::renderSoxPlucks (notes, rate, offset);
    if (! material)
        return std::nullopt;
    std::vector<test::NoteEvent> reference;
    for (const auto& n : material->notes)
        reference.push_back ({ n.onset, n.offset, n.note });
    SoxTake take { playPlucks (*material, reference, model, 1e9), {} };
    take.text = startedNotes (take.figures.detected);
    return take;
}
} // namespace

// sox's pluck synth, single notes E2 to D5 in the Monophonic model: one note each within 25 ms (median).
// At the onset of a low pluck an upper partial can lead for a frame, and where a pluck is cut off its
// pitch wanders; neither may start a note of its own.
TEST (Strumvex2Module, SoxPlucksInTheMonophonicModelGiveOneNoteEachWithin25Ms)
{
    const std::vector<int> singles { 40, 42, 44, 45, 47, 49, 50, 52, 54, 55, 57, 59, 61, 62, 64, 66, 67, 69, 71, 72, 74 };
    for (const int rate : { 44100, 48000 })
    {
        const auto material = test::renderSoxPlucks (singles, rate);
        if (! material)
            STRUMVEX_SOX_MISSING();
        std::vector<test::NoteEvent> reference;
        for (const auto& n : material->notes)
            reference.push_back ({ n.onset, n.offset, n.note });
        const PluckFigures figures = playPlucks (*material, reference, 0.0f, 1e9);
        std::cout << "Monophonic, sox plucks at " << rate << " Hz: " << figures.score << "; median onset delay "
                  << figures.medianDelayMs << " ms" << std::endl;
        EXPECT_GE (figures.score.precision, 0.95) << rate;
        EXPECT_GE (figures.score.recall, 0.95) << rate;
        EXPECT_LE (figures.medianDelayMs, 25.0) << rate;
    }
}

// A low pluck's octave is chosen a frame or two before its fundamental, and where the analysis frames fall
// against the pluck (the plug-in hands the tracker its samples 128 late) decides whether the octave started
// first: sox's B2 at four quarter-frame offsets, both rates, No Bends and Expressive, gives B2 alone.
TEST (Strumvex2Module, ALowPluckStartsNoOctaveWhereverTheFramesFall)
{
    for (const int rate : { 44100, 48000 })
        for (const int offset : { 0, 64, 128, 192 })
        {
            const auto material = test::renderSoxPlucks ({ 47 }, rate, offset);
            if (! material)
                STRUMVEX_SOX_MISSING();
            const std::vector<test::NoteEvent> reference { { material->notes[0].onset, material->notes[0].offset, 47 } };
            for (const float model : { 0.5f, 1.0f })
            {
                const PluckFigures figures = playPlucks (*material, reference, model, 1e9);
                const std::string notes = startedNotes (figures.detected);
                EXPECT_EQ (figures.score.matched, 1) << "model " << model << ", " << rate << " Hz, offset " << offset;
                EXPECT_TRUE (std::none_of (figures.detected.begin(), figures.detected.end(), [] (const auto& e) { return e.note == 59; }))
                    << "model " << model << ", " << rate << " Hz, offset " << offset << ":" << notes;
            }
        }
}

// The best note set can pass to a hypothesis that took a pluck up a few frames after the set that started its
// voice; the note is younger there, which the tracking takes for a string struck again. sox's C#4 and D4 at
// 48 kHz where the frames fall so (and at the other quarter-frame offsets) give one note each in No Bends.
TEST (Strumvex2Module, APluckTakenUpLateByTheBestSetIsNotStartedAgain)
{
    for (const int offset : { 0, 64, 128, 192 })
    {
        const auto take = playSoxPlucks ({ 61, 62 }, 48000, offset, 0.5f);
        if (! take)
            STRUMVEX_SOX_MISSING();
        EXPECT_EQ (take->figures.score.matched, 2) << "offset " << offset << ":" << take->text;
        EXPECT_EQ (take->figures.detected.size(), 2u) << "offset " << offset << ":" << take->text;
    }
}

// sox's plucks strummed low to high, 10 to 15 ms a string, each at half level: E2 and G2 sound their upper
// partials into the candidates before themselves, and the strings after them lift the same bins (B4 is E2's
// 6th, B2's 4th, E3's 3rd and B3's octave partial), so that B4 stands out of E2's series as a string would.
// In No Bends neither chord starts it, wherever the frames fall (G major at 44.1 kHz: at 48 kHz its G2 is
// not always chosen).
TEST (Strumvex2Module, AStrumStartsNoNoteOnItsFirstStringsUpperPartials)
{
    struct Case
    {
        std::vector<int> chord, gapsMs;
        int partial;
        std::vector<int> rates;
    } const cases[] = {
        { { 40, 47, 52, 56, 59, 64 }, { 10, 11, 12, 13, 14 }, 71, { 44100, 48000 } },
        { { 43, 47, 50, 55, 59, 67 }, { 13, 14, 15, 10, 11 }, 71, { 44100 } },
    };
    for (const auto& c : cases)
        for (const int rate : c.rates)
            for (const int offset : { 0, 64, 128, 192 })
            {
                test::MaterialFile::Material strum;
                strum.sampleRate = rate;
                std::vector<test::NoteEvent> reference;
                double at = 0.0;
                for (size_t s = 0; s < c.chord.size(); ++s)
                {
                    const auto string = test::renderSoxPlucks ({ c.chord[s] }, rate, offset + (int) std::lround (at * rate));
                    if (! string)
                        STRUMVEX_SOX_MISSING();
                    strum.samples.resize (std::max (strum.samples.size(), string->samples.size()));
                    for (size_t i = 0; i < string->samples.size(); ++i)
                        strum.samples[i] += 0.5f * string->samples[i];
                    reference.push_back ({ string->notes[0].onset, string->notes[0].offset, c.chord[s] });
                    if (s < c.gapsMs.size())
                        at += 0.001 * c.gapsMs[s];
                }
                const PluckFigures figures = playPlucks (strum, reference, 0.5f, 1e9);
                const std::string notes = startedNotes (figures.detected);
                EXPECT_TRUE (std::none_of (figures.detected.begin(), figures.detected.end(),
                                           [&] (const auto& e) { return e.note == c.partial; }))
                    << c.chord.front() << " chord, " << rate << " Hz, offset " << offset << ":" << notes;
            }
}

// A low pluck's 9th harmonic can be chosen a few frames before its fundamental, with the frame's other new
// candidates on the same series: sox's B2 and C#3 at 44.1 kHz where the frames fall so give one note each in
// No Bends (C#3's 87 started for a frame).
TEST (Strumvex2Module, ANinthHarmonicAheadOfItsFundamentalDoesNotStart)
{
    const auto take = playSoxPlucks ({ 47, 49 }, 44100, 16, 0.5f);
    if (! take)
        STRUMVEX_SOX_MISSING();
    EXPECT_EQ (take->figures.score.matched, 2) << take->text;
    EXPECT_EQ (take->figures.detected.size(), 2u) << take->text;
}

// A single note that ends or dies away wanders to a semitone neighbour in the last frames its window holds it,
// which is no slide: No Bends gives sox's plucks one note each where the frames fall so (D5 cut off; at the
// next pluck's first frame the set still holding C5 or G4 stepped to B4 or G#4; A4 cut off, its last frame's
// tail accepted as A#4).
TEST (Strumvex2Module, ANoteDyingAwayStepsToNoSemitoneNeighbour)
{
    // rate, the plucks, offset in samples
    const struct
    {
        int rate;
        std::vector<int> notes;
        int offset;
    } cases[] = { { 48000, { 74 }, 128 }, { 44100, { 72, 74 }, 140 }, { 44100, { 67, 69 }, 128 }, { 48000, { 69 }, 192 } };
    for (const auto& c : cases)
    {
        const auto take = playSoxPlucks (c.notes, c.rate, c.offset, 0.5f);
        if (! take)
            STRUMVEX_SOX_MISSING();
        EXPECT_EQ (take->figures.score.matched, (int) c.notes.size()) << c.rate << " Hz, offset " << c.offset << ":" << take->text;
        EXPECT_EQ (take->figures.detected.size(), c.notes.size()) << c.rate << " Hz, offset " << c.offset << ":" << take->text;
    }
}

// In the Expressive model a chord string that has just started keeps its voice when a louder neighbour
// three semitones up is recognised a few blocks later: the neighbour, scored alone on the short window,
// outscored the young string alone, took its place, and the string came back as a second note (our modal
// guitar's chords, seed 23, at 44.1 kHz: C4 replaced by D#4 in the second chord).
TEST (Strumvex2Module, AYoungChordStringIsNotReplacedByItsNeighbour)
{
    const test::Phrase phrase = test::PhraseBuilder (23).chords (6, 2, 6);
    test::MaterialFile::Material material;
    material.sampleRate = 44100.0;
    material.samples = test::ModalStringRenderer (test::ModalStringRenderer::Instrument::guitar, 23).render (phrase, 44100.0);
    material.notes = phrase.notes;
    std::vector<test::NoteEvent> reference;
    for (const auto& n : phrase.notes)
        reference.push_back ({ n.onset, n.offset, n.note });
    const PluckFigures figures = playPlucks (material, reference, 1.0f, 1e9);
    // No note starts twice while its chord sounds.
    for (const auto& n : reference)
    {
        int starts = 0;
        for (const auto& e : figures.detected)
            starts += e.note == n.note && e.onset >= n.onset - 0.05 && e.onset < n.offset ? 1 : 0;
        EXPECT_LE (starts, 1) << "note " << n.note << " at " << n.onset << " s";
    }
}

// sox's plucks strummed as the pluck material strums them (each string at half level, its onset in ms after
// the first), through the tracker in one model; nothing without sox.
std::optional<PluckFigures> playSoxStrum (const std::vector<std::pair<int, int>>& strings, int rate, float model)
{
    test::MaterialFile::Material strum;
    strum.sampleRate = rate;
    std::vector<test::NoteEvent> reference;
    for (const auto& [note, ms] : strings)
    {
        const auto one = test::renderSoxPlucks ({ note }, rate, ms * rate / 1000);
        if (! one)
            return std::nullopt;
        strum.samples.resize (std::max (strum.samples.size(), one->samples.size()));
        for (size_t s = 0; s < one->samples.size(); ++s)
            strum.samples[s] += 0.5f * one->samples[s];
        reference.push_back ({ one->notes[0].onset, one->notes[0].offset, note });
    }
    return playPlucks (strum, reference, model, 1e9);
}

// In the Expressive model a strum's string the highway stage lost for a block while the recogniser still
// reported it young came back as a second note: the next strings, 10 to 15 ms later, pulled the estimate of
// its fundamental off its peaks (D major's D3 twice, C major's C3 at 48 kHz).
TEST (Strumvex2Module, AStrumsStringLostForABlockIsNotStartedAgain)
{
    const std::vector<std::pair<int, int>> chords[] { { { 50, 0 }, { 57, 15 }, { 62, 25 }, { 66, 36 } },
                                                      { { 48, 0 }, { 52, 13 }, { 55, 27 }, { 60, 42 }, { 64, 52 } },
                                                      { { 40, 0 }, { 47, 11 }, { 52, 23 }, { 55, 36 }, { 59, 50 }, { 64, 65 } } };
    for (const auto& chord : chords)
    {
        const auto figures = playSoxStrum (chord, 48000, 1.0f);
        if (! figures)
            STRUMVEX_SOX_MISSING();
        const std::string text = startedNotes (figures->detected);
        for (const auto& [note, ms] : chord)
        {
            int starts = 0;
            for (const auto& e : figures->detected)
                starts += e.note == note ? 1 : 0;
            EXPECT_LE (starts, 1) << "note " << note << " of the chord on " << chord[0].first << ":" << text;
        }
    }
}

// In the Expressive model a note the recogniser took from a strum's partials for a few frames (A major's G2,
// every harmonic of it another string's) gives way to the string that owns them: the highway stage rejected
// every set holding E3 beside the G2, and E3 never started (sox at 48 kHz).
TEST (Strumvex2Module, AStrumsStringIsNotKeptOutByANoteMadeOfItsPartials)
{
    const std::vector<std::pair<int, int>> chord { { 45, 0 }, { 52, 10 }, { 57, 21 }, { 61, 33 }, { 64, 46 } };
    const auto figures = playSoxStrum (chord, 48000, 1.0f);
    if (! figures)
        STRUMVEX_SOX_MISSING();
    bool found = false;
    for (const auto& e : figures->detected)
        found = found || (e.note == 52 && e.onset < 1.26 + 0.05);
    EXPECT_TRUE (found) << startedNotes (figures->detected);
}

// In the Expressive model a strum's last string is started though six voices sound: the recogniser took a
// B4 from E major's partials and let B2 go for E4, while the highway stage still followed B2 and, with
// every voice taken, sought no new note (sox at 48 kHz).
TEST (Strumvex2Module, WithEveryVoiceTakenAStrumsLastStringTakesThePlaceOfOneTheRecogniserLetGo)
{
    // clang-format off
    const std::vector<std::pair<int, int>> chord { { 40, 0 },  { 47, 11 }, { 52, 23 },
                                                   { 55, 36 }, { 59, 50 }, { 64, 65 } };
    // clang-format on
    const auto figures = playSoxStrum (chord, 48000, 1.0f);
    if (! figures)
        STRUMVEX_SOX_MISSING();
    bool found = false;
    for (const auto& e : figures->detected)
        found = found || (e.note == 64 && e.onset < 1.315 + 0.05);
    EXPECT_TRUE (found) << startedNotes (figures->detected);
}

// The Expressive model's highway stage starts a voice from the single-note recogniser's hint while nothing
// sounds. Where that recogniser names a low pluck's octave for a frame while the polyphonic recogniser holds the
// octave back for its fundamental, the hint may not start it: sox's B2 with the frames falling where the octave
// led the single-note recogniser (44.1 kHz, 144 samples late) gives B2 alone.
TEST (Strumvex2Module, TheSingleNoteHintStartsNoOctaveTheRecogniserHoldsBack)
{
    const auto take = playSoxPlucks ({ 47 }, 44100, 144, 1.0f);
    if (! take)
        STRUMVEX_SOX_MISSING();
    EXPECT_EQ (take->figures.score.matched, 1) << take->text;
    EXPECT_EQ (take->figures.detected.size(), 1u) << take->text;
}

// In the first frames of a low pluck the window holds too few periods to resolve the fundamental, and one
// of its upper partials can lead the candidates for a frame or two; in the Monophonic model it came out as a
// note (B2's octave and double octave, A2's fifth partial, G#2's seventh, F#2's fifth) where the frames fell so.
TEST (Strumvex2Module, ALowPluckStartsNoUpperPartialInTheMonophonicModelWhereverTheFramesFall)
{
    // rate, note, offset in samples (each where the frames fell on that pluck in a shifted set). F#2 at 48 kHz
    // is weak in its even partials: its capped partials stay under the floor for 60 ms, which a just-struck
    // note need not stand out of (at 64 its fifth partial came out first, at 192 it was 60 ms late), and at 0
    // its fifth and fourth partials lead the candidates by turns while it rises (51 ms late). B2 at 48 kHz, 128:
    // its double octave heads the candidates alone in the pluck's first frame.
    const struct
    {
        int rate, note, offset;
        // clang-format off
    } cases[] = { { 44100, 47, 80 }, { 44100, 47, 144 }, { 48000, 45, 192 }, { 48000, 44, 128 },
                  { 48000, 42, 0 },  { 48000, 42, 64 },  { 48000, 42, 192 }, { 48000, 47, 128 } };
    // clang-format on
    for (const auto& c : cases)
    {
        const auto take = playSoxPlucks ({ c.note }, c.rate, c.offset, 0.0f);
        if (! take)
            STRUMVEX_SOX_MISSING();
        EXPECT_EQ (take->figures.score.matched, 1) << c.rate << " Hz, note " << c.note << ", offset " << c.offset << ":" << take->text;
        ASSERT_EQ (take->figures.detected.size(), 1u) << c.rate << " Hz, note " << c.note << ", offset " << c.offset << ":" << take->text;
        EXPECT_EQ (take->figures.detected[0].note, c.note) << c.rate << " Hz, offset " << c.offset << ":" << take->text;
    }
}

} // namespace strumvex
