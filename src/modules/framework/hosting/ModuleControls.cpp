// The parameter controls of ModuleAPI, the standard face parts of OstinelModule and the small
// drawing toolkit of ModuleDrawing.h. Interface frame thread, except the plain conversions.
#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Clamps before scaling, so a level outside 0 to 1 cannot wrap around in the byte: 1.2 gives 255,
// and 0.5 gives 127.5, which rounds to 128.
uint8_t levelByte (float level)
{
    return (uint8_t) std::lround (std::clamp (level, 0.0f, 1.0f) * 255.0f);
}

// Frames a button must be held, not dragging, before a control takes focus.
constexpr int kHoldFocusFrames = 30;

bool heldLongEnough (const MouseState& mouse, ModuleAPI& api)
{
    // The limit is the frame rate, one second's worth of frames; the floor of 2 keeps a rate of 0
    // or 1 from turning a bare press into a hold.
    return mouse.timeHeld >= std::max (2, (int) api.GetWindowFPS());
}

// Where a drag moved a value that started at start: 1 / knobInertia per centimetre, right and up.
double draggedValue (const MouseState& mouse, ModuleAPI& api, double start)
{
    const double pixelsPerCm = api.GetWindowPPI() / 2.54;
    const double inertia = api.GetStyle().knobInertia;
    // Without a usable resolution or inertia the value stays where the drag began instead of being
    // divided by zero.
    if (pixelsPerCm <= 0.0 || inertia == 0.0)
        return start;
    // At 254 pixels per inch there are 100 pixels per centimetre, so with an inertia of 5 a drag
    // of 50 pixels to the right adds 0.5 / 5 = 0.1. The result is not clamped here; the callers do
    // that.
    return start + (mouse.dx / pixelsPerCm) / inertia - (mouse.dy / pixelsPerCm) / inertia;
}
} // namespace

// Colours -------------------------------------------------------------------------------------

CanvasColor ColorRed (float level) { return CanvasColor::FromBytes (levelByte (level), 0, 0, 255); }
CanvasColor ColorGreen (float level) { return CanvasColor::FromBytes (0, levelByte (level), 0, 255); }
CanvasColor ColorBlue (float level) { return CanvasColor::FromBytes (0, 0, levelByte (level), 255); }
CanvasColor ColorYellow (float level) { return CanvasColor::FromBytes (levelByte (level), levelByte (level), 0, 255); }
CanvasColor ColorOrange (float level) { return CanvasColor::FromBytes (levelByte (level), levelByte (level * 0.5f), 0, 255); }
CanvasColor ColorCyan (float level) { return CanvasColor::FromBytes (0, levelByte (level), levelByte (level), 255); }

CanvasColor ColorLerp (CanvasColor c1, CanvasColor c2, float t)
{
    const auto mix = [t] (uint8_t a, uint8_t b) {
        // A t outside 0 to 1 extrapolates past one of the colours, so each channel is clamped to
        // the byte range after rounding.
        return (int) std::clamp (std::lround ((float) a * (1.0f - t) + (float) b * t), 0L, 255L);
    };
    return CanvasColor::FromBytes (mix (c1.r, c2.r), mix (c1.g, c2.g), mix (c1.b, c2.b), mix (c1.a, c2.a));
}

CanvasColor PitchToColor (float midiPitch, float saturation, float value)
{
    // Maps a pitch class to its place on the circle of fifths, so notes a fifth apart get
    // neighbouring hues. C has f = 0 and hue 4/12; G has f = 1 and hue 3/12.
    static constexpr int fifths[12] = { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 };
    const int f = fifths[PositiveModulo ((int) std::lround (midiPitch), 12)];
    const float hue = (float) PositiveModulo (28 - f, 12) / 12.0f;
    return CanvasColor::FromHSV (hue, saturation, value, 1.0f);
}

// Levels --------------------------------------------------------------------------------------

