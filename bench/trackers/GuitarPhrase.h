#pragma once
// The rendered guitar phrase the tracker benchmarks play: single-note lines with bends, then strummed
// chords, rendered once per rate.
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <map>
#include <vector>

namespace strumvex::bench
{
inline const std::vector<float>& GuitarPhrase (int rate)
{
    static std::map<int, std::vector<float>> rendered;
    auto& x = rendered[rate];
    if (x.empty())
    {
        test::Phrase phrase = test::PhraseBuilder (31).singleNoteLine (12, 3);
        const test::Phrase chords = test::PhraseBuilder (32).chords (8);
        for (auto note : chords.notes)
        {
            note.onset += phrase.duration;
            note.offset += phrase.duration;
            phrase.notes.push_back (note);
        }
        phrase.duration += chords.duration;
        x = test::PluckedStringRenderer (31).render (phrase, rate);
    }
    return x;
}
} // namespace strumvex::bench
