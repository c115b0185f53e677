/*
 * Renders a subtractive synth: each voice subtracts two band-limited pulse trains, integrates the
 * difference into a saw or pulse wave, and sends it with noise through a resonant filter and an
 * amplitude envelope. Recalculate turns the current program into shared coefficients and must
 * follow a change of program values or sample rate. RenderBlock has readMidi apply controllers and
 * queue notes, passes the queue to handleNote, which sets up voices, and then computes samples.
 * Envelope stages, glide, LFO and cutoff move only on a control tick every 33 samples. Pitch is
 * held as a period in samples, so smaller numbers mean higher notes.
 */
#include "modules/synths/engines/JX10.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr float kPi = 3.1415926535897932f;
constexpr float kTwoPi = 6.2831853071795865f;

// One factory program, its values in the order of kJX10ParameterNames.
struct JX10BankRow
{
    const char* name;
    float values[24];
};

// clang-format off
const JX10BankRow kJX10Bank[JX10::kNumPrograms] = {
    { "Solid Backing",    { 1.00f, 0.26f, 0.14f, 0.00f, 0.35f, 0.50f, 0.30f, 0.25f, 0.70f, 0.00f, 0.63f, 0.00f, 0.35f, 0.00f, 0.25f, 0.00f, 0.50f, 1.00f, 0.30f, 0.81f, 0.50f, 0.50f, 0.50f, 0.50f } },
    { "Velocity Backing", { 0.88f, 0.51f, 0.52f, 0.00f, 0.35f, 0.50f, 0.36f, 0.40f, 0.64f, 0.00f, 0.95f, 0.00f, 0.40f, 0.00f, 0.30f, 0.05f, 0.52f, 0.90f, 0.36f, 0.78f, 0.52f, 0.00f, 0.50f, 0.50f } },
    { "Rubber Backing",   { 0.90f, 0.51f, 0.53f, 0.00f, 0.35f, 0.50f, 0.26f, 0.60f, 0.74f, 0.00f, 0.70f, 0.00f, 0.28f, 0.00f, 0.30f, 0.00f, 0.44f, 0.50f, 0.30f, 0.75f, 0.50f, 0.00f, 0.50f, 0.50f } },
    { "Echo Pad",         { 0.70f, 0.51f, 0.56f, 0.00f, 0.35f, 0.50f, 0.44f, 0.10f, 0.60f, 0.20f, 0.50f, 0.55f, 0.70f, 0.40f, 0.70f, 0.50f, 0.70f, 0.60f, 0.72f, 0.40f, 0.64f, 0.05f, 0.50f, 0.50f } },
    { "Space Chimes",     { 0.60f, 0.82f, 0.50f, 0.00f, 0.35f, 0.50f, 0.50f, 0.20f, 0.56f, 0.30f, 0.70f, 0.00f, 0.50f, 0.30f, 0.60f, 0.00f, 0.66f, 0.00f, 0.68f, 0.55f, 0.50f, 0.00f, 0.62f, 0.50f } },
    { "808 State Lead",   { 1.00f, 0.76f, 0.51f, 0.96f, 0.40f, 0.50f, 0.40f, 0.50f, 0.70f, 0.10f, 0.60f, 0.00f, 0.40f, 0.30f, 0.30f, 0.00f, 0.50f, 0.90f, 0.30f, 0.67f, 0.66f, 0.00f, 0.50f, 0.50f } },
    { "Mono Glide",       { 0.00f, 0.25f, 0.50f, 1.00f, 0.46f, 0.50f, 0.51f, 0.00f, 0.50f, 0.00f, 0.00f, 0.00f, 0.30f, 0.00f, 0.25f, 0.37f, 0.50f, 1.00f, 0.38f, 0.81f, 0.62f, 0.00f, 0.50f, 0.50f } },
    { "Hard Lead",        { 0.76f, 0.51f, 0.52f, 0.80f, 0.30f, 0.50f, 0.46f, 0.36f, 0.64f, 0.10f, 0.60f, 0.00f, 0.40f, 0.40f, 0.30f, 0.00f, 0.40f, 0.90f, 0.30f, 0.60f, 0.56f, 0.00f, 0.50f, 0.50f } },
    { "Bubble",           { 0.20f, 0.50f, 0.50f, 0.00f, 0.35f, 0.50f, 0.30f, 0.10f, 0.80f, 0.90f, 0.70f, 0.00f, 0.40f, 0.20f, 0.30f, 0.00f, 0.50f, 0.70f, 0.30f, 0.72f, 0.50f, 0.00f, 0.62f, 0.50f } },
    { "Monosynth",        { 0.80f, 0.52f, 0.56f, 0.82f, 0.40f, 0.50f, 0.36f, 0.44f, 0.72f, 0.00f, 0.60f, 0.00f, 0.34f, 0.10f, 0.30f, 0.00f, 0.50f, 0.80f, 0.24f, 0.60f, 0.50f, 0.00f, 0.40f, 0.50f } },
    { "Moogcury Lite",    { 0.00f, 0.50f, 0.50f, 0.70f, 0.36f, 0.50f, 0.30f, 0.70f, 0.64f, 0.00f, 0.50f, 0.00f, 0.36f, 0.00f, 0.30f, 0.00f, 0.50f, 1.00f, 0.24f, 0.60f, 0.50f, 0.00f, 0.36f, 0.50f } },
    { "Gangsta Whine",    { 0.00f, 0.51f, 0.52f, 0.96f, 0.44f, 0.50f, 0.41f, 0.46f, 0.50f, 0.00f, 0.00f, 0.00f, 0.00f, 1.00f, 0.25f, 0.15f, 0.50f, 1.00f, 0.32f, 0.81f, 0.49f, 0.00f, 0.83f, 0.50f } },
    { "Higher Synth",     { 0.90f, 0.76f, 0.52f, 0.00f, 0.35f, 0.50f, 0.50f, 0.36f, 0.60f, 0.00f, 0.60f, 0.00f, 0.40f, 0.40f, 0.40f, 0.00f, 0.50f, 1.00f, 0.30f, 0.70f, 0.56f, 0.00f, 0.62f, 0.50f } },
    { "303 Saw Bass",     { 0.00f, 0.51f, 0.50f, 0.83f, 0.49f, 0.50f, 0.55f, 0.75f, 0.69f, 0.35f, 0.50f, 0.00f, 0.56f, 0.00f, 0.56f, 0.00f, 0.80f, 1.00f, 0.24f, 0.26f, 0.49f, 0.00f, 0.07f, 0.50f } },
    { "303 Square Bass",  { 0.75f, 0.51f, 0.50f, 0.83f, 0.49f, 0.50f, 0.55f, 0.75f, 0.69f, 0.35f, 0.50f, 0.14f, 0.49f, 0.00f, 0.39f, 0.00f, 0.80f, 1.00f, 0.24f, 0.26f, 0.22f, 0.00f, 0.07f, 0.50f } },
    { "Analog Bass",      { 1.00f, 0.25f, 0.20f, 0.81f, 0.19f, 0.50f, 0.30f, 0.51f, 0.85f, 0.09f, 0.00f, 0.00f, 0.73f, 0.00f, 0.50f, 0.00f, 0.50f, 1.00f, 0.20f, 0.60f, 0.50f, 0.00f, 0.24f, 0.50f } },
    { "Analog Bass 2",    { 1.00f, 0.25f, 0.22f, 0.00f, 0.35f, 0.50f, 0.24f, 0.40f, 0.80f, 0.00f, 0.50f, 0.00f, 0.60f, 0.00f, 0.40f, 0.00f, 0.50f, 1.00f, 0.22f, 0.60f, 0.50f, 0.00f, 0.24f, 0.50f } },
    { "Low Pulses",       { 0.97f, 0.26f, 0.30f, 0.00f, 0.35f, 0.50f, 0.80f, 0.40f, 0.52f, 0.00f, 0.50f, 0.00f, 0.77f, 0.00f, 0.25f, 0.00f, 0.50f, 1.00f, 0.30f, 0.81f, 0.16f, 0.00f, 0.00f, 0.50f } },
    { "Sine Infra-Bass",  { 0.72f, 0.26f, 0.50f, 0.00f, 0.35f, 0.50f, 0.24f, 0.00f, 0.50f, 0.00f, 0.50f, 0.00f, 0.35f, 0.00f, 0.25f, 0.00f, 0.50f, 1.00f, 0.28f, 0.60f, 0.50f, 0.00f, 0.00f, 0.50f } },
    { "Wobble Bass",      { 1.00f, 0.26f, 0.28f, 0.00f, 0.35f, 0.50f, 0.30f, 0.50f, 0.50f, 0.80f, 0.50f, 0.00f, 0.50f, 0.00f, 0.30f, 0.00f, 0.50f, 1.00f, 0.30f, 0.52f, 0.50f, 0.00f, 0.12f, 0.50f } },
    { "Squelch Bass",     { 1.00f, 0.26f, 0.30f, 0.00f, 0.35f, 0.50f, 0.30f, 0.88f, 0.80f, 0.00f, 0.60f, 0.00f, 0.40f, 0.00f, 0.30f, 0.00f, 0.50f, 1.00f, 0.26f, 0.60f, 0.50f, 0.00f, 0.12f, 0.50f } },
    { "Rubber Bass",      { 0.84f, 0.26f, 0.52f, 0.00f, 0.35f, 0.50f, 0.20f, 0.60f, 0.76f, 0.00f, 0.60f, 0.00f, 0.30f, 0.00f, 0.28f, 0.00f, 0.42f, 0.40f, 0.26f, 0.60f, 0.50f, 0.00f, 0.12f, 0.50f } },
    { "Soft Pick Bass",   { 0.90f, 0.51f, 0.52f, 0.00f, 0.35f, 0.50f, 0.32f, 0.20f, 0.64f, 0.00f, 0.80f, 0.00f, 0.30f, 0.00f, 0.30f, 0.00f, 0.46f, 0.30f, 0.30f, 0.60f, 0.50f, 0.00f, 0.24f, 0.50f } },
    { "Fretless Bass",    { 0.80f, 0.51f, 0.52f, 0.96f, 0.46f, 0.50f, 0.20f, 0.20f, 0.60f, 0.00f, 0.70f, 0.10f, 0.50f, 0.30f, 0.40f, 0.06f, 0.60f, 0.80f, 0.34f, 0.60f, 0.50f, 0.00f, 0.24f, 0.50f } },
    { "Whistler",         { 0.00f, 0.51f, 0.50f, 0.00f, 0.35f, 0.50f, 0.80f, 0.00f, 0.50f, 0.00f, 0.50f, 0.00f, 0.50f, 0.00f, 0.30f, 0.24f, 0.50f, 1.00f, 0.40f, 0.60f, 0.76f, 0.04f, 0.74f, 0.50f } },
    { "Very Soft Pad",    { 0.80f, 0.51f, 0.54f, 0.00f, 0.35f, 0.50f, 0.24f, 0.00f, 0.50f, 0.00f, 0.50f, 0.56f, 0.50f, 0.56f, 0.70f, 0.56f, 0.50f, 1.00f, 0.70f, 0.40f, 0.50f, 0.00f, 0.50f, 0.50f } },
    { "Synth Strings",    { 1.00f, 0.51f, 0.55f, 0.00f, 0.35f, 0.50f, 0.40f, 0.20f, 0.60f, 0.00f, 0.60f, 0.48f, 0.50f, 0.50f, 0.60f, 0.50f, 0.50f, 1.00f, 0.60f, 0.50f, 0.64f, 0.00f, 0.50f, 0.50f } },
    { "Synth Strings 2",  { 0.76f, 0.51f, 0.56f, 0.00f, 0.35f, 0.50f, 0.46f, 0.26f, 0.56f, 0.10f, 0.60f, 0.52f, 0.50f, 0.60f, 0.64f, 0.52f, 0.50f, 1.00f, 0.64f, 0.46f, 0.70f, 0.00f, 0.62f, 0.50f } },
    { "Leslie Organ",     { 0.90f, 0.74f, 0.52f, 0.00f, 0.35f, 0.50f, 0.50f, 0.30f, 0.50f, 0.20f, 0.50f, 0.00f, 0.50f, 1.00f, 0.20f, 0.00f, 0.50f, 1.00f, 0.10f, 0.78f, 0.66f, 0.00f, 0.50f, 0.50f } },
    { "Click Organ",      { 0.74f, 0.76f, 0.50f, 0.00f, 0.35f, 0.50f, 0.50f, 0.30f, 0.60f, 0.00f, 0.50f, 0.00f, 0.10f, 0.00f, 0.10f, 0.00f, 0.50f, 1.00f, 0.06f, 0.60f, 0.50f, 0.00f, 0.50f, 0.50f } },
    { "Hard Organ",       { 0.89f, 0.91f, 0.37f, 0.00f, 0.35f, 0.50f, 0.51f, 0.62f, 0.54f, 0.00f, 0.00f, 0.00f, 0.37f, 0.00f, 1.00f, 0.04f, 0.08f, 0.72f, 0.04f, 0.77f, 0.49f, 0.00f, 0.58f, 0.50f } },
    { "Bass Clarinet",    { 1.00f, 0.51f, 0.50f, 0.00f, 0.35f, 0.50f, 0.26f, 0.44f, 0.60f, 0.00f, 0.60f, 0.10f, 0.50f, 0.40f, 0.30f, 0.10f, 0.50f, 1.00f, 0.26f, 0.60f, 0.28f, 0.00f, 0.36f, 0.50f } },
    { "Trumpet",          { 0.00f, 0.51f, 0.50f, 0.00f, 0.35f, 0.50f, 0.40f, 0.50f, 0.70f, 0.00f, 0.70f, 0.20f, 0.50f, 0.70f, 0.30f, 0.12f, 0.50f, 1.00f, 0.30f, 0.60f, 0.58f, 0.00f, 0.50f, 0.50f } },
    { "Soft Horn",        { 0.80f, 0.51f, 0.50f, 0.00f, 0.35f, 0.50f, 0.20f, 0.30f, 0.70f, 0.00f, 0.70f, 0.30f, 0.50f, 0.60f, 0.40f, 0.20f, 0.50f, 1.00f, 0.36f, 0.60f, 0.50f, 0.00f, 0.36f, 0.50f } },
    { "Brass Section",    { 0.90f, 0.51f, 0.56f, 0.00f, 0.35f, 0.50f, 0.36f, 0.40f, 0.70f, 0.00f, 0.70f, 0.24f, 0.50f, 0.64f, 0.34f, 0.16f, 0.50f, 1.00f, 0.32f, 0.60f, 0.54f, 0.00f, 0.50f, 0.50f } },
    { "Synth Brass",      { 1.00f, 0.51f, 0.54f, 0.00f, 0.35f, 0.50f, 0.30f, 0.40f, 0.76f, 0.00f, 0.70f, 0.30f, 0.50f, 0.40f, 0.40f, 0.06f, 0.50f, 1.00f, 0.36f, 0.60f, 0.50f, 0.00f, 0.50f, 0.50f } },
    { "Power PWM",        { 1.00f, 0.27f, 0.22f, 0.00f, 0.35f, 0.50f, 0.82f, 0.13f, 0.75f, 0.00f, 0.00f, 0.24f, 0.30f, 0.88f, 0.34f, 0.00f, 0.50f, 1.00f, 0.48f, 0.71f, 0.37f, 0.00f, 0.35f, 0.50f } },
    { "Water Velocity",   { 0.76f, 0.51f, 0.50f, 0.00f, 0.35f, 0.50f, 0.30f, 0.50f, 0.80f, 0.00f, 1.00f, 0.00f, 0.40f, 0.00f, 0.30f, 0.00f, 0.50f, 0.50f, 0.30f, 0.60f, 0.50f, 0.00f, 0.62f, 0.50f } },
    { "Ghost",            { 0.75f, 0.51f, 0.55f, 0.00f, 0.35f, 0.50f, 0.40f, 0.80f, 0.40f, 0.60f, 0.50f, 0.60f, 0.60f, 0.60f, 0.70f, 0.60f, 0.60f, 1.00f, 0.76f, 0.30f, 0.56f, 0.30f, 0.62f, 0.50f } },
    { "Soft E.Piano",     { 0.46f, 0.76f, 0.52f, 0.00f, 0.35f, 0.50f, 0.24f, 0.20f, 0.60f, 0.00f, 0.70f, 0.00f, 0.40f, 0.00f, 0.40f, 0.00f, 0.64f, 0.00f, 0.46f, 0.60f, 0.50f, 0.00f, 0.50f, 0.50f } },
    { "Thumb Piano",      { 0.00f, 0.76f, 0.50f, 0.00f, 0.35f, 0.50f, 0.36f, 0.30f, 0.70f, 0.00f, 0.60f, 0.00f, 0.26f, 0.00f, 0.26f, 0.00f, 0.46f, 0.00f, 0.30f, 0.60f, 0.50f, 0.00f, 0.62f, 0.50f } },
    { "Steel Drums",      { 0.60f, 0.82f, 0.30f, 0.00f, 0.35f, 0.50f, 0.50f, 0.40f, 0.60f, 0.00f, 0.60f, 0.00f, 0.30f, 0.00f, 0.30f, 0.00f, 0.50f, 0.00f, 0.40f, 0.60f, 0.50f, 0.00f, 0.62f, 0.50f } },
    { "Helicopter",       { 1.00f, 0.00f, 0.50f, 0.00f, 0.35f, 0.50f, 0.50f, 0.70f, 0.50f, 1.00f, 0.50f, 0.00f, 0.50f, 1.00f, 0.30f, 0.40f, 0.50f, 1.00f, 0.50f, 0.50f, 0.50f, 0.80f, 0.00f, 0.50f } },
    { "Arctic Wind",      { 0.00f, 0.50f, 0.50f, 0.00f, 0.35f, 0.50f, 0.60f, 0.90f, 0.50f, 0.40f, 0.50f, 0.70f, 0.50f, 1.00f, 0.70f, 0.70f, 0.50f, 1.00f, 0.80f, 0.30f, 0.50f, 1.00f, 0.50f, 0.50f } },
    { "Squelchy Frog",    { 0.50f, 0.76f, 0.50f, 0.00f, 0.35f, 0.50f, 0.40f, 0.90f, 0.80f, 0.00f, 0.50f, 0.00f, 0.30f, 0.00f, 0.30f, 0.00f, 0.50f, 0.50f, 0.30f, 0.60f, 0.50f, 0.00f, 0.36f, 0.50f } },
};
// clang-format on