float DBToGain (float dB, float minusInfinityDb)
{
    // At or below the floor the gain is exactly 0, not a tiny remainder. Above it, -20 dB gives
    // 0.1.
    return dB > minusInfinityDb ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

float GainToDB (float gain, float minusInfinityDb)
{
    // The test for a positive gain keeps zero and negative values away from the logarithm; small
    // gains stop at the floor, so the result never lies below it.
    return gain > 0.0f ? std::max (minusInfinityDb, 20.0f * std::log10 (gain)) : minusInfinityDb;
}

// Parameter controls --------------------------------------------------------------------------

void SetValueRecursive (ModulationDesc& d, double v, ModuleAPI& api)
{
    const float value = (float) std::clamp (v, 0.0, 1.0);
    // Sets this parameter first, then follows its cable: each source parameter gets the same
    // value, so the whole chain agrees with what the user set.
    d.SetValue (value);
    // A patch never holds a longer chain of cables than there are parameters.
    const ModulationDesc* at = &d;
    // The hop limit also ends the walk when cables form a loop, which would otherwise never reach
    // a row that is not SOURCED.
    for (int hops = 0; at->kind == ModulationDesc::SOURCED && hops < 100 * 100; ++hops)
    {
        const int host = at->sourceHost, parameter = at->sourceParameter;
        // Host and parameter must both lie in 0 to 99 before they are used as indices; a source
        // outside that ends the walk, with the rows set so far keeping their new value.
        if (host < 0 || host > 99 || parameter < 0 || parameter > 99)
            return;
        ModulationDesc* row = api.GetRenderModulations (host);
        if (row == nullptr)
            return;
        row[parameter].SetValue (value);
        at = &row[parameter];
    }
}

bool ModuleAPI::Knob (const Sprite& sprite, int parameterIndex, ModulationDesc& d, MouseState& mouse)
{
    // These two values are shared by all knobs drawn on this thread. That works because a knob the
    // mouse is not over returns before it touches them.
    thread_local double dragStartValue = 0.0;
    thread_local int holdFrames = 0;
    if (mouse.mute || ! mouse.Over (sprite))
        return false;
    SetFocusParameter (parameterIndex);
    bool changed = false;
    // A still press counts frames. At 30 the count restarts, the knob reports a change although
    // its value is the same, and the drag origin is read again from d.scale.
    if (mouse.pressed != 0 && ! mouse.IsDragging (true))
    {
        if (++holdFrames >= kHoldFocusFrames)
        {
            holdFrames = 0;
            changed = true;
            dragStartValue = d.scale;
        }
    }
    else
        holdFrames = 0;
    if (mouse.justPressed != 0)
    {
        // The press is consumed here, so a control that is handed the same mouse state later does
        // not take it as its own.
        mouse.justPressed = 0;
        dragStartValue = d.scale;
    }
    if (mouse.Click() && d.kind != ModulationDesc::ZERO)
    {
        SetFocusParameter (parameterIndex);
        // Muting makes the controls called after this one return early, so one click acts on a
        // single knob.
        mouse.mute = true;
    }
    // A long hold pulls the cable out of a sourced parameter. The drag is tried only when this did
    // not happen, so one call never both disconnects and moves the value.
    if (heldLongEnough (mouse, *this) && d.kind == ModulationDesc::SOURCED)
        Disconnect (0, parameterIndex, 0);
    else if (mouse.IsDragging (true) && mouse.dragRelease == 0)
    {
        SetValueRecursive (d, std::clamp (draggedValue (mouse, *this, dragStartValue), 0.0, 1.0), *this);
        changed = true;
    }
    if (changed)
        SetFocusParameter (parameterIndex);
    return changed;
}

bool ModuleAPI::Knob (const Sprite& sprite, int numSteps, float& value, bool, MouseState& mouse)
{
    thread_local double dragStartValue = 0.0;
    // Keeps the wheel's running sum apart from value, because value is clamped on each turn and
    // the sum is not.
    thread_local double wheelValue = 0.0;
    if (mouse.mute || ! mouse.Over (sprite))
        return false;
    // The steps cover both ends of the range: 5 steps lie 0.25 apart, at 0, 0.25, 0.5, 0.75 and 1.
    // One step or fewer falls back to a distance of 1, which avoids dividing by zero.
    const float step = numSteps > 1 ? 1.0f / (float) (numSteps - 1) : 1.0f;
    bool changed = false;
    if (mouse.justPressed != 0)
    {
        mouse.justPressed = 0;
        dragStartValue = value;
    }
    if (mouse.Click())
    {
        value += step;
        // Half a step of tolerance separates rounding error from a real overrun. With 5 steps, a
        // click at 1 gives 1.25, above 1.125, and wraps to 0; a sum that lands a hair above 1 is
        // set to 1.
        if (value > 1.0f + step / 2.0f)
            value = 0.0f;
        else if (value > 1.0f)
            value = 1.0f;
        changed = true;
    }
    if (mouse.wy != 0.0f)
    {
        // A new wheel movement starts from the current value. Within one movement the sum may run
        // past the ends, and that excess has to be turned back before value moves again.
        if (mouse.lastwy == 0.0f)
            wheelValue = value;
        wheelValue += mouse.wy;
        value = (float) std::clamp (wheelValue, 0.0, 1.0);
        changed = true;
    }
    if (mouse.IsDragging (true) && mouse.dragRelease == 0)
    {
        const double v = draggedValue (mouse, *this, dragStartValue);
        const double steps = numSteps > 1 ? numSteps - 1 : 1;
        // Snaps the drag to the nearest step: with 5 steps, 0.6 * 4 = 2.4 rounds to 2 and gives
        // 0.5.
        value = (float) std::clamp (std::round (v * steps) / steps, 0.0, 1.0);
        changed = true;
    }
    return changed;
}

bool ModuleAPI::Slider (const Sprite& slide, const Sprite&, int parameterIndex, ModulationDesc& d, MouseState& mouse)
{
    // The hit area is the slide scaled by 1.35 in height, so the ends are easier to reach.
    // Positions beyond the slide itself are brought back into range by the clamp in
    // SetValueRecursive.
    if (mouse.mute || ! mouse.Over (slide.ScaleY (1.35f)))
        return false;
    SetFocusParameter (parameterIndex);
    mouse.justPressed = 0;
    if (mouse.Click())
    {
        // A click jumps straight to the pointer's height. It returns false all the same: true is
        // returned for a drag alone.
        SetValueRecursive (d, 1.0 - slide.RelativeY ((float) mouse.my), *this);
        return false;
    }
    if (heldLongEnough (mouse, *this) && d.kind == ModulationDesc::SOURCED)
    {
        Disconnect (0, parameterIndex, 0);
        return false;
    }
    if (mouse.IsDragging (true) && mouse.dragRelease == 0)
    {
        // During a drag the pointer is at my + dy, so the value follows the pointer directly and
        // needs no start value, unlike the knobs.
        SetValueRecursive (d, 1.0 - slide.RelativeY ((float) (mouse.my + mouse.dy)), *this);
        return true;
    }
    return false;
}

bool ModuleAPI::Switch (const Sprite& sprite, int parameterIndex, ModulationDesc& d, MouseState& mouse)
{
    thread_local int holdFrames = 0;
    if (mouse.mute || ! mouse.Over (sprite))
        return false;
    if (mouse.pressed != 0 && mouse.dragging == 0)
    {
        if (++holdFrames >= kHoldFocusFrames)
        {
            holdFrames = 0;
            SetFocusParameter (parameterIndex);
        }
    }
    else
        holdFrames = 0;
    // Read before it is cleared, because the press is the return value while the toggle below
    // waits for the release. A caller that needs the new state must read d, not the result.
    const bool pressedNow = mouse.justPressed != 0;
    mouse.justPressed = 0;
    // The end of a drag toggles like a click, so a small slip of the mouse during the press does
    // not lose the action.
    if (mouse.Click() || mouse.dragRelease != 0)
    {
        SetValueRecursive (d, d.Value() > 0.5 ? 0.0 : 1.0, *this);
        SetFocusParameter (parameterIndex);
    }
    if (heldLongEnough (mouse, *this) && d.kind == ModulationDesc::SOURCED)
        Disconnect (0, parameterIndex, 0);
    return pressedNow;
}

// Standard face parts -------------------------------------------------------------------------

namespace
{
// 0 for width 4, 1 for 3, 2 for 2, 3 for 1.5, 4 for any other width.
int widthColumn (float width)
{
    // Exact comparison works because 4, 3, 2 and 1.5 have exact float representations; a width
    // that is computed and slightly off lands in column 4.
    if (width == 4.0f) return 0;
    if (width == 3.0f) return 1;
    if (width == 2.0f) return 2;
    if (width == 1.5f) return 3;
    return 4;
}
} // namespace

bool OstinelModule::DrawKnob (const Sprite& parent, MouseState& mouse, int parameter, Bounds bounds, float meter)
{
    if (modulations == nullptr || parameter < 0 || parameter >= kNumParameters)
        return false;
    const Sprite sprite = api->MakeSprite (parent, bounds, 1.0f);
    const bool changed = api->Knob (sprite, parameter, modulations[parameter], mouse);
    // A parameter beyond the texture array is not drawn here, but it still answers the mouse and
    // is registered as a widget.
    if (parameter < kNumParameterTextures)
        api->DrawSprite (sprite, parameterTextures[(size_t) parameter], 0.0f, meter);
    api->RegisterWidget (0, parameter, sprite);
    return changed;
}

void OstinelModule::DrawCenterKnob (const Sprite& parent, MouseState& mouse, int parameter, bool small, bool enabled, float meter)
{
    if (modulations == nullptr || parameter < 0 || parameter >= kNumParameters)
        return;
    Bounds b { 0.22f, 0.44f, 0.54f, 0.28f };
    // The cases are columns from widthColumn, not widths: 2 stands for width 2 and 3 for width
    // 1.5. Other widths keep the bounds above, where small has no effect.
    switch (widthColumn (GetApperance().width))
    {
        case 2: b = small ? Bounds { 0.22f, 0.55f, 0.54f, 0.22f } : Bounds { 0.0f, 0.37f, 1.0f, 0.28f }; break;
        case 3: b = small ? Bounds { 0.1f, 0.37f, 0.8f, 0.22f } : Bounds { 0.1f, 0.37f, 0.8f, 0.28f }; break;
        default: break;
    }
    const Sprite sprite = api->MakeSprite (parent, b, 1.0f);
    // A disabled knob is still drawn and registered; it just gets no mouse input.
    if (enabled)
        api->Knob (sprite, parameter, modulations[parameter], mouse);
    if (parameter < kNumParameterTextures)
        api->DrawSprite (sprite, parameterTextures[(size_t) parameter], 0.0f, meter);
    api->RegisterWidget (0, parameter, sprite);
}

void OstinelModule::DrawMainSwitch (const Sprite& parent, MouseState& mouse, bool small)
{
    Sprite sprite;
    // The switch is parameter 0 with texture 0. Width 4 ignores small, and a width outside the
    // four known ones returns without drawing or registering anything.
    switch (widthColumn (GetApperance().width))
    {
        case 0: sprite = api->MakeSprite (parent, { 0.375f, 0.76f, 0.25f, 0.24f }, 0.0f); break;
        case 1: sprite = small ? parent.At (0.53f, 0.76f, 0.28f, 0.24f) : parent.At (0.3f, 0.72f, 0.4f, 0.28f); break;
        case 2: sprite = small ? parent.At (0.2f, 0.76f, 0.6f, 0.24f) : parent.At (0.2f, 0.72f, 0.6f, 0.28f); break;
        case 3: sprite = small ? parent.At (0.0f, 0.76f, 1.0f, 0.24f) : parent.At (0.0f, 0.72f, 1.0f, 0.28f); break;
        default: return;
    }
    DrawSwitch (sprite, parameterTextures[0], 0, ' ', mouse);
    api->RegisterWidget (0, 0, sprite);
}

void OstinelModule::DrawSyncSwitch (const Sprite& parent, MouseState& mouse, int parameterIndex, float displayPPQ)
{
    // Checked against the texture count, because the index is used on parameterTextures before
    // drawSwitch can check it.
    if (parameterIndex < 0 || parameterIndex >= kNumParameterTextures)
        return;
    Bounds b { 0.89f, 0.01f, 0.10f, 0.07f };
    switch (widthColumn (GetApperance().width))
    {
        case 0: b = { 0.94f, 0.012f, 0.05f, 0.067f }; break;
        case 1: b = { 0.91f, 0.01f, 0.08f, 0.07f }; break;
        default: break;
    }
    // Lit for the first fifth of each whole unit of displayPPQ: 3.15 is lit and 3.5 is not. A
    // negative position stays dark.
    const bool lit = displayPPQ >= 0.0f && displayPPQ - std::floor (displayPPQ) < 0.2f;
    DrawSwitch (Sprite::Sub (parent, b), parameterTextures[(size_t) parameterIndex], parameterIndex, lit ? 1.0f : 0.0f,
                '#', mouse);
}

bool OstinelModule::DrawSwitch (const Sprite& parent, Texture* tex, int parameter, float meter, char label, MouseState& mouse)
{
    // Passing the address marks the meter as given, so a meter of 0 stays distinct from having
    // none.
    return drawSwitch (parent, tex, parameter, &meter, label, mouse);
}

bool OstinelModule::DrawSwitch (const Sprite& parent, Texture* tex, int parameter, char label, MouseState& mouse)
{
    return drawSwitch (parent, tex, parameter, nullptr, label, mouse);
}

bool OstinelModule::drawSwitch (const Sprite& parent, Texture* tex, int parameter, const float* meter, char label,
                                MouseState& mouse)
{
    if (modulations == nullptr || parameter < 0 || parameter >= kNumParameters)
        return false;
    const bool over = mouse.Over (parent);
    if (over && ! mouse.mute)
        api->SetFocusParameter (0, parameter);
    const bool pressed = api->Switch (parent, parameter, modulations[parameter], mouse);
    // The texture is repainted just in the frame where the press lands; in other frames it is
    // drawn as it stands.
    if (pressed && over && tex != nullptr)
    {
        tex->Clear();
        tex->DrawSwitch (label, true, true, Style());
    }
    // Without a meter the switch is lit by its parameter as the press left it.
    const float shown = meter != nullptr ? *meter : (modulations[parameter].Value() > 0.5 ? 1.0f : 0.0f);
    api->DrawSprite (parent, tex, 1.0f, shown);
    return pressed;
}

// Scroller ------------------------------------------------------------------------------------

double OstinelModule::Scroller::Drag (MouseState& mouse, bool leftButton, const Sprite& sprite, bool scrollWheel)
{
    // Kept so that moving, set at the end, also covers a nudge or a final settling in this call.
    const double before = position;
    const bool over = mouse.Over (sprite);
    const double height = sprite.hh > 0.0f ? sprite.hh : 1.0f;
    const double n = numVisibleItems;
    const bool draggingHere = over && mouse.IsDraggingVertically (leftButton) && ! mouse.mute;

    // While dragging, half the old speed is carried over, so a steady 10 pixels per call
    // approaches a speed of 20. Otherwise it decays by a tenth per call, which gives the glide
    // after the release.
    speed = draggingHere ? speed / 2.0 + mouse.ddy : speed * 0.9;

    if (over && (mouse.justPressed != 0 || (scrollWheel && mouse.wy != 0.0f)))
    {
        mouse.justPressed = 0;
        // A press or wheel turn on a scroller that is already active stops its glide; on a resting
        // one it starts it.
        if (active)
            speed = 0.0;
        else
            active = true;
    }

    if (active)
    {
        // Pixels become items through the sprite's height: with 5 visible items on a height of
        // 200, a movement of 40 moves 40 / 200 * 5 = 1 item. The movement of the release frame
        // counts as well.
        if (mouse.dragRelease != 0 && over)
            position += mouse.ddy / height * n;
        else if (scrollWheel && mouse.wy != 0.0f)
            position += mouse.wy;
        else if (draggingHere)
            position += mouse.ddy / height * n;
        else
        {
            // The glide is dropped once it falls to the threshold, and snapping then pulls 30
            // percent of the way to a whole item, looking ahead by 2 * d. At 2.4 with d = 0.1 the
            // target is round(2.6) = 3 and the new position 0.7 * 2.4 + 0.3 * 3 = 2.58.
            const double d = speed / height * n;
            if (std::abs (d) > (snap ? 0.15 : 0.05))
                position += d;
            if (snap && std::abs (d) < 0.167)
                position = position * 0.7 + std::round (position + 2.0 * d) * 0.3;
        }
        // The margin of 0.02 lets the position overshoot a limit slightly; the snap brings it
        // back.
        position = std::clamp (position, low - 0.02, high + 0.02);
    }

    if (nudgeUponClick && over && mouse.Click())
    {
        // A left click goes one item down and a right click one up, wrapping at the limits: with
        // limits -2 and 2, a left click at -2 gives -3 and so 2.
        double p = std::round (position) + (mouse.clickReleaseWasRight ? 1.0 : -1.0);
        if (p < low)
            p = high;
        else if (p > high)
            p = low;
        // The nudge goes to rest at once and records its own yield, because settle handles active
        // scrollers only. With a single item p equals position and nothing is yielded.
        active = false;
        speed = 0.0;
        if (p != position)
        {
            position = p;
            hasYield = true;
            lastYield = p;
        }
    }

    settle (mouse);
    moving = position != before;
    return position;
}

double OstinelModule::Scroller::DragHorizontal (MouseState& mouse, bool leftButton, const Sprite& area, bool drag, bool activate)
{
    const double before = position;
    const bool over = mouse.Over (area);
    const double width = area.ww > 0.0f ? area.ww : 1.0f;
    const double n = numVisibleItems;
    const bool draggingHere = drag && over && mouse.IsDraggingHorizontally (leftButton);

    if (draggingHere)
    {
        // Here dragging alone activates the scroller; activate governs only whether a press or the
        // wheel may do so.
        active = true;
        speed = mouse.ddx + speed * 0.5;
    }
    else
        speed *= 0.9;

    if (activate && over && (mouse.justPressed != 0 || mouse.wx != 0.0f))
    {
        mouse.justPressed = 0;
        if (active)
            speed = 0.0;
        else
            active = true;
    }

    if (active)
    {
        double d = 0.0;
        bool freeWheeling = false;
        if (mouse.dragRelease != 0)
        {
            // On release the last movement counts only over the area; either way this call neither
            // wheels nor snaps.
            if (drag && over)
                position += n * mouse.ddx / width;
        }
        else if (mouse.wx != 0.0f)
            position += mouse.wx;
        else if (draggingHere)
            position += n * mouse.ddx / width;
        else
        {
            freeWheeling = true;
            d = n * speed / width;
            if (std::abs (d) > (snap ? 0.15 : 0.05))
                position += d;
        }
        position = std::clamp (position, low - 0.02, high + 0.02);
        // The snap comes after the clamp here, unlike in Drag. With high at 3, a position held at
        // 3.02 and no speed left moves to 0.7 * 3.02 + 0.3 * 3 = 3.014.
        if (freeWheeling && snap && std::abs (d) < 0.167)
            position = 0.7 * position + 0.3 * std::round (position + 2.0 * d);
    }

    settle (mouse);
    moving = position != before;
    return position;
}

void OstinelModule::Scroller::settle (const MouseState& mouse)
{
    // Released near a whole number: the scroller rests there and yields it once.
    if (active && mouse.pressed == 0 && std::abs (position - std::round (position)) < 0.001)
    {
        active = false;
        speed = 0.0;
        // Snapping only approaches the whole number, so the last bit is set exactly. From an
        // offset of 0.3 and without speed, the factor 0.7 takes 16 calls to get below 0.001.
        position = std::round (position);
        // A scroller that comes back to the item it yielded last stays silent, so no action is
        // repeated.
        if (position != lastYield)
        {
            hasYield = true;
            lastYield = position;
        }
    }
}

bool OstinelModule::Scroller::Yield (int& result)
{
    if (! hasYield)
        return false;
    // Clearing the flag hands each yield out once. When there is none, result is left untouched,
    // so callers must test the return value.
    hasYield = false;
    result = (int) std::lround (position);
    return true;
}

// Selectors -----------------------------------------------------------------------------------

OstinelModule::SlotMachineSelector::SlotMachineSelector()
{
    scroller.SetPosition (0.0);
    // DrawSelector replaces the position, limits and visible count when it initialises; snap and
    // nudgeUponClick are kept.
    scroller.SetLimits (-10.0, 10.0);
    scroller.numVisibleItems = 1;
    scroller.snap = true;
    scroller.nudgeUponClick = true;
}

void OstinelModule::SlotMachineSelector::DrawBackground (Texture* tex, const Canvas2::Style& style)
{
    tex->Clear();
    tex->DrawDisplayPanel (style, false);
}

Bounds OstinelModule::SlotMachineSelector::ItemBounds (int i, float y) const
{
    const int n = std::max (1, (int) numVisibleItems);
    // Item i stands in row i + y: with 5 rows and y = -1, item 3 is in row 2, whose top is at 0.4.
    // The lower bound of 1 on n prevents a division by zero.
    return { 0.05f, ((float) i + y) / (float) n, 0.9f, 1.0f / (float) n };
}

float OstinelModule::SlotMachineSelector::ItemGrey (int i, float y, const Canvas2::Style& style) const
{
    const int n = std::max (1, (int) numVisibleItems);
    const bool middle = i + (int) std::lround (y) == n / 2;
    if (style.flat)
        return middle ? style.knobTextColor : (style.knobTextColor + style.backgroundColor) / 2.0f;
    return middle ? style.labelColor : style.labelColor / 2.0f;
}

void OstinelModule::SlotMachineSelector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style)
{
    tex->DrawText (GetItemName (i), ItemBounds (i, y), ItemGrey (i, y, style), 3, style.font);
}

