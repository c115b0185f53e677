/*
 * Resynthesizes one mono block through a bank of resonators steered by the played notes. Process
 * first matches the frame's voices to tracks that outlive them, so that ended notes can fade, and
 * then measures a harmonic profile for each track. AddHarmonic spreads those profiles over the
 * shared per-band arrays in scratch, where the strongest harmonic wins a band, and the bank runs
 * on the result. The band levels read back afterwards steer the next block, so blocks must be
 * processed in order and one at a time. Draw reads only the atomic display curves.
 */
#include "modules/vudu/ResynthEQ.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/drawlist/DrawList.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
float decayIn (double target, double steps) { return (float) DecayInXSteps (target, steps); }
// A NaN is the one value unequal to itself and would pass through std::clamp, so it is turned into
// 0 here before it can be carried on in the stored profiles.
float clampProfile (float g) { return g != g ? 0.0f : std::clamp (g, 0.0f, 1.0f); }
// The slow approach's target, 0.01 as a float, and its logarithm.
const double kSlowTargetLog = std::log ((double) 0.01f);
} // namespace

ResynthEQ::ResynthEQ (double rate)
    : sampleRate (rate), bank (std::make_unique<ResonatorBank<kBands>>()), scratch (std::make_unique<BandTargets>())
{
    // matchTracks makes room before it adds a track beyond this number, so the vector does not
    // reallocate on the audio thread.
    tracks.reserve (kMaxTracks);
    std::array<double, kBands> c {}, widths {};
    for (int i = 0; i < kBands; ++i)
    {
        // Rounded to float first, so the bank is designed with the same frequencies that centres
        // holds for the distance tests in AddHarmonic.
        c[(size_t) i] = (float) bands::Frequency (i);
        centres[(size_t) i] = (float) c[(size_t) i];
        const double spacing = bands::Frequency (i + 1) - bands::Frequency (i);
        // Closely spaced bands get larger values, up to a cap that scales with the rate. At 44100
        // a spacing of 20 Hz gives 551.25, while 5 Hz would give 2205 and is held at 1000.
        widths[(size_t) i] = std::min (rate / spacing * 0.25, rate / 44100.0 * 1000.0);
    }
    bank->widthTable = widths.data();
    bank->Design (c.data(), kBands, 3, (float) rate);
    // The table is a local array, so the bank must not keep the pointer once the constructor
    // returns.
    bank->widthTable = nullptr;
    for (auto& curve : display)
        for (auto& v : curve)
            v.store (0.0f, std::memory_order_relaxed);
}

ResynthEQ::~ResynthEQ() = default;

std::unique_ptr<AbstractResynthEQ> ResynthEQ::Make (double rate) { return std::make_unique<ResynthEQ> (rate); }