const char* const kJX10ParameterNames[JX10::kNumParameters] = {
    "osc mix",
    "osc tune",
    "osc fine",
    "glide",
    "glide rate",
    "glide bend",
    "vcf freq",
    "vcf reso",
    "vcf env",
    "vcf lfo",
    "vcf vel",
    "vcf att",
    "vcf dec",
    "vcf sus",
    "vcf rel",
    "env att",
    "env dec",
    "env sus",
    "env rel",
    "lfo rate",
    "vibrato",
    "noise",
    "octave",
    "tuning",
};

// One sample of a band-limited oscillator: a sine recurrence divided by its phase within the current
// half cycle, which runs back at its end; a new half cycle of the given period starts once the phase
// is back below 1.
float oscillatorStep (float& phase, float& phaseEnd, float& step, float& sinA, float& sinB, float& sinCoef,
                      float& dcOffset, float level, float period)
{
    // A fresh voice has phase and step at 0, so it falls straight through to the setup of a half
    // cycle below.
    float x = phase + step;
    if (x > 1.0f)
    {
        if (x > phaseEnd)
        {
            // Reflects the overshoot about phaseEnd. That point is an odd multiple of pi / 2,
            // where a sine is symmetric, so the recurrence for the sine carries on unchanged while
            // the divisor runs back.
            x = 2.0f * phaseEnd - x;
            step = -step;
        }
        phase = x;
        const float sn = sinCoef * sinA - sinB;
        sinB = sinA;
        sinA = sn;
        return sn / x;
    }
    // Carrying the overshoot into the new phase keeps the pulse at its exact place between
    // samples, so the pitch is not rounded to whole samples.
    phase = -x;
    // The period is read only here, so glide, bend and vibrato take effect from one pulse to the
    // next. A period of 100 gives h = 99.5 and a step of 0.995 pi, which keeps the highest partial
    // just below half the sample rate.
    const float h = std::floor (period + 0.5f) - 0.5f;
    // Cancels the mean of the pulse, which would otherwise build up in the integrator. At level 1
    // and h = 99.5 it is about -0.005.
    dcOffset = -0.5f * level / h;
    phaseEnd = (float) ((double) h * 3.141592653589793);
    step = phaseEnd / period;
    sinA = level * std::sin (phase);
    sinB = level * std::sin (phase - step);
    sinCoef = 2.0f * std::cos (step);
    // sin(x) / x tends to 1 at 0, so close to 0 the level itself is returned and the division by
    // zero is avoided.
    return x * x > 0.1f ? sinA / phase : level;
}