float OstinelModule::SlotMachineSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    return mouse.Over (parent) ? 1.0f : 0.0f;
}

void OstinelModule::SlotMachineSelector::drawItems (double y, Texture* tex, const Canvas2::Style& style)
{
    const int n = numVisibleItems;
    const int shift = (int) std::lround (y);
    // Items are chosen by the rounded shift but drawn with the exact y, so during a scroll an item
    // may hang over the edge by up to half a row. With 3 rows and a shift of -1, items 1 to 3 are
    // drawn.
    for (int i = 0, count = GetNumItems(); i < count; ++i)
        if (i + shift >= 0 && i + shift <= n - 1)
            DrawItem (i, (float) y, tex, style);
}

void OstinelModule::SlotMachineSelector::DrawSelector (ModuleAPI& api, const Sprite& parent, Texture* tex, MouseState& mouse,
                                                       const Canvas2::Style& style, int selectedIndexRedrawIfNeeded)
{
    if (tex == nullptr)
        return;
    // When OnClicked takes the click, the call ends here, before drawing and before the scroller
    // could treat the same click as a nudge.
    if (mouse.Click() && mouse.Over (parent) && OnClicked())
        return;
    // An index that differs from the drawn one means the selection changed elsewhere, so position
    // and texture are built anew.
    if (selectedIndexRedrawIfNeeded >= 0 && selectedIndexRedrawIfNeeded != currentlyDrawnIndex)
        initialised = false;

    const int n = numVisibleItems;
    const int count = GetNumItems();
    if (! initialised)
    {
        const int s = selectedIndexRedrawIfNeeded >= 0 ? selectedIndexRedrawIfNeeded : SelectedIndex();
        currentlyDrawnIndex = s;
        scroller.numVisibleItems = n;
        if (s >= 0 && s < count)
            scroller.SetPosition (n / 2 - s);
        else
            api.Assert (false);
        // The position is the shift that puts the selected item in the middle row. With 3 rows and
        // 8 items, item 4 needs 1 - 4 = -3, and the limits run from 3 - 8 - 1 = -6, the last item,
        // to 1, the first.
        scroller.SetLimits (n - count - n / 2, n / 2);
        tex->Clear();
        initialised = true;
    }

    if (tex->IsEmpty())
    {
        DrawBackground (tex, style);
        drawItems (scroller.GetPosition(), tex, style);
    }

    api.DrawSprite (parent, tex, 0.0f, Meter (parent, mouse));

    const double y = scroller.Drag (mouse, true, parent, false);
    if (scroller.JustMoved() && count > 0)
    {
        DrawBackground (tex, style);
        drawItems (y, tex, style);
    }

    int p = 0;
    if (scroller.Yield (p))
    {
        DrawBackground (tex, style);
        drawItems (scroller.GetPosition(), tex, style);
        if (count > 0)
        {
            // Inverts the position formula: with 3 rows, a rest at -3 gives item 1 + 3 = 4. The
            // check on count keeps the modulo from running with zero.
            const int selected = PositiveModulo (n / 2 - p, count);
            DoAction (selected);
            // Remembered so that a caller passing the new index next time does not trigger a
            // rebuild. A caller that keeps passing the old index makes the selector return to it.
            currentlyDrawnIndex = selected;
        }
    }
}

