/*
 * Turns a tree of descriptors into numbers along two paths. Without a voice, Evaluate gives 0 for
 * trees that need one, follows cables to the descriptor behind them and lets OwnValue compute a
 * single number. With a voice, EvaluateVoice makes its checks first and then writes a run of
 * samples. Both paths resolve the inputs by evaluating those descriptors in turn, so a cycle must
 * be kept out beforehand; IsAcyclic is the test for it. Evaluation stores nothing between calls:
 * envelopes work out their position from startSample, LFOs and noise from the beat.
 */
#include "modules/framework/modulation/ModulationDesc.h"

#include "modules/framework/modulation/EngineBeatClock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace strumvex
{
namespace
{
// A NaN lands on the lower bound, so a broken stored value cannot reach the output as NaN.
float Clamp (float x, float lo, float hi)
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

// An exponential scaled so that 0 gives 0 and 2 gives 2. A positive c bends the middle down and a
// negative c bends it up: x = 1 gives about 0.54 for c = 0.1 and about 1.46 for c = -0.1.
double CurveFn (double x, double c)
{
    // At c = 0 the formula below would divide zero by zero; its limit there is the straight line,
    // so x is returned.
    if (std::abs (c) < 0.001)
        return x;
    return 2.0 * (std::exp (10.0 * c * x) - 1.0) / (std::exp (20.0 * c) - 1.0);
}

// Rounds halves away from zero.
long long RoundToInt (double x)
{
    // llround has no defined result outside the range of long long, hence the limits; NaN and
    // infinity become 0.
    return std::isfinite (x) ? std::llround (std::clamp (x, -9.0e15, 9.0e15)) : 0;
}

int WrapNoiseIndex (long long i)
{
    // A host's pre-roll gives negative beats: wrap into the table instead of reading before it.
    const long long n = ModulationDesc::kNoiseTableSize;
    // The remainder keeps the sign of i, so n is added before the second one: -1 becomes 262143,
    // while 5 stays 5.
    return (int) (((i % n) + n) % n);
}

// Three noise speeds read from one table; lo picks between them, s is the depth, hi the offset.
float Noise (const float* table, double t, float s, float lo, float hi)
{
    // Without a table only the offset is left, as if the noise stood at 0.
    if (table == nullptr)
        return hi;
    // The nearest table entry is taken, without interpolation. The three readings advance at one,
    // two and three times the base speed.
    const float n1 = table[WrapNoiseIndex (RoundToInt (t / 256.0))];
    const float n2 = table[WrapNoiseIndex (RoundToInt (2.0 * t / 256.0))];
    const float n3 = table[WrapNoiseIndex (RoundToInt (3.0 * t / 256.0))];
    float n;
    // lo blends neighbouring speeds: 0 is n1 alone, 0.25 is half n1 and half n2, 0.5 is n2 alone,
    // 1 is n3 alone. Both branches give n2 at 0.5, so the blend has no jump there.
    if (lo <= 0.5f)
        n = n2 * 2.0f * lo + n1 * (1.0f - 2.0f * lo);
    else
    {
        const float w = 2.0f * lo - 1.0f;
        n = n3 * w + n2 * (1.0f - w);
    }
    return s * n + hi;
}

// The LFOs run one phase cycle per 16 beats; s picks 2^round(8 s) repeats of the shape in it.
float Lfo (int kind, float beat, float s, float lo, float hi)
{
    const float u = beat / 16.0f;
    // With s = 0.5, e is 4 and d is 16, one repeat per beat; s = 1 gives 256 repeats. A negative s
    // can round d down to 0 (e = -2 gives 0.25), and then each shape rests at lo.
    const float e = std::round (8.0f * s);
    const float d = std::round (std::exp2 (e));
    const float whole = std::trunc (u);
    switch (kind)
    {
        case ModulationDesc::SINE:
        {
            // Dropping the whole cycles keeps the sine's argument small. The quarter-turn shift
            // makes every repeat start at lo and reach hi halfway through.
            const float f = u - whole;
            return (std::sin (d * f * 6.2831855f - 1.5707964f) + 1.0f) / 2.0f * (hi - lo) + lo;
        }
        case ModulationDesc::SAW:
        {
            // The phase runs backwards, so this saw falls: just after a repeat starts it is near
            // hi, then it sinks to lo. With d = 16 and beat 0.25, g is 15.75 and the level is
            // 0.75.
            const float g = d * (whole - u + 1.0f);
            return (g - std::trunc (g)) * (hi - lo) + lo;
        }
        case ModulationDesc::SQUARE:
        {
            // Counts half repeats backwards, and odd counts are high. With d = 16, beat 0.25 gives
            // 31.5, cut to 31, so hi; beat 0.75 gives 30.5, cut to 30, so lo.
            const double step = std::trunc (2.0f * d * (whole - u + 1.0f));
            const long long up = std::isfinite (step) ? (long long) std::fmod (step, 2.0) : 0;
            return (float) (up != 0 ? 1 : 0) * (hi - lo) + lo;
        }
        default:
            return 0.0f;
    }
}

float ControllerValue (const float* history, float curve, bool curved, float lo, float hi)
{
    // The newest value is doubled to the [0, 2] range that CurveFn expects. A full controller
    // therefore gives v = 2, and lo = 0 with hi = 0.5 spans [0, 1]. Without a history the result
    // is lo.
    float v = history != nullptr ? Clamp (2.0f * history[ModulationDesc::kControllerHistory - 1], 0.0f, 2.0f) : 0.0f;
    if (curved)
        v = (float) CurveFn (v, curve);
    return (hi - lo) * v + lo;
}

// Written in runs of eight so that the compiler turns them into vector stores.
void FillBlock (float* out, int count, float value)
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
        for (int k = 0; k < 8; ++k)
            out[j + k] = value;
    for (; j < count; ++j)
        out[j] = value;
}

// out[i] = first x step^i, optionally limited to 1. Four interleaved products, so that each
// multiplication need not wait for the one before.
void GeometricRun (float* out, int count, double first, double step, bool limitToOne)
{
    // Lane k holds first x step^k and moves on by step^4 a round, so the lanes together yield
    // consecutive powers.
    double lane[4] = { first, first * step, first * step * step, first * step * step * step };
    const double step4 = step * step * step * step;
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            // The limit applies to the output alone; the lane keeps its true product, so a falling
            // run leaves the limit at the right sample.
            out[i + k] = (float) (limitToOne ? std::min (1.0, lane[k]) : lane[k]);
            lane[k] *= step4;
        }
    // After the last full round the lanes already hold the next values, so up to three leftover
    // samples need no further multiplication.
    for (int k = 0; i < count; ++i, ++k)
        out[i] = (float) (limitToOne ? std::min (1.0, lane[k]) : lane[k]);
}