// Works in three passes. Voices are first matched to tracks by id, and those without a track are
// queued. Each track whose voice is gone then takes over a queued voice or goes into release,
// while finished tracks are squeezed out. Voices still queued at the end get tracks of their own.
void ResynthEQ::matchTracks (const DeepBuffer& settings, const OstinelFrame& frame)
{
    for (auto& t : tracks)
        t.matched = false;
    numNewVoices = 0;
    const int voiceCount = std::clamp (frame.numVoices, 0, OstinelFrame::kMaxVoices);
    for (int v = 0; v < voiceCount; ++v)
    {
        const OstinelFrame::Voice& voice = frame.voices[v];
        bool known = false;
        for (auto& t : tracks)
            if (t.voice.id == voice.id)
            {
                known = true;
                t.matched = true;
                if (! settings.freeze)
                    t.voice = voice;
            }
        // While frozen, known tracks keep their stored voice and new voices are ignored, so the
        // held sound does not follow the playing.
        if (! known && ! settings.freeze)
            newVoices[(size_t) numNewVoices++] = v;
    }

    const float floorGain = DBToGain (-90.0f, -100.0f);
    size_t kept = 0;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        VoiceTrack& t = tracks[i];
        // Process clears the flag when a released track has nothing left to add; the track is
        // removed here, in the next block.
        if (! t.alive)
            continue;
        if (! t.matched)
        {
            // A connected new voice within 11 semitones continues the old track instead of
            // starting one: from note 60 it may be 71 but not 72. The search does not stop at the
            // first match, so the last suitable voice in the queue is taken.
            int takeover = -1;
            for (int n = 0; n < numNewVoices; ++n)
            {
                const OstinelFrame::Voice& candidate = frame.voices[newVoices[(size_t) n]];
                if (candidate.connected != 0 && std::abs (candidate.note - t.voice.note) <= 11 && candidate.id > 0)
                    takeover = newVoices[(size_t) n];
            }
            if (takeover >= 0)
            {
                const OstinelFrame::Voice& v = frame.voices[takeover];
                t.voice = v;
                t.voice.Update (t.voice.sourcePitch, v.GetPitch(), std::max (v.GetNewestLevel(), 1.0f), v.GetNewestBrightness());
                t.matched = true;
                t.releasedBlocks = 0;
                t.alive = true;
                // The voice taken over leaves the queue; otherwise it would get a second track in
                // the last pass.
                int kept2 = 0;
                for (int n = 0; n < numNewVoices; ++n)
                    if (frame.voices[newVoices[(size_t) n]].id != v.id)
                        newVoices[(size_t) kept2++] = newVoices[(size_t) n];
                numNewVoices = kept2;
            }
            else
            {
                // On the first released block the pitch comes from further back, from before the
                // note ended: age 30 reads entry 19, age 5 entry 4. Later blocks repeat the pitch
                // the track already has.
                const float pitch = t.releasedBlocks == 0
                                        ? t.voice.pitchHistory.Older (std::max (std::min (t.voice.age, 20) - 1, 0))
                                        : t.voice.GetPitch();
                ++t.releasedBlocks;
                t.voice.Update (t.voice.sourcePitch, pitch, std::max (t.voice.GetNewestLevel(), 1.0f),
                                t.voice.GetNewestBrightness());
            }
        }
        // A released track ends once its loudest held harmonic is at or below -90 dB, a gain of
        // about 0.00003.
        if (t.releasedBlocks > 0 && *std::max_element (t.heldProfile.begin(), t.heldProfile.end()) <= floorGain)
            continue;
        if (kept != i)
            tracks[kept] = t;
        ++kept;
    }
    tracks.resize (kept);

    for (int n = 0; n < numNewVoices; ++n)
    {
        if ((int) tracks.size() >= kMaxTracks)
        {
            // The pool is full: the oldest released track makes room; without one the voice waits.
            auto oldest = tracks.end();
            for (auto it = tracks.begin(); it != tracks.end(); ++it)
                if (it->releasedBlocks > 0 && (oldest == tracks.end() || it->releasedBlocks > oldest->releasedBlocks))
                    oldest = it;
            // With all tracks still sounding the remaining voices get none. They have no matching
            // id next block either, so they are queued again while the frame lists them.
            if (oldest == tracks.end())
                break;
            tracks.erase (oldest);
        }
        tracks.emplace_back();
        VoiceTrack& t = tracks.back();
        t.matched = true;
        t.voice = frame.voices[newVoices[(size_t) n]];
    }
}

