/*
 * Decides once per block which notes sound, and keeps them in a fixed set of slots that
 * WriteVoices turns into voices of the output frame. Decide filters the candidates against the
 * voices already in the frame, lets the survivors continue matching slots, admits at most one new
 * note when an attack was seen, and then silences slots nothing claimed. A strength of zero marks
 * a free slot, whose frequency is kept for later placement. WriteVoices acts on the slots as
 * Decide left them, so it belongs after Decide.
 */
#include "modules/trackers/engines/ResonatorNoteDecisions.h"

#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
using Entry = ResonatorBankAnalysis::Entry;

double slotFrequencyRatio (float a, float b) { return (double) (a > b ? a / b : b / a); }

float slotVoiceFrequency (const OstinelFrame::Voice& v) { return (float) PitchToFrequency (v.GetPitch()); }
} // namespace

void ResonatorNoteDecisions::Decide (const ResonatorBankAnalysis& analysis, const OstinelFrame& frame)
{
    const float* A = analysis.slow.data();
    const float* B = analysis.fast.data();
    const auto a = [A] (float h) { return std::sqrt (ResonatorBankAnalysis::Lookup (A, ResonatorBankAnalysis::BandPosition (h))); };
    const auto b = [B] (float h) { return std::sqrt (ResonatorBankAnalysis::Lookup (B, ResonatorBankAnalysis::BandPosition (h))); };
    // Zero below the scale lets band 0 be tested as a peak like the others.
    const auto rootFastAtBand = [B] (int j) {
        return j < 0 ? 0.0f : std::sqrt (ResonatorBankAnalysis::Lookup (B, (float) j));
    };

    // 1. Candidates by decreasing salience.
    const int count = analysis.candidateCount;
    // The sort works on a copy, because the analysis is read-only here and its own candidate list
    // stays in frequency order.
    std::copy_n (analysis.candidates.begin(), count, sorted.begin());
    StableSortSmall (sorted.data(), sorted.data() + count, [] (const Entry& x, const Entry& y) { return x.value > y.value; });

    float highestPitch = 0.0f;
    for (int v = 0; v < frame.numVoices; ++v)
        highestPitch = std::max (highestPitch, frame.voices[v].GetPitch());
    const float highestFrequency = (float) PitchToFrequency (highestPitch);
    const OstinelFrame::Voice* newest = frame.GetNewestVoice();

    // 2. Acceptance pass: the accepted list (its first 25 entries are the working list) and the attack
    // list, of which only the first two entries are ever read.
    int accepted = 0;
    Entry attack[2];
    int attackCount = 0;
    for (int c = 0; c < count; ++c)
    {
        const float f = sorted[(size_t) c].frequency;
        bool close = false;
        for (int t = 0; t < accepted; ++t)
            close = close || slotFrequencyRatio (f, working[(size_t) t].frequency) < 1.05;

        // Only partials inside the band scale are examined: 600 Hz gets 4, since 2650.98 / 600 is
        // 4.4.
        const int H = std::min (5, (int) (ResonatorBankAnalysis::kTopFrequency / f));
        float sum = 0.0f, weight = 0.00001f, product = 1.0f;
        bool supported = false;
        for (int u = 1; u <= H; ++u)
        {
            const float h = (float) u * f;
            // A partial is free when no higher voice explains it. With a voice at 200 Hz, the
            // candidate 100 Hz loses its partials at 200 and 400 Hz but keeps 100, 300 and 500 Hz.
            bool free = true;
            for (int v = 0; v < frame.numVoices && free; ++v)
            {
                const float t = slotVoiceFrequency (frame.voices[v]);
                if (t < f || slotFrequencyRatio (f, t) < 1.04)
                    continue;
                for (int j = 1; j <= 7 && free; ++j)
                    free = slotFrequencyRatio (h, (float) j * t) >= 1.04;
            }
            const float ah = a (h), bh = b (h);
            if (free)
            {
                // Below the highest voice a free partial is support enough; otherwise the fast
                // bank must also show a peak at that partial's band.
                if (highestFrequency > f)
                    supported = true;
                else
                {
                    const int k = ResonatorBankAnalysis::NearestBand (h);
                    const float peak = rootFastAtBand (k);
                    if (peak > rootFastAtBand (k - 1) && peak > rootFastAtBand (k + 1))
                        supported = true;
                }
                if (u <= 3)
                    product *= bh / std::max (ah, 0.00001f);
            }
            sum += ah * ah * bh / std::max (ah, 0.00001f);
            weight += ah * ah;
        }
        // Mean of the fast-to-slow ratio, weighted by the slow magnitude: ratios 1 and 2 with
        // weights 4 and 1 give 1.2. The small starting weight keeps silence from dividing by zero.
        const float R = sum / weight;
        if (! close && supported && (R > 0.8f || product > 0.8f))
            working[(size_t) accepted++] = sorted[(size_t) c];
        if (R > 1.5f)
        {
            // Whichever candidate shows the strong rise, the entry made is the most salient one,
            // not the rising candidate itself.
            if (attackCount < 2)
                attack[attackCount++] = sorted[0];
            // The runner-up is left out when it lies an octave below the leader: 100 Hz under 200
            // Hz gives a ratio of 1, which is less than 1.1.
            if (count >= 2 && slotFrequencyRatio (2.0f * sorted[1].frequency, sorted[0].frequency) >= 1.1 && frame.numVoices >= 1
                && newest != nullptr && newest->age >= 6 && attackCount < 2)
                attack[attackCount++] = sorted[1];
        }
    }
    const int W = std::min (accepted, kMaxWorking);

    // 4. Slot update.
    used.fill (false);
    int handled = 0;
    Entry fresh {};
    bool hasFresh = false;
    for (int c = 0; c < W; ++c)
    {
        const float f = working[(size_t) c].frequency;
        const float value = working[(size_t) c].value;

        // Continuing a slot comes before the attack tests, so a sounding note needs no new attack.
        // Each slot can be claimed once per block, and taking over the candidate's frequency lets
        // it follow a gradual pitch change.
        int best = -1;
        float bestDistance = 0.0f;
        for (int s = 0; s < kSlots; ++s)
        {
            const Slot& slot = slots[(size_t) s];
            if (used[(size_t) s] || ! (slot.strength > 0.0f) || ! (slot.frequency > 0.0f) || slotFrequencyRatio (slot.frequency, f) >= 1.05)
                continue;
            const float d = std::abs (slot.frequency - f);
            if (best < 0 || d < bestDistance)
            {
                best = s;
                bestDistance = d;
            }
        }
        if (best >= 0)
        {
            slots[(size_t) best].frequency = f;
            slots[(size_t) best].strength = value;
            used[(size_t) best] = true;
            ++handled;
            continue;
        }
        if (attackCount == 0)
        {
            ++handled;
            continue;
        }
        // Exact comparison works because both lists hold unmodified copies of the same sorted
        // entries.
        bool eligible = f == attack[0].frequency;
        if (! eligible && attackCount >= 2 && f == attack[1].frequency)
        {
            const OstinelFrame::Voice* near = frame.GetVoiceNearestPitch (FrequencyToPitch (attack[0].frequency));
            eligible = near != nullptr && near->age >= 11 && slotFrequencyRatio (slotVoiceFrequency (*near), attack[0].frequency) < 1.34;
        }
        if (! eligible)
        {
            ++handled;
            continue;
        }
        // The salience comparison turns away a candidate whose energy sits mainly on multiples of
        // 2 and 3, as happens an octave or a twelfth below the real note.
        if (hasFresh || ! (value > 0.02f) || handled > 3 || ! ((double) f > 38.89087296525)
            || ! (analysis.HarmonicSalience (A, f) > 0.5f * analysis.OctaveTwelfthSalience (f)))
        {
            ++handled;
            continue;
        }
        const int K = std::min (9, (int) (ResonatorBankAnalysis::kTopFrequency / f));
        int agreeing = 0;
        for (int u = 1; u <= K; ++u)
        {
            const float bu = b ((float) u * f), au = a ((float) u * f);
            agreeing += bu > 0.00001f && au > 0.00001f && slotFrequencyRatio (bu, au) < 1.9 ? 1 : 0;
        }
        // The demand shrinks with the partials available: three of eight at 300 Hz, one of two at
        // 1000 Hz, none at 1400 Hz. Failing here or at the rank test below does not raise handled,
        // so such a candidate does not use up the limit of the gate above.
        if (agreeing < std::min (3, K / 2))
            continue;
        int rankInOnsets = analysis.onsetCount;
        for (int q = 0; q < analysis.onsetCount; ++q)
            if (analysis.onsets[(size_t) q].frequency == f)
            {
                rankInOnsets = q;
                break;
            }
        // An unlisted candidate ranks just after the last onset. With four onsets it has rank 4
        // and passes at c = 2 (8) but not at c = 3 (12); the first working entry passes at any
        // rank.
        if (rankInOnsets * c > 10)
            continue;
        fresh = working[(size_t) c];
        hasFresh = true;
        ++handled;
    }

    // 5. The new note takes the free slot whose kept frequency is nearest.
    if (hasFresh)
    {
        int best = -1;
        float bestDistance = 0.0f;
        for (int s = 0; s < kSlots; ++s)
        {
            // Slots that went unclaimed in this block still have strength here, so they become
            // available only in the next one. If none is free, the new note is dropped.
            if (slots[(size_t) s].strength != 0.0f)
                continue;
            const float d = std::abs (slots[(size_t) s].frequency - fresh.frequency);
            if (best < 0 || d < bestDistance)
            {
                best = s;
                bestDistance = d;
            }
        }
        if (best >= 0)
        {
            slots[(size_t) best].frequency = fresh.frequency;
            slots[(size_t) best].strength = fresh.value;
            // Without this mark the release step below would silence the note at once.
            used[(size_t) best] = true;
        }
    }

    // 6. Release.
    for (int s = 0; s < kSlots; ++s)
        if (! used[(size_t) s])
            slots[(size_t) s].strength = 0.0f;
}

