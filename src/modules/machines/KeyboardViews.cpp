// The faces of the keyboard module: the textures, the four views and the pointer input of the two
// piano views. Interface thread, under the module's drawing lock.
#include "modules/machines/KeyboardModule.h"

#include "modules/framework/hosting/ModuleDrawing.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace strumvex
{
namespace
{
constexpr Bounds kWhole { 0.0f, 0.0f, 1.0f, 1.0f };
constexpr int kHexTracker = 17;
// A view is left out when the room beside the selector is no wider than this.
constexpr float kMinimumViewPixels = 100.0f;

bool hasBlackKey (int whiteIndex)
{
    // Counted from C, white keys 2 and 6 of each octave are E and B. The key loops use this to
    // step the note by 2 or 1: 36, 38, 40, 41 for C, D, E, F.
    return whiteIndex % 7 != 2 && whiteIndex % 7 != 6;
}

// The white position of a note counted from the keyboard's first C (black keys at halves).
float whitePosition (int r)
{
    static constexpr float positions[12] = { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f };
    // Notes below the first C land on its key, and the table is never indexed with a negative
    // remainder. For r = 15 the result is 7 + 1.5 = 8.5.
    if (r < 1)
        return 0.0f;
    return 7.0f * (float) (r / 12) + positions[r % 12];
}

void bevel (Texture* t, const Bounds& b, float corner)
{
    t->DrawHeightRectangle (b, corner, 0.05f, 0.05f, 0.0f, 1.0f);
}
} // namespace

void KeyboardModule::TypeSelector::DoAction (int index)
{
    owner.SetType (std::clamp (index, 0, 3));
    // The fretboard texture carries note names only in the SCALES view, so a change of view needs
    // it drawn again.
    owner.RenderKeyTextures();
}

void KeyboardModule::RenderKeyTextures()
{
    texturesStale = false;
    const int k = chordName.GetKey();
    keyOfTextures = k;
    // t is the pitch class of the key's first degree: key 0 gives 9, an A, and key 3 gives 0, a C.
    const int t = (k + 9) % 12;
    // This is the bare letter from which the scale's names are spelt. Pitch classes 0 and 1 both
    // take C, while 3 takes E rather than D.
    const char letter = t <= 1 ? 'C' : "DEEFFGAABB"[t - 2];

    Texture* board = keyTextures[fretboardTexture];
    if (board != nullptr)
    {
        board->Clear();
        board->DrawRectangle ({ 0.0f, 0.05f, 1.0f, 0.9f }, 0.0f, 0.0f, 0.15f);
        constexpr float wireWidth = 0.0109375f;
        for (int f = 0; f <= 16; ++f)
        {
            const Bounds wire { FretWirePosition ((float) f) - wireWidth / 2.0f, 0.05f, wireWidth, 0.9f };
            board->DrawRectangle (wire, 0.05f, 0.0f, f == 0 ? 0.4f : 0.25f);
            bevel (board, wire, 0.05f);
        }
        if (type.load() == scalesView)
            for (int s = 0; s < 6; ++s)
                for (int j = 0; j <= 16; ++j)
                {
                    const int p = tuning.NoteAt (s, j) % 12;
                    const int degree = ScaleDegree (p, t);
                    if (degree < 0)
                        continue;
                    // A name is centred in the space between two wires, and the open string's in
                    // the strip left of wire 0. Row 5 - s puts string 0 in the last row, which
                    // matches the flipped y of the markers in Draw.
                    const float left = j == 0 ? 0.0f : FretWirePosition ((float) (j - 1));
                    const Bounds box { left, (float) (5 - s) / 6.0f, FretWirePosition ((float) j) - left, 1.0f / 6.0f };
                    board->DrawText (NoteNameInKey (letter, degree, p), box, degree == 0 ? 0.7f : 0.4f, 1, 1);
                }
    }

    for (int i = 0; i < 12; ++i)
    {
        Texture* badge = badgeTextures[(size_t) i];
        if (badge == nullptr)
            continue;
        badge->Clear();
        badge->DrawEllipse (kWhole, 0.0f, 0.7f, false);
        badge->DrawEllipse (kWhole, 0.1f, 0.15f, false);
        // Each pitch class has its own badge, but those outside the key stay without a name.
        const int degree = ScaleDegree (i, t);
        if (degree >= 0)
            badge->DrawText (NoteNameInKey (letter, degree, i), kWhole, 0.15f, 1, 1);
    }
}

void KeyboardModule::RenderFace (const std::string&)
{
    RenderKeyTextures();
    const auto& style = Style();

    if (selectorBackground != nullptr)
    {
        selectorBackground->Clear();
        selectorBackground->DrawRectangle (kWhole, 0.0f, 0.0f, 0.1f);
    }
    if (Texture* see = keyTextures[seeboardTexture])
    {
        see->Clear();
        if (style.flat)
            see->GetLayer (0).Keyboard (40, 66, 0.2f, 0.15f);
        else
        {
            see->DrawRectangle (kWhole, 0.0f, 0.0f, style.backgroundColor - 0.05f);
            see->GetLayer (1).Keyboard (40, 66, 0.0f, 0.5f);
        }
    }
    if (Texture* dot = keyTextures[fretDotTexture])
    {
        dot->Clear();
        dot->DrawEllipse (kWhole, 0.0f, 0.5f, false);
    }
    if (Texture* white = keyTextures[whiteKeyTexture])
    {
        white->Clear();
        white->DrawRectangle (kWhole, 0.0f, 0.0f, 0.0f);
        white->DrawRectangle (kWhole, 0.1f, 0.0f, 0.6f);
        if (! style.flat)
            bevel (white, kWhole, 0.1f);
    }
    if (Texture* pressed = keyTextures[pressedWhiteKeyTexture])
    {
        pressed->Clear();
        pressed->DrawRectangle (kWhole, 0.0f, 0.0f, 0.0f);
        pressed->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 0.995f }, 0.1f, 0.0f, 0.35f);
        pressed->DrawLightRectangle ({ 0.0f, 0.0f, 1.0f, 0.995f }, 0.5f);
    }
    if (Texture* marker = keyTextures[markerTexture])
    {
        marker->Clear();
        // Half-transparent grey lets the keyboard picture show through the marker.
        marker->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, CanvasColor::FromBytes (0x80, 0x80, 0x80, 0x80));
        marker->DrawLightRectangle (kWhole, 0.5f);
    }
    if (Texture* black = keyTextures[blackKeyTexture])
    {
        black->Clear();
        if (style.flat)
            black->DrawRectangle (kWhole, 0.1f, 0.0f, 0.35f);
        else
            black->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, CanvasColor::FromBytes (0x10, 0x10, 0x10, 0xFF));
        black->DrawRectangle ({ 0.1f, 0.0f, 0.8f, 0.9f }, 0.1f, 0.0f, 0.2f);
        if (! style.flat)
            bevel (black, kWhole, 0.1f);
    }
    if (Texture* pressed = keyTextures[pressedBlackKeyTexture])
    {
        pressed->Clear();
        pressed->DrawRectangle (kWhole, 0.1f, 0.0f, 0.35f);
        bevel (pressed, kWhole, 0.1f);
        pressed->DrawLightRectangle (kWhole, 0.5f);
    }
    // The next DrawPiano then shows some white keys as pressed and leaves out the markers, for one
    // frame only.
    flash = true;
}

void KeyboardModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    // ObserveFrame sets the flag when the tuning or key changes; rendering first keeps this frame
    // from showing the old names.
    if (texturesStale)
        RenderKeyTextures();

    const int view = type.load();
    const int octaves = octaveCount.load();
    const int first = lowestC.load();
    float keyLevels[128] {};
    int stringNotes[6] = { -1, -1, -1, -1, -1, -1 };
    float pitchSum = 0.0f;
    for (int i = 0; i < drawingFrame.numVoices; ++i)
    {
        const auto& v = drawingFrame.voices[i];
        const float pitch = v.GetPitch();
        // SEEBOARD marks the note as struck, while the other views follow the sounding pitch: 60.6
        // lights key 61. The clamp keeps the rounding within the range of an int.
        int keyNote = view == seeboardView ? v.note : (int) std::lround (std::clamp (pitch, -1000.0f, 1000.0f));
        // With a single octave on show, higher notes are folded into it: with first 36, note 52
        // becomes 36 + 16 % 12 = 40.
        if (octaves == 1 && keyNote >= first + 12)
            keyNote = first + (keyNote - first) % 12;
        if (keyNote >= 0 && keyNote <= 127)
        {
            // Adding 1 keeps a voice of age 0 above zero, since DrawPiano takes any value above
            // zero as a lit key.
            keyLevels[keyNote] = v.GetAgeMs (drawingFrame.durationInMs) + 1.0f;
            pitchSum += pitch;
        }
        if (v.stringIndex >= 0 && v.stringIndex <= 5)
            stringNotes[v.stringIndex] = (int) std::lround (std::clamp (pitch, -1000.0f, 1000.0f));
    }

    const Sprite selectorBox = sprite.FitAspectRight (0.8f);
    Sprite area = sprite;
    area.ww = selectorBox.x - sprite.x;
    Sprite fretArea = area;
    fretArea.ww = 4.0f * area.hh;
    // When there is more room than four times the height, the fretboard moves right to end at the
    // selector: at height 100 with 600 free, it takes the last 400.
    if (area.ww > fretArea.ww)
        fretArea.x = selectorBox.x - fretArea.ww;

    if ((view == keyboardView || view == seeboardView) && selectorBox.x - area.x > kMinimumViewPixels)
    {
        // One octave is shown for each 1.5 heights of width, rounded and kept within 1 to 6: an
        // area of 600 by 100 gets four. The count must be stored before DrawPiano, which reads it
        // back; KeyPosition also uses it to place the trails.
        int n = (int) std::floor (area.ww / area.hh / 1.5f + 0.5f);
        if (n > 6)
            n = 6;
        if (n < 2)
            n = 1;
        octaveCount.store (n);
        DrawPiano (area, area.FitAspect (1.65f * (float) n), keyLevels, pitchSum, mouse);
    }

    if ((view == fretboardView || view == scalesView) && selectorBox.x - fretArea.x > kMinimumViewPixels)
    {
        api->SetColor (CanvasColor::FromBytes (0x80, 0x80, 0x80, 0x80));
        api->DrawSprite (fretArea, keyTextures[fretboardTexture], 0.0f, 1.0f);
        if (mouse.Over (fretArea) && api->GetInstrumentKind() != kHexTracker)
            api->SetInfoText (kHexHint, true);
        for (int s = 0; s < 6; ++s)
        {
            const float amplitude = stringAmplitudes[(size_t) s];
            api->DrawLine (fretArea, stringLines[(size_t) s].data(), 3, amplitude != 0.0f ? amplitude : 0.03f, 1.0f, -1.0f, false);
            const PointF at = notePositions[(size_t) s];
            // String lines and boxes measure y from opposite edges, hence 1 - at.y. The box is
            // 0.15 wide and high, centred on the note.
            const Bounds box { at.x - 0.075f, 1.0f - at.y - 0.075f, 0.15f, 0.15f };
            if (view == fretboardView)
            {
                // A note past the last visible fret has x of 1 or more and gets no dot.
                if (amplitude != 0.0f && at.x < 1.0f)
                    api->DrawSprite (fretArea, keyTextures[fretDotTexture], box, 1.0f, 1.0f);
                continue;
            }
            // A badge needs the rounded pitch to match one of the string's frets 0 to 11; silent
            // strings hold -1 and are passed over.
            for (int k = 0; k < 12; ++k)
                if (stringNotes[s] >= 0 && stringNotes[s] == (int) tuning.NoteAt (s, k))
                    api->DrawSprite (fretArea, badgeTextures[(size_t) (stringNotes[s] % 12)], box, 1.0f, 1.0f);
        }
    }

    api->DrawSprite (selectorBox, selectorBackground, 0.0f, 1.0f);
    typeSelector.DrawSelector (*api, selectorBox.Top (1.0f / 3.0f).Scale (0.9f), selectorWheel, mouse, Style(), -1);
    if (view == scalesView)
        chordName.DrawOverlay (selectorBox.Bottom (0.5f).Scale (0.9f), mouse, render);
}

