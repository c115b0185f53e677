/*
 * Scores a recogniser on seeded phrases. For each seed a phrase is rendered to samples; its own
 * events become the reference, and the voices played over those samples become the detected notes.
 * Both lists grow across the seeds and are compared once at the end.
 */
#include "RecognitionQuality.h"

#include "common/material/FrameNotes.h"
#include "common/material/ModalStringRenderer.h"
#include "common/material/PluckedStringRenderer.h"
#include "modules/framework/voice/OstinelFrame.h"

namespace strumvex::test
{

std::vector<NoteEvent> recognisedNotes (RecognitionProcessor& recogniser, const std::vector<float>& x, double rate)
{
    OstinelFrame voices;
    FrameNotes notes;
    // A tail shorter than one block is not played: of 1000 samples, three blocks run and the last
    // 232 are left out.
    for (size_t s = 0; s + 256 <= x.size(); s += 256)
    {
        RecognitionFrame result;
        if (recogniser.Process (x.data() + s, 256, nullptr, &voices, &result))
            notes.Take (voices, (double) (s + 256) / rate);
    }
    return notes.Finish();
}

std::vector<StringModel> stringModels()
{
    return {
        { "plucked", [] (const Phrase& p, double rate, std::uint64_t seed) {
             return PluckedStringRenderer (seed).render (p, rate);
         } },
        { "modal", [] (const Phrase& p, double rate, std::uint64_t seed) {
             return ModalStringRenderer (ModalStringRenderer::Instrument::guitar, seed).render (p, rate);
         } },
    };
}

NoteScore scorePhrases (const StringModel& model, double rate, std::initializer_list<std::uint64_t> seeds,
                        const std::function<Phrase (std::uint64_t)>& phraseOf,
                        const std::function<std::unique_ptr<RecognitionProcessor> (double)>& recogniserFor)
{
    std::vector<NoteEvent> reference, detected;
    for (std::uint64_t seed : seeds)
    {
        const Phrase phrase = phraseOf (seed);
        const auto x = model.render (phrase, rate, seed);
        // Each phrase on a time line of its own, well apart from the one before.
        const double shift = reference.empty() ? 0.0 : reference.back().offset + 10.0;
        // The last reference note already carries the earlier shifts, so they add up: phrases
        // whose last note ends at 4 s get shifts of 0, 14 and 28 s.
        for (auto e : NoteScorer::eventsOf (phrase))
        {
            e.onset += shift;
            e.offset += shift;
            reference.push_back (e);
        }
        auto recogniser = recogniserFor (rate);
        for (auto e : recognisedNotes (*recogniser, x, rate))
        {
            // The same shift as the reference got, so timing differences within a phrase stay as
            // they were.
            e.onset += shift;
            e.offset += shift;
            detected.push_back (e);
        }
    }
    return NoteScorer::score (reference, detected);
}

} // namespace strumvex::test
