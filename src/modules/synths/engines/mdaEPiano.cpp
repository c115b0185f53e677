/*
 * Plays looped 16-bit keyboard notes from one sample table that is generated and loop-blended
 * once, then shared by every instance. A program's parameters pass through Recalculate into
 * working values, which HandleNote combines with note and velocity into a voice's step, region,
 * level, stereo place and decay. The render template sums the active voices, then shapes the sum
 * with a treble filter and an LFO whose states carry over to the next block. Tuning, width and
 * volume are fixed in a voice when its note starts, so later changes reach new notes only; treble,
 * modulation and overdrive also act on sounding notes.
 */
#include "modules/synths/engines/mdaEPiano.h"

#include "modules/synths/engines/KeyboardVoices.h"
#include "modules/synths/engines/LoopedTone.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr KeyboardProgramRow kEPianoPrograms[mdaEPiano::kNumPrograms] = {
    { "Plain", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.146f, 0.0f } },
    { "Bright", { 0.5f, 0.5f, 1.0f, 0.8f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.146f, 0.5f } },
    { "Mellow", { 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f } },
    { "Autopan", { 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f } },
    { "Tremolo", { 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.65f, 0.25f, 0.5f, 0.5f, 0.5f, 0.246f, 0.0f } },
};

constexpr const char* kEPianoParameterNames[mdaEPiano::kNumParameters] = {
    "Envelope Decay",
    "Envelope Release",
    "Hardness",
    "Treble Boost",
    "Modulation",
    "LFO Rate",
    "Velocity Sense",
    "Stereo Width",
    "Polyphony",
    "Fine Tuning",
    "Random Detuning",
    "Overdrive",
};

constexpr const char* kParameterUnits[mdaEPiano::kNumParameters] = {
    "%",
    "%",
    "%",
    "%",
    "%",
    "Hz",
    "%",
    "%",
    "voices",
    "cents",
    "cents",
    "%",
};

// Groups of three velocity layers: only a group's first keygroup carries root and high.
constexpr int kNumGroups = 11;
// PrepareLoops blends entries 0 to 27. Entry 28 has the same region as entry 27, so including it
// would blend those samples a second time.
constexpr int kLoopedKeygroups = 28;
} // namespace

// The end column is inclusive: each new region starts at the previous end + 1, and the last end,
// 422408, is kTableSize - 1. HandleNote relies on the high values rising from group to group.
const std::array<EPianoKeygroup, mdaEPiano::kNumKeygroups> mdaEPiano::keygroups { {
    { 36, 39, 0, 8476, 4400 },
    { 0, 0, 8477, 16248, 4903 },
    { 0, 0, 16249, 34565, 6398 },
    { 43, 45, 34566, 41384, 3938 },
    { 0, 0, 41385, 45760, 1633 },
    { 0, 0, 45761, 65211, 5245 },
    { 48, 51, 65212, 72897, 2937 },
    { 0, 0, 72898, 78626, 2203 },
    { 0, 0, 78627, 100387, 6368 },
    { 55, 57, 100388, 116297, 10452 },
    { 0, 0, 116298, 127661, 5217 },
    { 0, 0, 127662, 144113, 3099 },
    { 60, 63, 144114, 152863, 4284 },
    { 0, 0, 152864, 173107, 3916 },
    { 0, 0, 173108, 192734, 2937 },
    { 67, 69, 192735, 204598, 4732 },
    { 0, 0, 204599, 218995, 4733 },
    { 0, 0, 218996, 233801, 2285 },
    { 72, 75, 233802, 248011, 4098 },
    { 0, 0, 248012, 265287, 4099 },
    { 0, 0, 265288, 282255, 3609 },
    { 79, 81, 282256, 293776, 2446 },
    { 0, 0, 293777, 312566, 6278 },
    { 0, 0, 312567, 330200, 2283 },
    { 84, 87, 330201, 348889, 2689 },
    { 0, 0, 348890, 365675, 4370 },
    { 0, 0, 365676, 383661, 5225 },
    { 91, 93, 383662, 393372, 2811 },
    { 0, 0, 383662, 393372, 2811 },
    { 0, 0, 393373, 406045, 4522 },
    { 96, 999, 406046, 414486, 2306 },
    { 0, 0, 406046, 414486, 2306 },
    { 0, 0, 414487, 422408, 2169 },
} };