// Fills the track's profile with a level from 0 to 1 for each harmonic. Sounding notes are
// measured from the spectrum; released ones fade from stored values. heldProfile keeps the level
// before the sustain floor and clamping, previousProfile the clamped one that a freeze continues
// from, and smoothedProfile the final one, from which the next release step is taken.
void ResynthEQ::UpdateVoiceProfile (VoiceTrack& track, const DeepBuffer& settings, double rate, BandSpectrum& spectrum)
{
    const float f0 = (float) PitchToFrequency (track.voice.GetPitch());
    FindHarmonicPeaks (spectrum, f0);
    const bool released = track.releasedBlocks > 0;
    for (int k = 1; k < VoiceTrack::kHarmonics; ++k)
    {
        const double k3 = (double) k * k * k;
        // A frozen profile drifts by a thousandth per block towards a curve falling with the cube
        // of k, where harmonic 2 aims at an eighth of harmonic 1. heldProfile is left as it was.
        if (settings.freeze)
        {
            track.profile[(size_t) k] = (float) (0.999 * track.previousProfile[(size_t) k]
                                                 + 0.001 * (0.9999999776482582 / f0 / k3));
            continue;
        }
        float g = 0.0f;
        const double x = (double) k * f0;
        if (x >= 1.0)
        {
            const double q = bands::Position (x / spectrum.scale);
            // The limit keeps index i + 1 at 383 or below. Between two bands the magnitudes are
            // mixed by distance: q = 10.25 takes 0.75 of band 10 and 0.25 of band 11.
            if (q > 0.0 && std::floor (q) <= 382.0)
            {
                const int i = (int) std::floor (q);
                const double w = i - q + 1.0;
                g = (float) (2.0 * (spectrum.magnitude[(size_t) i] * w + spectrum.magnitude[(size_t) i + 1] * (1.0 - w)));
            }
        }
        // A peak found near the harmonic replaces the interpolated value.
        if (spectrum.harmonicTable[(size_t) k].frequency > 0.0f)
            g = 2.0f * spectrum.harmonicTable[(size_t) k].amplitude;
        if (released)
        {
            // Higher harmonics fade faster because t shrinks with k: at 48000 it is 480 for
            // harmonic 1 and 120 for harmonic 4. The measured level is dropped during release, and
            // a release level above 0 replaces the default factor.
            const double t = rate / k / 100.0;
            float d = std::min (decayIn (1e-4, t), 0.5f);
            if (settings.releaseLevel > 0.0)
                d = decayIn (settings.releaseLevel, t);
            g = track.heldProfile[(size_t) k] * d;
        }
        track.heldProfile[(size_t) k] = g;
        track.profile[(size_t) k] = g;
    }
    track.profile[0] = 0.0f;

    if (settings.sustainFloor > 0.0f)
        for (int k = 1; k < VoiceTrack::kHarmonics; ++k)
        {
            // The floor also falls with the cube of k: 0.5 at 100 Hz gives 0.5 for harmonic 1 and
            // 0.0625 for harmonic 2. Harmonics outside bands 1 to 383 are silenced, and the
            // negated test catches a NaN position too.
            const double b = std::floor (bands::Position ((double) k * f0) + 0.5);
            if (! (b >= 1.0 && b <= 383.0))
                track.profile[(size_t) k] = 0.0f;
            else
                track.profile[(size_t) k] = std::max (track.profile[(size_t) k],
                                                      (float) (settings.sustainFloor * 100.0 / f0 / ((double) k * k * k)));
        }

    for (auto& g : track.profile)
        g = clampProfile (g);
    // Taken after clamping but before the release step below, so a later freeze starts from values
    // in range.
    track.previousProfile = track.profile;

    for (int k = 1; k < VoiceTrack::kHarmonics; ++k)
    {
        if (released && ! settings.freeze && settings.sustainFloor == 0.0f)
        {
            const double t = rate / k / 100.0;
            float d = std::min (decayIn (1e-4, t), 0.5f);
            if (settings.releaseLevel > 0.0)
            {
                // The release level takes over only after a while: for harmonic 1 at 48000 the
                // limit is 480 x 10 / 128 = 37.5, so from released block 38 on.
                const double e = track.releasedBlocks > t * 10.0 * 0.0078125 ? settings.releaseLevel : 1e-4;
                d = decayIn (e, t);
            }
            track.profile[(size_t) k] = track.smoothedProfile[(size_t) k] * d;
        }
        // Also stored while the note sounds, so the first release step starts from the level last
        // used.
        track.smoothedProfile[(size_t) k] = track.profile[(size_t) k];
    }
}

