/*
 * Turns incoming voices plus a note held with the pointer into one output frame, and prepares from
 * it the lines and positions that the faces draw. Process empties the pointer queue into
 * pointerFrame, rebuilds output from the input, adds the pointer's voice and then updates the
 * trails. ObserveFrame works on what Process left behind: it copies output into drawingFrame,
 * samples the trails into short lines and bends the six string lines. The view type, lowest C and
 * octave count are atomics because both threads use them.
 */
#include "modules/machines/KeyboardModule.h"

#include "modules/machines/StateNumbers.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

bool containsIgnoringCase (const std::string& text, const char* word)
{
    std::string lower = text;
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return lower.find (word) != std::string::npos;
}

// The C at or below the lowest tracked note, but never below 12.
int lowestCFor (int lowestNote)
{
    // Integer division drops the semitones above the C, so a lowest note of 40 gives 36. Without
    // the guard, notes 0 to 11 would give 0.
    if (lowestNote < 24)
        return 12;
    return lowestNote / 12 * 12;
}
} // namespace

float FretWirePosition (float fret)
{
    // Wires crowd together towards the right: wire 0 lies at about 0.04, wire 12 at 0.92 and wire
    // 14 at 1.01, already past the edge.
    return 1.7f * (1.0f - std::exp (-(fret + 0.4f) / 16.0f));
}

KeyboardModule::KeyboardModule (ModuleAPI& moduleApi, const LoadData& data)
    : OstinelModule (moduleApi, kindOther),
      chordName (moduleApi, data)
{
    for (auto& t : keyTextures)
        t = api->CreateTexture (0);
    for (auto& t : badgeTextures)
        t = api->CreateTexture (0);
    selectorBackground = api->CreateTexture (0);
    selectorWheel = api->CreateTexture (0);

    // Copies into these frames reuse their controller storage on the audio thread.
    for (auto* frame : { &output, &pointerFrame, &drawingFrame })
        frame->controllers.reserve (128);

    if (const auto* patch = api->GetCurrentPatchRecord())
        if (containsIgnoringCase (patch->name, "piano") || containsIgnoringCase (patch->name, "organ"))
            type.store (keyboardView);

    if (modulations != nullptr)
        modulations[kPitchFollower].SetValue (0.5f);

    // Load succeeds whenever settings exist, so the binary state is read only without them. Both
    // come after the patch name test, so a saved view replaces the one chosen from the name.
    if (data.settings != nullptr && Load (data))
        return;
    if (data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

bool KeyboardModule::Save (ByteBuffer& text, FileTree*)
{
    text.WriteKeyInt ("type : ", type.load(), true);
    return true;
}

bool KeyboardModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key != "type" || child->children.empty())
            continue;
        // The clamp keeps the value a valid index into kTypeNames, whatever the text holds.
        type.store (std::clamp (ReadStateInt (child->children.front()->key), 0, 3));
    }
    return true;
}

void KeyboardModule::PushNoteOn (int note, float r)
{
    // At r = 0.5 the note gets level 64 and brightness 0.5. Level 0 is what Process takes as a
    // release.
    PushPointerEvents ({ note, (float) note, 128.0f * r, 1.0f - r });
}

void KeyboardModule::PushRelease (int note)
{
    PushPointerEvents ({ note, 0.0f, 0.0f, 0.0f });
}

OstinelFrame* KeyboardModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    if (frame == nullptr)
        return frame;

    // Only the SCALES view shows the chord name, so the other views skip this work.
    if (type.load() >= scalesView)
        chordName.Process (bus, frame, chainStatus);

    lowestC.store (lowestCFor (api->GetTrackingRange().lowest));

    pointerQueue.Drain ([this] (const KeyboardPointerEvent& e) {
        if (e.level == 0.0f)
        {
            pointerFrame.Clear();
            return;
        }
        if (e.note < 1 || e.note > 126)
            return;
        // A voice with a new id starts only when the note changes. Repeated events for the same
        // note just move the level and brightness below, so dragging within a key does not strike
        // it again. A press and release drained in the same block leave no voice.
        if (pointerFrame.numVoices == 0 || pointerFrame.voices[0].note != e.note)
        {
            pointerFrame.Clear();
            if (e.level > 0.0f && e.level <= 10000.0f && e.note >= 2)
            {
                Voice& v = pointerFrame.voices[pointerFrame.numVoices++];
                v = Voice (NextVoiceId(), e.note, (float) e.note, e.level, 0.5f, false, -1);
                v.age = 0;
            }
        }
        pointerNote = e.note;
        pointerLevel = e.level;
        pointerBrightness = e.brightness;
    });

    if (pointerFrame.numVoices == 1)
        pointerFrame.voices[0].Update (0.0f, (float) pointerNote, pointerLevel, pointerBrightness);

    output.AssignLiveVoices (*frame);

    // The level is tested again here because later events for the same note can change it after
    // the voice was made.
    if (pointerFrame.numVoices == 1 && output.numVoices < OstinelFrame::kMaxAddedVoices && pointerLevel > 0.0f
        && pointerLevel <= 10000.0f && pointerNote >= 2 && pointerNote <= 127)
        output.voices[output.numVoices++] = pointerFrame.voices[0];

    updateTrails();
    return &output;
}

