#include "recognition/ChordDecisionSteps.h"

#include "common/material/ModalStringRenderer.h"
#include "common/material/PhraseBuilder.h"
#include "RecognitionQuality.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/NoteHypothesis.h"
#include "recognition/RecognitionTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// The modal guitar string strummed low to high, the strings spread apart, ringing to 1.5 s.
std::vector<float> strum (std::vector<int> notes, std::uint64_t seed, double spread, float velocity, int rate)
{
    test::Phrase phrase;
    for (size_t s = 0; s < notes.size(); ++s)
        phrase.notes.push_back ({ 0.1 + spread * (double) s, 1.5, notes[s], velocity, (int) s, {} });
    phrase.duration = 1.8;
    return test::ModalStringRenderer (test::ModalStringRenderer::Instrument::guitar, seed).render (phrase, rate);
}

std::vector<float> chordsOfSeed21 (int rate)
{
    return test::ModalStringRenderer (test::ModalStringRenderer::Instrument::guitar, 21)
        .render (test::PhraseBuilder (21).chords (6, 2, 6), rate);
}

uint64_t stepBit (const char* name)
{
    const int index = ChordDecisionStepIndex (name);
    EXPECT_GE (index, 0) << name;
    return index >= 0 ? uint64_t { 1 } << index : 0;
}

bool startsWithin (const std::vector<test::NoteEvent>& notes, int note, double from, double to)
{
    for (const auto& e : notes)
        if (e.note == note && e.onset >= from && e.onset <= to)
            return true;
    return false;
}

// Whether, in a frame within from to to, the step named took the note out of the notes the step before it
// left (the trace's record of each step).
bool stepTakesOut (GuitarRecognitionProcessor7& recogniser, const std::vector<float>& x, int rate, const char* name,
                   int note, double from, double to)
{
    const int index = ChordDecisionStepIndex (name);
    RecognitionTrace trace;
    recogniser.SetTrace (&trace);
    OstinelFrame voices;
    bool takesOut = false;
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        RecognitionFrame result;
        const double now = (double) (s + 256) / rate;
        if (recogniser.Process (x.data() + s, 256, nullptr, &voices, &result) && now >= from && now <= to && index > 0)
            takesOut = takesOut
                       || ((trace.afterStep[index - 1] & NoteBit (note)) != 0 && (trace.afterStep[index] & NoteBit (note)) == 0);
    }
    return takesOut;
}

// The spectral change is one less the cosine of this frame's peak envelope and the last one, frame by frame: on
// spectra that change, stay, fall silent and come back, each frame's change against the sums over the two envelopes
// the state holds (a previous envelope's energy kept from another frame would give another change).
TEST (ChordDecisionSteps, TheSpectralChangeIsTheCosineOfThisAndTheLastEnvelope)
{
    size_t count = 0;
    const ChordDecisionStep* steps = ChordDecisionSteps (count);
    const ChordDecisionStep* step = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (std::string (steps[i].name) == "spectral-change")
            step = &steps[i];
    ASSERT_NE (step, nullptr);
    std::mt19937 rng (81);
    std::uniform_real_distribution<float> level (0.0f, 1.0f);
    const auto noise = [&] {
        std::vector<float> v (ChordDecisionState::spectrumBins);
        for (auto& x : v)
            x = level (rng) * level (rng);
        return v;
    };
    const std::vector<float> a = noise(), b = noise(), c = noise(), silence (ChordDecisionState::spectrumBins, 0.0f);
    auto s = std::make_unique<ChordDecisionState>();
    int frame = 0;
    for (const auto* spectrum : { &a, &b, &b, &silence, &silence, &c, &a, &c })
    {
        s->sqrtSpectrum = spectrum->data();
        const std::vector<float> previous (std::begin (s->previousEnvelope), std::end (s->previousEnvelope));
        // An empty ring leaves the change itself as the newest entry.
        std::fill (std::begin (s->spectralChangeRing), std::end (s->spectralChangeRing), 0.0f);
        step->run (*s);
        double cross = 0.0, energy = 0.0, previousEnergy = 0.0;
        for (size_t i = 0; i < previous.size(); ++i)
        {
            cross += (double) s->previousEnvelope[i] * previous[i];
            energy += (double) s->previousEnvelope[i] * s->previousEnvelope[i];
            previousEnergy += (double) previous[i] * previous[i];
        }
        float change = energy != 0.0 && previousEnergy == 0.0 ? 1.0f : 0.0f;
        if (energy != 0.0 && previousEnergy != 0.0)
            change = std::clamp ((float) (1.0 - cross / (std::sqrt (energy) * std::sqrt (previousEnergy))), 0.0f, 1.0f);
        EXPECT_EQ (s->NewestChange (0), change) << "frame " << frame;
        ++frame;
    }
}