// Spreads harmonic M over the bands around it with a bell-shaped weight and raises a band only
// where it beats what is already there, so overlapping harmonics do not add up. The owner and
// target arrays must have been cleared for the block. They are compared separately because a
// target can be lifted to the band's current level, above the amplitude that owns it.
void ResynthEQ::AddHarmonic (bool released, float f, int M, const float* profile, const DeepBuffer& settings, float width,
                             BandTargets& t) const
{
    const float h = (float) M * f;
    const float b = (float) bands::Position (h);
    if (! std::isfinite (b))
        return;
    const int c = (int) std::floor (b + 0.5f);
    if (c < 1 || c > 382)
        return;
    // The range grows at most 35 bands and 260 Hz to each side. As c lies between 1 and 382, the
    // neighbour looked up stays within 0 to 383.
    int lo = c, hi = c;
    while (lo > 0 && c - lo < 35 && std::fabs (centres[(size_t) lo - 1] - h) <= 260.0f)
        --lo;
    while (hi < 383 && hi - c < 35 && std::fabs (centres[(size_t) hi + 1] - h) <= 260.0f)
        ++hi;

    // Harmonics above 8 share gain 8, so the entries beyond it are not read here. The floor keeps
    // the amount above zero for an empty profile entry, provided the gain is positive.
    float a = std::max (profile[M], 1e-5f) * settings.harmonicGains[std::min (M, 8)];
    if (settings.freeze && settings.kind == 13)
        a = a / std::sqrt ((float) M);
    const float s = 3.0f * width + 1.0f;
    const double rate = sampleRate;
    float slowDecay = -1.0f; // decayIn (0.01, rate / h), made when first needed
    // Bands 10.3 widths or more from the harmonic get a weight of 0 (see below): only those nearer are visited.
    const float reach = std::fabs (s) * 10.3f + 1.0f;
    if (reach != reach)
        return; // a NaN width weighs every band NaN, which changes nothing
    int first = lo, last = hi;
    // A width of 0.5 gives s = 2.5 and a reach of 26.75 bands. From 400 on the reach covers the
    // whole range anyway, and skipping the step avoids converting a huge value to int.
    if (reach < 400.0f)
    {
        first = std::max (lo, (int) std::floor (b - reach));
        last = std::min (hi, (int) std::ceil (b + reach));
    }
    for (int j = first; j <= last; ++j)
    {
        // The outermost bands join in only if they had a target in the preceding block.
        if ((j == lo || j == hi) && ! (previousTarget[(size_t) j] > 0.0f))
            continue;
        // The weight is at most 1: a band whose owner and target already reach a takes nothing.
        if (a <= t.owner[(size_t) j] && a <= t.target[(size_t) j])
            continue;
        const float z = std::fabs ((float) j - b) / s;
        // Below e^-105 the weight is 0 in single precision, and a weight of 0 changes nothing.
        if (z * z >= 105.0f)
            continue;
        const float w = std::exp (-(z * z));
        const float amp = w * a;
        // The strongest harmonic sets the band's frequency in cycles per sample; 440 Hz at 48000
        // is about 0.00917.
        if (amp > t.owner[(size_t) j])
        {
            t.owner[(size_t) j] = amp;
            t.bandFrequency[(size_t) j] = (float) (h / rate);
        }
        if (amp > t.target[(size_t) j])
        {
            float m;
            // Held sounds take the amplitude as it is with the slow approach. A band whose level
            // has been steady does too, but with 0.9 divided by its ratio, so 1.1 gives about
            // 0.82. A band still changing is not pulled below its present level.
            if (settings.freeze || (released && settings.sustainFloor > 0.0f))
            {
                t.target[(size_t) j] = amp;
                m = 0.01f;
            }
            else if (levelRatio[(size_t) j] < 1.2f)
            {
                t.target[(size_t) j] = amp;
                m = 0.9f / levelRatio[(size_t) j];
            }
            else
            {
                t.target[(size_t) j] = std::max (amp, levels[(size_t) j]);
                m = 0.01f;
            }
            if (m != 0.01f)
            {
                // The band's target holds for the whole block: its logarithm is taken once.
                if (! (t.decayTarget[(size_t) j] == m))
                {
                    t.decayTarget[(size_t) j] = m;
                    t.decayTargetLog[(size_t) j] = std::log ((double) m);
                }
                t.decay[(size_t) j] = (float) DecayInXStepsFromLog (m, t.decayTargetLog[(size_t) j], rate / h);
            }
            else
            {
                if (slowDecay < 0.0f)
                    slowDecay = (float) DecayInXStepsFromLog (0.01f, kSlowTargetLog, rate / h);
                t.decay[(size_t) j] = slowDecay;
            }
            const float level = levels[(size_t) j];
            // The lock grows when the harmonic is more than four times the band's level. With a =
            // 0.8, level 0.1 and w = 0.5, amp is 0.4 and the result (0.4 / 4 / 0.1 x 0.5) squared
            // = 0.25. Otherwise the band keeps the lock it has, raised to at least 0.01.
            float L = a / 4.0f > level ? std::pow (amp / 4.0f / level * w, 2.0f) : t.lock[(size_t) j];
            L = std::clamp (L, 0.01f, 1.0f);
            t.lock[(size_t) j] = amp < 5e-5f ? 0.01f : L;
            if (! settings.snapToSemitone && settings.kind == 13
                && ! (released && (settings.freeze || settings.sustainFloor > 0.0f || settings.releaseLevel > 0.0)))
                t.lock[(size_t) j] = 0.01f;
        }
    }
}