void KeyboardModule::DrawPiano (const Sprite& area, const Sprite& keyboard, const float* keyLevels, float pitchSum,
                                MouseState& mouse)
{
    const int view = type.load();
    const int octaves = std::max (1, octaveCount.load());
    const int first = lowestC.load();
    const int whiteKeys = 7 * octaves;
    const float N = (float) whiteKeys;

    if (drawingFrame.numVoices > 0 && modulations != nullptr)
    {
        // u is the mean pitch as a fraction of the keyboard: with first 36 and four octaves, a
        // mean of 60 gives 0.5. Each draw moves the follower 4 % of the way there, so 0.25 becomes
        // 0.26. With no voices it keeps its last value.
        const float u = (pitchSum / (float) drawingFrame.numVoices - (float) first) / (12.0f * (float) octaves);
        auto& follower = modulations[kPitchFollower];
        follower.SetValue (std::clamp (0.96f * (float) follower.Value() + 0.04f * u, 0.0f, 1.0f));
    }

    const auto canvas = api->GetCanvasSize();
    // At least 1, because s is a divisor below.
    const float s = (float) std::max (1, (int) Style().pixelScale);
    api->AddShapeRecord (canvas.width > 0 ? 0.9f * keyboard.x / (float) canvas.width : 0.0f, std::pow (1.2f, 1.0f / s), 1.0f,
                         0.35f / s);
    if (const auto* slot = api->GetPluginSlot (5))
        api->SetColor (slot->appearance.colour);

    if (view == seeboardView)
        for (int o = 0; o < octaves; ++o)
            api->DrawSprite (keyboard.Column (o, octaves), keyTextures[seeboardTexture], 0.0f, 1.0f);

    // Once the pointer no longer drags over the keyboard, no key below would notice, so the held
    // note is released here first.
    if (heldNote > 0 && ! mouse.DragOver (keyboard))
    {
        PushRelease (heldNote);
        heldNote = 0;
    }

    // The clamp keeps the level that PushNoteOn derives within 0 to 128.
    const auto relativeHeight = [&mouse] (const Sprite& key) { return std::clamp (mouse.RelativeY (key), 0.0f, 1.0f); };
    // While the key is held this runs on every draw, sending the pointer's current height. Process
    // starts a new voice only when the note differs, so the repeats shape the sounding one. A
    // different held note is released first.
    const auto play = [&] (int note, const Sprite& key) {
        if (heldNote > 0 && heldNote != note)
            PushRelease (heldNote);
        PushNoteOn (note, relativeHeight (key));
        heldNote = note;
    };
    // A held note ends here only if it belongs to another key than the one under the pointer.
    const auto letGo = [&] (int note) {
        if (heldNote > 0 && heldNote != note)
        {
            PushRelease (heldNote);
            heldNote = 0;
        }
    };

    // Black keys overlap the white ones, so they are tested first, and a hit keeps the white key
    // beneath from playing as well.
    bool blackHit = false;
    {
        int note = first;
        for (int i = 0; i < whiteKeys && note <= 119; ++i)
        {
            if (hasBlackKey (i))
            {
                // The area that takes the pointer is 0.95 / N wide, more than the 0.6 / N of the
                // black key drawn below, which makes it easier to hit.
                const Sprite black = keyboard.At ((float) i / N + 0.5f / N, 0.0f, 0.95f / N, 0.63f);
                if (mouse.DragOver (black))
                {
                    blackHit = true;
                    if (mouse.pressed != 0 && mouse.Over (area))
                    {
                        if (heldNote > 0 && heldNote != note + 1)
                            PushRelease (heldNote);
                        if (! mouse.mute)
                        {
                            PushNoteOn (note + 1, relativeHeight (black));
                            heldNote = note + 1;
                        }
                    }
                    else
                        letGo (note + 1);
                }
            }
            note += hasBlackKey (i) ? 2 : 1;
        }
    }

    {
        int note = first;
        for (int j = 0; j < whiteKeys && note <= 119; ++j)
        {
            const Sprite key = keyboard.At ((float) j / N, 0.0f, 0.95f / N, 1.0f);
            const bool lit = note >= 0 && note <= 127 && keyLevels[note] > 0.0f;
            // While flash is set, two of every three white keys use the pressed texture without
            // being lit, so both textures are in use in that frame.
            Texture* texture = lit || (flash && j % 3 != 0) ? keyTextures[pressedWhiteKeyTexture] : keyTextures[whiteKeyTexture];
            // SEEBOARD already has its keys in the picture, so there this loop serves the pointer
            // alone.
            if (view == keyboardView)
            {
                Sprite record = key;
                record.texture = texture;
                record.meter = lit ? 1.0f : 0.0f;
                api->AddDrawRecord (record);
            }
            if (mouse.DragOver (key) && ! blackHit)
            {
                if (! mouse.mute && mouse.pressed != 0 && mouse.Over (area))
                    play (note, key);
                else
                    letGo (note);
            }
            note += hasBlackKey (j) ? 2 : 1;
        }
    }

    if (! flash && view == seeboardView)
        for (int i = 0; i < drawingFrame.numVoices; ++i)
        {
            int m = drawingFrame.voices[i].note;
            if (octaves == 1 && m >= first + 12)
                m = first + (m - first) % 12;
            // Black keys have half positions, so their markers sit between two white keys. The
            // folding above matches the one in Draw.
            const float position = whitePosition (m - first);
            const Sprite marker = keyboard.At (position / N + 0.1f / N, 0.0f, 0.8f / N, 1.0f).ScaleX (0.5f).ScaleY (0.9f);
            api->DrawSprite (marker, keyTextures[markerTexture], 0.0f, 1.0f);
        }

    {
        int note = first;
        for (int i = 0; i < whiteKeys && note <= 126; ++i)
        {
            if (hasBlackKey (i))
            {
                const int black = note + 1;
                float lit = black >= 0 && black <= 127 && keyLevels[black] > 0.0f ? 1.0f : 0.0f;
                // The held key shows as pressed at half strength at once, even before its voice
                // has come back through drawingFrame.
                if (black == heldNote)
                    lit = 0.5f;
                Texture* texture = lit > 0.0f ? keyTextures[pressedBlackKeyTexture] : keyTextures[blackKeyTexture];
                if (view == keyboardView)
                    api->DrawSprite (keyboard.At ((float) i / N + 0.6f / N, 0.0f, 0.6f / N, 0.63f), texture, 0.0f, lit);
            }
            note += hasBlackKey (i) ? 2 : 1;
        }
    }

    // The trails take the colour in force here and change only its alpha.
    const CanvasColor colour = api->GetColor();
    for (const auto& line : trailLines)
    {
        if (line.count <= 0)
            continue;
        // The alpha grows with the square of the level: up to level 20 it stays at 60, level 30
        // gives 135, and from about 41 it is 255.
        const float alpha = std::min (std::max (3.0f * line.level * line.level / 20.0f, 60.0f), 255.0f);
        api->SetColor (CanvasColor::FromBytes (colour.r, colour.g, colour.b, (int) alpha));
        api->DrawLine (keyboard, line.points.data(), 8, 0.1f, 0.0f, 1.0f, false);
    }

    // Draw hands the same mouse state to the selector afterwards, which then no longer sees a new
    // press made on the piano.
    if (mouse.Over (area))
        mouse.justPressed = 0;

    // Both textures of a key cover the same rectangle, so the pressed one takes over the size of
    // the plain one.
    if (keyTextures[pressedWhiteKeyTexture] != nullptr && keyTextures[whiteKeyTexture] != nullptr)
        keyTextures[pressedWhiteKeyTexture]->CopySizeFrom (*keyTextures[whiteKeyTexture]);
    if (keyTextures[pressedBlackKeyTexture] != nullptr && keyTextures[blackKeyTexture] != nullptr)
        keyTextures[pressedBlackKeyTexture]->CopySizeFrom (*keyTextures[blackKeyTexture]);
    flash = false;
}
} // namespace strumvex
