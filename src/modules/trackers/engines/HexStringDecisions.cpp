/*
 * Merges what six string trackers found in a block into one output frame, ending each voice that
 * no string carried on. Candidates are gathered into a list sorted loudest first, then lose their
 * confident flag as tests fail. The merge walks the same order, so the first usable candidate of a
 * string claims it. Confidence is needed only to start a voice; continuing one takes a matching
 * id. Remembered notes, strengths and the last block's short removal carry over between calls.
 */
#include "modules/trackers/engines/HexStringDecisions.h"

#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr float kVoiceDuration = 5.8f; // ms per update the string voices are stepped with

float hz (float pitch) { return (float) PitchToFrequency (pitch); }

// The held form of a voice update: from its tenth update a voice keeps the smaller of its held and new
// partial amplitudes, brightness and level, so a lingering string does not swell back.
void updateVoiceHeld (OstinelFrame::Voice& voice, float pitch, float level, const Partial* partials)
{
    float brightness;
    if (voice.age > 9)
    {
        const double f = PitchToFrequency (pitch);
        for (int k = 0; k < kNumPartials; ++k)
        {
            // The frequencies are rebuilt as exact multiples of the new pitch: at 110 Hz, k = 2
            // gives 330 Hz.
            voice.partials[k].frequency = (double) (k + 1) * f;
            // Only the smoothed amplitude is held down; the raw amplitude below follows the new
            // measurement.
            voice.partials[k].smoothedAmplitude = std::min (partials[k].smoothedAmplitude, voice.partials[k].smoothedAmplitude);
            voice.partials[k].amplitude = partials[k].amplitude;
        }
        brightness = std::min (voice.GetBrightness(), voice.GetNewestBrightness());
        // With a newest level of 50, an incoming 80 becomes 50; a newest level under 1 counts as
        // 1.
        level = std::min (level, std::max (voice.GetNewestLevel(), 1.0f));
    }
    else
    {
        std::copy_n (partials, kNumPartials, voice.partials);
        brightness = voice.GetBrightness();
    }
    voice.Update (pitch, pitch, level, brightness);
}
} // namespace

