// Note-level quality of the monophonic recogniser on rendered single-note lines with bends, from two
// independent string models, at both sample-rate families.

#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "common/material/ModalStringRenderer.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
/** The notes a recogniser's voices played: a voice id's first and last frame and its starting note. */
std::vector<test::NoteEvent> recognise(const std::vector<float>& x, double rate)
{
    GuitarMonoRecognitionProcessor recogniser(10, rate);
    recogniser.SetTrackingParameters(2, 2);
    OstinelFrame voices;
    std::map<int, test::NoteEvent> open;
    std::vector<test::NoteEvent> events;
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        RecognitionFrame result;
        if (! recogniser.Process(x.data() + s, 256, nullptr, &voices, &result))
            continue;
        const double now = (double) (s + 256) / rate;
        std::map<int, test::NoteEvent> still;
        for (int i = 0; i < voices.numVoices; ++i)
        {
            const auto& v = voices.voices[i];
            auto found = open.find(v.id);
            test::NoteEvent e = found != open.end() ? found->second : test::NoteEvent { now, now, v.note };
            e.offset = now;
            still[v.id] = e;
        }
        for (const auto& [id, e] : open)
            if (still.count(id) == 0)
                events.push_back(e);
        open = std::move(still);
    }
    for (const auto& [id, e] : open)
        events.push_back(e);
    return events;
}

TEST(GuitarMonoRecognitionQuality, SingleNoteLinesWithBends)
{
    struct Source
    {
        std::string name;
        std::vector<float> (*render)(const test::Phrase&, double, std::uint64_t);
    } sources[] = {
        { "plucked", [](const test::Phrase& p, double rate, std::uint64_t seed) {
              return test::PluckedStringRenderer(seed).render(p, rate);
          } },
        { "modal", [](const test::Phrase& p, double rate, std::uint64_t seed) {
              return test::ModalStringRenderer(test::ModalStringRenderer::Instrument::guitar, seed).render(p, rate);
          } },
    };
    for (const auto& source : sources)
        for (double rate : { 44100.0, 48000.0 })
        {
            std::vector<test::NoteEvent> reference, detected;
            for (std::uint64_t seed : { 11u, 12u, 13u })
            {
                const test::Phrase phrase = test::PhraseBuilder(seed).singleNoteLine(12, 2);
                const auto x = source.render(phrase, rate, seed);
                const double shift = reference.empty() ? 0.0 : reference.back().offset + 10.0;
                for (auto e : test::NoteScorer::eventsOf(phrase))
                {
                    e.onset += shift;
                    e.offset += shift;
                    reference.push_back(e);
                }
                for (auto e : recognise(x, rate))
                {
                    e.onset += shift;
                    e.offset += shift;
                    detected.push_back(e);
                }
            }
            const test::NoteScore score = test::NoteScorer::score(reference, detected);
            std::cout << "monophonic, " << source.name << " single-note lines at " << rate << " Hz: " << score
                      << std::endl;
            EXPECT_GE(score.precision, 0.9) << source.name << " " << rate;
            EXPECT_GE(score.recall, 0.9) << source.name << " " << rate;
        }
}
} // namespace
} // namespace strumvex