void ResynthEQ::Process (const MonoBlock& input, DeepBuffer& settings, const OstinelFrame& frame, StereoBlock& output,
                         float* levelRecord)
{
    // A block of any other size returns with the output, the tracks and the display curves
    // untouched.
    if (input.count != kBlock)
        return;
    // The input is mixed back in only when no swell, snapping or shift makes the resynthesis
    // depart from it.
    const bool dryAdd = settings.swell == 0.0f && settings.resynthesize && ! settings.snapToSemitone
                        && settings.pitchShift == 0.0f;
    const float width = settings.unison > 0.0f ? settings.unison : settings.jitterDefault;
    BandTargets& t = *scratch;
    t.target.fill (0.0f);
    // The bands' resting decay and swell attack change only with the pitch shift and the swell.
    const float r1 = std::max ((float) std::exp2 (settings.pitchShift / 12.0), 1.0f);
    if (! (r1 == restingDecayShift))
    {
        // Centres count as at least 120 Hz, so low bands do not ring ever longer: at 48000 that
        // means 400 steps at most. An upward octave halves the centre, making 1000 Hz decay like
        // 500; downward shifts have no effect because r1 is at least 1.
        for (int i = 0; i < kBands; ++i)
            restingDecay[(size_t) i] = decayIn (0.01, sampleRate / std::max (centres[(size_t) i] / r1, 120.0f));
        restingDecayShift = r1;
    }
    t.decay = restingDecay;

    // Matching comes first because it sets the released state the profiles depend on. The spectrum
    // used here is the one from the preceding call; it is updated only after the harmonics are
    // placed.
    matchTracks (settings, frame);
    for (auto& track : tracks)
        UpdateVoiceProfile (track, settings, sampleRate, spectrum);

    const double swell2 = (double) settings.swell * settings.swell;
    if (! (swell2 == swellAttackSwell))
    {
        // Steps grow with the square of the swell and the root of the frequency: 400 Hz at 48000
        // with a swell of 0.1 gives 20 / 48000 x 3000000 x 0.01 = 12.5.
        for (int i = 0; i < kBands; ++i)
            swellAttack[(size_t) i] = decayIn (0.9, std::sqrt (centres[(size_t) i]) / sampleRate * 3000000.0 * swell2);
        swellAttackSwell = swell2;
    }
    t.attack = swellAttack;
    for (int i = 0; i < kBands; ++i)
    {
        t.owner[(size_t) i] = 0.0f;
        t.bandFrequency[(size_t) i] = (float) (centres[(size_t) i] / sampleRate);
        t.lock[(size_t) i] = 0.0f;
    }

    // The newest voice of the frame (lowest age, the first on ties) starts a note when its age is 1.
    bool noteStarts = false;
    {
        int best = -1;
        for (int v = 0; v < std::clamp (frame.numVoices, 0, OstinelFrame::kMaxVoices); ++v)
            if (best < 0 || frame.voices[v].age < frame.voices[best].age)
                best = v;
        noteStarts = best >= 0 && frame.voices[best].age == 1;
    }

    for (auto& track : tracks)
    {
        const bool released = track.releasedBlocks > 0;
        auto sum = [&] {
            double s = 0.0;
            for (float v : t.target)
                s += v;
            return s;
        };
        // Comparing the target sum before and after a released track shows whether it still adds
        // anything. If not, the track ends, since louder harmonics cover it or it has faded out.
        const double sumBefore = released ? sum() : 0.0;
        float pitch;
        if (settings.snapToSemitone)
            pitch = std::round (track.voice.GetPitch());
        else
        {
            // Averages up to 18 recent pitches to steady the harmonics. A note of age 1 uses only
            // its newest entry, and the lower bound of 1 also prevents a division by zero.
            const int n = std::clamp (track.voice.age, 1, 18);
            double s = 0.0;
            for (int k = 0; k < n; ++k)
                s += track.voice.pitchHistory.Older (k);
            pitch = (float) (s / n);
        }
        const float f = (float) PitchToFrequency (pitch);
        // Harmonics stop at 20000 Hz or at number 99: 440 Hz gives 45, while 55 Hz would give 363
        // and is capped.
        const int n = (int) std::min (std::trunc (20000.0f / f), 99.0f);
        for (int M = 1; M <= n; ++M)
            AddHarmonic (released, f, M, track.profile.data(), settings, width, t);
        if (released)
        {
            // With a sustain floor the fading test cannot end the track, so it rings on until a
            // new note starts.
            if (settings.sustainFloor > 0.0f)
            {
                if (noteStarts)
                    track.alive = false;
            }
            else if (sumBefore + 1e-5 >= sum())
                track.alive = false;
        }
    }

    spectrum.Update (levels.data(), frame, 1.0);

    for (int i = 0; i < kBands; ++i)
    {
        const float target = t.target[(size_t) i];
        // Bands without a harmonic are fed their own last level, or silence while frozen so that
        // nothing outside the held harmonics keeps sounding.
        t.input[(size_t) i] = target > 0.0f ? std::clamp (target, 0.0f, 1.0f) : (settings.freeze ? 0.0f : levels[(size_t) i]);
        t.noise[(size_t) i] = std::min (spectrum.harmonicNumber[(size_t) i], 100);
    }

    const float ratio = (float) std::exp2 (settings.pitchShift / 12.0);
    // Bands that the shift would move above 20000 Hz are left out: an octave up stops near 10000
    // Hz. The count is rounded down to a multiple of 4, so 254 becomes 252, and a non-finite
    // position gives 0.
    const float b = std::floor ((float) bands::Position (20000.0 / ratio) + 0.5f);
    int bandLimit = std::isfinite (b) ? std::min ((int) std::trunc (b / 4.0f) * 4, kBands) : 0;
    bandLimit = std::max (bandLimit, 0);
    lastBandLimit = bandLimit;

    std::array<float, kBands> lock;
    for (int i = 0; i < kBands; ++i)
        lock[(size_t) i] = std::max (t.lock[(size_t) i], 0.02f);
    bank->Resynthesize (input.samples, kBlock, t.decay.data(), t.attack.data(), t.bandFrequency.data(), lock.data(),
                        t.input.data(), t.noise.data(), ratio, bandLimit, width);

    std::array<float, 2 * kBands> complexOut;
    bank->Read (complexOut.data(), kBands, nullptr);
    for (int i = 0; i < kBands; ++i)
    {
        const float m = std::hypot (complexOut[(size_t) 2 * i], complexOut[(size_t) 2 * i + 1]);
        const float mm = std::max (m, 1e-5f);
        const float l = std::max (levels[(size_t) i], 1e-4f);
        // The ratio is turned so that it is at least 1 whether the level rises or falls, and the
        // floors keep it finite in silence. Starting from 1, three doublings in a row give 1.09,
        // 1.17 and 1.25, passing the 1.2 limit in AddHarmonic.
        const double q = mm < l ? l / mm : mm / l;
        levelRatio[(size_t) i] = (float) (levelRatio[(size_t) i] * 0.91 + q * 0.09);
        // Overwritten only after the ratio has been taken from the old level.
        levels[(size_t) i] = m;
    }
    previousTarget = t.target;

    // The gains are stored as they are; the reader puts them on the decibel scale.
    for (int i = 0; i < kDisplayPoints; ++i)
    {
        // Each point is atomic by itself, so a drawn curve may mix points from two blocks, which
        // matters only to the picture.
        display[displayInput][(size_t) i].store (t.input[(size_t) i], std::memory_order_relaxed);
        display[displayTarget][(size_t) i].store (t.target[(size_t) i], std::memory_order_relaxed);
        display[displayLevel][(size_t) i].store (levels[(size_t) i], std::memory_order_relaxed);
        display[displayLock][(size_t) i].store (t.lock[(size_t) i], std::memory_order_relaxed);
    }

    if (levelRecord != nullptr)
    {
        double power = 0.0;
        for (int n = 0; n < kBlock; ++n)
            power += (double) bank->outputA[n] * bank->outputA[n];
        // The record needs room for two values. The first is the RMS of the bank's first output,
        // before the stereo mix and the halving.
        levelRecord[0] = (float) std::sqrt (power / kBlock);
        levelRecord[1] = 0.0f;
    }

    // A spread of 0 gives w = 0.5, the same mix on both sides; a spread of 1 gives w = 1, with
    // output B alone on the left and A alone on the right.
    const float w = settings.spread * 0.5f + 0.5f;
    const float* A = bank->outputA;
    const float* B = bank->outputB;
    for (int n = 0; n < kBlock; ++n)
    {
        output.left[n] = A[n] * (1.0f - w) + B[n] * w;
        output.right[n] = B[n] * (1.0f - w) + A[n] * w;
    }
    const int count = std::clamp (output.count, 0, kMaxBlockSamples);
    for (int n = 0; n < count; ++n)
    {
        output.left[n] *= 0.5f;
        output.right[n] *= 0.5f;
        if (dryAdd)
        {
            output.left[n] += input.samples[n];
            output.right[n] += input.samples[n];
        }
    }
}