std::vector<int16_t> mdaEPiano::GenerateSamples()
{
    std::vector<int16_t> table ((size_t) kTableSize, 0);
    int lastPosition = -1;
    for (int k = 0; k < kNumKeygroups; ++k)
    {
        const auto& g = keygroups[(size_t) k];
        if (g.position == lastPosition)
            continue; // a layer that shares its region with the layer below
        lastPosition = g.position;
        const int layer = k % 3;
        ToneRegion r;
        // Only the group's first entry holds the root, so layers 1 and 2 step back to it: k = 5
        // gives layer 2 and reads entry 3, root 43.
        r.root = keygroups[(size_t) (k - layer)].root;
        r.position = g.position;
        r.last = g.end; // the engine loops after end - 1
        r.loopLength = g.loopLength;
        r.brightness = 0.25f + 0.25f * (float) layer;
        r.level = 0.45f + 0.15f * (float) layer;
        // The decay time halves every 24 semitones: root 36 gives 2.4 s, root 60 gives 1.2 s and
        // root 84 gives 0.6 s.
        r.decaySeconds = (float) (1.2 * std::pow (2.0, (60 - r.root) / 24.0));
        WriteLoopedTone (table, 32000.0, r);
    }
    return table;
}

void mdaEPiano::PrepareLoops (std::vector<int16_t>& table)
{
    for (int k = 0; k < kLoopedKeygroups; ++k)
    {
        const auto& g = keygroups[(size_t) k];
        const int end = g.end;
        const int loop = g.loopLength;
        float x = 1.0f;
        // Runs backwards from the inclusive end, while i - loop >= 0 keeps the read inside the
        // table. The loops are far longer than 51 samples, so the samples read have not been
        // blended themselves.
        for (int i = end; i > end - 51 && i - loop >= 0; --i)
        {
            if (! (x > 0.0f))
                break;
            // For the first region (end 8476, loop 4400) sample 8476 becomes a copy of 4076, and
            // 8475 becomes 0.98 of 4075 plus 0.02 of itself. The jump back by one loop therefore
            // meets matching samples.
            table[(size_t) i] = (int16_t) ((float) table[(size_t) (i - loop)] * x + (float) table[(size_t) i] * (1.0f - x));
            x -= 0.02f;
        }
    }
}

const std::vector<int16_t>& mdaEPiano::SampleTable()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // vector is const and lives until program exit, so the raw pointer that each engine keeps
    // stays valid.
    static const std::vector<int16_t> table = [] {
        auto t = GenerateSamples();
        PrepareLoops (t);
        return t;
    }();
    return table;
}

const char* mdaEPiano::ParameterName (int index)
{
    return index >= 0 && index < kNumParameters ? kEPianoParameterNames[index] : "";
}

const char* mdaEPiano::ParameterUnit (int index)
{
    return index >= 0 && index < kNumParameters ? kParameterUnits[index] : "";
}

mdaEPiano::mdaEPiano() : table (SampleTable().data())
{
    FillKeyboardPrograms (programs, kEPianoPrograms);
    Recalculate();
}

void mdaEPiano::SetSampleRate (float rate)
{
    // The rate must be above zero because it is divided by. Sounding voices keep the step and
    // decay worked out for the old rate.
    sampleRate = rate;
    inverseRate = 1.0f / rate;
    Recalculate();
}

void mdaEPiano::SetProgram (int index)
{
    if (index < 0 || index >= kNumPrograms)
        return;
    currentProgram = index;
    // This also replaces a modulation depth set by controller 1 with the program's own; volume is
    // no program parameter and stays.
    Recalculate();
}

void mdaEPiano::SetParameter (int index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    Current().parameters[index] = value;
    Recalculate();
}