void ResonatorNoteDecisions::WriteVoices (OstinelFrame& frame)
{
    for (Slot& slot : slots)
    {
        if (slot.voiceId == 0 && slot.strength == 0.0f)
            continue;
        if (slot.voiceId != 0 && slot.strength == 0.0f)
        {
            for (int v = 0; v < frame.numVoices; ++v)
                if (frame.voices[v].id == slot.voiceId)
                {
                    // Removal changes the voice list being walked, so the loop must end here.
                    frame.RemoveVoiceAt (v);
                    break;
                }
            slot.voiceId = 0;
            continue;
        }
        const float pitch = FrequencyToPitch (slot.frequency);
        const float level = 200.0f * slot.strength;
        if (slot.voiceId == 0)
        {
            const int id = NextVoiceId();
            const int note = (int) std::floor (pitch + 0.5f);
            // A new voice starts at age 0 and its first update below makes it 1: new in this block.
            if (! frame.AddVoice (id, -1, note, level, false))
                continue;
            slot.voiceId = id;
        }
        // New and continuing voices share this update. The lookup goes by id because removals can
        // shift positions in the frame.
        if (OstinelFrame::Voice* voice = frame.GetVoiceById (slot.voiceId))
            voice->Update (pitch, pitch, level, 0.5f);
    }
}
} // namespace strumvex