// 1 - exp(-(k / rate) * exp(a - b p)) in double precision.
float envelopeRate (float k, float rate, float a, float b, float p)
{
    // The result is the share of the distance to a target covered per update: k is 1 for values
    // moved every sample and 32 for those moved on the control tick. With k = 1, 44100 Hz, a =
    // 5.5, b = 7.5 and p = 0.5 it is about 0.00013, a time constant near 0.17 s.
    return (float) (1.0 - std::exp (-((double) k / (double) rate) * std::exp ((double) a - (double) b * p)));
}
} // namespace

JX10::JX10()
{
    for (int i = 0; i < kNumPrograms; ++i)
    {
        std::copy (std::begin (kJX10Bank[i].values), std::end (kJX10Bank[i].values), programs[(size_t) i].params);
        std::strncpy (programs[(size_t) i].name, kJX10Bank[i].name, sizeof (programs[(size_t) i].name) - 1);
    }
    // The factor multiplies the period, so 1 means no bend. Every channel needs it before its
    // first bend message arrives.
    bendFactor.fill (1.0f);
    Recalculate();
    for (auto& v : voices)
    {
        // A level of 0 makes RenderBlock skip the voice until handleNote raises it.
        v.ampEnv = 0.0f;
        v.ampRate = 0.99f;
        v.ampTarget = 0.0f;
        v.note = 0;
        v.cutoffCoef = 0.0f;
        v.filterLow = v.filterBand = v.filterLastIn = 0.0f;
    }
}