bool NeedsVoiceOf (const ModulationDesc* d)
{
    return d != nullptr && d->NeedsVoice();
}

// Decides whether an input replaces the descriptor's own number; a null or NONE input leaves that
// number in force.
bool Usable (const ModulationDesc* input)
{
    return input != nullptr && input->kind != ModulationDesc::NONE;
}
} // namespace

// The four numbers an evaluation works with, after connected inputs have replaced the stored ones:
// scale, low, high and curve.
struct ModulationDesc::Resolved
{
    float s, lo, hi, c;
};

ModulationDesc ModulationDesc::Generic (int kind_)
{
    // Built as ZERO and relabelled afterwards, so the constructor's adjustments for kind_ never
    // run. ZERO sets scale to 0, which is why it is put back to 1. Generic (SINE) thus has low
    // 0.5, where ModulationDesc (SINE) has low 0.
    ModulationDesc d (ZERO);
    d.kind = kind_;
    d.scale = 1.0f;
    return d;
}

ModulationDesc::ModulationDesc (int kind_)
    : kind (kind_), source (nullptr), sourceHost (0), sourceParameter (0), scale (1.0f), attackTime (0.25f),
      low (0.5f), decayTime (0.5f), high (1.0f), releaseTime (1.0f), curve (0.15f), scaleInput (nullptr),
      lowInput (nullptr), highInput (nullptr), curveInput (nullptr), noiseTable (nullptr), data (nullptr),
      dataCount (0), mode (0)
{
    switch (kind)
    {
        case STRIKE:
        case PRESSURE:
        case BRIGHTNESS:
        case PITCH:
            // Voice values lie in [0, 2] around 1; high 0.5 maps that range onto [0, 1].
            scale = 0.5f;
            low = 0.0f;
            high = 0.5f;
            curve = 0.0f;
            break;
        case SINE:
        case SAW:
        case SQUARE:
            // A scale of 0.5 makes the LFO repeat once per beat, and low 0 with high 1 lets it use
            // the full range.
            scale = 0.5f;
            low = 0.0f;
            break;
        case ZERO:
        case NONE:
            scale = 0.0f;
            break;
        default:
            break;
    }
}

