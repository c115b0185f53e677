#include "modules/trackers/engines/FinalTracker3Voices.h"

#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/engines/DFTSpectra.h"
#include "modules/trackers/engines/SpectralChains.h"
#include "dsp/SignalHelpers.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kSettlingBlocks = 4;
// A lone working voice that has fallen below 0.8 of its level four blocks before is fading.
constexpr int kFadeBlocks = 4;
constexpr float kFadeRatio = 0.8f;
// A new voice within 3 % of harmonic 2..8 of a sounding or fading note is held for a block.
constexpr int kOvertoneHarmonics = 8;
constexpr float kOvertoneRatio = 1.03f;
// A note whose voice ended unconfirmed starts no voice of a chosen pair below twice its tail's level.
constexpr float kEndedTailFactor = 2.0f;
// Only a voice that had sounded this many blocks leaves such a tail: a younger one ended in its own swell,
// the path taking the other note of a double stop coming in for a block, and its level is still rising.
constexpr int kEndedTailAge = 3;
// A new voice whose first pitch lies further than this (semitones) from its note settles like a voice from
// silence.
constexpr float kOffCentreStart = 0.3f;
// The scan finds a note where its most salient pitches lie within this (semitones) of it.
constexpr float kSameNoteSpan = 0.5f;
// Without second-voice-at-once, one of two working voices is published only from this age (blocks).
constexpr int kSecondVoiceAge = 2;

struct IdSet
{
    int32_t ids[OstinelFrame::kMaxVoices * 2] {};
    int count = 0;

    void Add (int32_t id)
    {
        if (count < (int) std::size (ids))
            ids[count++] = id;
    }
    bool Has (int32_t id) const { return std::find (ids, ids + count, id) != ids + count; }
};

void RemoveUntouched (OstinelFrame& frame, const IdSet& touched)
{
    for (int i = frame.numVoices - 1; i >= 0; --i)
        if (! touched.Has (frame.voices[i].id))
            frame.RemoveVoiceAt (i);
}

void DropPathEntriesNear (NoteSetPathMap& path, float q)
{
    for (int i = path.Size() - 1; i >= 0; --i)
    {
        const NoteSet& key = path[i].key;
        for (int j = 0; j < key.count; ++j)
            if (std::abs (key.pitches[(size_t) j] - q) < 0.5f)
            {
                path.RemoveAt (i);
                break;
            }
    }
}
// The pitch of the block's most salient note, or else of its second, within half a semitone of q; 0 for none.
float SalientPitchNear (const SalientNotes* salient, float q)
{
    if (salient == nullptr)
        return 0.0f;
    for (const float f : { salient->f1, salient->f2 })
        if (f > 0.0f && std::abs (FrequencyToPitch (f) - q) < kSameNoteSpan)
            return FrequencyToPitch (f);
    return 0.0f;
}
} // namespace

bool StartedVoices::Has (int32_t id) const
{
    return std::find (ids, ids + count, id) != ids + count;
}

double UnsharedHarmonicEvidence (float f0, float fo, const float* spectrum, double rate)
{
    if (! (f0 > 0.0f))
        return 0.0;
    const int h = (int) std::min (std::trunc (10000.0 / f0), 11.0);
    float a[13] {};
    for (int k = 1; k <= h; ++k)
        a[k] = (float) InterpolateSpectrum (spectrum, (double) k * f0 * 4096.0 / rate);
    double sum = 0.0;
    for (int i = 1; i <= std::min (h, 7); ++i)
    {
        // The neighbour above must have been measured: harmonic 11 stays as measured.
        const bool above = i + 1 <= h && (double) (i + 1) * f0 < 10000.0;
        float b = a[i];
        if (i >= 2 && above)
        {
            b = std::min (b, Median3 (a[i], a[i - 1], a[i + 1]));
            if (i >= 4)
                b = std::min (b, Median5 (a[i], a[i - 1], a[i + 1], a[i - 2], a[i - 3]));
        }
        bool shared = false;
        for (int j = 1; j <= 11 && ! shared; ++j)
            shared = FrequencyRatio ((double) i * f0, (double) j * fo) < 1.03f;
        if (! shared && (double) i * f0 <= 10000.0)
            sum += std::sqrt ((double) b);
    }
    return sum;
}