void OstinelModule::DarkSlotMachineSelector::DrawBackground (Texture* tex, const Canvas2::Style& style)
{
    tex->Clear();
    tex->DrawDisplayPanel (style, false);
}

void OstinelModule::DarkSlotMachineSelector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style)
{
    if (style.flat)
    {
        SlotMachineSelector::DrawItem (i, y, tex, style);
        return;
    }
    const int n = std::max (1, (int) numVisibleItems);
    const bool middle = i + (int) std::lround (y) == n / 2;
    // The neighbours are 0.2 darker than the middle item instead of half as bright: a label colour
    // of 0.9 gives 0.7 here and 0.45 in the base class.
    const float grey = middle ? style.labelColor : style.labelColor - 0.2f;
    tex->DrawText (GetItemName (i), { 0.05f, ((float) i + y) / (float) n, 0.9f, 1.0f / (float) n }, grey, 3, 1);
}

// Notes and MIDI ------------------------------------------------------------------------------

int ScaleDegree (int pitch, int root)
{
    static constexpr int degrees[12] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
    // Adding 12 keeps the difference positive for a root of 0 to 11 and a pitch from 0 up: C (60)
    // with root 7 gives 0 - 7 + 12 = 5, which is degree 3. Degrees count from 0, and -1 marks
    // notes outside the major scale.
    const int pc = (pitch % 12 - root + 12) % 12;
    return pc < 0 ? -1 : degrees[pc];
}

