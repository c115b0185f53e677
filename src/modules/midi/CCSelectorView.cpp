/*
 * Draws a wheel's item list and, when the wheel belongs to a controller or voice row, a graph
 * beside it on which the row's output curve can be dragged. The graph works directly on the row's
 * low, high and curve: drawEditor samples them into curvePoints, finds the handle nearest the
 * pointer, lets dragHandle change the row, then draws the bars and the marker from the changed
 * values. The trace and the buttons follow in the same pass. activeHandle carries the grabbed
 * handle from one draw to the next, so a drag goes on after the pointer has left the box.
 */
#include "modules/midi/CCSelectorView.h"

#include "modules/framework/drawing/Texture.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// The row's output at x (0-1) for these shape values.
float CurveAt (float x, float floor, float ceil, float curve)
{
    // Runs from 0 at x = 0 to 2 at x = 1 for every curve value. Near zero the exponential form
    // would become 0 / 0, so a straight line replaces it.
    const float a = std::abs (curve) < 0.001f ? 2.0f * x
                                              : 2.0f * (std::exp (20.0f * curve * x) - 1.0f) / (std::exp (20.0f * curve) - 1.0f);
    // Because a reaches 2, ceil is not the end value: the straight line passes it at x = 0.5 and
    // ends at 2 * ceil - floor. Floor 0 and ceil 0.5 therefore give output equal to input.
    return floor + (ceil - floor) * a;
}

bool IsVoiceRow (const ModulationDesc& d)
{
    // Relies on the voice kinds standing next to each other in the enum, from STRIKE to
    // BRIGHTNESS.
    return d.kind >= ModulationDesc::STRIKE && d.kind <= ModulationDesc::BRIGHTNESS;
}
} // namespace

MIDIControlModule::CCSelectorView::CCSelectorView (MIDIControlModule& m, int index)
    : SlotMachineSelectorView (m.api, m.GetWheel (index), m.viewLink), module (m), wheelIndex (index)
{
    // The view's own textures: they go with the view.
    ModuleAPI& own = *GetAPI();
    background = own.CreateTexture (1);
    grid = own.CreateTexture (1);
    bars = own.CreateTexture (1);
    marker = own.CreateTexture (1);
    strip = own.CreateTexture (1);
    resetButton = own.CreateButtonTexture ("Reset");
    invertButton = own.CreateButtonTexture ("Invert");
    latchedButton = own.CreateButtonTexture ("Latched");
    expressiveButton = own.CreateButtonTexture ("Expressive");
    background->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.0f);
    bars->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.3f);
    grid->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.1f);
    strip->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.0f);
    marker->DrawLightRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 1.0f);
}

Sprite MIDIControlModule::CCSelectorView::EditorBox (const Sprite& area)
{
    const float u = Unit();
    Sprite box = area;
    box.x = area.x + 8.0f * u;
    box.ww = 8.0f * u;
    return box.FitAspect (1.0f);
}

bool MIDIControlModule::CCSelectorView::DrawLinked (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    ListView::_Draw (area, mouse, keys); // NOLINT(bugprone-parent-virtual-call): choosing an item does not close this view
    const Sprite box = EditorBox (area);
    // Wheels 0 and 1 belong to no row; they give a negative row and get the list alone.
    const int row = wheelIndex - 2;
    if (row >= 0 && row < kNumRows)
    {
        const auto& d = module.Row (row);
        if (d.kind == ModulationDesc::CONTROLLER || IsVoiceRow (d))
            drawEditor (box, mouse);
    }
    if (! mouse.Click())
        return true;
    // The button strip hangs below the box by a tenth of its height, so clicks there must count as
    // inside. With the list column at the left also inside, only a click elsewhere returns false.
    Sprite withStrip = box;
    withStrip.hh = box.hh * 1.1f;
    return mouse.Over (withStrip) || (float) mouse.mx < area.x + 8.0f * Unit();
}