const char* JX10::ParameterName (int index)
{
    return index >= 0 && index < kNumParameters ? kJX10ParameterNames[index] : "";
}

void JX10::SetSampleRate (float rate)
{
    sampleRate = rate;
    lfoStep = lfoRate * 201.06194f / sampleRate;
    Recalculate();
}

void JX10::Recalculate()
{
    const float* p = Current().params;
    const float rate = sampleRate;

    osc2Mix = p[kOscMix];
    // Whole semitones from -24 to 24. For example 0.26 gives floor(12.48) - 24 = -12, an octave
    // down.
    semitones = std::floor (48.0f * p[kOscTune]) - 24.0f;
    // The cube spends most of the travel near the centre and reaches about 50 cents at either end.
    const float c = 15.876f * p[kOscFine] - 7.938f;
    cents = 0.1f * std::floor (c * c * c);
    // Gives 0 to 7, which handleNote reads as flags: 4 and up is monophonic, bit 2 enables glide,
    // and bit 1 makes it glide from the last note even with no key held. For example 0.83 gives 6,
    // mono with glide between overlapping notes only.
    mode = (int32_t) (7.9f * p[kGlide]);
    // A coefficient of 1 reaches the target period in a single control tick, so there is no
    // audible glide.
    glideCoef = p[kGlideRate] < 0.02f ? 1.0f : envelopeRate (32.0f, rate, 6.0f, 7.0f, p[kGlideRate]);
    // Offset of a note's starting pitch, cubed to reach about 36 semitones either way. A positive
    // value starts the note above its target.
    const float gb = 6.604f * p[kGlideBend] - 3.302f;
    glideBend = gb * gb * gb;
    cutoffOffset = 8.0f * p[kVcfFreq] - 1.5f;
    // This is the damping factor of the filter: a higher setting gives a smaller number and a
    // sharper peak.
    resonance = (1.0f - p[kVcfReso]) * (1.0f - p[kVcfReso]);
    cutoffEnvDepth = 12.0f * p[kVcfEnv] - 6.0f;
    cutoffLfoDepth = 2.5f * p[kVcfLfo] * p[kVcfLfo];
    cutoffVelocity = 0.1f * p[kVcfVel] - 0.05f;
    velocityOff = 0;
    // Below 0.05 the velocity response is switched off, and handleNote then uses a fixed 80 for
    // cutoff and oscillator level. The played velocity still sets the voice's gain.
    if (p[kVcfVel] < 0.05f)
    {
        cutoffVelocity = 0.0f;
        velocityOff = 1;
    }
    filtAttack = envelopeRate (32.0f, rate, 5.5f, 7.5f, p[kVcfAtt]);
    filtDecay = envelopeRate (32.0f, rate, 5.5f, 7.5f, p[kVcfDec]);
    filtSustain = p[kVcfSus] * p[kVcfSus];
    filtRelease = envelopeRate (32.0f, rate, 5.5f, 7.5f, p[kVcfRel]);
    ampAttack = envelopeRate (1.0f, rate, 5.5f, 7.5f, p[kEnvAtt]);
    ampDecay = envelopeRate (1.0f, rate, 5.5f, 7.5f, p[kEnvDec]);
    ampSustain = p[kEnvSus];
    // The shortest release covers a tenth of the distance per sample, leaving about 1% after 44
    // samples.
    ampRelease = p[kEnvRel] < 0.01f ? 0.1f : envelopeRate (1.0f, rate, 5.5f, 7.5f, p[kEnvRel]);
    // The rate in Hz, from about 0.018 at 0 to about 20 at 1.
    lfoRate = std::exp (7.0f * p[kLfoRate] - 4.0f);
    lfoStep = lfoRate * (float) (2.0 * 3.141592653589793 * 32.0 / rate);
    const float vd = p[kVibrato] - 0.5f;
    // Below 0.5 only the second oscillator is modulated, so its pulses slide against the first and
    // the width changes. From 0.5 up both get the same depth and move together as vibrato. At 0.3
    // the depths are 0.008 and 0.
    pwmDepth = 0.2f * vd * vd;
    vibratoDepth = p[kVibrato] < 0.5f ? 0.0f : pwmDepth;
    noiseLevel = 0.06f * p[kNoise] * p[kNoise];
    // Lowers the level as the second oscillator, noise or resonance add to it. With noise and
    // resonance at 0, full mix gives 3.3 and no mix gives 4.8.
    volumeTrim = (3.2f - p[kOscMix] - 1.5f * p[kNoise] * p[kNoise]) * (1.5f - 0.5f * p[kVcfReso]);
    // A ratio of periods, hence the minus signs: 12 semitones up gives 0.5.
    osc2Ratio = std::pow (1.0594631f, -semitones - 0.01f * cents);
    tuneBase = (float) ((double) rate
                        * std::pow (1.0594631, -23.376 - 2.0 * p[kTuning] - 12.0 * std::floor (4.9 * (double) p[kOctave])));
}

