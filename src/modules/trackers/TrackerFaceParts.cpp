/*
 * Helpers for tracker faces: placing a square knob, running the input gain knob with its level,
 * painting knob pictures by parameter index and reading a setting from text. They hold no state
 * between calls; a knob's picture is painted into a texture by one function and drawn from it by
 * another.
 */
#include "modules/trackers/TrackerFaceParts.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace strumvex
{
Sprite TrackerKnobSquare (ModuleAPI& api, const Sprite& face, float x, float y)
{
    const Sprite box = api.MakeSprite (face, { x, y, 0.50f, 0.22f }, 0.0f);
    // The shorter side sets the square, centred in the box: 100 by 44 gives side 44, moved right
    // by 28.
    const float side = std::min (box.ww, box.hh);
    Sprite square = box;
    square.x = box.x + (box.ww - side) / 2.0f;
    square.y = box.y + (box.hh - side) / 2.0f;
    square.ww = side;
    square.hh = side;
    return square;
}

void DrawTrackerGainKnob (ModuleAPI& api, const Sprite& knob, ModulationDesc& gain, Texture* texture, float level,
                          MouseState& mouse)
{
    if (api.Knob (knob, 2, gain, mouse))
        api.SetInputGain (20.0f * (float) gain.Value());
    // Kept so that the warning colour, set above -6 dB, does not tint what is drawn afterwards.
    const CanvasColor previous = api.GetColor();
    if (GainToDB (level, -100.0f) > -6.0f)
        api.SetColor (0xffd04040u);
    // Maps -60..0 dB to 0..1, so -15 dB gives 0.75.
    api.DrawSprite (knob, texture, 0.0f, (GainToDB (level, -60.0f) + 60.0f) / 60.0f);
    api.SetColor (previous);
}

void RenderTrackerKnobTexture (int index, float v, Texture* texture, bool dark, const Canvas2::Style& style)
{
    // The texture's knob shows its value text only when asked to; the knobs without one take the flag.
    if (texture == nullptr)
        return;
    char valueText[32];
    // Each case clears the texture itself, so an index without a case leaves the old picture
    // untouched.
    switch (index)
    {
        case 0:
            texture->Clear();
            texture->DrawKnob (v, dark, style, "?", nullptr, 0);
            break;
        case 2:
            std::snprintf (valueText, sizeof (valueText), "%ddB", (int) std::floor (20.0f * v + 0.5f));
            texture->Clear();
            texture->DrawKnob (v, true, style, "INPUT GAIN", valueText, 21);
            break;
        case 6:
            texture->Clear();
            texture->DrawKnob (v, dark, style, "GATE", nullptr, 101);
            break;
        case 8:
        {
            // Settings 0..1 become -90..-70 dB. Adding 0.5 before floor rounds to the nearest
            // whole number below zero too, where a bare cast would cut toward zero.
            const int n = (int) std::floor (20.0f * v - 90.0f + 0.5f);
            std::snprintf (valueText, sizeof (valueText), "%ddB", n < -98 ? -99 : n);
            texture->Clear();
            texture->DrawKnob (v, true, style, "NOISE FLOOR", valueText, 21);
            break;
        }
        case 9:
            texture->Clear();
            texture->DrawSwitch (' ', v > 0.5f, true, style);
            break;
        default:
            break;
    }
}
float SettingFromText (const std::string& text)
{
    if (text.empty())
        return 0.0f;
    // strtod leaves errno alone on success, so an old ERANGE would reject a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    // Text without a leading number, out of range, infinite or NaN gives 0; text after a number is
    // ignored, so "0.7x" gives 0.7.
    if (end == text.c_str() || errno == ERANGE || ! std::isfinite (value))
        return 0.0f;
    return (float) std::clamp (value, 0.0, 1.0);
}
} // namespace strumvex
