#include "modules/machines/tunings/TuningTable.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace strumvex::Tunings
{
namespace
{
constexpr int64_t kMaxExtensionPeriods = 128;

int64_t floorDiv (int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t floorMod (int64_t a, int64_t b) { return a - b * floorDiv (a, b); }

std::string plainNumber (double value)
{
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << value;
    return text.str();
}

// The scale repeated upwards by whole periods: tone k of copy j (k + j·N) is the given tone k raised by
// j periods, so the octaves of any index follow from the given tones by floor division. This stands
// for the extended scale without storing its copies.
struct RepeatedScale
{
    const std::vector<TuningTone>& tones;
    double period; // octaves of the given scale's last tone

    // Octaves above the root of tone index k (k = N·o + s).
    double Octaves (int64_t k) const
    {
        const auto n = (int64_t) tones.size();
        return period * (double) floorDiv (k, n) + (tones[(size_t) floorMod (k, n)].value - 1.0);
    }
};
} // namespace

double TuningTable::RatioOf (int key) const
{
    return frequencyRatios[(size_t) (std::clamp (key, kFirstKey, kFirstKey + kNumKeys - 1) - kFirstKey)];
}

TuningTable BuildTuningTable (const TuningScale& scale, const KeyMapping& mapping)
{
    const auto givenNotes = (int64_t) scale.tones.size();
    if (givenNotes < 1)
        throw TuningError ("Unable to tune to a scale with no notes. Your scale provided " + std::to_string (givenNotes)
                           + " notes.");
    const auto mapSize = (int64_t) mapping.mapSize;
    if (mapSize < 0 || mapSize != (int64_t) mapping.keys.size())
        throw TuningError ("Different number of keys than mapping file indicates. Count is " + std::to_string (mapping.mapSize)
                           + " and we parsed " + std::to_string (mapping.keys.size()) + " keys.");
    if (! (std::isfinite (mapping.tuningFrequency) && mapping.tuningFrequency > 0.0))
        throw TuningError ("Unable to tune to a frequency of " + plainNumber (mapping.tuningFrequency) + " Hz.");

    // Enough periods that every mapped degree exists.
    int64_t repeats = 1;
    for (const int32_t key : mapping.keys)
        if (key > 0)
            repeats = std::max (repeats, ((int64_t) key + givenNotes - 1) / givenNotes);
    repeats = std::min (repeats, kMaxExtensionPeriods);

    const RepeatedScale tones { scale.tones, scale.tones.back().value - 1.0 };
    const int64_t notes = givenNotes * repeats;
    const int64_t octaveDegrees = mapping.octaveDegrees == 0 ? notes : (int64_t) mapping.octaveDegrees * repeats;
    const double period = tones.Octaves (notes - 1); // the working scale's last tone

    if (notes < octaveDegrees)
        throw TuningError ("Unable to apply mapping of size " + std::to_string (octaveDegrees) + " to smaller scale of size "
                           + std::to_string (notes));

    const int64_t middle = mapping.middleNote;

    // Octaves of key x above the middle note; false for an unmapped key. index receives the key's
    // place in the mapping.
    const auto relative = [&] (int64_t x, double& octaves, int64_t& index) {
        if (mapSize == 0)
        {
            const int64_t d = (x - middle) - 1;
            octaves = period * (double) floorDiv (d, notes) + tones.Octaves (floorMod (d, notes));
            index = 0;
            return true;
        }
        int64_t p = floorDiv (x - middle, mapSize);
        index = floorMod (x - middle, mapSize);
        int64_t degree = mapping.keys[(size_t) index];
        if (degree < 0)
            return false;
        if (octaveDegrees < 1 || octaveDegrees == mapSize)
        {
            const int64_t d = degree + mapSize * p - 1;
            octaves = period * (double) floorDiv (d, notes) + tones.Octaves (floorMod (d, notes));
            return true;
        }
        if (degree < 1)
        {
            p -= 1;
            degree = octaveDegrees;
        }
        octaves = period * (double) p + tones.Octaves (degree - 1);
        return true;
    };

    double constantOctaves = 0.0;
    int64_t constantIndex = 0;
    if (! relative (mapping.tuningConstantNote, constantOctaves, constantIndex))
        throw TuningError ("Keyboard mapping is tuning an unmapped key. Your tuning mapping is mapping key "
                           + std::to_string (mapping.tuningConstantNote) + " as the tuning constant note, but that is scale note "
                           + std::to_string (constantIndex) + " given your scale root of " + std::to_string (mapping.middleNote)
                           + " which your mapping does not assign. Please set your tuning constant note to a mapped key.");

    TuningTable table;
    const double referenceRatio = mapping.tuningFrequency / kMidiZeroFrequency;
    for (int i = 0; i < TuningTable::kNumKeys; ++i)
    {
        const int64_t key = i + TuningTable::kFirstKey;
        double octaves = 0.0;
        int64_t index = 0;
        // 2^(reference + R(x) - R(Q)), written so that the tuning constant note gets f / F0 exactly.
        const double ratio = relative (key, octaves, index) ? referenceRatio * std::exp2 (octaves - constantOctaves)
                                                            : referenceRatio * 0.5;
        if (! (std::isfinite (ratio) && ratio > 0.0))
            throw TuningError ("Unable to tune key " + std::to_string (key) + ": its frequency is out of range.");
        table.frequencyRatios[(size_t) i] = ratio;
    }
    return table;
}
} // namespace strumvex::Tunings