void KeyboardModule::updateTrails()
{
    // Trails follow voices by id, and only the first eight output voices are looked at. Voices of
    // age 1 are set aside until the trails of ended voices are free, so a new voice can take such
    // a slot in the same block.
    const int n = std::min (output.numVoices, kNumTrails);
    bool seen[kNumTrails] {};
    int newVoices[kNumTrails];
    int numNew = 0;
    for (int i = 0; i < n; ++i)
    {
        const Voice& v = output.voices[i];
        if (v.age == 1)
        {
            newVoices[numNew++] = i;
            continue;
        }
        for (int k = 0; k < kNumTrails; ++k)
        {
            auto& t = trails[(size_t) k];
            if (t.id != v.id)
                continue;
            t.age = v.age;
            t.level = std::max (v.GetNewestLevel(), 1.0f);
            t.PushPitch (v.GetPitch());
            t.PushBrightness (v.GetNewestBrightness());
            seen[k] = true;
        }
    }
    for (int k = 0; k < kNumTrails; ++k)
        if (! seen[k])
            trails[(size_t) k].id = 0;

    for (int j = 0; j < numNew; ++j)
    {
        const Voice& v = output.voices[newVoices[j]];
        for (auto& t : trails)
        {
            if (t.id != 0)
                continue;
            t.id = v.id;
            t.age = v.age;
            t.level = v.GetNewestLevel() > 1.0f ? v.GetNewestLevel() : 1.0f;
            // This overwrites what the slot's last voice left. ObserveFrame looks back at most 7 *
            // 8 = 56 entries, so 200 copies give a new voice a flat line at first.
            for (int r = 0; r < 200; ++r)
            {
                t.PushPitch (v.GetPitch());
                t.PushBrightness (v.GetNewestBrightness());
            }
            break;
        }
    }
}

float KeyboardModule::nextShimmer()
{
    // xorshift32; 15 bits, as 0..32767 / 32768.
    shimmerState ^= shimmerState << 13;
    shimmerState ^= shimmerState >> 17;
    shimmerState ^= shimmerState << 5;
    return (float) (shimmerState & 0x7FFFu) / 32768.0f;
}

void KeyboardModule::ObserveFrame (OstinelFrame*)
{
    drawingFrame.AssignLiveVoices (output);

    StringTuning current;
    for (int s = 0; s < 6; ++s)
        current.SetOpenNote (s, api->GetStringTuning (s));
    // Textures are drawn on the interface thread, so a change of tuning or key only sets a flag
    // here, and Draw renders them again.
    if (! (current == tuning))
    {
        tuning = current;
        texturesStale = true;
    }
    if (chordName.GetKey() != keyOfTextures)
        texturesStale = true;

    for (int k = 0; k < kNumTrails; ++k)
    {
        const auto& t = trails[(size_t) k];
        auto& line = trailLines[(size_t) k];
        line.count = t.id > 0 ? 8 : 0;
        line.level = t.level;
        if (line.count == 0)
            continue;
        for (int p = 0; p < 8; ++p)
        {
            // The points lie 8 entries apart, newest first. Adding kLength before the modulo keeps
            // the index from going negative: position 10 with p = 2 reads entry 594.
            const float pitch = t.pitch[(size_t) ((t.pitchPosition - 8 * p + KeyboardTrail::kLength) % KeyboardTrail::kLength)];
            const float bright = t.brightness[(size_t) ((t.brightnessPosition - 8 * p + KeyboardTrail::kLength) % KeyboardTrail::kLength)];
            line.points[(size_t) p] = { KeyPosition (pitch), 0.1f + 0.7f * (1.0f - (bright + nextShimmer() / 50.0f)) };
        }
    }

    updateStringLines();
}