// Call once per block: a second call on the same evidence would add the remembered half strength
// again.
HexStringDecisions::Outcome HexStringDecisions::Decide (const std::array<StringEvidence*, kNumStrings>& strings,
                                                        const std::array<int32_t, kNumStrings>& openNotes, float gate,
                                                        OstinelFrame& output)
{
    Outcome outcome;

    // 1. Candidates, loudest first; an equal key takes the later voice.
    int numEntries = 0;
    // Keys are negated levels, so ascending keys run loudest first: levels 40 and 10 give -40 and
    // -10. Levels under 1 all share the key -1. Equal keys share one entry, which a string's first
    // voice overwrites and a second voice leaves alone.
    const auto insert = [&] (const OstinelFrame::Voice& voice, bool flag, bool replace) {
        const float key = -std::max (voice.GetNewestLevel(), 1.0f);
        int at = 0;
        while (at < numEntries && entries[(size_t) at].key < key)
            ++at;
        if (at < numEntries && entries[(size_t) at].key == key)
        {
            if (replace)
            {
                entries[(size_t) at].voice = voice;
                entries[(size_t) at].confident = flag;
            }
            return;
        }
        // Shifts from the end so that no entry is overwritten before it is moved. Two inserts for
        // each of six strings fit the twelve places.
        for (int e = numEntries; e > at; --e)
            entries[(size_t) e] = entries[(size_t) e - 1];
        entries[(size_t) at] = { key, voice, flag };
        ++numEntries;
    };
    for (int i = 0; i < kNumStrings; ++i)
    {
        const OstinelFrame* result = strings[(size_t) i]->Frame();
        if (result == nullptr || result->numVoices < 1)
            continue;
        StringEvidence& tracker = *strings[(size_t) i];
        OstinelFrame::Voice first = result->voices[0];
        first.stringIndex = i;
        const float q = first.GetPitch();
        // Failing here drops the string's second voice as well.
        if (! tracker.IsAboveGate (hz (q)))
            continue;
        const int lo = std::clamp (openNotes[(size_t) i], 23, 64);
        const int n = (int) std::lround (q); // halves away from zero
        bool flag = false;
        // A chain of 3 now needs at least 2 in the block before, while a chain of 5 passes alone.
        // With open note 40 the accepted notes are 40 to 64.
        if (n >= lo && n <= lo + 24 && tracker.ChainSize (n) >= 3
            && tracker.ChainSize (n) + tracker.PreviousChainSize (n) >= 5)
            flag = tracker.CombScore (hz (q), 9, 1.0f) > 0.1f;
        insert (first, flag, true);
        if (result->numVoices >= 2)
        {
            OstinelFrame::Voice second = result->voices[1];
            second.stringIndex = i;
            // Entered unconfident, it can continue a voice already in the output but cannot start
            // one.
            if (tracker.IsAboveGate (hz (second.GetPitch())))
                insert (second, false, false);
        }
    }

    // 2. Strength, remembered per string across blocks.
    std::array<bool, kNumStrings> seen {};
    for (int e = 0; e < numEntries; ++e)
    {
        Entry& entry = entries[(size_t) e];
        const int s = entry.voice.stringIndex;
        StringEvidence& tracker = *strings[(size_t) s];
        const float f = hz (entry.voice.GetPitch());
        const float total = tracker.TotalPeakAmplitude();
        // A comb score of 0.5 with half the peak amplitude in the partials gives 0.5 * 0.5 * 1.2 =
        // 0.3. A silent string gets 0, which avoids the division.
        float strength = total > 0.0f ? tracker.CombScore (f, 11, 1.0f) * (tracker.PartialSum (f) / total) * 1.2f : 0.0f;
        // Only the first entry met of each string reads and writes the memory; a string without
        // entries keeps its values.
        if (! seen[(size_t) s])
        {
            seen[(size_t) s] = true;
            if (entry.voice.note == rememberedNotes[(size_t) s])
                strength += 0.5f * rememberedStrengths[(size_t) s];
            else
                rememberedNotes[(size_t) s] = entry.voice.note;
            // Stored with its bonus, so a steady 0.3 grows to 0.45, then 0.525, towards 0.6. At a
            // gate of 0.1 the limit is 0.4, so that note passes from its second block.
            rememberedStrengths[(size_t) s] = strength;
        }
        if (4.0f * gate > strength)
            entry.confident = false;
    }

    // 3, 4. A confident voice must sound strongest on its own string, and be its string's strongest.
    for (int e = 0; e < numEntries; ++e)
    {
        Entry& entry = entries[(size_t) e];
        if (! entry.confident)
            continue;
        const int s = entry.voice.stringIndex;
        const float f = hz (entry.voice.GetPitch());
        int best = -1;
        float bestScore = 0.0f, second = -1.0e30f;
        std::array<float, kNumStrings> scores {};
        for (int t = 0; t < kNumStrings; ++t)
        {
            scores[(size_t) t] = strings[(size_t) t]->CombScore (f, 11, 1.0f);
            if (best < 0 || scores[(size_t) t] > bestScore)
            {
                best = t;
                bestScore = scores[(size_t) t];
            }
        }
        for (int t = 0; t < kNumStrings; ++t)
            if (t != best)
                second = std::max (second, scores[(size_t) t]);
        // With 0.45 on its own string and 0.38 on the next best, 0.48 exceeds 0.45 and the voice
        // loses its confidence.
        if (best != s || second + 0.1f > bestScore)
        {
            entry.confident = false;
            continue;
        }
        StringEvidence& own = *strings[(size_t) s];
        // Clamping at 0 keeps the root from becoming NaN. The comparison below is strict, so the
        // voice does not fail against itself.
        const float a = std::sqrt (std::max (0.0f, own.PartialSum (f)));
        const OstinelFrame& result = *own.Frame();
        for (int v = 0; v < result.numVoices && entry.confident; ++v)
            if (std::sqrt (std::max (0.0f, own.PartialSum (hz (result.voices[v].GetPitch())))) > a)
                entry.confident = false;
    }

    // 5. Merge, one voice per string.
    std::array<int32_t, OstinelFrame::kMaxVoices> kept {};
    int numKept = 0;
    std::array<bool, kNumStrings> used {};
    bool created = false;
    for (int e = 0; e < numEntries; ++e)
    {
        const Entry& entry = entries[(size_t) e];
        const int s = entry.voice.stringIndex;
        if (s < 0 || used[(size_t) s])
            continue;
        if (OstinelFrame::Voice* voice = output.GetVoiceById (entry.voice.id))
        {
            const float pitch = entry.voice.GetPitch();
            const float level = std::max (entry.voice.GetNewestLevel(), 1.0f);
            // A held level of 40 restarts above 60.
            if (level > 1.5f * voice->GetLevel())
            {
                // The string's own voice takes the fresh id too, so that the next block continues the
                // retriggered note instead of finding no voice with its id.
                const int32_t before = voice->id;
                voice->Retrigger (pitch, level, entry.voice.partials);
                strings[(size_t) s]->RenameVoice (before, voice->id);
                created = true;
            }
            else
                updateVoiceHeld (*voice, pitch, level, entry.voice.partials);
            // Recorded after a possible retrigger, because step 6 would remove the voice if its
            // former id were kept.
            if (numKept < (int) kept.size())
                kept[(size_t) numKept++] = voice->id;
            used[(size_t) s] = true;
        }
        else if (entry.confident)
        {
            const OstinelFrame::Voice& v = entry.voice;
            // A full frame keeps its voices: the new one waits for a free place.
            if (v.note >= 2 && v.note <= 127 && std::max (v.GetNewestLevel(), 1.0f) <= 10000.0f && s <= 5
                && output.numVoices < OstinelFrame::kMaxAddedVoices)
            {
                output.voices[output.numVoices++] = v;
                if (numKept < (int) kept.size())
                    kept[(size_t) numKept++] = v.id;
                // The delay is capped at two periods of the pitch: age 4 gives 17.4 ms, which
                // stands at 110 Hz (18.2 ms) but becomes 9.1 ms at 220 Hz.
                outcome.createdDelays[(size_t) outcome.numCreated++] =
                    std::min ((float) (v.age - 1) * kVoiceDuration, 2.0f * 1000.0f / hz (v.GetPitch()));
                created = true;
            }
            // The string is claimed even when the voice could not be added, so its quieter
            // candidate is passed over. An unconfident candidate without a matching voice leaves
            // the string open.
            used[(size_t) s] = true;
        }
    }

    // 6. Voices no string carried any more end.
    bool shortRemoval = false;
    // Runs backwards so that a removal does not disturb the indices still to be visited.
    for (int v = output.numVoices - 1; v >= 0; --v)
    {
        const OstinelFrame::Voice& voice = output.voices[v];
        if (std::find (kept.begin(), kept.begin() + numKept, voice.id) != kept.begin() + numKept)
            continue;
        ++outcome.numRemoved;
        if (voice.age <= 3)
        {
            // Short voices are not counted when this block started or restarted a voice, or when
            // the previous block removed a short one.
            if (! created && ! previousShortRemoval)
                outcome.shortAges[(size_t) outcome.numShort++] = (float) voice.age;
            shortRemoval = true;
        }
        // The reference above points into this slot, so the age must be read before the removal.
        output.RemoveVoiceAt (v);
    }
    // Set after the loop, so several short voices ending in one block do not suppress each other's
    // count.
    previousShortRemoval = shortRemoval;

    return outcome;
}
} // namespace strumvex