std::string NoteNameInKey (char letter, int offset, int pitchClass)
{
    char l = (char) (letter + offset);
    // Letters wrap after G: F plus 3 is I, which becomes B.
    while (l > 'G')
        l = (char) (l - 7);
    // The letter decides between the two spellings of a black key: pitch class 1 is Db for D and
    // C# for C. A letter that fits neither gives a question mark.
    const auto spelled = [l] (const char* flat, const char* sharp) -> std::string {
        if (l == flat[0])
            return flat;
        if (l == sharp[0])
            return sharp;
        return "?";
    };
    switch (pitchClass)
    {
        case 1: return spelled ("Db", "C#");
        case 3: return spelled ("Eb", "D#");
        case 6: return spelled ("Gb", "F#");
        case 8: return spelled ("Ab", "G#");
        case 10: return spelled ("Bb", "A#");
        default: return std::string (1, l);
    }
}

std::string MidiNoteName (int note, bool withOctave)
{
    static constexpr const char* names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int pitchClass = note % 12;
    if (! withOctave && pitchClass >= 0)
        return names[pitchClass];
    // This range keeps the octave to a single digit, 1 to 7. Negative notes without an octave also
    // end up here.
    if (note < 28 || note > 99)
        return "?";
    std::string name = names[pitchClass];
    // Natural notes are padded so that names with an octave are all three characters long: 60
    // gives "C 4" and 61 gives "C#4".
    if (name.size() == 1)
        name += ' ';
    name += (char) ('0' + note / 12 - 1);
    return name;
}