void KeyboardModule::updateStringLines()
{
    stringAmplitudes.fill (0.0f);
    bool sounding[6] {};
    for (int i = 0; i < drawingFrame.numVoices; ++i)
    {
        const Voice& v = drawingFrame.voices[i];
        const int s = v.stringIndex;
        if (s < 0 || s > 5)
            continue;
        // With a note of 45 and a pitch of 43.2, b starts at -1.8; two steps of the loop make it
        // 0.2 and move the marker two frets down. The guard ends the loop even for an infinite
        // bend.
        float b = v.GetPitch() - (float) v.note;
        int f = tuning.FretOf (s, v.note);
        // A bend far below the note is drawn as a bend up from the fret below.
        for (int guard = 0; b < -0.5f && guard < 128; ++guard)
        {
            b += 1.0f;
            f -= 1;
        }
        const auto wire = [] (int g) { return g == -1 ? 0.0f : FretWirePosition ((float) g); };
        const float x = f == 0 ? 0.04f : (wire (f - 1) + wire (f)) / 2.0f;
        const float y = 0.1f + 0.16f * (float) s;
        auto& line = stringLines[(size_t) s];
        line[0] = { 0.0f, y };
        line[1] = { x, y + b / 10.0f };
        line[2] = { 1.0f, y };
        if (x > 1.0f)
        {
            line[1] = { 1.0f, y + b / 10.0f + (b / 10.0f) * (x - 1.0f) };
            line[2] = { 1.0f, line[1].y };
        }
        // This keeps an x beyond 1 although the line stops at the edge; Draw relies on it to leave
        // out the FRETBOARD dot.
        notePositions[(size_t) s] = { x, y + b / 10.0f };
        const float level = v.GetNewestLevel();
        // A sounding string gets at least 0.0125, because Draw reads an amplitude of 0 as a silent
        // string. Level 200 gives 0.51, and the cap of 0.9 is reached at level 356.
        const float a = level > 1.0f ? level / 400.0f : 0.0025f;
        stringAmplitudes[(size_t) s] = std::min (0.01f + a, 0.9f);
        sounding[s] = true;
    }
    for (int s = 0; s < 6; ++s)
    {
        if (sounding[s])
            continue;
        const float y = 0.1f + 0.16f * (float) s;
        stringLines[(size_t) s] = { PointF { 0.0f, y }, PointF { 0.5f, y }, PointF { 1.0f, y } };
    }
}

float KeyboardModule::KeyPosition (float pitch) const
{
    const int octaves = octaveCount.load();
    if (octaves <= 0)
        return 1.0f;
    if (! std::isfinite (pitch))
        return 1.0f;
    const int whiteKeys = 7 * octaves;
    const float N = (float) whiteKeys;
    const int first = lowestC.load();
    // White key i lies 12 (i / 7) + kWhiteOffsets[i % 7] semitones above the first C, and a black key a
    // semitone above each white key but E and B; keys from note 120 on are off the keyboard.
    static constexpr int kWhiteOffsets[7] = { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int kWhiteOfSemitone[12] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    static constexpr bool kBlack[12] = { false, true, false, true, false, false, true, false, true, false, true, false };
    // A key is 0.95 / N wide, hence the 0.475 / N to its centre. With first 36 and five octaves,
    // note 60 is white key 14 and lies at 14.475 / 35, about 0.414.
    const auto centre = [&] (int n) {
        if (n < first)
            return 1.0f;
        const int semitones = n - first;
        const int i = 7 * (semitones / 12) + kWhiteOfSemitone[semitones % 12];
        if (i >= whiteKeys || first + 12 * (i / 7) + kWhiteOffsets[i % 7] > 119)
            return 1.0f;
        return kBlack[semitones % 12] ? (float) i / N + 0.5f / N + 0.475f / N : (float) i / N + 0.475f / N;
    };
    // The clamp keeps the conversion to int in range. Pitches between two semitones are
    // interpolated between their key centres, so a bend glides across the keys.
    const float clamped = std::clamp (pitch, -1000.0f, 1000.0f);
    const int n = (int) clamped;
    return centre (n) + (centre (n + 1) - centre (n)) * (clamped - (float) n);
}

QuillmarModule::Apperance KeyboardModule::GetApperance()
{
    Apperance a;
    a.width = 9.0f;
    a.colour = CanvasColor::FromBytes (0xF0, 0xA0, 0x95, 0xFF);
    return a;
}
} // namespace strumvex