ModulationDesc::ModulationDesc (int kind_, const float* table) : ModulationDesc (kind_)
{
    if (kind_ == WOBBLE)
    {
        // low stays at 0.5, which selects the double-speed reading alone, so a table entry n comes
        // out as 0.5 n + 0.5.
        scale = 0.5f;
        high = 0.5f;
        noiseTable = table;
    }
}

float ModulationDesc::ApplyCurve (float x, float curve_)
{
    return (float) CurveFn (x, curve_);
}

bool ModulationDesc::NeedsVoice() const
{
    // Kinds with a single path onward are followed in the loop, and kinds with several inputs
    // recurse. A kind without a case of its own, such as STRIKE or ADSR, needs a voice.
    const ModulationDesc* d = this;
    while (d != nullptr)
    {
        switch (d->kind)
        {
            case ZERO: d = d->scaleInput; break;
            case SOURCED: d = d->source; break;
            case CONTROLLER:
            case NONE: return false;
            case WOBBLE: return NeedsVoiceOf (d->scaleInput) || NeedsVoiceOf (d->lowInput) || NeedsVoiceOf (d->highInput);
            case MUX:
            case SINE:
            case SAW:
            case SQUARE: return NeedsVoiceOf (d->lowInput) || NeedsVoiceOf (d->highInput);
            case INVERT: return NeedsVoiceOf (d->lowInput);
            default: return true;
        }
    }
    // Reached when the path ends in null: a plain value without a scale input, or a cable without
    // a source.
    return false;
}

ModulationDesc::Resolved ModulationDesc::Resolve (float beat) const
{
    // Only the stored numbers are clamped. An input's result replaces its number as it is, without
    // a second clamp.
    Resolved r { Clamp (scale, -1.0f, 1.0f), Clamp (low, 0.0f, 1.0f), Clamp (high, 0.0f, 1.0f),
                 Clamp (curve, -1.0f, 1.0f) };
    if (Usable (scaleInput))
        r.s = scaleInput->Evaluate (beat);
    if (Usable (lowInput))
        r.lo = lowInput->Evaluate (beat);
    if (Usable (highInput))
        r.hi = highInput->Evaluate (beat);
    return r;
}

ModulationDesc::Resolved ModulationDesc::ResolveForVoice (const OstinelFrame::Voice* voice, int startSample,
                                                          float sampleRate, float beat) const
{
    // Inputs are evaluated once, at startSample, and hold for all the samples of the call. A
    // voice-dependent input therefore moves in steps from call to call rather than from sample to
    // sample.
    Resolved r { Clamp (scale, -1.0f, 1.0f), Clamp (low, 0.0f, 1.0f), Clamp (high, 0.0f, 1.0f),
                 Clamp (curve, -1.0f, 1.0f) };
    // This must come before the inputs are read: it limits the stored number, and a curve input
    // then overrides it.
    if (kind == ADSR)
        r.c = Clamp (r.c, 0.0f, 1.0f); // the envelope's final level
    auto input = [&] (const ModulationDesc* in, float& value) {
        if (Usable (in))
            value = in->VoiceValue (voice, startSample, sampleRate, beat); // a failing input counts as 0
    };
    input (scaleInput, r.s);
    input (lowInput, r.lo);
    input (highInput, r.hi);
    input (curveInput, r.c);
    return r;
}