void MIDIControlModule::CCSelectorView::drawEditor (const Sprite& box, const MouseState& mouse)
{
    auto& d = module.Row (wheelIndex - 2);
    DrawTexture (box, background);
    for (int k = 0; k <= 10; ++k)
    {
        const float at = (float) k / 10.0f;
        const float w = k == 5 ? 0.006f : 0.002f;
        DrawTexture (Sprite::Sub (box, at - w / 2.0f, 0.0f, w, 1.0f), grid);
        DrawTexture (Sprite::Sub (box, 0.0f, at - w / 2.0f, 1.0f, w), grid);
    }

    const float mx = mouse.RelativeX (box);
    // Output values grow upwards but box coordinates grow downwards, hence this flip and the 1 - y
    // in the drawing below.
    const float my = 1.0f - mouse.RelativeY (box);
    for (int i = 0; i < 256; ++i)
    {
        const float x = (float) i / 256.0f;
        curvePoints[(size_t) i] = { x, CurveAt (x, d.low, d.high, d.curve) };
    }
    DrawCurve (box, 2, curvePoints.data(), 256, 0.01f, 1.0f, -1.0f);

    const float top = 2.0f * d.high - d.low;
    int hover = kNoHandle;
    if (mouse.Over (box))
    {
        // A squared distance: a point is caught within 0.1 of the box size. The bars compare only
        // their vertical distance with it, so they can be caught at any x.
        float t = 0.01f;
        for (int i = 0; i < 256; ++i)
        {
            const float dx = curvePoints[(size_t) i].x - mx, dy = curvePoints[(size_t) i].y - my;
            if (dx * dx + dy * dy < t)
            {
                hover = i;
                t = dx * dx + dy * dy;
            }
        }
        // A bar nearer than the nearest point wins; the top bar wins over the floor bar.
        if ((my - d.low) * (my - d.low) < t)
            hover = kFloorBar;
        if ((my - top) * (my - top) < t)
            hover = kTopBar;
    }
    // The handle is chosen only at the press, so passing nearer to another one during a drag does
    // not switch to it.
    if (mouse.justPressed != 0 && ! mouse.mute && mouse.Over (box))
        activeHandle = hover;
    if (mouse.pressed == 0)
        activeHandle = kNoHandle;

    if (mouse.dragging != 0 && activeHandle != kNoHandle)
        dragHandle (d, my);

    // Taken again because the drag may just have moved the bars; the curve drawn above still has
    // the shape from before the drag.
    const float newTop = 2.0f * d.high - d.low;
    DrawTexture (Sprite::Sub (box, 0.0f, 1.0f - newTop - 0.0025f, 1.0f, 0.005f), bars);
    DrawTexture (Sprite::Sub (box, 0.0f, 1.0f - d.low - 0.0025f, 1.0f, 0.005f), bars);

    // While a bar is held no marker is shown; a held curve point keeps its marker even when the
    // pointer is nearer to something else.
    int shown = activeHandle == kNoHandle ? hover : (activeHandle >= 0 && activeHandle < 256 ? activeHandle : kNoHandle);
    if (shown >= 0 && shown < 256)
    {
        const PointF p { curvePoints[(size_t) shown].x, CurveAt (curvePoints[(size_t) shown].x, d.low, d.high, d.curve) };
        DrawTexture (Sprite::Sub (box, p.x - 0.02f, 1.0f - p.y - 0.02f, 0.04f, 0.04f), marker);
    }
    else if (shown == kTopBar)
        DrawTexture (Sprite::Sub (box, 0.98f, 1.0f - newTop - 0.02f, 0.04f, 0.04f), marker);
    else if (shown == kFloorBar)
        DrawTexture (Sprite::Sub (box, -0.02f, 1.0f - d.low - 0.02f, 0.04f, 0.04f), marker);

    drawTrace (box, d);
    drawButtons (box, mouse, d);
}

void MIDIControlModule::CCSelectorView::dragHandle (ModulationDesc& d, float mouseY)
{
    if (activeHandle == kTopBar)
    {
        // The pointer may be outside the box during a drag, so its height is limited to 0 to 1.
        const float t = std::clamp (mouseY, 0.0f, 1.0f);
        // Solves 2 * high - low = t for high. With low 0.2 and t 0.8, high becomes 0.5 and the
        // curve ends at 0.8.
        d.high = (t - d.low) / 2.0f + d.low;
    }
    else if (activeHandle == kFloorBar)
    {
        // The end value is read before low changes and high is then rebuilt from it, so the top
        // bar stays put. From low 0 and high 0.5, dragging the floor to 0.4 gives high 0.7 and
        // still ends at 1.
        const float top = std::clamp (2.0f * d.high - d.low, 0.0f, 1.0f);
        d.low = std::clamp (mouseY, 0.0f, 1.0f);
        d.high = (top - d.low) / 2.0f + d.low;
    }
    else if (activeHandle >= 0 && activeHandle < 256)
    {
        // The curve value that brings the curve nearest to the pointer at this point's x, found in
        // at most eight steps of 0.01. A step leaves -0.9 to 0.9 at most once: a curve already
        // beyond a limit goes no further out.
        const float x = curvePoints[(size_t) activeHandle].x;
        auto distance = [&] (float s) { return std::abs (mouseY - CurveAt (x, d.low, d.high, s)); };
        float s = d.curve;
        float e0 = distance (s);
        for (int step = 0; step < 8; ++step)
        {
            // Where the curve value makes no difference, as at x = 0 or with low equal to high,
            // both distances are equal and the search stops with the curve unchanged.
            const float down = distance (s - 0.01f), up = distance (s + 0.01f);
            if (down < up && down < e0 && s >= -0.9f)
            {
                s -= 0.01f;
                e0 = down;
                if (s < -0.9f)
                    break;
            }
            else if (up < down && up < e0 && s <= 0.9f)
            {
                s += 0.01f;
                e0 = up;
                if (s > 0.9f)
                    break;
            }
            else
                break;
        }
        d.curve = s;
    }
}