TEST (ChordDecisionSteps, SwitchingARuleOffChangesWhatItDecides)
{
    struct Case
    {
        const char* material;
        const char* rule;
        int note;
        double from, to;               // where the note starts with the rule off and not with it
        bool onTheMasks;               // the rule takes notes out of the set or the released notes (not only ages)
        const char* alsoOff = nullptr; // a rule off on both sides, that decides the same note first
    } cases[] = {
        // An upper partial of the chord's lower strings as its strings come in.
        { "seed-21-chords-at-0.3s", "upper-partials", 69, 0.29, 0.32, true },
        // A string of the ringing strum whose partials beat up late in its decay.
        { "seed-22-strum-F2-to-F4", "unrisen", 59, 0.56, 0.59, true, "lone-note-partials" },
        // The octave of the last chord's C#5 starts only once its lower note is judged.
        { "seed-21-chords-at-7.2s", "octave-waits", 76, 7.180, 7.189, true },
        // A string of the last chord taken up again in its attack keeps its voice (its partials did not rise over
        // the strike's span either, which keeps it by the ages of unrisen notes first).
        { "seed-21-chords-at-7.2s", "ages-attack", 73, 7.22, 7.24, false, "ages-unrisen" },
    };
    const int rate = 44100;
    const auto chords = chordsOfSeed21 (rate);
    const auto strummed = strum ({ 41, 49, 52, 55, 59, 65 }, 22, 0.007, 0.85f, rate);
    for (const auto& c : cases)
    {
        const auto& x = std::string (c.material).rfind ("seed-21", 0) == 0 ? chords : strummed;
        const std::string what = std::string (c.rule) + " on " + c.material;
        const uint64_t off = c.alsoOff != nullptr ? stepBit (c.alsoOff) : 0;
        GuitarRecognitionProcessor7 with (StringTuning(), rate);
        with.SetRulesOff (off);
        EXPECT_FALSE (startsWithin (test::recognisedNotes (with, x, rate), c.note, c.from, c.to)) << what;
        GuitarRecognitionProcessor7 without (StringTuning(), rate);
        without.SetRulesOff (off | stepBit (c.rule));
        EXPECT_TRUE (startsWithin (test::recognisedNotes (without, x, rate), c.note, c.from, c.to)) << what;
        if (c.onTheMasks)
        {
            GuitarRecognitionProcessor7 traced (StringTuning(), rate);
            traced.SetRulesOff (off);
            EXPECT_TRUE (stepTakesOut (traced, x, rate, c.rule, c.note, c.from - 0.1, c.to)) << what;
        }
    }
}

TEST (ChordDecisionSteps, WithEveryRuleOffTheBestHypothesisIsTheOutput)
{
    // Switched off, a step leaves what it found: the choice alone then decides every frame.
    size_t count = 0;
    const ChordDecisionStep* steps = ChordDecisionSteps (count);
    uint64_t all = 0;
    for (size_t i = 0; i < count; ++i)
        all |= uint64_t { 1 } << i;
    const int rate = 48000;
    const auto x = strum ({ 40, 47, 52, 56, 59, 64 }, 23, 0.012, 0.8f, rate);
    GuitarRecognitionProcessor7 recogniser (StringTuning(), rate);
    recogniser.SetRulesOff (all);
    RecognitionTrace trace;
    recogniser.SetTrace (&trace);
    OstinelFrame voices;
    int sounding = 0;
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        RecognitionFrame result;
        if (! recogniser.Process (x.data() + s, 256, nullptr, &voices, &result))
            continue;
        EXPECT_EQ (result.noteMask, trace.chosen) << "frame " << trace.frame;
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ (trace.afterStep[i], trace.chosen) << steps[i].name << ", frame " << trace.frame;
        sounding += trace.chosen != 0 ? 1 : 0;
    }
    EXPECT_GT (sounding, 0);
}

} // namespace
} // namespace strumvex