float mdaEPiano::GetParameter (int index) const
{
    return index >= 0 && index < kNumParameters ? programs[(size_t) currentProgram].parameters[index] : 0.0f;
}

void mdaEPiano::SetProgramName (const char* name)
{
    // strncpy writes no terminator when the name has 23 or more characters, hence the explicit
    // zero in the last byte.
    std::strncpy (Current().name, name, 23);
    Current().name[23] = 0;
}

void mdaEPiano::GetProgramName (char* name) const
{
    // The caller's buffer must hold 24 bytes, the full size of a stored name.
    std::strcpy (name, programs[(size_t) currentProgram].name);
}

bool mdaEPiano::GetIndexedProgramName (int index, char* name) const
{
    if (index < 0 || index >= kNumPrograms)
        return false;
    std::strcpy (name, programs[(size_t) index].name);
    return true;
}

bool mdaEPiano::CopyProgram (int destination)
{
    if (destination < 0 || destination >= kNumPrograms)
        return false;
    // The current program is only read, so the working values still match it and need no
    // Recalculate.
    programs[(size_t) destination] = programs[(size_t) currentProgram];
    return true;
}

int mdaEPiano::CanDo (const char* text) const
{
    return std::strcmp (text, "receiveVstEvents") == 0 || std::strcmp (text, "receiveVstMidiEvent") == 0 ? 1 : -1;
}

void mdaEPiano::GetParameterName (int index, char* text) const
{
    // The longest name, "Envelope Release", needs a buffer of 17 bytes.
    std::strcpy (text, ParameterName (index));
}

void mdaEPiano::GetParameterUnit (int index, char* text) const
{
    std::strcpy (text, ParameterUnit (index));
}

void mdaEPiano::ParameterText (int index, char* text) const
{
    const std::string t = ParameterText (index);
    // ValueText returns at most 8 characters, so 9 bytes are enough.
    std::strcpy (text, t.c_str());
}

std::string mdaEPiano::ParameterText (int index) const
{
    return ValueText (index, GetParameter (index));
}

std::string mdaEPiano::ValueText (int index, float v)
{
    char text[32] = {};
    switch (index)
    {
        case 0:
        case 1:
        case 6: std::snprintf (text, sizeof (text), "%.0f", 100.0f * v); break;
        case 2:
        case 3:
        case 9: std::snprintf (text, sizeof (text), "%.0f", 100.0f * v - 50.0f); break;
        case 4:
            // The middle is zero depth and each half has its own scale: 0.75 reads "Trem 50", 0.25
            // reads "Pan 50" and 0.5 reads "Pan 0".
            if (v > 0.5f)
                std::snprintf (text, sizeof (text), "Trem %.0f", 200.0f * v - 100.0f);
            else
                std::snprintf (text, sizeof (text), "Pan %.0f", 100.0f - 200.0f * v);
            break;
        // The same exponent sets lfoStep in Recalculate, so the two must change together. A value
        // of 0.65 gives exp (1.433), shown as 4.19.
        case 5: std::snprintf (text, sizeof (text), "%.2f", (float) std::exp (6.22f * v - 2.61f)); break;
        case 7: std::snprintf (text, sizeof (text), "%.0f", 200.0f * v); break;
        case 8: std::snprintf (text, sizeof (text), "%d", kNumVoices); break;
        case 10: std::snprintf (text, sizeof (text), "%.1f", 50.0f * v * v); break;
        case 11: std::snprintf (text, sizeof (text), "%.1f", 100.0f * v); break;
        default: break;
    }
    // For values from 0 to 1 the longest text is "Trem 100", exactly 8 characters; the cut matters
    // only beyond that range.
    return std::string (text, strnlen (text, 8));
}