void MIDIControlModule::CCSelectorView::drawTrace (const Sprite& box, const ModulationDesc& d)
{
    const auto& voice = module.LoudestVoice();
    const float sampleRate = (float) module.GetSampleRate();
    PointF point;
    bool restart = false;
    // The history keeps its newest value last; a row without data is traced at input 0.
    if (d.kind == ModulationDesc::CONTROLLER)
        point = { d.data != nullptr ? d.data[kHistory - 1] : 0.0f, d.VoiceValueNow (&voice, sampleRate) };
    else if (voice.id > 0)
    {
        float x = 0.0f;
        if (d.kind == ModulationDesc::STRIKE)
            x = voice.startLevel / 127.0f;
        else if (d.kind == ModulationDesc::PRESSURE)
            x = voice.GetNewestLevel() > 1.0f ? voice.GetNewestLevel() / 127.0f : 1.0f / 127.0f;
        else
        {
            // The input is the mean of up to 19 of the newest brightness values; a voice of age 0
            // has none and gives 0 instead of a division by zero.
            const int n = std::min (voice.age, 19);
            float sum = 0.0f;
            for (int k = 0; k < n; ++k)
                sum += voice.brightnessHistory.Older (k);
            x = n >= 1 ? sum / (float) n : 0.0f;
        }
        point = { x, d.VoiceValueNow (&voice, sampleRate) };
        // A new voice fills the whole trace with its first point, so no line is drawn across from
        // the previous voice.
        restart = voice.id != tracedVoice;
        tracedVoice = voice.id;
    }
    else
        return;
    // Shifts the point by at most 0.005 up or down, so a steady value still gives a trace that
    // moves.
    point.y += ((float) random.nextInt (32768) / 32768.0f - 0.5f) / 100.0f;
    if (restart)
        trace.fill (point);
    else
    {
        std::move (trace.begin() + 1, trace.end(), trace.begin());
        trace.back() = point;
    }
    DrawCurve (box, 2, trace.data(), 16, 0.05f, 1.0f, -1.0f);
}

void MIDIControlModule::CCSelectorView::drawButtons (const Sprite& box, const MouseState& mouse, ModulationDesc& d)
{
    const int row = wheelIndex - 2;
    Sprite stripArea = Sprite::Sub (box, 0.0f, 1.0f, 1.0f, 0.1f);
    DrawTexture (stripArea, strip);
    const bool controller = d.kind == ModulationDesc::CONTROLLER;
    const bool latched = controller && d.mode == 2;
    Texture* buttons[3] = { resetButton, invertButton, controller ? (latched ? latchedButton : expressiveButton) : nullptr };
    for (int c = 0; c < 3; ++c)
    {
        if (buttons[c] == nullptr)
            continue;
        const Sprite cell = stripArea.Column (c, 3);
        DrawTexture (cell, buttons[c]);
        if (! mouse.Click() || ! mouse.Over (cell))
            continue;
        if (c == 0)
        {
            // A controller row is set through the module and also returns to expressive; a voice
            // row only gets its shape back, the straight line from 0 to 1.
            if (controller)
                module.SetControllerRow (row, d.dataCount, false, 0.0f, 0.5f, 0.0f);
            else
            {
                d.low = 0.0f;
                d.high = 0.5f;
                d.curve = 0.0f;
            }
        }
        else if (c == 1)
            d.low = 2.0f * d.high - d.low;
        else
            module.SetControllerRow (row, d.dataCount, ! latched, 0.0f, 0.5f, 0.0f);
    }
}
} // namespace strumvex