float PitchBendToSemitones (int value, float range)
{
    // The centre 8192 gives 0 and the value 0 gives -range. With a range of 2, 12288 gives 2 *
    // (1.5 - 1) = 1 semitone.
    return range * ((float) value / 16384.0f * 2.0f - 1.0f);
}

int SemitonesToPitchBend (float semitones, float range)
{
    if (range <= 0.0f)
        return 8192;
    // Stopping short of 1 keeps the result within 14 bits: 1.9999 * 8192 + 0.5 is 16383.68, which
    // floors to 16383, while a full 1 would give 16384.
    const float x = std::clamp (semitones / range, -0.9999f, 0.9999f);
    return (int) std::floor ((1.0f + x) * 0.5f * 16384.0f + 0.5f);
}

// Prism and pad -------------------------------------------------------------------------------

bool ClipLineToUnitBox (PointF& a, PointF& b)
{
    // The line is a + t (b - a) for t in [0, 1]; each edge of the box narrows that range.
    const float dx = b.x - a.x, dy = b.y - a.y;
    float t0 = 0.0f, t1 = 1.0f;
    const auto edge = [&t0, &t1] (float towards, float room) {
        // A line parallel to the edge never crosses it, so it passes if it starts on the inner
        // side; this also avoids dividing by zero.
        if (towards == 0.0f)
            return room >= 0.0f;
        const float t = room / towards;
        // A negative towards means the line enters through this edge, which raises the start; a
        // positive one means it leaves, which lowers the end. From (0.5, 0.5) to (1.5, 0.5) the
        // right edge gives t1 = 0.5 and the end becomes (1, 0.5).
        if (towards < 0.0f)
            t0 = std::max (t0, t);
        else
            t1 = std::min (t1, t);
        return t0 <= t1;
    };
    // On a miss both points are left as they were.
    if (! (edge (-dx, a.x) && edge (dx, 1.0f - a.x) && edge (-dy, a.y) && edge (dy, 1.0f - a.y)))
        return false;
    // Both new ends are measured from the original start, which the next assignment may overwrite.
    const PointF start = a;
    if (t0 > 0.0f)
        a = { start.x + t0 * dx, start.y + t0 * dy };
    if (t1 < 1.0f)
        b = { start.x + t1 * dx, start.y + t1 * dy };
    return true;
}