float ResynthEQ::GetDisplayValue (int curve, int point) const
{
    const float v = display[(size_t) curve][(size_t) point].load (std::memory_order_relaxed);
    // Gains map from -110..0 dB to 0..1, so 0.001, or -60 dB, shows at about 0.45. The lock is
    // already within 0 to 1. Neither index is checked.
    return curve == displayLock ? v : (GainToDB (v, -110.0f) + 110.0f) / 110.0f;
}

void ResynthEQ::Draw (const Sprite& sprite, ModuleAPI& api)
{
    auto& points = drawPoints;
    // The points go into a member buffer, which avoids an allocation per frame. Each line takes
    // the colour set last, so the order of the calls below matters.
    auto line = [&] (int curve, float thickness) {
        auto& p = points[(size_t) curve];
        for (int i = 0; i < kDisplayPoints; ++i)
            p[(size_t) i] = { (float) i / (kDisplayPoints - 1), GetDisplayValue (curve, i) };
        api.DrawPointLine (sprite, p.data(), kDisplayPoints, thickness, 1.0f, -1.0f);
    };
    api.SetColor (CanvasColor (1.0f, 1.0f, 1.0f, 128.0f / 255.0f));
    line (displayTarget, 0.02f);
    line (displayLevel, 0.03f);
    api.SetColor (CanvasColor (1.0f, 1.0f, 0.0f, 128.0f / 255.0f));
    line (displayInput, 0.02f);
    api.SetColor (CanvasColor (160.0f / 255.0f, 0.0f, 160.0f / 255.0f, 1.0f));
    line (displayLock, 0.03f);
}
} // namespace strumvex
