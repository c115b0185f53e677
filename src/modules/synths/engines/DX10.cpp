/*
 * Turns a program's 16 normalised values into coefficients and renders FM voices from them.
 * Recalculate derives the coefficients from the current program and sampleRate, so it must run
 * after either one changes. HandleNote copies the pitch and envelope settings into a voice, which
 * keeps them, while richness, modThru and the LFO values are read live and also reach sounding
 * notes. RenderBlock applies the block's MIDI, computes the samples, then clears faded voices and
 * counts the rest in activeVoices, which lets a later block without MIDI be filled with silence.
 */
#include "modules/synths/engines/DX10.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace strumvex
{
namespace
{
// One factory program. The values stand in the same order as kParameterNames, the order in which
// Recalculate indexes them.
struct BankRow
{
    const char* name;
    float values[16];
};

// clang-format off
const BankRow kBank[DX10::kNumPrograms] = {
    { "E.Piano Pad",    { 0.0f, 0.7f, 0.4f, 0.23f, 0.184f, 0.27f, 0.474f, 0.224f, 0.8f, 0.974f, 0.25f, 0.5f, 0.5f, 0.428f, 0.836f, 0.5f } },
    { "Bright E.Piano", { 0.0f, 0.65f, 0.441f, 0.842f, 0.329f, 0.23f, 0.8f, 0.05f, 0.8f, 0.9f, 0.0f, 0.5f, 0.5f, 0.447f, 0.0f, 0.414f } },
    { "Jazz E.Piano",   { 0.0f, 0.5f, 0.1f, 0.671f, 0.0f, 0.441f, 0.336f, 0.243f, 0.8f, 0.5f, 0.0f, 0.5f, 0.5f, 0.178f, 0.0f, 0.5f } },
    { "Soft Chimes",    { 0.4f, 0.6f, 0.65f, 0.76f, 0.0f, 0.39f, 0.25f, 0.16f, 0.9f, 0.5f, 0.362f, 0.5f, 0.5f, 0.401f, 0.296f, 0.493f } },
    { "Chiff Organ",    { 0.6f, 0.99f, 0.4f, 0.32f, 0.283f, 0.57f, 0.3f, 0.05f, 0.24f, 0.5f, 0.138f, 0.5f, 0.5f, 0.283f, 0.822f, 0.5f } },
    { "Tinkle",         { 0.0f, 0.5f, 0.65f, 0.368f, 0.651f, 0.395f, 0.55f, 0.257f, 0.9f, 0.5f, 0.3f, 0.8f, 0.5f, 0.0f, 0.414f, 0.5f } },
    { "Space Pad",      { 0.0f, 0.7f, 0.52f, 0.23f, 0.197f, 0.52f, 0.72f, 0.28f, 0.73f, 0.5f, 0.25f, 0.5f, 0.5f, 0.336f, 0.428f, 0.5f } },
    { "Harp",           { 0.0f, 0.5f, 0.7f, 0.16f, 0.0f, 0.158f, 0.349f, 0.0f, 0.28f, 0.9f, 0.0f, 0.618f, 0.5f, 0.401f, 0.0f, 0.5f } },
    { "FM Guitar",      { 0.0f, 0.5f, 0.1f, 0.39f, 0.0f, 0.49f, 0.25f, 0.25f, 0.8f, 0.5f, 0.0f, 0.5f, 0.5f, 0.263f, 0.145f, 0.5f } },
    { "FM Trumpet",     { 0.0f, 0.99f, 0.1f, 0.23f, 0.0f, 0.0f, 0.2f, 0.45f, 0.8f, 0.0f, 0.112f, 0.6f, 0.5f, 0.711f, 0.0f, 0.401f } },
    { "Horn",           { 0.28f, 0.99f, 0.28f, 0.23f, 0.0f, 0.18f, 0.4f, 0.3f, 0.8f, 0.5f, 0.0f, 0.4f, 0.5f, 0.217f, 0.48f, 0.5f } },
    { "Reed 1",         { 0.22f, 0.99f, 0.25f, 0.17f, 0.0f, 0.24f, 0.31f, 0.257f, 0.9f, 0.757f, 0.0f, 0.5f, 0.5f, 0.697f, 0.803f, 0.5f } },
    { "Reed 2",         { 0.22f, 0.99f, 0.25f, 0.45f, 0.07f, 0.24f, 0.31f, 0.36f, 0.9f, 0.5f, 0.211f, 0.5f, 0.5f, 0.184f, 0.0f, 0.414f } },
    { "Violin",         { 0.697f, 0.99f, 0.421f, 0.23f, 0.138f, 0.75f, 0.39f, 0.513f, 0.8f, 0.316f, 0.467f, 0.678f, 0.5f, 0.743f, 0.757f, 0.487f } },
    { "Chunky Bass",    { 0.0f, 0.4f, 0.0f, 0.28f, 0.125f, 0.474f, 0.25f, 0.1f, 0.5f, 0.5f, 0.0f, 0.4f, 0.5f, 0.579f, 0.592f, 0.5f } },
    { "E.Bass",         { 0.23f, 0.5f, 0.1f, 0.395f, 0.0f, 0.388f, 0.092f, 0.25f, 0.15f, 0.5f, 0.2f, 0.2f, 0.5f, 0.178f, 0.822f, 0.5f } },
    { "Thick Bass",     { 0.0f, 0.6f, 0.4f, 0.17f, 0.145f, 0.29f, 0.35f, 0.1f, 0.9f, 0.5f, 0.0f, 0.4f, 0.5f, 0.441f, 0.309f, 0.5f } },
    { "Sine Bass",      { 0.0f, 0.6f, 0.49f, 0.17f, 0.151f, 0.099f, 0.4f, 0.0f, 0.9f, 0.5f, 0.0f, 0.4f, 0.5f, 0.118f, 0.013f, 0.5f } },
    { "Upright Bass 1", { 0.3f, 0.5f, 0.4f, 0.28f, 0.0f, 0.18f, 0.54f, 0.0f, 0.7f, 0.5f, 0.0f, 0.4f, 0.5f, 0.296f, 0.033f, 0.5f } },
    { "Upright Bass 2", { 0.3f, 0.5f, 0.4f, 0.36f, 0.0f, 0.461f, 0.07f, 0.07f, 0.7f, 0.5f, 0.0f, 0.4f, 0.5f, 0.546f, 0.467f, 0.5f } },
    { "Harmonics",      { 0.0f, 0.5f, 0.5f, 0.28f, 0.0f, 0.33f, 0.2f, 0.0f, 0.7f, 0.5f, 0.0f, 0.5f, 0.5f, 0.151f, 0.079f, 0.5f } },
    { "Scratch",        { 0.0f, 0.5f, 0.0f, 0.0f, 0.24f, 0.58f, 0.63f, 0.0f, 0.0f, 0.5f, 0.0f, 0.6f, 0.5f, 0.816f, 0.243f, 0.5f } },
};
// clang-format on

const char* const kParameterNames[DX10::kNumParameters] = {
    "attack",
    "decay",
    "release",
    "coarse",
    "fine",
    "mod init",
    "mod dec",
    "mod sus",
    "mod rel",
    "mod vel",
    "vibrato",
    "octave",
    "finetune",
    "waveform",
    "mod thru",
    "lfo rate",
};

// Per-sample multiplier for a level that decays at exp(exponent) per second. With r = 1/44100 and
// exponent 1 it is about 0.99994, a time constant near 0.37 s.
float expRate (double r, double exponent)
{
    return (float) std::exp (-r * std::exp (exponent));
}
} // namespace

DX10::DX10()
{
    for (int i = 0; i < kNumPrograms; ++i)
    {
        std::copy (std::begin (kBank[i].values), std::end (kBank[i].values), programs[(size_t) i].parameters);
        // At most 23 characters are copied, so the last byte keeps the zero set by DX10Program and
        // ends the name.
        std::strncpy (programs[(size_t) i].name, kBank[i].name, sizeof (programs[(size_t) i].name) - 1);
    }
    Recalculate();
}

const char* DX10::ParameterName (int index)
{
    return index >= 0 && index < kNumParameters ? kParameterNames[index] : "";
}

void DX10::SetSampleRate (float rate)
{
    sampleRate = rate;
    Recalculate();
}

void DX10::SetProgram (int index)
{
    if (index < 0 || index >= kNumPrograms)
        return;
    currentProgram = index;
    Recalculate();
}

// The value is stored as given, with no clamping. It goes into the current program, so CopyProgram
// will carry the edit along.
void DX10::SetParameter (int index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    Current().parameters[index] = value;
    Recalculate();
}

void DX10::Recalculate()
{
    const float* p = Current().parameters;
    const double r = 1.0 / (double) sampleRate;
    // 8.1758 Hz is MIDI note 0, and one carrier cycle spans 2 units of phase. At p[11] = 0.5 the
    // exponent is 3 - 2 = 1, and that factor of 2 gives the note its plain pitch.
    tune = (float) (8.175798915644 * r * std::pow (2.0, std::floor (6.9 * (double) p[11]) - 2.0));
    coarseRatio = std::floor (40.1f * p[3] * p[3]);
    fineRatio = fineRatioOf (p[4]);
    // The modulator makes half this many cycles per carrier cycle before the pi/2 scaling: a
    // coarse value of 2 with no fine part puts both at the same frequency.
    modulatorRatio = 1.5707964f * (coarseRatio + fineRatio);
    modDepth = 0.0002f * p[5] * p[5];
    modSustain = 0.0002f * p[7] * p[7];
    velocitySensitivity = p[9];
    vibratoDepth = 0.001f * p[10] * p[10];
    carrierAttack = (float) (1.0 - std::exp (-r * std::exp (8.0 - 8.0 * p[0])));
    // Above 0.98 the multiplier is exactly 1, so the note holds its level until it is released.
    carrierDecay = p[1] > 0.98f ? 1.0f : expRate (r, 5.0 - 8.0 * p[1]);
    carrierRelease = expRate (r, 5.0 - 5.0 * p[2]);
    // Unlike the decay multipliers above, the modulator rates are the share of the distance to a
    // target covered in each sample, as carrierAttack is.
    modDecay = (float) (1.0 - std::exp (-r * std::exp (6.0 - 7.0 * p[6])));
    modRelease = (float) (1.0 - std::exp (-r * std::exp (5.0 - 8.0 * p[8])));
    richness = 0.5f - 3.0f * p[13] * p[13];
    modThru = 0.25f * p[14] * p[14];
    // 628.3 is 2 pi times 100, the LFO angle per 100 samples at 1 Hz. At p[15] = 0.5 the rate is
    // 6.25 Hz and the step about 0.089 radians at 44100 Hz.
    lfoStep = (float) (628.3 * r * 25.0 * (double) p[15] * (double) p[15]);
}

// The lower half of the range is a smooth detune reaching just under 0.05; the upper half snaps to
// simple fractions. For example 0.651 gives 8.9 * 0.651 = 5.79, so case 5 and a third.
float DX10::fineRatioOf (float p4)
{
    if (p4 < 0.5f)
        return 0.2f * p4 * p4;
    switch ((int) (8.9f * p4))
    {
        case 4: return 0.25f;
        case 5: return 0.33333334f;
        case 6: return 0.5f;
        case 7: return 0.6666667f;
        default: return 0.75f;
    }
}

std::string DX10::ParameterText (int index) const
{
    if (index < 0 || index >= kNumParameters)
        return {};
    return ValueText (index, Current().parameters[index]);
}

std::string DX10::ValueText (int index, float v)
{
    char text[64] {};
    switch (index)
    {
        case 3: std::snprintf (text, sizeof (text), "%.0f", (double) std::floor (40.1f * v * v)); break;
        case 4: std::snprintf (text, sizeof (text), "%.3f", (double) fineRatioOf (v)); break;
        case 11: std::snprintf (text, sizeof (text), "%d", (int) (6.9f * v) - 3); break;
        case 12: std::snprintf (text, sizeof (text), "%.0f", 200.0 * v - 100.0); break;
        case 15: std::snprintf (text, sizeof (text), "%.2f", 25.0 * v * v); break;
        default: std::snprintf (text, sizeof (text), "%.0f", 100.0 * v); break;
    }
    // Text is cut to 8 characters, whatever the value prints as.
    std::string result (text);
    if (result.size() > 8)
        result.resize (8);
    return result;
}

// Starts the release from the level actually heard: a note let go in mid-attack has a
// smoothedEnvelope well below carrierEnvelope. An attackRate of 1 then makes the smoothed level
// follow the decay directly.
void DX10::release (DX10Voice& v)
{
    v.decayRate = carrierRelease;
    v.carrierEnvelope = v.smoothedEnvelope;
    v.attackRate = 1.0f;
    v.modTarget = 0.0f;
    v.modRate = modRelease;
}

void DX10::HandleNote (int note, int velocity)
{
    const float* p = Current().parameters;
    if (velocity > 0)
    {
        int vl = 0;
        // The quietest voice is taken, so idle ones at 0 go first and a tie goes to the lower
        // index.
        float lowest = std::min (voices[0].carrierEnvelope, 1.0f);
        for (int i = 1; i < kNumVoices; ++i)
        {
            if (voices[(size_t) i].carrierEnvelope < lowest)
            {
                lowest = voices[(size_t) i].carrierEnvelope;
                vl = i;
            }
        }
        auto& v = voices[(size_t) vl];
        // 0.057762265 is ln 2 / 12, one semitone. The finetune term 2 * p[12] - 1 adds up to one
        // semitone either way and is 0 at 0.5.
        float l = (float) std::exp (0.057762265 * ((double) note + 2.0 * p[12] - 1.0));
        v.note = note;
        v.carrierPhase = 0.0f;
        // Bend and tuning are fixed here for the life of the note; later changes reach new notes
        // only.
        v.carrierStep = tune * pitchBend * l;
        // From here l scales modulation, not pitch. The cap stops brightness rising with the key
        // above about note 67.
        l = std::min (l, 50.0f);
        // Velocity 64 gives 64 at any sensitivity. At sensitivity 0 every velocity does, and at 1
        // the factor is the velocity itself.
        l *= (float) (velocity - 64) * velocitySensitivity + 64.0f;
        v.modEnvelope = l * modDepth;
        v.modTarget = l * modSustain;
        v.modRate = modDecay;
        const float w = v.carrierStep * modulatorRatio;
        // Seeds the recurrence next = 2 cos(w) * current - previous, which yields a sine without
        // calling sin per sample. It starts at a zero crossing, and w = 0 leaves it at 0.
        v.modState = 0.0f;
        v.modPrevious = std::sin (w);
        v.modStep = 2.0f * std::cos (w);
        v.carrierEnvelope = (float) (velocity + 10) * (1.5f - p[13]) * volume;
        v.smoothedEnvelope = 0.0f;
        v.attackRate = carrierAttack;
        v.decayRate = carrierDecay;
        v.targetVelocity = (float) velocity / 127.0f;
        return;
    }
    for (auto& v : voices)
    {
        if (v.note != note)
            continue;
        // kHeldNote lies outside 0 to 127, so no later note-off matches it; lifting the pedal
        // finds the voice by that number.
        if (sustain)
            v.note = kHeldNote;
        else
            release (v);
    }
}

// The pair is the sine and cosine of the LFO angle. One of them must be nonzero, since from 0 and
// 0 it would never move.
void DX10::ResetLfo()
{
    lfo0 = 0.0f;
    lfo1 = 1.0f;
}

bool DX10::GetIndexedProgramName (int index, std::string& name) const
{
    if (index < 0 || index >= kNumPrograms)
        return false;
    name = programs[(size_t) index].name;
    return true;
}

bool DX10::CopyProgram (int destination)
{
    if (destination < 0 || destination >= kNumPrograms)
        return false;
    // The name is copied too. The current program stays as it was, so no recalculation is needed.
    programs[(size_t) destination] = Current();
    return true;
}

void DX10::RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi)
{
    // activeVoices dates from the end of the last rendered block; any MIDI at all forces a full
    // render, since it may start a note.
    if (activeVoices == 0 && midi.isEmpty())
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    for (const auto meta : midi)
    {
        const auto* data = meta.data;
        if (meta.numBytes < 1)
            continue;
        const int status = data[0] & 0xF0;
        const int d1 = meta.numBytes > 1 ? (data[1] & 0x7F) : 0;
        const int d2 = meta.numBytes > 2 ? (data[2] & 0x7F) : 0;
        switch (status)
        {
            case 0x80: HandleNote (d1, 0); break;
            case 0x90: HandleNote (d1, d2); break;
            case 0xB0:
                if (d1 == 7)
                    volume = (float) (d2 * d2) * 0.00000035f;
                else if (d1 == 1)
                    modWheel = (float) (d2 * d2) * 0.00000005f;
                else if (d1 == 64)
                {
                    const bool down = d2 >= 64;
                    if (sustain && ! down)
                    {
                        // Lifting the pedal lets go of every note it was holding.
                        for (auto& v : voices)
                            if (v.note == kHeldNote)
                            {
                                v.note = 0;
                                release (v);
                            }
                    }
                    sustain = down;
                }
                else if (d1 >= 123)
                {
                    // A multiplier of 0.99 fades a level of 0.385 below the 0.0003 limit in
                    // roughly 700 samples instead of cutting it off.
                    for (auto& v : voices)
                        v.decayRate = 0.99f;
                    sustain = false;
                }
                break;
            case 0xC0:
                if (d1 < kNumPrograms)
                    SetProgram (d1);
                break;
            case 0xE0:
            {
                // The two slopes differ so that both ends land on two semitones: 16383 gives about
                // 1.1225 and 0 gives about 0.8909.
                const int w = d1 | (d2 << 7);
                if (w > 8192)
                    pitchBend = 1.0f + (float) (w - 8192) * 0.000014951f;
                else
                    pitchBend = 1.0f + (float) (w - 8192) * 0.000013318f;
                break;
            }
            default: break;
        }
    }

    for (int s = 0; s < n; ++s)
    {
        if (lfoCounter < 1)
        {
            lfo0 += lfoStep * lfo1;
            // Uses the lfo0 just updated. With the old value the amplitude would grow at each
            // step.
            lfo1 -= lfo0 * lfoStep;
            pitchModulation = (modWheel + vibratoDepth) * lfo1;
            lfoCounter = 100;
        }
        else
            --lfoCounter;

        float sum = 0.0f;
        for (auto& v : voices)
        {
            // Written as a negated test so that a NaN level is skipped as well.
            if (! (v.carrierEnvelope > 0.0003f))
                continue;
            v.smoothedEnvelope += v.attackRate * (v.carrierEnvelope - v.smoothedEnvelope);
            v.carrierEnvelope *= v.decayRate;
            const float m = v.modState;
            v.modState = v.modStep * m - v.modPrevious;
            v.modPrevious = m;
            v.modEnvelope += v.modRate * (v.modTarget - v.modEnvelope);
            // The sum is stored back as the phase, so modulator and vibrato accumulate from sample
            // to sample and act on frequency.
            float x = v.modEnvelope * v.modState + v.carrierPhase + v.carrierStep + pitchModulation;
            // An infinite x would never leave the loops below, and a NaN would stay in
            // carrierPhase for good.
            if (std::isfinite (x))
            {
                // Folds a large phase in one step; a big enough float would not change at all when
                // 2 is subtracted.
                if (std::fabs (x) > 64.0f)
                    x = std::remainder (x, 2.0f);
                while (x > 1.0f)
                    x -= 2.0f;
                while (x < -1.0f)
                    x += 2.0f;
            }
            else
                x = 0.0f;
            v.carrierPhase = x;
            v.smoothedVelocity = 0.97f * v.smoothedVelocity + 0.03f * v.targetVelocity;
            // The polynomial equals x(1 - x^2)(1 - richness * x^2): zero at -1, 0 and 1, so the
            // wrap joins without a jump.
            sum += (m * modThru + x + x * x * x * (richness * x * x - 1.0f - richness)) * v.smoothedEnvelope
                   * v.smoothedVelocity;
        }
        left[s] = sum;
        right[s] = sum;
    }

    activeVoices = kNumVoices;
    for (auto& v : voices)
    {
        if (v.carrierEnvelope < 0.0003f)
        {
            v.carrierEnvelope = v.smoothedEnvelope = 0.0f;
            --activeVoices;
        }
        // Clearing the target as well keeps the modulation off until the voice starts another
        // note.
        if (v.modEnvelope < 0.0003f)
            v.modEnvelope = v.modTarget = 0.0f;
    }
}
} // namespace strumvex