double ModulationDesc::Value() const
{
    return Evaluate ((float) GetEngineBeatClock());
}

float ModulationDesc::Evaluate (float beat) const
{
    // Tested for the whole tree first, so a cable that leads to a voice source gives 0 here as
    // well.
    if (NeedsVoice())
        return 0.0f;
    const ModulationDesc* d = this;
    while (d->kind == SOURCED) // cables are acyclic: the tables refuse anything else
    {
        d = d->source;
        if (d == nullptr)
            return 0.0f;
    }
    return d->OwnValue (beat);
}

float ModulationDesc::OwnValue (float beat) const
{
    // Other kinds leave before Resolve, so their inputs are not evaluated for nothing.
    switch (kind)
    {
        case ZERO:
        case MUX:
        case INVERT:
        case WOBBLE:
        case SINE:
        case SAW:
        case SQUARE:
        case CONTROLLER: break;
        default: return 0.0f;
    }
    const Resolved r = Resolve (beat);
    switch (kind)
    {
        case ZERO: return r.s;
        // The mean of scale and low: 0.4 and 0.8 give 0.6. high plays no part.
        case MUX: return (r.s + r.lo) / 2.0f;
        case INVERT: return 1.0f - r.lo;
        // Noise time counts a beat as 44100 samples and advances by half a unit per sample.
        // EvaluateVoice uses the same formula plus its sample index, so both paths agree on a
        // run's first sample.
        case WOBBLE: return Noise (noiseTable, (double) beat * 44100.0 * 0.5, r.s, r.lo, r.hi);
        case SINE:
        case SAW:
        case SQUARE: return Lfo (kind, beat, r.s, r.lo, r.hi);
        case CONTROLLER:
        {
            // The stored curve is used here even when a curve input is connected, because Resolve
            // does not evaluate that input.
            const float c = Clamp (curve, -1.0f, 1.0f);
            const float w = ControllerValue (data, c, c != 0.0f && std::abs (c) >= 0.001f, r.lo, r.hi);
            if (mode == 0 || mode == 2)
                return w;
            return mode == 1 ? 1.0f - w : 0.0f;
        }
        default: return 0.0f;
    }
}

