#pragma once
// Rendered material on disk, for listening and for reuse: a mono 32-bit float WAV file (so the
// samples read back exactly) with its note list beside it, named like the WAV with ".notes".
// Needs JUCE's audio format module, which the sanitizer builds leave out.

#include "common/material/Phrase.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace strumvex::test
{

class MaterialFile
{
public:
    struct Material
    {
        std::vector<float> samples;
        double sampleRate = 0.0;
        std::vector<PhraseNote> notes;
    };

    static juce::File noteListOf (const juce::File& wav);

    static bool write (const juce::File& wav, const std::vector<float>& samples, double sampleRate,
                       const std::vector<PhraseNote>& notes);
    /** Nothing if the WAV file or its note list is missing or unreadable. */
    static std::optional<Material> read (const juce::File& wav);
};

} // namespace strumvex::test
