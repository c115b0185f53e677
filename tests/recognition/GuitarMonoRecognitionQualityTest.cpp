// Note-level quality of the monophonic recogniser on rendered single-note lines with bends, from two
// independent string models, at both sample-rate families.

#include "recognition/GuitarMonoRecognitionProcessor.h"

#include "common/material/PhraseBuilder.h"
#include "RecognitionQuality.h"

#include <gtest/gtest.h>

#include <iostream>

namespace strumvex
{
namespace
{
TEST (GuitarMonoRecognitionQuality, SingleNoteLinesWithBends)
{
    for (const auto& model : test::stringModels())
        for (double rate : { 44100.0, 48000.0 })
        {
            const test::NoteScore score = test::scorePhrases (
                model, rate, { 11u, 12u, 13u },
                [] (std::uint64_t seed) { return test::PhraseBuilder (seed).singleNoteLine (12, 2); },
                [] (double r) {
                    auto recogniser = std::make_unique<GuitarMonoRecognitionProcessor> (10, r);
                    recogniser->SetTrackingParameters (2, 2);
                    return recogniser;
                });
            std::cout << "monophonic, " << model.name << " single-note lines at " << rate << " Hz: " << score
                      << std::endl;
            EXPECT_GE (score.precision, 0.9) << model.name << " " << rate;
            EXPECT_GE (score.recall, 0.9) << model.name << " " << rate;
        }
}
} // namespace
} // namespace strumvex
