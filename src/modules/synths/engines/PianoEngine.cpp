/*
 * Plays looped 16-bit tones from one shared table through a fixed set of voices. A note-on
 * combines the values derived by Recalculate with the controllers and the velocity into a complete
 * voice; after that the voice runs on its own until a release or an all-notes-off replaces its
 * decay. Each block first applies its MIDI, then mixes the active voices and widens the sum with a
 * short delay, and last drops the voices that have died away.
 */
#include "modules/synths/engines/PianoEngine.h"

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
constexpr KeyboardProgramRow kPrograms[PianoEngine::kNumPrograms] = {
    { "Bright", { 0.5f, 0.5f, 0.5f, 0.5f, 0.803f, 0.251f, 0.333f, 0.5f, 0.33f, 0.5f, 0.246f, 0.5f } },
    { "Plain", { 0.5f, 0.5f, 0.5f, 0.5f, 0.751f, 0.0f, 0.452f, 0.0f, 0.33f, 0.5f, 0.0f, 0.5f } },
    { "Compressed", { 0.902f, 0.399f, 0.623f, 0.5f, 1.0f, 0.331f, 0.299f, 0.499f, 0.33f, 0.5f, 0.0f, 0.5f } },
    { "Dance", { 0.399f, 0.251f, 1.0f, 0.5f, 0.672f, 0.124f, 0.127f, 0.249f, 0.33f, 0.5f, 0.283f, 0.667f } },
    { "Concert", { 0.648f, 0.5f, 0.5f, 0.5f, 0.298f, 0.602f, 0.55f, 0.85f, 0.356f, 0.5f, 0.339f, 0.66f } },
    { "Dark", { 0.5f, 0.602f, 0.0f, 0.5f, 0.304f, 0.2f, 0.336f, 0.651f, 0.33f, 0.5f, 0.317f, 0.5f } },
    { "School", { 0.45f, 0.598f, 0.626f, 0.5f, 0.603f, 0.5f, 0.174f, 0.331f, 0.33f, 0.5f, 0.421f, 0.801f } },
    { "Broken", { 0.05f, 0.957f, 0.5f, 0.5f, 0.299f, 1.0f, 0.0f, 0.5f, 0.33f, 0.45f, 0.718f, 0.0f } },
};

// The order is the parameter index, which the program rows, Recalculate, ParameterUnit, ValueText
// and HandleNote all rely on.
constexpr const char* kPianoParameterNames[PianoEngine::kNumParameters] = {
    "Envelope Decay",
    "Envelope Release",
    "Hardness Offset",
    "Velocity to Hardness",
    "Muffling Filter",
    "Velocity to Muffling",
    "Velocity Sensitivity",
    "Stereo Width",
    "Polyphony",
    "Fine Tuning",
    "Random Detuning",
    "Stretch Tuning",
};

std::vector<int16_t> buildTable()
{
    std::vector<int16_t> table ((size_t) PianoEngine::kTableSize, 0);
    for (const auto& g : PianoEngine::keygroups)
    {
        ToneRegion r;
        r.root = g.root;
        r.position = g.position;
        // Interpolation at `end` reads one sample further, so that sample is part of the tone too.
        // For the first group it is 36276, made equal to 36276 - 14774 = 21502; the next group
        // starts at 36278, clear of it.
        r.last = g.end + 1; // played after the loop's last sample: the start of the loop again
        r.loopLength = g.loopLength;
        r.brightness = 0.65f;
        r.level = 0.75f;
        // The time constant halves every two octaves: 3.2 s at root 36, 1.6 s at 60, 0.8 s at 84.
        r.decaySeconds = (float) (1.6 * std::pow (2.0, (60 - g.root) / 24.0));
        WriteLoopedTone (table, 22050.0, r);
    }
    return table;
}

std::string cut (const char* text)
{
    return std::string (text, strnlen (text, 8));
}
} // namespace

// Sorted by rising `high`, because HandleNote takes the first group that reaches the note. The 999
// lets the last group catch everything above.
const std::array<PianoKeygroup, PianoEngine::kNumKeygroups> PianoEngine::keygroups { {
    { 36, 37, 0, 36275, 14774 },
    { 40, 41, 36278, 83135, 16268 },
    { 43, 45, 83137, 146756, 33541 },
    { 48, 49, 146758, 204997, 21156 },
    { 52, 53, 204999, 244908, 17191 },
    { 55, 57, 244910, 290978, 23286 },
    { 60, 61, 290980, 342948, 18002 },
    { 64, 65, 342950, 391750, 19746 },
    { 67, 69, 391752, 436915, 22253 },
    { 72, 73, 436917, 468807, 8852 },
    { 76, 77, 468809, 492772, 9693 },
    { 79, 81, 492774, 532293, 10596 },
    { 84, 85, 532295, 560192, 6011 },
    { 88, 89, 560194, 574121, 3414 },
    { 93, 999, 574123, 586343, 2399 },
} };