void DrawArrowBlob (ModuleAPI& api, const Sprite& parent, float cx, float cy, float r, float start, float* blob, float thickness)
{
    if (blob == nullptr)
        return;
    const auto angle = [] (double turns) { return twoPi * turns; };
    // The storage must hold four points, eight floats. Points 1 and 2 lie near the centre, at a
    // twelfth of r, and points 0 and 3 at the right edge, 0.002 turns apart, so the outline runs
    // out, in and out again.
    auto* points = reinterpret_cast<PointF*> (blob);
    points[0] = { 1.0f, cy + 2.0f * r * (float) std::sin (angle (start + 0.001)) };
    points[1] = { cx - r / 12.0f * (float) std::cos (angle (start + 0.2)), cy - r / 12.0f * (float) std::sin (angle (start + 0.2)) };
    points[2] = { cx - r / 12.0f * (float) std::cos (angle (start - 0.2)), cy - r / 12.0f * (float) std::sin (angle (start - 0.2)) };
    points[3] = { 1.0f, cy + 2.0f * r * (float) std::sin (angle (start - 0.001)) };
    // The outer ends leave the sprite for most pitches; the beam stops at its edge.
    if (ClipLineToUnitBox (points[1], points[0]) && ClipLineToUnitBox (points[2], points[3]))
        api.DrawLine (parent, points, 4, thickness, 0.0f, 1.0f, false);
}

