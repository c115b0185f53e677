/*
 * Turns the eight harmonic signals of a note into one reshaped signal and treats the residual in
 * two bands, both steered by one Settings set. A parameter change edits the drawing side's set
 * under a lock, derives its coefficients once a rate is known and swaps it into a three-slot
 * exchange. BeginBlock picks it up on the audio thread, so it has to run before the block's
 * ProcessVoice and ProcessResidual calls. Prepare comes before them all, as it computes the
 * follower coefficients that no Settings set carries.
 */
#include "modules/vudu/DeepExpressorEffect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace strumvex
{
namespace
{
constexpr double kExponentBias = 1072632447.0;
constexpr double kMakeupSlope = -1407206.0;
constexpr double kTwoPi = 6.28318530718;
constexpr double kFlush = 9.99999993922529e-09;
constexpr double kHighestCutoffShare = 0.45;
constexpr int32_t kPreparedAttackMs = 30;
constexpr int32_t kRecomputedAttackMs = 10;
constexpr int32_t kPreparedReleaseMs = 50;

constexpr const char* kNames[DeepExpressorEffect::kNumParameters] = {
    "Sustain", "Attack", "Dynamics", "Edge", "Plucktone", "1", "2", "3", "4", "5", "6", "7", "8", "Subs", "Noisegate"
};
constexpr double kDefaults[DeepExpressorEffect::kNumParameters] = { 0.5, 0.5, 0.5, 0.0, 1.0, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.5 };

// The double whose upper 32 bits are the integer part of t (held in the int32 range) and whose lower
// 32 bits are 0.
double FromUpperBits (double t)
{
    const double held = std::clamp (std::trunc (t), (double) std::numeric_limits<int32_t>::min(),
                                    (double) std::numeric_limits<int32_t>::max());
    const auto upper = (uint32_t) (int32_t) held;
    return std::bit_cast<double> ((uint64_t) upper << 32);
}

// Share of the remaining distance a one-pole follower covers per sample, for w in radians per
// second: 628.3 (100 Hz) at rate 48000 gives 628.3 / 48628.3, about 0.0129.
double Coefficient (double w, double rate)
{
    return w / (w + rate);
}

// A higher v is taken over at once, a lower one approached by the share fall: from p = 1 with v =
// 0 and fall = 0.25 come 0.75, then 0.5625.
void Follow (double& p, double v, double fall)
{
    p = v > p ? v : p - (p - v) * fall;
}

void Smooth (double& s, double p, double smoothing)
{
    s += (p - s) * smoothing;
}

double Clip (double x, double limit)
{
    return std::clamp (x, -limit, limit);
}

double NoteFrequency (int note)
{
    return 6.875 * std::exp ((note + 3) / 12.0 * 0.69314718055995);
}

void WriteUnit (char* unit, const char* text)
{
    std::snprintf (unit, 32, "%s", text);
}

DeepExpressorEffect& Of (void* context)
{
    return *static_cast<DeepExpressorEffect*> (context);
}
} // namespace

// Scales the distance of x's upper word from kExponentBias by e, since that word grows roughly
// like log2 of x. For x = 4 and e = 0.5 the word 1074790400 becomes 1073711423, which reads as
// about 1.97. At x = 0 a negative e down to -1 gives a large but finite number, so callers cap the
// result.
double FastPow (double x, double e)
{
    const auto u = (int32_t) (uint32_t) (std::bit_cast<uint64_t> (x) >> 32);
    return FromUpperBits (e * ((double) u - kExponentBias) + kExponentBias);
}

// Bilinear design with the cutoff prewarped through tan; the gain at 0 Hz is 1. At rate 48000 the
// cap is 21600 Hz, which the edge cutoff of 12 times the note frequency reaches from note 94 up.
ButterworthLowpass::Coefficients ButterworthLowpass::Design (double cutoff, double rate)
{
    Coefficients c;
    if (! (rate > 0.0))
        return c;
    const double fc = std::clamp (cutoff, 1.0, kHighestCutoffShare * rate);
    const double k = 1.0 / std::tan (fc * 3.1415926535 / rate);
    const double a0 = 1.0 / (1.0 + 1.4142135623730951 * k + k * k);
    c.b0 = a0;
    c.b1 = 2.0 * a0;
    c.b2 = a0;
    c.a1 = 2.0 * a0 * (1.0 - k * k);
    c.a2 = a0 * (1.0 - 1.4142135623730951 * k + k * k);
    return c;
}

double ButterworthLowpass::Run (const Coefficients& c, double u)
{
    double y = c.b0 * u + z1;
    // The flushed value also feeds z1 and z2, so after the input goes silent the feedback reaches
    // exact zero instead of circling through ever smaller numbers.
    if (y > -kFlush && y < kFlush)
        y = 0.0;
    z1 = c.b1 * u - c.a1 * y + z2;
    z2 = c.b2 * u - c.a2 * y;
    return y;
}

DeepExpressorEffect::DeepExpressorEffect()
{
    std::copy (std::begin (kDefaults), std::end (kDefaults), edit.values.begin());
    for (auto& slot : slots)
        slot = edit;
    published = edit;
    active = edit;
}

// The table keeps a raw pointer to this object as its context, so it must not be used once the
// object is gone.
void DeepExpressorEffect::Bind (ScriptedCallbacks& table)
{
    table = ScriptedCallbacks();
    table.context = this;
    table.reset = [] (void* c) { Of (c).Reset(); };
    table.prepare = [] (void* c, uint8_t kind, int32_t r, int32_t bands, int32_t* attack, int32_t* release, double* q) {
        Of (c).Prepare (kind, r, bands, attack, release, q);
    };
    table.processVoice = [] (void* c, uint8_t note, int32_t mode, double* b, const double* env) {
        Of (c).ProcessVoice (note, mode, b, env);
    };
    table.processResidual = [] (void* c, double x, double env) { return Of (c).ProcessResidual (x, env); };
    table.getParameterName = [] (void*, int32_t i) { return GetParameterName (i); };
    table.getParameterValue = [] (void* c, int32_t i) { return Of (c).GetParameterValue (i); };
    table.getParameterDisplay = [] (void* c, int32_t i, char* prefix, int32_t* number, char* unit) {
        Of (c).GetParameterDisplay (i, prefix, number, unit);
    };
    table.setParameterValue = [] (void* c, int32_t i, double v) { Of (c).SetParameterValue (i, v); };
}

// ---- Drawing and loading side ----

const char* DeepExpressorEffect::GetParameterName (int32_t index)
{
    return index >= 0 && index < kNumParameters ? kNames[index] : nullptr;
}

// Restores the parameters and output gain only; the audio thread's followers, filters and notes
// keep their state.
void DeepExpressorEffect::Reset()
{
    const std::lock_guard<std::mutex> lock (editLock);
    std::copy (std::begin (kDefaults), std::end (kDefaults), edit.values.begin());
    edit.outputGain = 0.5;
    publish();
}

void DeepExpressorEffect::SetParameterValue (int32_t index, double value)
{
    const std::lock_guard<std::mutex> lock (editLock);
    if (index >= 0 && index < kNumParameters && std::isfinite (value))
        edit.values[(size_t) index] = std::clamp (value, 0.0, 1.0);
    publish();
}

double DeepExpressorEffect::GetParameterValue (int32_t index) const
{
    const std::lock_guard<std::mutex> lock (editLock);
    return index >= 0 && index < kNumParameters ? edit.values[(size_t) index] : 0.0;
}

// GetParameterValue takes editLock, which is not recursive, so never call this with the lock held.
void DeepExpressorEffect::GetParameterDisplay (int32_t index, char*, int32_t* number, char* unit) const
{
    if (index < 0 || index >= kNumParameters || number == nullptr || unit == nullptr)
        return;
    const double v = GetParameterValue (index);
    const bool prepared = IsPrepared();
    switch (index)
    {
        case kSustain:
            *number = (int32_t) std::lround (std::fabs (200.0 * v - 100.0));
            WriteUnit (unit, v < 0.5 ? "% shorter" : "% longer");
            break;
        case kAttack:
            *number = (int32_t) std::lround (v > 0.5 ? 100.0 * v : 100.0 * (1.0 - v));
            WriteUnit (unit, v > 0.5 ? "% sustain" : "% pluck");
            break;
        case kDynamics:
            *number = (int32_t) std::lround (std::fabs (200.0 * v - 100.0));
            WriteUnit (unit, v < 0.5 ? "% expand" : "% compress");
            break;
        case kPlucktone:
            *number = (int32_t) std::lround (50.0 * std::exp2 (8.0 * v));
            WriteUnit (unit, "Hz");
            break;
        case kSubs:
            // The dB values exist once the coefficients have been derived (after Prepare).
            *number = prepared ? (int32_t) std::lround (v * 100.0 - 90.0) : 0;
            WriteUnit (unit, " dB");
            break;
        case kNoisegate:
            *number = prepared ? (int32_t) std::lround ((1.0 - v) * -100.0) : 0;
            WriteUnit (unit, "dB");
            break;
        default: // Edge and the harmonic gains
            *number = (int32_t) std::lround (100.0 * v);
            WriteUnit (unit, "%");
            break;
    }
}

// Needs editLock held. The slot is filled before the exchange hands it over; the other order would
// let the reader copy a half-written set. From the start (back 0, middle 1, front 2) the first
// call leaves middle at 0 | 4 and back at 1. If the reader has not taken the previous set, the
// writer gets that slot back and overwrites it later, so only the newest set is delivered.
void DeepExpressorEffect::publish()
{
    const int32_t r = preparedRate.load();
    edit.rate = 0;
    if (r > 0)
        Derive (edit, r, kPreparedReleaseMs);
    slots[(size_t) back] = edit;
    back = middle.exchange (back | kFresh) & 3;
}

// ---- Audio thread ----

bool DeepExpressorEffect::takeNewest (Settings& out)
{
    // Only the reader clears the fresh bit, so it stays set until the exchange; a publish in
    // between just yields a newer slot. The slot received stays the reader's until the next
    // successful take.
    if ((middle.load() & kFresh) == 0)
        return false;
    front = middle.exchange (front) & 3;
    out = slots[(size_t) front];
    return true;
}

// Touches nothing but set, so either thread may run it on a set it owns. Dynamics and Sustain map
// 0..1 to exponents from 1 down to -1: at 0 the gain falls with the level, at 1 it rises as the
// level drops.
void DeepExpressorEffect::Derive (Settings& set, int32_t r, int32_t releaseMs)
{
    set.rate = r;
    const auto& v = set.values;
    set.releaseStep = 1.0 / ((double) releaseMs * 0.0010000000474974513 * (double) r);
    set.dynamicsExponent = 1.0 - 2.0 * v[kDynamics];
    set.sustainExponent = 1.0 - 2.0 * v[kSustain];
    // Equals FastPow (0.4, dynamicsExponent) with the word distance of 0.4 worked out beforehand.
    // Its inverse cancels the dynamics gain at a level of 0.4, so makeup runs from about 2.5 at
    // Dynamics 0 to about 0.39 at 1.
    const double makeupBase = FromUpperBits ((1.0 - 2.0 * v[kDynamics]) * kMakeupSlope + kExponentBias);
    set.makeup = makeupBase > 10.0 ? 0.1 : 1.0 / makeupBase;
    set.tone = ButterworthLowpass::Design (50.0 * std::exp2 (8.0 * v[kPlucktone]), (double) r);
    set.gateDb = (1.0 - v[kNoisegate]) * -100.0;
    set.gateThreshold = std::pow (10.0, set.gateDb / 20.0);
    set.subsDb = v[kSubs] * 100.0 - 90.0;
    set.subsGain = std::pow (10.0, set.subsDb / 20.0);
    // Attack balances the two paths: 0.5 gives both a gain of 1, 0 mutes the harmonics and 1 mutes
    // the pluck part.
    set.pluckGain = 2.0 - 2.0 * v[kAttack];
    set.harmonicGain = 2.0 * v[kAttack];
}

// Both time pointers are kept, and BeginBlock writes through attackMs later, so it must stay valid
// while blocks are processed. Either may be null.
void DeepExpressorEffect::Prepare (uint8_t, int32_t r, int32_t bands, int32_t* attackMs, int32_t* releaseMs, double*)
{
    rate = r;
    bandCount = bands;
    attackTime = attackMs;
    releaseTime = releaseMs;
    if (attackTime != nullptr)
        *attackTime = kPreparedAttackMs;
    if (releaseTime != nullptr)
        *releaseTime = kPreparedReleaseMs;

    const double fs = r;
    for (int n = 1; n < kNumNotes; ++n)
    {
        Note& note = notes[(size_t) n];
        const double f = NoteFrequency (n);
        note.edgeCoefficients = ButterworthLowpass::Design (12.0 * f, fs);
        note.total.fall = Coefficient (kTwoPi * f / 2.0, fs);
        note.total.smoothing = Coefficient (kTwoPi * 4.0 * f, fs);
        for (int h = 1; h <= kNumHarmonics; ++h)
        {
            Follower& follower = note.harmonics[(size_t) h - 1];
            follower.fall = Coefficient (kTwoPi * h * f / 2.0, fs);
            follower.smoothing = Coefficient (kTwoPi * 4.0 * h * f, fs);
        }
    }
    c7_5 = Coefficient (47.12388980385, fs);
    c75 = Coefficient (471.2388980385, fs);
    c100 = Coefficient (628.318530718, fs);
    c40 = Coefficient (251.3274122872, fs);
    c10 = Coefficient (62.8318530718, fs);
    c80 = Coefficient (502.6548245744, fs);

    const double g = std::tan (251.32741228718345 / fs);
    crossK = 0.3901806513004682;
    crossA1 = 1.0 / (1.0 + g * (g + crossK));
    crossA2 = g * crossA1;
    crossA3 = g * crossA2;
    crossS1 = crossS2 = 0.0;

    preparedRate.store (r > 0 ? r : 0);
    // Every later set comes derived for this rate; the one in hand is derived here.
    takeNewest (published);
    active = published;
    Derive (active, r, kPreparedReleaseMs);
    if (attackTime != nullptr)
        *attackTime = kRecomputedAttackMs;
}

// When an override ends, wanted falls back to the published values, the comparison with active
// sees the difference, and the published coefficients are copied back without deriving them again.
void DeepExpressorEffect::BeginBlock (const std::array<double, kNumParameters>* overrides)
{
    const bool fresh = takeNewest (published);
    std::array<double, kNumParameters> wanted = published.values;
    if (overrides != nullptr)
        for (int i = 0; i < kNumParameters; ++i)
            if (std::isfinite ((*overrides)[(size_t) i]))
                wanted[(size_t) i] = std::clamp ((*overrides)[(size_t) i], 0.0, 1.0);
    if (! fresh && wanted == active.values && active.rate == rate)
        return;
    active = published;
    active.values = wanted;
    // Derive runs here only if overrides changed a value or the set carries another rate, as when
    // publish read the rate just before Prepare stored a new one.
    if (active.rate != rate || wanted != published.values)
        Derive (active, rate, kPreparedReleaseMs);
    if (attackTime != nullptr)
        *attackTime = kRecomputedAttackMs;
}

// Takes eight harmonic samples in b and returns their mix in b[0] with the other seven at 0. Mode
// 1 starts a note, mode 3 also lowers its fade. Only mode 1 raises fade from 0, so a note that was
// never started stays silent.
void DeepExpressorEffect::ProcessVoice (uint8_t n, int32_t mode, double* b, const double* env)
{
    if (n == 0 || n >= kNumNotes)
    {
        std::fill_n (b, kNumHarmonics, 0.0);
        return;
    }
    const Settings& set = active;
    Note& note = notes[n];
    if (mode == 1)
    {
        note.fade = 1.0;
        for (int h = 0; h < kNumHarmonics; ++h)
            note.harmonics[(size_t) h].peak = note.harmonics[(size_t) h].smooth = env[h];
    }
    else
        for (int h = 0; h < kNumHarmonics; ++h)
        {
            Follower& f = note.harmonics[(size_t) h];
            Follow (f.peak, env[h], f.fall);
            Smooth (f.smooth, f.peak, f.smoothing);
        }
    if (mode == 3)
        note.fade = std::max (0.0, note.fade - set.releaseStep);

    double sum = 0.0;
    for (const auto& f : note.harmonics)
        sum += f.smooth;
    Follow (note.total.peak, sum, note.total.fall);
    Smooth (note.total.smooth, note.total.peak, note.total.smoothing);
    if (mode == 1 || sum > note.hold)
    {
        // A silent first sample leaves the normaliser unset until a sum above 0 arrives.
        note.hold = sum;
        note.normaliser = sum > 0.0 ? 1.1 / sum : 0.0;
    }

    // dyn depends on the held peak, so it stays put while the note decays, whereas sus follows the
    // decay. With Sustain at 1 and the level at a tenth of the peak, the product is 0.11 and the
    // gain about 9, which lengthens the note. The caps matter when a level or fade nears 0 under a
    // negative exponent.
    const double dyn = std::min (10.0, FastPow (note.hold, set.dynamicsExponent));
    const double sus = std::min (20.0, FastPow (note.fade * note.total.smooth * note.normaliser, set.sustainExponent));
    double acc = 0.0;
    for (int h = 0; h < kNumHarmonics; ++h)
        acc += dyn * set.values[(size_t) (kFirstHarmonic + h)] * sus * b[h];

    const double edge = set.values[kEdge];
    double out = 0.0;
    if (edge > 0.0)
    {
        // The clip limit scales with the note's own peak, and the drive runs from 1 to 8. makeup
        // goes in before the clip, hence its absence from the output line below.
        const double u = Clip (acc * set.makeup * (7.0 * edge + 1.0), 1.1 * note.hold);
        const double y = note.edge.Run (note.edgeCoefficients, u);
        out = set.harmonicGain * note.fade * set.outputGain * y;
    }
    else
        out = set.harmonicGain * note.fade * set.makeup * set.outputGain * acc;
    b[0] = out;
    std::fill_n (b + 1, kNumHarmonics - 1, 0.0);
}

// Each band measures its level before the drive and clip, so Edge does not alter what its gate and
// dynamics see. The gate target jumps between 0 and 1, and a follower pair turns it into a gain
// without hard steps. Both tone filters share set.tone but keep separate states.
double DeepExpressorEffect::ProcessResidual (double x, double)
{
    const Settings& set = active;
    const double d = x - crossS2;
    const double vb = crossA1 * crossS1 + crossA2 * d;
    const double vl = crossS2 + crossA2 * crossS1 + crossA3 * d;
    crossS1 = 2.0 * vb - crossS1;
    crossS2 = 2.0 * vl - crossS2;
    double low = vl + 0.5 * crossK * vb;
    double high = x - vl - 0.5 * crossK * vb;

    // e[0..4] and s[0..4] are E1..E5 and S1..S5.
    Follow (e[0], std::fabs (low), c7_5);
    Smooth (s[0], e[0], c75);
    Follow (e[1], s[0], c100);
    Smooth (s[1], e[1], c100);
    Follow (e[2], s[1] > set.gateThreshold ? 1.0 : 0.0, c7_5);
    Smooth (s[2], e[2], c40);
    const double edge = set.values[kEdge];
    if (edge > 0.0)
        low = Clip (low * (7.0 * edge + 1.0), 1.1 * s[0]);
    const double sub = toneB.Run (set.tone, std::min (10.0, FastPow (s[0], set.dynamicsExponent)) * s[2] * low);

    Follow (e[3], std::fabs (high), c100);
    Smooth (s[3], e[3], c100);
    Follow (e[4], s[3] > set.gateThreshold ? 1.0 : 0.0, c10);
    Smooth (s[4], e[4], c80);
    if (edge > 0.0)
        high = Clip (high * (7.0 * edge + 1.0), 1.1 * s[3]);
    const double pluck = toneA.Run (set.tone, std::min (10.0, FastPow (s[3], set.dynamicsExponent)) * set.makeup
                                                  * set.outputGain * s[4] * set.pluckGain * high);
    return pluck + sub * set.outputGain * set.subsGain;
}
} // namespace strumvex