// The first call builds the table and is slow; later calls return the same vector, which never
// changes, so engines can keep a raw pointer into it.
const std::vector<int16_t>& PianoEngine::SampleTable()
{
    static const std::vector<int16_t> table = buildTable();
    return table;
}

const char* PianoEngine::ParameterName (int index)
{
    return index >= 0 && index < kNumParameters ? kPianoParameterNames[index] : "";
}

const char* PianoEngine::ParameterUnit (int index)
{
    if (index == 8)
        return "voices";
    return index >= 9 ? "cents" : "%";
}

PianoEngine::PianoEngine() : table (SampleTable().data())
{
    FillKeyboardPrograms (programs, kPrograms);
    Recalculate();
}

// Voices already sounding keep the step, filter and decay computed for the old rate. The longer
// delay above 64 kHz keeps its time similar: 127 samples at 44100 Hz are 2.9 ms, 255 at 96000 Hz
// are 2.7 ms.
void PianoEngine::SetSampleRate (float rate)
{
    sampleRate = rate;
    inverseRate = 1.0f / rate;
    combMask = rate > 64000.0f ? 255 : 127;
    comb.fill (0.0f);
    Recalculate();
}

void PianoEngine::SetProgram (int index)
{
    if (index < 0 || index >= kNumPrograms)
        return;
    currentProgram = index;
    Recalculate();
}

void PianoEngine::SetParameter (int index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    Current().parameters[index] = value;
    Recalculate();
}

// Must run after every change of program or parameter. Of the results, only width reaches notes
// already sounding, since RenderBlock reads it directly; the others are used at the next note-on.
void PianoEngine::Recalculate()
{
    const float* p = Current().parameters;
    // The cast truncates towards zero, so 0.623 gives 1.476 and then 1; the range is -6 to 6
    // semitones.
    keygroupOffset = (int) (p[2] * 12.0f - 6.0f);
    hardnessVelocity = 0.12f * p[3];
    mufflingVelocity = 5.0f * p[5] * p[5];
    velocitySensitivity = 1.0f + 2.0f * p[6];
    // Below 0.25 the slope steepens to 0.25 + 5 * p[6], reaching 0.25 at zero and meeting the
    // upper line at 1.5 without a jump.
    if (p[6] < 0.25f)
        velocitySensitivity -= 0.75f - 3.0f * p[6];
    tune = p[9] - 0.5f;
    randomDepth = 0.077f * p[10] * p[10];
    stretch = 0.000434f * (p[11] - 0.5f);
    width = p[7] * p[7];
    volumeTrim = 1.5f - 0.79f * width;
    panSpread = std::min (0.04f * p[7], 0.03f);
    polyphony = kNumVoices;
}

std::string PianoEngine::ParameterText (int index) const
{
    // A bad index reads value 0 only to stay inside the array; ValueText still gets the bad index
    // and returns an empty text.
    return ValueText (index, programs[(size_t) currentProgram].parameters[index >= 0 && index < kNumParameters ? index : 0]);
}

std::string PianoEngine::ValueText (int index, float v)
{
    char text[32] = {};
    switch (index)
    {
        case 2:
        case 9:
        case 11: std::snprintf (text, sizeof (text), "%+.1f", 100.0f * v - 50.0f); break;
        case 4: std::snprintf (text, sizeof (text), "%.0f", 100.0f - 100.0f * v); break;
        case 7: std::snprintf (text, sizeof (text), "%.0f", 200.0f * v); break;
        case 8: std::snprintf (text, sizeof (text), "%d", kNumVoices); break;
        // The largest detune in HandleNote is 6.5 * 0.077 * v * v semitones, about 50 cents at v =
        // 1.
        case 10: std::snprintf (text, sizeof (text), "%.1f", 50.0f * v * v); break;
        case 0:
        case 1:
        case 3:
        case 5:
        case 6: std::snprintf (text, sizeof (text), "%.0f", 100.0f * v); break;
        default: break;
    }
    return cut (text);
}

