/*
 * Evaluates pitch curves and converts notes and seconds to frequencies and sample positions.
 */
#include "common/material/Phrase.h"

#include <algorithm>
#include <cmath>

namespace strumvex::test
{

double PhraseNote::bendAt (double secondsAfterOnset) const
{
    if (bend.empty())
        return 0.0;
    if (secondsAfterOnset <= bend.front().time)
        return bend.front().semitones;
    for (std::size_t i = 1; i < bend.size(); ++i)
    {
        const BendPoint& a = bend[i - 1];
        const BendPoint& b = bend[i];
        // With points 0.1:0 and 0.25:2, 0.175 s is halfway and gives 1 semitone. At the time of a
        // jump the later point already counts.
        if (secondsAfterOnset < b.time)
        {
            const double span = b.time - a.time;
            const double x = span > 0.0 ? (secondsAfterOnset - a.time) / span : 1.0;
            return a.semitones + x * (b.semitones - a.semitones);
        }
    }
    return bend.back().semitones;
}

double PhraseNote::lowestBend() const
{
    // Starts from the first point, not from 0: a curve from 1 to 2 semitones never goes below 1.
    double low = bend.empty() ? 0.0 : bend.front().semitones;
    for (const BendPoint& p : bend)
        low = std::min (low, p.semitones);
    return low;
}

double PhraseNote::highestBend() const
{
    double high = bend.empty() ? 0.0 : bend.front().semitones;
    for (const BendPoint& p : bend)
        high = std::max (high, p.semitones);
    return high;
}

double noteFrequency (double midiNote) { return 440.0 * std::exp2 ((midiNote - 69.0) / 12.0); }

std::size_t samplesIn (double seconds, double sampleRate)
{
    // Rounds to the nearest sample, so a product just under a whole number loses nothing. Negative
    // times give 0.
    return seconds > 0.0 ? (std::size_t) std::llround (seconds * sampleRate) : 0;
}

// The start is not limited to the length; a note beyond the buffer gets start >= end and counts as
// empty.
SampleSpan::SampleSpan (const PhraseNote& note, double sampleRate, double tail, std::size_t length)
    : start (samplesIn (note.onset, sampleRate)),
      release (samplesIn (note.offset, sampleRate)),
      end (std::min (length, samplesIn (std::max (note.onset, note.offset) + tail, sampleRate)))
{
}

} // namespace strumvex::test
