#pragma once
// Note-level quality runs of the recognisers on rendered phrases: the notes a recogniser's voices played,
// and the score over a few seeded phrases from one string model at one rate.

#include "common/material/NoteScorer.h"
#include "common/material/Phrase.h"
#include "recognition/RecognitionProcessor.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace strumvex::test
{

/** The notes a recogniser's voices played over x in 256-sample blocks: a voice id's first and last frame
    and its starting note. */
std::vector<NoteEvent> recognisedNotes (RecognitionProcessor& recogniser, const std::vector<float>& x, double rate);

/** A string model that renders a phrase at a rate from a seed. */
struct StringModel
{
    std::string name;
    std::function<std::vector<float> (const Phrase&, double, std::uint64_t)> render;
};

/** The plucked delay-line string and the modal guitar string. */
std::vector<StringModel> stringModels();

/** Renders the phrase of each seed with the model at the rate, runs a fresh recogniser over each and
    scores all of them together. */
NoteScore scorePhrases (const StringModel& model, double rate, std::initializer_list<std::uint64_t> seeds,
                        const std::function<Phrase (std::uint64_t)>& phraseOf,
                        const std::function<std::unique_ptr<RecognitionProcessor> (double)>& recogniserFor);

} // namespace strumvex::test