// The period spans half a wave, since the oscillator phase runs out and back between pulses. With
// octave and tuning at 0.5 and 44100 Hz, note 69 gives about 50.1, so a wave of 100.2 samples or
// 440 Hz.
float JX10::NotePeriod (int note, int voiceIndex) const
{
    // The small term per voice detunes voices by 0.002 semitone each, so the same note on two
    // voices does not stay locked in phase.
    float period = (float) ((double) tuneBase * std::exp (-0.05776226505 * ((double) note + 0.002 * voiceIndex)));
    int guard = 0;
    // Drops the note by octaves until both oscillators have a period of at least 3 samples, so 2.5
    // becomes 5. The guard ends the loop for a period that doubling cannot raise, such as 0.
    while ((period < 3.0f || period * osc2Ratio < 3.0f) && guard++ < 64)
        period += period;
    return period;
}

void JX10::addEvent (int channel, int note, int velocity)
{
    // Events beyond kMaxEvents in one block are dropped.
    if (numEvents >= kMaxEvents)
        return;
    events[(size_t) numEvents++] = { channel, note, velocity };
}

// Controllers act as they are read while notes only join the queue, so all controllers of a block
// apply before its notes, whatever their order in the buffer.
void JX10::readMidi (const juce::MidiBuffer& midi)
{
    for (const auto meta : midi)
    {
        const auto* data = meta.data;
        if (meta.numBytes < 1)
            continue;
        const int status = data[0] & 0xF0;
        // Channels are numbered from 1 here, and bendFactor is indexed by channel - 1.
        const int channel = (data[0] & 0x0F) + 1;
        const int d1 = meta.numBytes > 1 ? (data[1] & 0x7F) : 0;
        const int d2 = meta.numBytes > 2 ? (data[2] & 0x7F) : 0;
        switch (status)
        {
            case 0x80: addEvent (channel, d1, 0); break;
            case 0x90: addEvent (channel, d1, d2); break;
            case 0xB0:
                switch (d1)
                {
                    case 1: modWheel = (float) (d2 * d2) * 0.000005f; break;
                    case 2:
                    // These controllers and number 3 write the same field, so the last one
                    // received decides whether the cutoff is raised or lowered.
                    case 74: cutoffWheel = 0.02f * (float) d2; break;
                    case 3: cutoffWheel = -0.03f * (float) d2; break;
                    case 7: volume = (float) (d2 * d2) * 0.00000005f; break;
                    case 16:
                    // Falls from about 1.0 at 0 to about 0.18 at 127. It multiplies the damping,
                    // so turning it up sharpens the peak.
                    case 71: resonanceWheel = (float) (154 - d2) * 0.0065f; break;
                    default:
                        if (d1 >= 123 && d1 <= 127)
                        {
                            // Cuts each voice at once with no release and clears note, which also
                            // empties the stack of held keys used in mono mode.
                            for (auto& v : voices)
                            {
                                v.ampTarget = 0.0f;
                                v.ampEnv = 0.0f;
                                v.ampRate = 0.99f;
                                v.note = 0;
                            }
                        }
                        break;
                }
                break;
            case 0xD0: pressure = (float) (d1 * d1) * 0.00001f; break;
            case 0xE0:
            {
                const int w = d1 | (d2 << 7);
                // The full range is 8 semitones either way, with 8192 at 0. The factor is inverted
                // because it scales a period, so bending fully up gives about 0.63.
                const auto semis = (float) (8.0 * ((double) w * 2.0 / 16384.0 - 1.0));
                bendFactor[(size_t) channel - 1] = (float) (1.0 / std::pow (1.05946309436, (double) semis));
                break;
            }
            default: break;
        }
    }
}