// Velocity 0 is the release. A note-on may take over a sounding voice, so it has to set every
// field that rendering uses.
void PianoEngine::HandleNote (int note, int velocity)
{
    const float* p = Current().parameters;
    if (velocity > 0)
    {
        const int v = std::min (velocity, 100);
        auto& voice = TakeKeyboardVoice (voices, activeVoices, polyphony);

        const int k = (note - 60) * (note - 60);
        // The detuning looks random but depends on the note alone, so a key repeats its pitch:
        // note 64 gives 16 % 13 - 6.5 = -3.5 times the depth.
        float detune = tune + randomDepth * ((float) (k % 13) - 6.5f);
        if (note > 60)
            detune += stretch * (float) k;

        int offset = keygroupOffset;
        if (v > 40)
            offset += (int) ((float) (v - 40) * hardnessVelocity);
        int g = 0;
        // A positive offset picks a lower group and plays it faster, which sounds harder. With
        // offset 3, note 60 stops at high 57 (root 55) and is raised 5 semitones; with 0 it uses
        // root 60.
        while (g < kNumKeygroups - 1 && keygroups[(size_t) g].high + offset < note)
            ++g;
        const auto& group = keygroups[(size_t) g];

        detune += (float) (note - group.root);
        // The constant is ln 2 / 12, turning semitones into a ratio. The step is 16.16 fixed point
        // and 22050 must match the rate in buildTable: an untransposed note at 44100 Hz steps by
        // 32768, half a sample.
        voice.step = (int32_t) ((float) std::exp (0.05776226505 * detune) * inverseRate * 22050.0f * 65536.0f);
        voice.fraction = 0;
        voice.position = group.position;
        voice.end = group.end;
        voice.loopLength = group.loopLength;

        voice.envelope = (0.5f + velocitySensitivity) * std::pow (0.0078f * (float) v, velocitySensitivity);

        // The controller's muffling is captured here, so moving it changes later notes only. The
        // floor rises with the note to keep high notes audible through the filter.
        float cutoff = 50.0f + p[4] * p[4] * muffling + mufflingVelocity * (float) (v - 64);
        cutoff = std::max (cutoff, 55.0f + 0.25f * (float) note);
        cutoff = std::min (cutoff, 210.0f);
        // At 44100 Hz the cap of 210 gives a coefficient of 1, where the filter simply adds
        // neighbouring samples.
        voice.filterCoefficient = cutoff * cutoff * inverseRate;
        voice.filterState = 0.0f;
        voice.lastSample = 0.0f;
        voice.note = note;

        const int n = std::clamp (note, 12, 108);
        const float gain = volume * volumeTrim;
        // Both gains add up to 2 * gain for any note. With p[7] = 0.5 the spread is 0.02, so note
        // 72 gets 1.24 right and 0.76 left.
        voice.gainRight = gain + gain * panSpread * (float) (n - 60);
        voice.gainLeft = 2.0f * gain - voice.gainRight;

        // Notes below 44 take the decay of note 44 (their voice may still hold an earlier one).
        const int d = std::max (n, 44);
        // A larger p[0] lowers the decay rate and so lengthens the note. The two branches meet at
        // 1.0 when p[0] is 0.5.
        float shorten = 2.0f * p[0];
        if (p[0] < 0.5f)
            shorten += 0.25f - 0.5f * p[0];
        voice.decay = (float) std::exp (-inverseRate * std::exp (0.033f * (float) d - 0.6f - shorten));
    }
    else
    {
        // Every voice holding the note is released, and notes from 94 up ring on. Only the decay
        // changes; the voice stays active until its envelope falls below the removal threshold.
        for (auto& voice : voices)
            if (voice.note == note && voice.note < 94)
                voice.decay = (float) std::exp (-inverseRate * std::exp (2.0f + 0.017f * (float) note - 2.0f * p[1]));
    }
}

// All events take effect before the first sample, whatever their position in the block, and on any
// channel.
void PianoEngine::RenderBlock (float* left, float* right, int n, const juce::MidiBuffer& midi)
{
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
            if (data1 == 1 || data1 == 67)
                muffling = 0.01f * (float) ((127 - data2) * (127 - data2));
            else if (data1 == 7)
                volume = 0.00002f * (float) (data2 * data2);
            else if (data1 >= 123)
            {
                // At 0.99 per sample an envelope of 1 falls below 0.0001 in about 917 samples, a
                // quick fade instead of a click.
                for (auto& v : voices)
                    v.decay = 0.99f;
                muffling = 160.0f;
            }
        }
    }

    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        for (int vi = 0; vi < activeVoices; ++vi)
        {
            auto& v = voices[(size_t) vi];
            const int32_t s = NextKeyboardSample (v, table);
            const float x = v.envelope * (float) s * (1.0f / 32768.0f);
            v.envelope *= v.decay;
            v.filterState += v.filterCoefficient * (v.lastSample + x - v.filterState);
            v.lastSample = x;
            l += v.filterState * v.gainLeft;
            r += v.filterState * v.gainRight;
            // Written as a negated range test so that NaN, which fails both comparisons, is also
            // reset to 0.
            if (! (l > -2.0f && l < 2.0f))
                l = 0.0f;
            if (! (r > -2.0f && r < 2.0f))
                r = 0.0f;
        }
        // After the advance, the slot read is the oldest one. The delayed sum is added left and
        // subtracted right, so it cancels when the channels are summed to mono.
        comb[(size_t) combPosition] = l + r;
        combPosition = (combPosition + 1) & combMask;
        const float wet = width * comb[(size_t) combPosition];
        left[i] = l + wet;
        right[i] = r - wet;
    }

    // Runs after the mix because it moves voices within the array; an index into voices does not
    // stay with its note across blocks.
    RemoveSilentKeyboardVoices (voices, activeVoices);
}
} // namespace strumvex