void UpdateWorkingVoices (OstinelFrame& working, const NoteSet& chosen, NoteSetPathMap& path, const NoiseFloorLevels& dft,
                          const DFTSpectra& spectra, double rate, FadedNotes& faded, StartedVoices* started,
                          uint32_t rulesOff, const SalientNotes* salient)
{
    const auto salientNow = [&] (float pitch) { return SalientPitchNear (salient, pitch) > 0.0f; };
    const bool settling = BowedRuleOn (rulesOff, BowedRule::settling);
    const bool overtoneWait = BowedRuleOn (rulesOff, BowedRule::overtoneWait);
    const bool offCentre = BowedRuleOn (rulesOff, BowedRule::offCentreStart);
    const bool stalePitch = BowedRuleOn (rulesOff, BowedRule::stalePitchLevel);
    StartedVoices before;
    if (started != nullptr)
    {
        before = *started;
        started->count = 0;
    }
    // Only a note from silence starts in its swell; a step from a sounding note starts on a steady tone.
    bool fromSilence = true;
    for (int v = 0; v < working.numVoices; ++v)
        fromSilence = fromSilence && before.Has (working.voices[v].id);
    const auto listStarted = [&] (int32_t id) {
        if (started != nullptr && started->count < (int) std::size (started->ids))
            started->ids[started->count++] = id;
    };
    // The voices sounding when the block began. A new voice on an overtone of one of them, or of a note
    // whose tail is fading, waits a block and settles its note like a voice from silence: left alone by
    // the end of the note below it, it is that note's partial more often than a note of its own.
    float sounding[OstinelFrame::kMaxVoices] {};
    int soundingCount = 0;
    for (int v = 0; v < working.numVoices && soundingCount < (int) std::size (sounding); ++v)
        sounding[soundingCount++] = (float) PitchToFrequency (working.voices[v].GetPitch());
    const auto onHarmonicOf = [] (float f, float f0) {
        for (int k = 2; k <= kOvertoneHarmonics; ++k)
            if (FrequencyRatio (f, (float) k * f0) < kOvertoneRatio)
                return true;
        return false;
    };
    const auto isOvertone = [&] (float f) {
        for (int i = 0; i < soundingCount; ++i)
            if (onHarmonicOf (f, sounding[i]))
                return true;
        for (int n = 0; n < 128; ++n)
            if (faded.level[n] > 0.0f && onHarmonicOf (f, faded.frequency[n]))
                return true;
        return false;
    };
    const double binsPerHz = 4096.0 / rate;
    const float alive = (float) dft.FloorRelativeDbToGain (1.0);
    IdSet touched;
    Partial partials[kNumPartials];
    bool chosenNote[128] {};

    for (int i = 0; i < chosen.count; ++i)
    {
        const float q = chosen.pitches[(size_t) i];
        const float f = (float) PitchToFrequency (q);
        if (f > 3000.0f)
            continue;
        const int nq = (int) std::floor (q + 0.5f);
        const bool inRange = nq >= 0 && nq < 128;
        if (inRange)
            chosenNote[nq] = true;
        const float pitch = FrequencyToPitch (f);
        // One tone is one voice: of the voices the pitch matches, only the nearest (the first of equals)
        // follows it, and the others go unconfirmed rather than all taking the same pitch.
        const auto matches = [&] (const OstinelFrame::Voice& voice) {
            return FrequencyRatio (f, (float) PitchToFrequency (voice.GetPitch())) < 1.04f
                   || (int) std::round (voice.GetPitch()) == nq;
        };
        int nearest = -1;
        for (int v = 0; v < working.numVoices; ++v)
            if (matches (working.voices[v])
                && (nearest < 0 || std::abs (working.voices[v].GetPitch() - pitch) < std::abs (working.voices[nearest].GetPitch() - pitch)))
                nearest = v;
        if (nearest >= 0)
        {
            float heard = pitch;
            auto& voice = working.voices[nearest];
            const float fv = (float) PitchToFrequency (voice.GetPitch());
            float level = MeasureHarmonics (f, spectra.mediumSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
            const bool audible = std::any_of (std::begin (partials), std::end (partials),
                                              [&] (const Partial& p) { return p.amplitude > alive; });
            const float l8 = voice.levelHistory.Older (8);
            const float threshold = l8 > 1.0f ? 0.5f * l8 : 0.5f;
            // A pitch the path carried over from earlier blocks may lie off the note's partials now: before
            // the voice is dropped for a falling level, its level is measured where the block's scan finds
            // the note, and the voice goes on there when that level holds.
            if (audible && threshold > level && stalePitch)
            {
                const float fresh = SalientPitchNear (salient, q);
                if (fresh > 0.0f && fresh != q)
                {
                    Partial atFresh[kNumPartials];
                    const float l = MeasureHarmonics ((float) PitchToFrequency (fresh), spectra.mediumSpectrum, kAnalysedBins, binsPerHz, 1.0, atFresh);
                    if (l >= threshold)
                    {
                        level = l;
                        heard = fresh;
                        std::copy (std::begin (atFresh), std::end (atFresh), std::begin (partials));
                    }
                }
            }
            if (! audible || threshold > level)
            {
                if (audible && inRange)
                {
                    faded.level[nq] = MeasureHarmonics (f, spectra.shortSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
                    faded.frequency[nq] = f;
                }
                DropPathEntriesNear (path, q);
                continue;
            }
            const int rounded = (int) std::floor (voice.GetPitch() + 0.5f);
            const bool firstFrames = before.Has (voice.id);
            // A voice whose pitch has strayed across the boundary and comes back to its own note goes on.
            if (! firstFrames && voice.note != nq && (rounded == nq - 1 || rounded == nq + 1) && FrequencyRatio (f, fv) > 1.03f)
                voice.Retrigger (heard, level, partials);
            else
            {
                if (firstFrames)
                {
                    // Until two blocks agree on its note (four blocks at most), the note follows the pitch. A
                    // pitch the path carried over unchanged from the last block is no second measurement
                    // unless the block's scan still finds it among its two most salient notes.
                    const auto settled = (int32_t) std::floor (heard + 0.5f);
                    const bool carriedOver = heard == voice.GetPitch() && ! salientNow (heard);
                    if ((settled != voice.note || carriedOver) && voice.age < kSettlingBlocks)
                        listStarted (voice.id);
                    voice.note = settled;
                }
                voice.SetPartials (partials);
                voice.Update (heard, heard, level, voice.GetBrightness());
            }
            touched.Add (voice.id);
            continue;
        }

        const float level = MeasureHarmonics (f, spectra.shortSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
        if (! (level > 1.0f))
            continue;
        // The fading tail of a note just dropped is no new note (it came back as one for a few blocks at the
        // end of every bowed tone); a new stroke on it is, once it has doubled the tail's level.
        // Chosen as the second note of a pair, the ringing tail of a note whose voice just ended
        // unconfirmed is that note's release beside the next one; a new stroke on it has doubled it.
        if (BowedRuleOn (rulesOff, BowedRule::endedTail) && chosen.count >= 2 && inRange && faded.ended[nq] > 0.0f
            && level <= kEndedTailFactor * faded.ended[nq])
            continue;
        if (BowedRuleOn (rulesOff, BowedRule::fadingTail) && inRange && faded.level[nq] > 0.0f)
        {
            if (level <= 2.0f * faded.level[nq])
            {
                faded.level[nq] = std::min (faded.level[nq], level);
                continue;
            }
            faded.level[nq] = 0.0f;
        }
        const int32_t id = NextVoiceId();
        const int n = (int) std::floor (pitch + 0.5f);
        if (level <= 10000.0f && n >= 2 && n <= 127 && working.numVoices <= 7
            && working.AddVoice (id, -1, n, level, false))
        {
            working.voices[working.numVoices - 1].UpdateFromPartials (pitch, level, partials, 1.03f);
            touched.Add (id);
            // A first pitch between two notes is a step's glide or the blend of the old note's release and
            // the new note's swell in the windows more often than a note of its own.
            const bool between = std::abs (pitch - (float) n) > kOffCentreStart;
            if ((settling && fromSilence) || (overtoneWait && isOvertone (f)) || (offCentre && between))
                listStarted (id);
        }
    }

    // A fading note that this block did not choose is followed on its level until it falls silent: the
    // path left it for a block or two after its voice was dropped and then chose it again in its tail.
    for (int n = 0; n < 128; ++n)
        if (! chosenNote[n] && faded.level[n] > 0.0f)
        {
            const float level = MeasureHarmonics (faded.frequency[n], spectra.shortSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
            faded.level[n] = level > 1.0f ? std::min (faded.level[n], level) : 0.0f;
        }
    // The tails of the notes whose voices ended unconfirmed, followed on their lowest level until they
    // fall silent, and the voices this block leaves unconfirmed after sounding a few blocks.
    for (int n = 0; n < 128; ++n)
        if (faded.ended[n] > 0.0f)
        {
            const float level = MeasureHarmonics (faded.endedFrequency[n], spectra.shortSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
            faded.ended[n] = level > 1.0f ? std::min (faded.ended[n], level) : 0.0f;
        }
    for (int v = 0; v < working.numVoices; ++v)
    {
        const auto& voice = working.voices[v];
        const int n = (int) std::floor (voice.GetPitch() + 0.5f);
        if (touched.Has (voice.id) || n < 0 || n > 127)
            continue;
        if (voice.age < kEndedTailAge)
            continue;
        const float f = (float) PitchToFrequency (voice.GetPitch());
        const float level = MeasureHarmonics (f, spectra.shortSpectrum, kAnalysedBins, binsPerHz, 1.0, partials);
        if (level > 1.0f)
        {
            faded.ended[n] = level;
            faded.endedFrequency[n] = f;
        }
    }
    RemoveUntouched (working, touched);
    while (working.numVoices > 2)
    {
        int quietest = 0;
        for (int v = 1; v < working.numVoices; ++v)
            if (std::max (working.voices[v].GetNewestLevel(), 1.0f) < std::max (working.voices[quietest].GetNewestLevel(), 1.0f))
                quietest = v;
        working.RemoveVoiceAt (quietest);
    }
}

void PublishVoices (const OstinelFrame& working, OstinelFrame& output, const float* medium, double rate,
                    const StartedVoices* started, uint32_t rulesOff)
{
    output.CopyControllersFrom (working);
    output.durationInMs = working.durationInMs;

    IdSet touched;
    for (int i = 0; i < output.numVoices; ++i)
    {
        auto& o = output.voices[i];
        const auto* r = working.GetVoiceById (o.id);
        if (r == nullptr)
            continue;
        o.Update (r->sourcePitch, r->GetPitch(), std::max (r->GetNewestLevel(), 1.0f), r->GetNewestBrightness());
        o.SetPartials (r->partials);
        touched.Add (o.id);
    }
    RemoveUntouched (output, touched);

    const auto admit = [&] (const OstinelFrame::Voice& r) {
        const float level = std::max (r.GetNewestLevel(), 1.0f);
        if (output.numVoices > 7 || ! output.AddVoice (r.id, r.stringIndex, r.note, level, false))
            return;
        auto& o = output.voices[output.numVoices - 1];
        o.Update (r.sourcePitch, r.GetPitch(), level, r.GetNewestBrightness());
        o.SetPartials (r.partials);
    };

    for (int i = 0; i < working.numVoices; ++i)
    {
        const auto& r = working.voices[i];
        if (output.GetVoiceById (r.id) != nullptr || (started != nullptr && started->Has (r.id)))
            continue;
        if (working.numVoices == 1)
        {
            // Left alone by the end of the note that covered it, the fading partial of that note is no
            // note of its own.
            const bool fading = BowedRuleOn (rulesOff, BowedRule::fadingPartial) && r.age > kFadeBlocks && r.GetNewestLevel() < kFadeRatio * r.levelHistory.Older (kFadeBlocks);
            if (! fading)
                admit (r);
            continue;
        }
        if (working.numVoices != 2)
            continue;
        const auto& a = working.voices[0];
        const auto& b = working.voices[1];
        const auto& other = i == 0 ? b : a;
        if (output.numVoices == 0 && std::max (r.GetNewestLevel(), 1.0f) < std::max (other.GetNewestLevel(), 1.0f))
            continue;
        const float fa = (float) PitchToFrequency (a.GetPitch()), fb = (float) PitchToFrequency (b.GetPitch());
        const double ea = UnsharedHarmonicEvidence (fa, fb, medium, rate);
        const double eb = UnsharedHarmonicEvidence (fb, fa, medium, rate);
        const bool independent = i == 0 ? 0.5 * eb < ea : 0.5 * ea < eb;
        // Once its harmonics are its own, a voice beside another is a note of its own: waiting a block more
        // only delays a bow change onto the next note while the old note's release still rings beside it.
        const bool atOnce = BowedRuleOn (rulesOff, BowedRule::secondVoiceAtOnce);
        if (independent && (atOnce || r.age >= kSecondVoiceAge))
        {
            admit (r);
            return;
        }
    }
}
} // namespace strumvex