// Clearing note marks the key as up, while the voice keeps sounding as its envelopes fall to 0. An
// ampTarget below 2 also allows handleNote to reuse the voice.
void JX10::releaseVoice (JX10Voice& v)
{
    v.ampTarget = 0.0f;
    v.ampRate = ampRelease;
    v.filtTarget = 0.0f;
    v.filtRate = filtRelease;
    v.note = 0;
}

// Velocity 0 is the note-off. In mono mode only voice 0 sounds, and the note fields of the others
// serve as a stack of keys still held, latest first.
void JX10::handleNote (int channel, int note, int velocity)
{
    const bool monoMode = mode >= 4;
    const bool glides = (mode & 2) != 0;
    if (velocity > 0)
    {
        const int vel = velocityOff == 1 ? 80 : velocity;
        auto& v0 = voices[0];
        if (monoMode && v0.note > 0)
        {
            // Works from the top down so that each entry is copied before it is overwritten. With
            // 60 and 64 held, playing 67 leaves 67, 64, 60.
            for (int i = 7; i > 0; --i)
                voices[(size_t) i].note = voices[(size_t) i - 1].note;
            const float p = NotePeriod (note, 0);
            // Only pitch, cutoff and gain change, and the envelopes run on, so overlapping notes
            // are joined. With glide on, periodNow is left for the control tick to move.
            v0.periodTarget = p;
            if (! glides)
                v0.periodNow = p;
            v0.cutoffBase = std::exp (cutoffVelocity * (float) (vel - 64)) / p;
            v0.ampEnv += 0.002f;
            v0.note = note;
            v0.gain = (float) velocity / 127.0f;
            v0.channel = channel;
            return;
        }

        int vl = 0;
        int held = 0;
        if (! monoMode)
        {
            // Counted before a voice is chosen, so held covers the earlier keys only.
            for (const auto& v : voices)
                if (v.note > 0)
                    ++held;
            float lowest = 100.0f;
            for (int i = 0; i < kNumVoices; ++i)
            {
                const auto& v = voices[(size_t) i];
                // A target of 2 marks a voice still in its attack, which is not taken over. If all
                // are in attack, vl stays at voice 0.
                if (v.ampTarget < 2.0f && v.ampEnv < lowest)
                {
                    lowest = v.ampEnv;
                    vl = i;
                }
            }
        }

        auto& v = voices[(size_t) vl];
        const float p = NotePeriod (note, vl);
        v.periodTarget = p;
        v.detuneRatio = osc2Ratio;
        // Distance from the previous note in semitones. Going from 60 to 64 gives 4, and
        // stretching the new period by 4 semitones starts the glide at note 60.
        const int d = glides && ((mode & 1) != 0 || held > 0) ? note - lastNote : 0;
        v.periodNow = std::max (3.0f, (float) ((double) p * std::pow (1.059463094359, (double) d - (double) glideBend)));
        lastNote = note;
        v.note = note;
        v.gain = (float) velocity / 127.0f;
        v.channel = channel;
        // Dividing by the period makes the cutoff follow the key. Velocity 64 is neutral, and
        // higher or lower ones scale it by the exponential.
        v.cutoffBase = std::exp (cutoffVelocity * (float) (vel - 64)) / p;
        const float loud = (float) (vel + 64);
        // The bracket is positive for all velocities from 1: about 8.9 at 1, 57.5 at 64 and 138 at
        // 127.
        v.level1 = volumeTrim * volume * (0.004f * loud * loud - 8.0f);
        v.level2 = v.level1 * osc2Mix;
        // For width modulation the second oscillator is placed relative to the first. q is the
        // phase the first still has to travel to its next pulse, and adding one period times pi
        // puts the second pulse half a wave later, which gives a square at equal tuning.
        if (Current().params[kVibrato] < 0.5f)
        {
            float q;
            if (v.phaseStep1 > 0.0f)
            {
                q = 2.0f * v.phaseEnd1 - v.phase1;
                v.phaseStep2 = -v.phaseStep1;
            }
            else
            {
                q = v.phase1;
                v.phaseStep2 = v.phaseStep1;
            }
            v.phase2 = v.phaseEnd2 = (float) ((double) v.periodNow * 3.141592653589793 + (double) q);
            // With the sine state at 0 the second oscillator stays silent until that pulse begins.
            v.sinA2 = v.sinB2 = v.sinCoef2 = v.dcOffset2 = 0.0f;
        }
        // Lifts the level over the 0.001 limit, below which RenderBlock would skip the voice and
        // then clear it.
        v.ampEnv += 0.002f;
        // The attack aims at 2 but ends once the level passes 1, so it takes a finite time, about
        // 0.7 of its time constant from 0.
        v.ampTarget = 2.0f;
        v.ampRate = ampAttack;
        v.filtTarget = 2.0f;
        v.filtRate = filtAttack;
        return;
    }

    auto& v0 = voices[0];
    if (monoMode && note == v0.note)
    {
        // Returns to the latest key still held, skipping entries cleared by their own note-off.
        for (int i = 1; i < kNumVoices; ++i)
        {
            auto& stacked = voices[(size_t) i];
            if (stacked.note > 0)
            {
                v0.note = stacked.note;
                stacked.note = 0;
                const float p = NotePeriod (v0.note, 0);
                v0.periodTarget = p;
                if (! glides)
                    v0.periodNow = p;
                // The stack holds only note numbers, so the velocity part of the cutoff is left
                // neutral here.
                v0.cutoffBase = 1.0f / p;
                return;
            }
        }
        releaseVoice (v0);
        return;
    }
    // In mono mode this removes a held key from the stack without disturbing the sounding note.
    // Otherwise it releases all voices playing the note; the channel is not compared.
    for (auto& v : voices)
        if (v.note == note)
            releaseVoice (v);
}