void DrawPrism (int instrument, OstinelModule& module, const Sprite& parent, int lowestPitch, float inputVelocity,
                const int*, const float* pitches, const float* velocities, int numPitches, float* inBeam,
                float (*noteBeams)[8], float (*noteBeams2)[4], bool, MouseState&)
{
    ModuleAPI& api = module.API();
    // Straight beams cross the whole width through (0.5, 0.65); the others start at (0.33, 0.65),
    // where the blobs also have their centre.
    const bool straight = instrument == 100 || instrument == 30;
    const int count = std::min (numPitches, 6);
    const auto beam = [&] (float* storage, float p, float thickness) {
        auto* points = reinterpret_cast<PointF*> (storage);
        const float s = (float) std::sin (twoPi * p);
        if (straight)
        {
            points[0] = { 0.0f, 0.65f - s / 2.0f };
            points[1] = { 1.0f, 0.65f + s / 2.0f };
        }
        else
        {
            points[0] = { 0.33f, 0.65f };
            points[1] = { 1.0f, 0.65f + 2.0f * s };
        }
        if (ClipLineToUnitBox (points[0], points[1]))
            api.DrawLine (parent, points, 2, thickness, 0.0f, 1.0f, false);
    };
    for (int i = 0; i < count && pitches != nullptr; ++i)
    {
        const float velocity = velocities != nullptr ? velocities[i] : 0.0f;
        // The angle is in turns: the lowest pitch gets 0.05, and each 25 semitones take off 0.1,
        // so a note 12.5 above it runs level.
        const float p = 0.05f - (pitches[i] - (float) lowestPitch) / 250.0f;
        CanvasColor c = PitchToColor (pitches[i], 0.5f, 1.0f);
        c.a = 60;
        api.SetColor (c);
        if (noteBeams2 != nullptr)
            beam (noteBeams2[i], p, 0.0009f * velocity);
        c.a = 30;
        api.SetColor (c);
        const float t = std::min (0.7f, 180.0f * std::max (0.01f, 0.0001f * velocity) / 2.0f);
        if (noteBeams != nullptr)
        {
            if (straight)
                beam (noteBeams[i], p, 2.0f * t);
            else
                DrawArrowBlob (api, parent, 0.33f, 0.65f, 1.0f, p, noteBeams[i], t);
        }
    }
    if (inBeam != nullptr && count > 0)
    {
        api.SetColor (Color (0xa0ffffffu));
        auto* points = reinterpret_cast<PointF*> (inBeam);
        points[0] = { 0.0f, 0.80f };
        points[1] = { 0.3f, 0.65f };
        api.DrawLine (parent, points, 2, std::min (0.2f, 120.0f * inputVelocity), 0.0f, 1.0f, false);
    }
}

float XYPadControl::Update (const Sprite& sprite, MouseState& mouse, ModulationDesc& x, ModulationDesc& y)
{
    if (mouse.pressed == 0)
        touching = false;
    if (! mouse.Over (sprite))
    {
        touching = false;
        return 0.0f;
    }
    if (mouse.Click())
        trailLength = 0;
    if (mouse.pressed != 0)
    {
        if (! touching)
        {
            trailLength = 0;
            // A new touch replaces both descriptions, so whatever they held before, a cable
            // included, gives way to the pad's values.
            x = ModulationDesc (ModulationDesc::ZERO);
            y = ModulationDesc (ModulationDesc::ZERO);
            touching = true;
        }
    }
    else if (! touching)
        return 0.0f;

    if (trailLength >= kMaxTrail)
    {
        // A full trail drops its oldest point, which is at index 0, to make room for the new one.
        std::copy (trail + 1, trail + kMaxTrail, trail);
        trailLength = kMaxTrail - 1;
    }
    const float px = sprite.ww != 0.0f ? ((float) (mouse.mx + mouse.dx) - sprite.x) / sprite.ww : 0.0f;
    const float py = sprite.hh != 0.0f ? ((float) (mouse.my + mouse.dy) - sprite.y) / sprite.hh : 0.0f;
    lastX = px;
    // Measured from the bottom, so up is larger. lastX and lastY may leave 0 to 1 when the drag
    // does; the trail and the parameters get the clamped values.
    lastY = 1.0f - py;
    const float cx = std::clamp (lastX, 0.0f, 1.0f), cy = std::clamp (lastY, 0.0f, 1.0f);
    trail[trailLength++] = { cx, cy };
    x.SetValue (cx);
    y.SetValue (cy);
    mouse.mute = true;
    return 1.0f;
}
} // namespace strumvex