void mdaEPiano::Recalculate()
{
    const float* p = Current().parameters;
    // Ranges from -6 to 6, with the cast cutting towards zero. A positive offset raises each
    // group's upper limit, so a note is played from a lower root at a faster step.
    keygroupOffset = (int) (p[2] * 12.0f - 6.0f);
    // Gives -1 at 0, no change at 0.5 and 3 at 1; render adds this multiple of the part above the
    // filter.
    treble = 4.0f * p[3] * p[3] - 1.0f;
    trebleCoefficient = 1.0f - (float) std::exp (-inverseRate * (p[3] > 0.5f ? 14000.0f : 5000.0f));
    modulationLeft = modulationRight = 2.0f * p[4] - 1.0f;
    // Opposite signs make one side louder while the other gets softer. At 0.25 left is -0.5 and
    // right 0.5; at 0.75 both are 0.5 and move together.
    if (p[4] < 0.5f)
        modulationRight = -modulationLeft;
    lfoStep = 6.283f * inverseRate * (float) std::exp (6.22f * p[5] - 2.61f);
    // The exponent runs from 1.5 at 0.25 to 3 at 1. Below 0.25 it falls more steeply, to 0.25 at
    // 0, and the two slopes meet at 0.25 without a jump.
    velocitySensitivity = 1.0f + 2.0f * p[6];
    if (p[6] < 0.25f)
        velocitySensitivity -= 0.75f - 3.0f * p[6];
    width = 0.03f * p[7];
    polyphony = kNumVoices;
    tune = p[9] - 0.5f;
    randomDepth = 0.077f * p[10] * p[10];
    overdrive = 1.8f * p[11];
}

void mdaEPiano::HandleNote (int note, int velocity)
{
    const float* p = Current().parameters;
    if (velocity > 0)
    {
        auto& voice = TakeKeyboardVoice (voices, activeVoices, polyphony);

        // The detuning is scattered but repeatable, since it depends on the note alone: note 64
        // gives 16 % 13 = 3, so -3.5 times randomDepth. At full depth the extreme is half a
        // semitone.
        const int k = (note - 60) * (note - 60);
        float detune = tune + randomDepth * ((float) (k % 13) - 6.5f);
        int group = 0;
        // Stops at the last group whatever the note. Note 62 with offset 0 passes 39, 45, 51 and
        // 57 and stops at 63, root 60; with offset 6 it already stops at 57 + 6, root 55.
        while (group < kNumGroups - 1 && keygroups[(size_t) (3 * group)].high + keygroupOffset < note)
            ++group;
        detune += (float) (note - keygroups[(size_t) (3 * group)].root);
        // The constant is ln 2 / 12, so detune counts semitones. 65536 is one table sample per
        // output frame: an untuned root at 44100 Hz steps by about 47554.
        voice.step = (int32_t) ((float) std::exp (0.05776226505 * detune) * inverseRate * 32000.0f * 65536.0f);
        voice.fraction = 0;

        // Velocities 1 to 48 take layer 0, 49 to 80 layer 1 and 81 upwards layer 2.
        const int layer = (velocity > 48 ? 1 : 0) + (velocity > 80 ? 1 : 0);
        const auto& region = keygroups[(size_t) (3 * group + layer)];
        voice.position = region.position;
        voice.end = region.end - 1;
        voice.loopLength = region.loopLength;

        // With sensitivity 1.5, velocity 100 gives 6 * 0.78^1.5, about 4.13.
        voice.envelope = (3.0f + 2.0f * velocitySensitivity) * std::pow (0.0078f * (float) velocity, velocitySensitivity);
        if (note > 60)
            voice.envelope *= (float) std::exp (0.01f * (float) (60 - note));

        voice.note = note;
        const int n = std::clamp (note, 12, 108);
        // The two gains add up to twice the volume. With volume 0.2 and width 0.015, note 100 gets
        // 0.32 right and 0.08 left.
        voice.gainRight = volume + volume * width * (float) (n - 60);
        voice.gainLeft = 2.0f * volume - voice.gainRight;
        // Notes below 44 take the decay of note 44 (their voice may still hold an earlier one).
        const int d = std::max (n, 44);
        voice.decay = (float) std::exp (-inverseRate * std::exp (0.03f * (float) d - 1.0f - 2.0f * p[0]));
    }
    else
    {
        // A release only swaps in a faster decay, so the note fades instead of clicking off. Every
        // voice with this note is released, including repeated strikes.
        for (auto& voice : voices)
            if (voice.note == note)
                voice.decay = (float) std::exp (-inverseRate * std::exp (6.0f + 0.01f * (float) note - 5.0f * p[1]));
    }
}

