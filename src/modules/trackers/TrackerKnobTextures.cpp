/*
 * Draws one tracker parameter into its texture: the index picks a knob or the switch, and the
 * value sets the drawing and, for two of the knobs, a rounded decibel text. An index without a
 * case leaves the pixels as they were, since each case clears the texture itself.
 */
#include "modules/trackers/TrackerKnobTextures.h"

#include "modules/framework/drawing/Texture.h"

#include <cmath>
#include <cstdio>

namespace strumvex
{
void RenderTrackerKnobTexture (int index, float v, Texture* texture, bool dark, const Canvas2::Style& style)
{
    // The texture's knob shows its value text only when asked to; the knobs without one take the flag.
    if (texture == nullptr)
        return;
    char valueText[32];
    switch (index)
    {
        case 0:
            texture->Clear();
            texture->DrawKnob (v, dark, style, "?", nullptr, 0);
            break;
        case 2:
            // Adding 0.5 before the floor rounds to the nearest decibel: 0.33 gives 6.6, shown as
            // 7dB.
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
            // The range 0..1 gives -90 to -70, so the -99 limit acts only on values below 0.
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
} // namespace strumvex