void JX10::RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi)
{
    numEvents = 0;
    readMidi (midi);
    for (int e = 0; e < numEvents; ++e)
        handleNote (events[(size_t) e].channel, events[(size_t) e].note, events[(size_t) e].velocity);

    // Tested after the notes are handled, so a block that only brings controllers to a silent
    // synth stays silent, though the controllers take effect.
    if (activeVoices == 0 && numEvents == 0)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    const float fq = resonance * resonanceWheel;
    // Highest filter coefficient allowed, lower when damping is strong. A filter of this kind
    // becomes unstable when its coefficient is too large.
    const float clampHigh = 1.97f - 0.85f * fq;
    // The tick counter runs on across blocks, so a block may begin between ticks. Computing these
    // values here lets new controller settings count at once.
    float w = std::sin (lfoPhase);
    float cutoffTarget = (cutoffLfoDepth + pressure) * w + cutoffOffset + cutoffWheel;
    float pwmFactor = 1.0f + (pwmDepth + modWheel) * w;
    float vibFactor = 1.0f + (modWheel + vibratoDepth) * w;

    for (int s = 0; s < n; ++s)
    {
        // Multiplies as unsigned so that the overflow wraps; for signed integers it would be
        // undefined.
        noiseSeed = (int32_t) ((uint32_t) noiseSeed * 196314165u + 907633515u);
        // Random mantissa bits under a fixed exponent form a float from 2 up to 4, and subtracting
        // 3 brings it to -1 up to 1 without a division.
        const uint32_t bits = ((uint32_t) noiseSeed & 0x7FFFFFu) | 0x40000000u;
        float noiseValue;
        std::memcpy (&noiseValue, &bits, sizeof (noiseValue));
        noiseValue = (noiseValue - 3.0f) * noiseLevel;

        bool control = false;
        if (tickCounter > 0)
            --tickCounter;
        else
        {
            lfoPhase += lfoStep;
            if (lfoPhase > kPi)
                lfoPhase -= kTwoPi;
            w = std::sin (lfoPhase);
            cutoffTarget = (cutoffLfoDepth + pressure) * w + cutoffOffset + cutoffWheel;
            pwmFactor = 1.0f + (pwmDepth + modWheel) * w;
            vibFactor = 1.0f + (modWheel + vibratoDepth) * w;
            // The tick itself takes one sample and the countdown 32, so ticks are 33 samples
            // apart.
            tickCounter = 32;
            control = true;
        }

        float sum = 0.0f;
        for (auto& v : voices)
        {
            // The negated test also skips a NaN level.
            if (! (v.ampEnv > 0.001f))
                continue;
            // Clamped so that a voice whose channel was not set by a note cannot index outside the
            // 16 entries.
            const float b = bendFactor[(size_t) std::clamp (v.channel, 1, 16) - 1];

            const float out1 = oscillatorStep (v.phase1, v.phaseEnd1, v.phaseStep1, v.sinA1, v.sinB1, v.sinCoef1, v.dcOffset1,
                                               v.level1, v.periodNow * vibFactor * b);
            const float out2 = oscillatorStep (v.phase2, v.phaseEnd2, v.phaseStep2, v.sinA2, v.sinB2, v.sinCoef2, v.dcOffset2,
                                               v.level2, v.periodNow * v.detuneRatio * pwmFactor * b);

            // A leaky integrator: each pulse becomes an edge, and the DC offsets form the ramp
            // between edges. The second oscillator is subtracted, which turns two saws into a
            // pulse wave. The factor 0.997 lets any leftover offset die away.
            v.sawState = v.sawState * 0.997f + v.dcOffset1 + out1 - v.dcOffset2 - out2;
            v.ampEnv += v.ampRate * (v.ampTarget - v.ampEnv);

            if (control)
            {
                // During attack the target is 2, so the sum passes 3 once the level is above 1 and
                // decay begins. Later targets are at most 1 for normalised settings, so the test
                // does not fire again near those levels.
                if (v.ampEnv + v.ampTarget > 3.0f)
                {
                    v.ampRate = ampDecay;
                    v.ampTarget = ampSustain;
                }
                v.filtEnv += v.filtRate * (v.filtTarget - v.filtEnv);
                if (v.filtEnv + v.filtTarget > 3.0f)
                {
                    v.filtRate = filtDecay;
                    v.filtTarget = filtSustain;
                }
                cutoffSmoothed += 0.005f * (cutoffTarget - cutoffSmoothed);
                // Dividing by the bend factor moves the cutoff along with the bent pitch. The
                // floor keeps the filter from closing entirely.
                v.cutoffCoef = std::max (0.005f, v.cutoffBase * std::exp (cutoffEnvDepth * v.filtEnv + cutoffSmoothed) / b);
                v.periodNow += glideCoef * (v.periodTarget - v.periodNow);
                // A period above its target means the pitch has to rise. That direction gets a
                // second step per tick, so upward glides finish sooner.
                if (v.periodNow > v.periodTarget)
                    v.periodNow += glideCoef * (v.periodTarget - v.periodNow);
            }
            // Applied every sample, so a voice between ticks also obeys a limit that changed with
            // this block's resonance controller.
            v.cutoffCoef = std::min (v.cutoffCoef, clampHigh);

            const float in = v.sawState + noiseValue;
            const float k = v.cutoffCoef;
            // State-variable low-pass: filterBand feeds filterLow, and fq damps the band state.
            // Adding the previous input to the current one smooths the highest frequencies.
            v.filterLow += k * v.filterBand;
            const float t = v.filterBand - k * (fq * v.filterBand + v.filterLow - in - v.filterLastIn);
            // The cubic term limits the band state softly, which tames strong resonance peaks.
            v.filterBand = t - 0.2f * t * t * t;
            v.filterLastIn = in;

            sum += v.gain * v.ampEnv * v.filterLow;
        }
        left[s] = sum;
        right[s] = sum;
    }

    activeVoices = kNumVoices;
    for (auto& v : voices)
    {
        // Clearing the filter state keeps the end of this note out of the next one. The note field
        // must stay as it is, since silent voices hold the mono key stack there.
        if (v.ampEnv < 0.001f)
        {
            --activeVoices;
            v.ampEnv = v.ampTarget = 0.0f;
            v.filterLow = v.filterBand = v.filterLastIn = 0.0f;
        }
    }
    numEvents = 0;
}

