/*
 * Draws the looper's face and turns a click on STOP into a request to clear the take. Draw first
 * applies a record-off left pending by the audio thread, then lays out the switches, beat lights
 * and knob, and ends with the loop circle. Take data comes from GetShown and switch positions from
 * `modulations`. The take itself is not touched here: clearing goes through RequestClear, which
 * only raises a flag. RenderParameterTexture paints the switch and CC knob pictures separately
 * from Draw.
 */
#include "modules/looper/LooperModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/ModulationDesc.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr float kTwoPi = 6.28318530718f;

// Truncates toward zero, so the result keeps the sign of v: 2.75 gives 0.75 and -0.25 stays -0.25.
float Fraction (float v)
{
    return v - std::trunc (v);
}

// A point of the loop circle at a turn fraction and radius, in the area's 0..1 coordinates.
PointF OnCircle (float turn, float radius)
{
    // The quarter turn puts turn 0 at (0.5, 0.5 + radius); turn 0.25 then lands at (0.5 - radius,
    // 0.5).
    const float angle = -kTwoPi * (turn + 0.25f);
    return { 0.5f + radius * std::cos (angle), 0.5f - radius * std::sin (angle) };
}
} // namespace

LooperModule::LooperModule (ModuleAPI& moduleApi, int maxSeconds, const LoadData& data)
    : LiveTracksModule (moduleApi, maxSeconds, data)
{
    backgroundTexture = api->CreateTexture (1);
    lightTexture = api->CreateTexture (1);
    if (backgroundTexture != nullptr)
        backgroundTexture->DrawFlatPanel();
    if (lightTexture != nullptr)
        lightTexture->DrawSmallKnob (true, Style());
}

QuillmarModule::Apperance LooperModule::GetApperance()
{
    Apperance a;
    a.width = 4.0f;
    a.value = 1;
    a.mode = 1;
    return a;
}

// An index outside the three switches and four cable inputs, such as kKnob, leaves the texture as
// it was.
void LooperModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr)
        return;
    if (index == kPlay || index == kRecord || index == kStop)
    {
        texture->Clear();
        // clang-format off
        texture->DrawSwitch (index == kPlay ? '>' : index == kRecord ? 'O' : 'S', false, focused, Style());
        // clang-format on
    }
    else if (index >= kRecordInputA && index <= kPlayInputB)
    {
        texture->Clear();
        const char* caption = index <= kRecordInputB ? "RECORD CC" : "PLAY CC";
        texture->DrawKnob (modulations != nullptr ? (float) modulations[index].Value() : 0.0f, focused, Style(), caption, nullptr, 0);
    }
}

void LooperModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    // Has to come before the RECORD value is read below, so that a take ended at its longest can
    // show as off in this same frame.
    ApplyRecordOff();
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const Shown& shown = GetShown();
    api->DrawSprite (sprite.At (0.0f, 0.11f, 1.0f, 0.89f), backgroundTexture, 0.0f, 0.0f);

    // Lit for the first tenth of a beat; the STOP meter and the knob light share it.
    const bool beatLit = Fraction (shown.currentBeat) < 0.1f;

    const Sprite record = sprite.At (0.75f, 0.77f, 0.25f, 0.22f).FitAspect (1.0f);
    const bool recordLit = modulations[kRecord].Value() > 0.5;
    const CanvasColor before = api->GetColor();
    if (recordLit)
        api->SetColor (kRecordColour);
    DrawSwitch (record, parameterTextures[kRecord], kRecord, 'O', mouse);
    // Puts the colour back, or the red of a lit RECORD would carry over to what is drawn next.
    api->SetColor (before);
    api->RegisterWidget (0, kRecord, record);

    // One light per beat of the take (or of what has been recorded so far).
    const float bpb = shown.blocksPerBeat > 0.0f ? shown.blocksPerBeat : 1.0f;
    // While recording, a begun beat counts: with 172.27 blocks per beat, position 400 gives
    // floor(2.32) + 1 = 3 lights. A finished take is rounded to whole beats instead, so 689 blocks
    // give 4. An unknown take tempo gives none.
    int lights = shown.recording ? (int) std::floor (shown.position / bpb) + 1
                                 : (shown.takeBlocksPerBeat > 0.0f ? (int) std::floor ((float) shown.length / shown.takeBlocksPerBeat + 0.5f) : 0);
    lights = std::clamp (lights, 0, 64);
    if (lights > 0)
    {
        // The remainder needs lights > 0, which the test above ensures; it also wraps a position
        // beyond the last light back to the first.
        const int current = (int) std::trunc (shown.position / bpb) % lights;
        const Sprite strip = sprite.At (0.27f, 0.0f, 0.46f, 0.08f);
        for (int i = 0; i < lights; ++i)
        {
            const bool on = shown.position > 0.0f && i <= current;
            api->DrawSprite (strip.At ((float) i / (float) lights, 0.0f, 1.0f / (float) lights, 1.0f).FitAspect (1.0f),
                             lightTexture, 1.0f, on ? 1.0f : 0.0f);
        }
    }

    const Sprite stop = sprite.At (0.33f, 0.445f, 0.33f, 0.22f).FitAspect (1.0f);
    // Taken before DrawSwitch receives the mouse, so the clear does not depend on what the switch
    // does with the press.
    const bool clicked = mouse.Over (stop) && ! mouse.mute && mouse.justPressed != 0;
    const float stopMeter = beatLit ? 1.0f : 0.0f;
    DrawSwitch (stop, parameterTextures[kStop], kStop, stopMeter, 'S', mouse);
    if (clicked)
        RequestClear();

    DrawKnob (sprite, mouse, kKnob, { 0.0f, 0.11f, 0.25f, 0.22f }, beatLit ? 1.0f : 0.0f);

    const Sprite play = sprite.At (0.0f, 0.77f, 0.25f, 0.22f).FitAspect (1.0f);
    DrawSwitch (play, parameterTextures[kPlay], kPlay, '>', mouse);
    api->RegisterWidget (0, kPlay, play);

    drawLoopCircle (sprite.Bottom (0.89f).FitAspect (1.0f));
}

