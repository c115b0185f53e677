// Note-level quality of the polyphonic recogniser on rendered strummed chords of two to six notes and on
// arpeggios, from two independent string models, at both sample-rate families.

#include "recognition/GuitarRecognitionProcessor7.h"

#include "common/material/PhraseBuilder.h"
#include "RecognitionQuality.h"

#include <gtest/gtest.h>

#include <iostream>

namespace strumvex
{
namespace
{
// Prints the figures of each string model at each rate and holds them to the floors.
void expectFloors (const char* name, test::Phrase (*phraseOf) (std::uint64_t), double precisionFloor, double recallFloor)
{
    for (const auto& model : test::stringModels())
        for (double rate : { 44100.0, 48000.0 })
        {
            const test::NoteScore score = test::scorePhrases (model, rate, { 21u, 22u, 23u }, phraseOf, [] (double r) {
                return std::make_unique<GuitarRecognitionProcessor7> (StringTuning(), (int) r);
            });
            std::cout << "polyphonic, " << model.name << " " << name << " at " << rate << " Hz: " << score << std::endl;
            EXPECT_GE (score.precision, precisionFloor) << name << " " << model.name << " " << rate;
            EXPECT_GE (score.recall, recallFloor) << name << " " << model.name << " " << rate;
        }
}

TEST (GuitarRecognitionQuality, Arpeggios)
{
    // Precision 0.98 to 1.00 and recall 1.00 over both models and rates (50 notes: a note is 0.02).
    expectFloors (
        "arpeggios", [] (std::uint64_t seed) { return test::PhraseBuilder (seed).arpeggios (4); }, 0.96, 0.98);
}

// Strummed chords of two to six strings, 3 to 12 ms apart. Precision is the tight side (the plucked string
// 0.80 to 0.89, the modal 0.89 to 0.91; recall 0.83 to 0.89): the false notes left are mostly strings found
// a little more than 50 ms after they were struck, a note an octave below a chord note whose odd partials the
// other strings fill, a string wavering with its semitone neighbour, and a ringing string struck again by a
// new string's partial. The tracker corpus is the wider measure; these floors hold what is reached here.
TEST (GuitarRecognitionQuality, Chords)
{
    expectFloors (
        "chords", [] (std::uint64_t seed) { return test::PhraseBuilder (seed).chords (6, 2, 6); }, 0.78, 0.7);
}
} // namespace
} // namespace strumvex