template <bool add>
void mdaEPiano::render (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        for (int vi = 0; vi < activeVoices; ++vi)
        {
            auto& v = voices[(size_t) vi];
            const int32_t s = NextKeyboardSample (v, table);
            float x = v.envelope * (float) s * (1.0f / 32768.0f);
            v.envelope *= v.decay;
            // Only the positive half is bent, which makes the drive asymmetric: with overdrive
            // 0.9, a sample of 0.5 becomes 0.275. The floor stops the square term from throwing
            // loud samples far below zero.
            if (x > 0.0f)
            {
                x -= overdrive * x * x;
                if (x < -v.envelope)
                    x = -v.envelope;
            }
            l += x * v.gainLeft;
            r += x * v.gainRight;
        }
        // A one-pole low-pass follows the sum, and the difference from it is the treble part. With
        // treble at -1 only the low-passed signal remains.
        trebleLeft += trebleCoefficient * (l - trebleLeft);
        l += treble * (l - trebleLeft);
        trebleRight += trebleCoefficient * (r - trebleRight);
        r += treble * (r - trebleRight);
        // The second line must use the lfo0 just updated; stepping both from old values would make
        // the oscillation grow steadily.
        lfo0 += lfoStep * lfo1;
        lfo1 -= lfo0 * lfoStep;
        const float outLeft = l + modulationLeft * l * lfo1;
        const float outRight = r + modulationRight * r * lfo1;
        if constexpr (add)
        {
            left[i] += outLeft;
            right[i] += outRight;
        }
        else
        {
            left[i] = outLeft;
            right[i] = outRight;
        }
    }

    // Clears tiny leftovers so that the filter state does not decay into slow denormal numbers
    // during silence.
    if (std::abs (trebleLeft) < 1.0e-10f)
        trebleLeft = 0.0f;
    if (std::abs (trebleRight) < 1.0e-10f)
        trebleRight = 0.0f;
    RemoveSilentKeyboardVoices (voices, activeVoices);
}

void mdaEPiano::RenderAdd (float* left, float* right, int n)
{
    render<true> (left, right, n);
}

void mdaEPiano::RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi)
{
    // All events are applied before the first sample is rendered, so a note-on and its note-off in
    // one block leave a voice that starts already releasing.
    for (const auto event : midi)
    {
        ShortMidiMessage m;
        if (! ReadShortMidiMessage (event, m))
            continue;
        const int status = m.status, data1 = m.data1, data2 = m.data2;
        if (status == 0x90)
            HandleNote (data1, data2);
        else if (status == 0x80)
            HandleNote (data1, 0);
        else if (status == 0xB0)
        {
            // The curve is quadratic: controller value 100 gives 0.2, the starting volume, and 127
            // gives about 0.32.
            if (data1 == 7)
                volume = 0.00002f * (float) (data2 * data2);
            else if (data1 == 1)
            {
                const float depth = 0.0078f * (float) data2;
                // Values 0 to 6 fall below the threshold and leave the present depth in place.
                // From 7 up the wheel replaces it and keeps the program's choice between tremolo
                // and autopan.
                if (depth > 0.05f)
                {
                    modulationLeft = modulationRight = depth;
                    if (Current().parameters[4] < 0.5f)
                        modulationRight = -depth;
                }
            }
            else if (data1 >= 123)
            {
                // The factor applies per sample, so the level drops to a hundredth in about 460
                // samples, near 10 ms at 44100 Hz.
                for (auto& v : voices)
                    v.decay = 0.99f;
            }
        }
    }
    render<false> (left, right, n);
}
} // namespace strumvex