std::string JX10::ParameterText (int index) const
{
    if (index < 0 || index >= kNumParameters)
        return {};
    return ValueText (index, Current().params[index]);
}

std::string JX10::ValueText (int index, float p)
{
    char text[64] {};
    switch (index)
    {
        // Shares of the two oscillators: a full mix prints 50:50, because the second is at most as
        // loud as the first.
        case 0: std::snprintf (text, sizeof (text), "%4.0f:%2.0f", 100.0 - 50.0 * p, 50.0 * p); break;
        case 1: std::snprintf (text, sizeof (text), "%.0f", (double) (std::floor (48.0f * p) - 24.0f)); break;
        case 2:
        {
            const float c = 15.876f * p - 7.938f;
            std::snprintf (text, sizeof (text), "%.1f", (double) (0.1f * std::floor (c * c * c)));
            break;
        }
        case 5:
        {
            const float gb = 6.604f * p - 3.302f;
            std::snprintf (text, sizeof (text), "%.2f", (double) (gb * gb * gb));
            break;
        }
        case 6: std::snprintf (text, sizeof (text), "%.1f", 100.0 * p); break;
        case 8:
        case 23: std::snprintf (text, sizeof (text), "%.1f", 200.0 * p - 100.0); break;
        case 10:
            // The same limit at which Recalculate turns the velocity response off.
            if (p < 0.05f)
                std::snprintf (text, sizeof (text), "   OFF  ");
            else
                std::snprintf (text, sizeof (text), "%.0f", 200.0 * p - 100.0);
            break;
        case 19: std::snprintf (text, sizeof (text), "%.3f", (double) std::exp (7.0f * p - 4.0f)); break;
        case 20:
            // Both halves count away from the centre: 0.3 shows PWM 40, and 0.7 shows 40 as
            // vibrato.
            if (p < 0.5f)
                std::snprintf (text, sizeof (text), "PWM %3.0f", 100.0 - 200.0 * p);
            else
                std::snprintf (text, sizeof (text), "%7.0f", 200.0 * p - 100.0);
            break;
        // Octaves from -2 to 2, with 0.5 giving 2 - 2 = 0.
        case 22: std::snprintf (text, sizeof (text), "%d", (int) (4.9f * p) - 2); break;
        default: std::snprintf (text, sizeof (text), "%.0f", 100.0 * p); break;
    }
    std::string result (text);
    if (result.size() > 8)
        result.resize (8);
    return result;
}
} // namespace strumvex