void LooperModule::drawLoopCircle (const Sprite& area)
{
    const Shown& shown = GetShown();
    const float beatFraction = Fraction (shown.currentBeat);
    // The take hand swells on the beat: 0.0375 wide at fraction 0, narrowing to about 0.025 near
    // 0.1, then 0.0075 for the rest of the beat.
    const float takeWidth = beatFraction < 0.1f ? 0.015f / (beatFraction + 0.2f) / 2.0f : 0.0075f;
    // Four beats make one turn, so beat 1 points at turn 0.25 and beat 5 at the same place.
    takeHand = { OnCircle (shown.takeStart / 4.0f, 0.05f), OnCircle (shown.takeStart / 4.0f, 0.5f) };
    beatHand = { OnCircle (shown.currentBeat / 4.0f, 0.05f), OnCircle (shown.currentBeat / 4.0f, 0.5f) };
    api->SetColor (ColorGrey (0.8f));
    api->DrawLine (area, takeHand.data(), 2, takeWidth, 0.0f, 1.0f, false);
    api->DrawLine (area, beatHand.data(), 2, 0.015f, 0.0f, 1.0f, false);

    // A running take has no final length yet, so its arcs are scaled to what has been recorded so
    // far. The hands are already drawn when an empty take returns here, and the return keeps the
    // divisions by span valid.
    const int span = shown.recording ? (int) std::floor (shown.position + 0.5f) : shown.length;
    if (span <= 0)
        return;
    std::array<int, 12> used {};
    int soundingUsed = 0;
    // Arcs of a list are joined into one line: each arc is closed off by repeating its last point.
    auto arc = [&] (const LiveTracks::LiveTracksModule::ShownNote& note, PointF* points, int& count, int capacity) {
        const float s = (float) note.start / (float) span;
        const float w = (float) note.count / (float) span;
        // Scale step 10 sits at the centre and step 50 at the rim; step 30 gives radius 0.25, and
        // steps outside that range are clamped.
        const float radius = std::clamp (0.5f * (note.step - 10.0f) / 40.0f, 0.0f, 0.5f);
        // About one segment per hundredth of a turn: a width of 0.055 gives 6 segments and 7
        // points. Once a list is full, further points are dropped. Subtracting the loop phase
        // turns the circle so that the part playing now lies at turn 0: with span 400 and phase
        // 0.25, a note at block 100 lasting 50 blocks runs from turn 0 to 0.125.
        const int segments = std::clamp ((int) std::ceil (w / 0.01f), 1, 100);
        for (int i = 0; i <= segments && count < capacity; ++i)
            points[count++] = OnCircle (s - shown.loopPhase + w * (float) i / (float) segments, radius);
    };
    for (int n = 0; n < shown.numNotes; ++n)
    {
        const auto& note = shown.notes[(size_t) n];
        const float s = (float) note.start / (float) span, w = (float) note.count / (float) span;
        const float phase = shown.loopPhase;
        // The second test catches notes that run over the loop's end: start 0.9 and width 0.2
        // still sound at phase 0.05, because 1.05 lies below 1.1.
        const bool sounding = (s <= phase && phase < s + w) || (s <= phase + 1.0f && phase + 1.0f < s + w);
        if (sounding)
            arc (note, soundingPoints.data(), soundingUsed, (int) soundingPoints.size());
        else
        {
            // pitchClass indexes twelve lists directly, so it must be 0 to 11.
            auto& list = arcPoints[(size_t) note.pitchClass];
            arc (note, list.data(), used[(size_t) note.pitchClass], (int) list.size());
        }
    }
    // Voices still being recorded join the sounding list without a phase test.
    for (int r = 0; r < shown.numRecorders; ++r)
        arc (shown.recorders[(size_t) r], soundingPoints.data(), soundingUsed, (int) soundingPoints.size());
    // One line per pitch class, since a DrawLine call takes a single colour; fewer than two points
    // make no line.
    for (int pc = 0; pc < 12; ++pc)
        if (used[(size_t) pc] >= 2)
        {
            api->SetColor (PitchToColor ((float) pc, 0.5f, 0.75f));
            api->DrawLine (area, arcPoints[(size_t) pc].data(), used[(size_t) pc], 0.015f, 0.0f, 1.0f, false);
        }
    if (soundingUsed >= 2)
    {
        api->SetColor (ColorGrey (1.0f));
        api->DrawLine (area, soundingPoints.data(), soundingUsed, 0.05f, 0.0f, 1.0f, false);
    }
}
} // namespace strumvex