bool ModulationDesc::EvaluateVoice (const OstinelFrame::Voice* voice, float* out, int count, int startSample,
                                    float sampleRate, float beat) const
{
    // Every refusal happens before the first write, so a caller that gets false finds its buffer
    // unchanged.
    if (out == nullptr || count <= 0)
        return false;
    // A cable hands the whole request on, so the followed descriptor's own kind decides what is
    // checked and written.
    if (kind == SOURCED)
        return source != nullptr && source->EvaluateVoice (voice, out, count, startSample, sampleRate, beat);

    switch (kind)
    {
        // These kinds are refused without a voice. The next group goes on with a null voice,
        // although an input of theirs may then fail and count as 0.
        case STRIKE:
        case PRESSURE:
        case BRIGHTNESS:
        case CONSTANT:
        case PITCH:
        case STACCATO:
        case TRAIL_X:
        case TRAIL_Y:
            if (voice == nullptr)
                return false;
            break;
        case ZERO:
        case ADSR:
        case WOBBLE:
        case MUX:
        case EXP_ENVELOPE:
        case EXP_ENVELOPE_B:
        case SINE:
        case SAW:
        case SQUARE:
        case INVERT:
        case CONTROLLER:
            break;
        default:
            return false;
    }
    // Brightness divides by the number of entries it averages, which is 0 at age 0.
    if ((kind == BRIGHTNESS || kind == PITCH) && voice->age <= 0)
        return false;
    // A trail gives one value per call, so longer runs are refused; the point index below also
    // needs a positive dataCount to divide by.
    if ((kind == TRAIL_X || kind == TRAIL_Y) && (count != 1 || data == nullptr || dataCount <= 0))
        return false;

    const double rate = sampleRate == 0.0f ? 44100.0 : (double) sampleRate;
    const Resolved r = ResolveForVoice (voice, startSample, (float) rate, beat);
    auto fill = [out, count] (float value) { FillBlock (out, count, value); };

    switch (kind)
    {
        case STRIKE:
        case PRESSURE:
        case BRIGHTNESS:
        case PITCH:
        {
            // x is brought to the voice range where 1 is the middle. Strike and pressure levels of
            // 127 give 2. Pitch 40 and below gives 0, 72 gives 0.5 and 104 gives 1.
            double x = 0.0;
            if (kind == STRIKE)
                x = 2.0 * voice->startLevel / 127.0;
            else if (kind == PRESSURE)
            {
                const float level = voice->levelHistory.Newest();
                // Levels up to 1 all count as 1, so x does not fall below 2/127, about 0.016.
                x = level <= 1.0f ? 2.0 / 127.0 : 2.0 * level / 127.0;
            }
            else if (kind == BRIGHTNESS)
            {
                // The mean covers at most 19 entries, and fewer while the voice is young: at age 5
                // it takes five, so entries from before the voice's first block stay out.
                const int n = std::min (voice->age, 19);
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += voice->brightnessHistory.Older (k);
                x = 2.0 * sum / n;
            }
            else
                x = std::max (0.0, (voice->pitchHistory.Newest() - 40.0) / 64.0);
            if (r.c != 0.0f)
                x = CurveFn (x, r.c);
            // x can reach 2 or more, so the result is limited: x = 1.5 gives 0.75 with the default
            // range of 0 to 0.5, but with hi = 1 it would be 1.5 and is cut to 1.
            fill (Clamp ((float) (x * (r.hi - r.lo) + r.lo), 0.0f, 1.0f));
            return true;
        }
        case CONSTANT: fill (0.5f); return true;
        case STACCATO: fill (voice->connected == 0 ? 1.0f : 0.0f); return true;
        // Plain values and LFOs take their inputs as resolved for this voice: that is what makes a
        // voice-dependent input (which NeedsVoice reports for them) reach the output.
        case ZERO: fill (r.s); return true;
        case MUX: fill ((r.s + r.lo) / 2.0f); return true;
        case INVERT: fill (1.0f - r.lo); return true;
        case SINE:
        case SAW:
        case SQUARE: fill (Lfo (kind, beat, r.s, r.lo, r.hi)); return true;
        case CONTROLLER:
        {
            // Here the curve may come from a curve input. CurveFn treats very small values as
            // straight, so testing for 0 is enough.
            const float w = ControllerValue (data, r.c, r.c != 0.0f, r.lo, r.hi);
            fill (mode == 1 ? 1.0f - w : w);
            return true;
        }
        case WOBBLE:
            // Noise is computed for each sample, but the slowest reading moves to a new table
            // entry only every 512 samples.
            for (int j = 0; j < count; ++j)
                out[j] = Noise (noiseTable, ((double) beat * 44100.0 + j) * 0.5, r.s, r.lo, r.hi);
            return true;
        case TRAIL_X:
        case TRAIL_Y:
        {
            // The trail repeats once its points run out: with 100 points, age 250 reads point 50,
            // whose x is at data[100] and y at data[101]. Adding dataCount keeps the index in
            // range for a negative age.
            const int point = ((voice->age % dataCount) + dataCount) % dataCount;
            out[0] = data[point * 2 + (kind == TRAIL_Y ? 1 : 0)];
            return true;
        }
        // The three times are points measured from the voice's start, not durations. With the
        // defaults at 44100 Hz the level goes from 1 to 0.5 at sample 11025, back to 1 at 22050
        // and down to 0.15 at 44100.
        case ADSR:
        {
            // Levels s (start), lo, hi and c (final) at the attack, decay and release time points.
            const double tA = (double) RoundToInt (attackTime * rate) / rate;
            const double tD = (double) RoundToInt (decayTime * rate) / rate;
            const double tR = (double) RoundToInt (releaseTime * rate) / rate;
            const double startA = rate * tA, startD = rate * tD;
            // Segment k holds the samples n <= ends[k] not in an earlier segment; a segment of zero
            // length (a zero time) jumps straight to its end level.
            const double ends[3] = { (double) RoundToInt (startA), (double) RoundToInt (startD),
                                     (double) RoundToInt (rate * tR) };
            // Each segment lasts from the previous time point to its own, so a decay time equal to
            // the attack time gives length 0.
            const double lengths[3] = { startA, (tD - tA) * rate, (tR - tD) * rate };
            const double origins[3] = { 0.0, startA, startD };
            const double from[3] = { r.s, r.lo, r.hi };
            const double to[3] = { r.lo, r.hi, r.c };
            int j = 0;
            while (j < count)
            {
                const double n = (double) startSample + j;
                int k = 0;
                // Times out of order pass through here too: with the attack ending at 200 and the
                // decay at 100, sample 201 skips segment 1 and lands in segment 2.
                while (k < 3 && ! (n <= ends[k]))
                    ++k;
                if (k == 3)
                {
                    FillBlock (out + j, count - j, r.c);
                    break;
                }
                // One past the segment's last sample in this block. With n = 11000, an end at
                // 11025 and j = 0, last is 26, which covers samples 11000 to 11025.
                const int last = (int) std::min ((double) count, (double) j + std::floor (ends[k] - n) + 1.0);
                // Also keeps the slope below from dividing by zero.
                if (! (lengths[k] > 0.0))
                {
                    FillBlock (out + j, last - j, (float) to[k]);
                    j = last;
                    continue;
                }
                const double slope = (to[k] - from[k]) / lengths[k];
                // The line's value at startSample, so out[j] needs only j x slope. It is derived
                // from the segment's origin in every call, which makes consecutive blocks join
                // without drift.
                const double base = from[k] + ((double) startSample - origins[k]) * slope;
                for (; j < last; ++j)
                    out[j] = (float) (base + j * slope);
            }
            return true;
        }
        case EXP_ENVELOPE:
        case EXP_ENVELOPE_B:
        {
            // From S to lo over the attack, then exponentially towards hi until the decay time.
            const double t1 = (double) RoundToInt (attackTime * rate) / rate;
            const double t2 = (double) RoundToInt (decayTime * rate) / rate;
            // The start level is the stored scale; a scale input has no effect on it. The floor of
            // 0.01 keeps the divisions and logarithms by S defined.
            const double S = Clamp (scale, 0.01f, 1.0f);
            const double lo = r.lo, hi = r.hi;
            double k = 10.0;
            if (t1 != t2)
            {
                // S cancels out, leaving ln (lo / hi): k is the rate that takes lo to hi in t2 -
                // t1 seconds. With lo = 0.5, hi = 1 and 0.25 s it is about -2.77, a rise. If both
                // levels are 0 the difference is NaN and k starts from 0.
                const double span = std::log (lo / S) - std::log (hi / S);
                k = std::isnan (span) ? 0.0 : span / (t2 - t1);
            }
            if (std::abs (k) < 0.01)
                k = 0.01;
            if (std::abs (k) > 10.0)
                k = 10.0;
            // Sample end1 still belongs to the attack, while sample end2 already holds hi.
            const long long end1 = RoundToInt (rate * t1), end2 = RoundToInt (rate * t2);
            // Within a segment each sample is the previous one times a constant factor; every call
            // computes its first sample of a segment directly, so rounding cannot build up across blocks.
            const double lnLow = lo > 0.0 ? std::log (lo / S) : 0.0;
            // The factor that takes S to lo in t1 x rate samples; with S = 1 and lo = 0.5 the
            // level is about 0.71 halfway. A lo of 0 has no logarithm, so the loop treats it
            // apart: S at time 0 and silence after it.
            const double attackStep = t1 > 0.0 ? std::exp (lnLow / (t1 * rate)) : 1.0;
            const double riseStep = std::exp (-k / rate);
            int j = 0;
            while (j < count)
            {
                const long long n = (long long) startSample + j;
                const double t = (double) n / rate;
                if (n <= end1)
                {
                    const int last = (int) std::min ((long long) count, j + (end1 - n) + 1);
                    if (t1 <= 0.0)
                        FillBlock (out + j, last - j, (float) lo); // no attack: the end level at once
                    else if (lo <= 0.0)
                        for (int i = j; i < last; ++i)
                            out[i] = (double) (startSample + i) / rate > 0.0 ? 0.0f : (float) S;
                    else
                        GeometricRun (out + j, last - j, S * std::exp (t * lnLow / t1), attackStep, false);
                    j = last;
                }
                else if (n < end2)
                {
                    const int last = (int) std::min ((long long) count, j + (end2 - 1 - n) + 1);
                    // Starts from the exact value at time t, measured from the end of the attack,
                    // and is limited to 1 on the way.
                    GeometricRun (out + j, last - j, lo * std::exp (-k * (t - t1)), riseStep, true);
                    j = last;
                }
                else
                {
                    FillBlock (out + j, count - j, (float) hi);
                    break;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

float ModulationDesc::VoiceValue (const OstinelFrame::Voice* voice, int startSample, float sampleRate,
                                  float beat) const
{
    float value = 0.0f;
    // A refusal and a true 0 look the same to the caller; use EvaluateVoice where the difference
    // matters.
    return EvaluateVoice (voice, &value, 1, startSample, sampleRate, beat) ? value : 0.0f;
}

float ModulationDesc::VoiceValueNow (const OstinelFrame::Voice* voice, float sampleRate) const
{
    // age counts blocks of 128 samples and is 1 in the first, so age 1 gives sample 0 and age 3
    // gives 256. The product is formed in long long and then limited, because an age above
    // 16777216 would overflow int.
    const long long block = voice != nullptr ? (long long) voice->age * 128 - 128 : 0;
    const int startSample = (int) std::clamp (block, (long long) INT_MIN, (long long) INT_MAX);
    return VoiceValue (voice, startSample, sampleRate, (float) GetEngineBeatClock());
}

void ModulationDesc::SetValue (float value)
{
    // Through cables the knob moves what the cable follows; the hop limit only guards against a tree
    // that was never checked.
    ModulationDesc* d = this;
    for (int hops = 0; d != nullptr && hops < 10000; ++hops)
    {
        // Stored as given, since evaluation clamps on reading. A plain value reads scale. Each
        // descriptor along the cable is written, not just the last.
        d->scale = value;
        d->high = value;
        d = d->kind == SOURCED ? d->source : nullptr;
    }
}

bool ModulationDesc::IsAcyclic (const ModulationDesc* d, std::vector<const ModulationDesc*>& visited)
{
    if (d == nullptr)
        return true;
    // Entries are never removed, so a descriptor shared by two inputs fails just as a loop does.
    // The caller must pass an empty list for a fresh check.
    if (std::find (visited.begin(), visited.end(), d) != visited.end())
        return false;
    visited.push_back (d);
    for (const ModulationDesc* input : { d->scaleInput, d->lowInput, d->highInput, d->curveInput })
        if (input != nullptr && ! IsAcyclic (input, visited))
            return false;
    // source counts only for cables; a pointer left in a descriptor of another kind is not
    // followed.
    if (d->kind == SOURCED)
        return IsAcyclic (d->source, visited);
    return true;
}
} // namespace strumvex
