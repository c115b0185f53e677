#pragma once
// The texture of an effect's captioned knob: the plain face with the caption while a cable feeds the
// parameter, else the knob at its value with the caption and value text. Drawing side.
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/modulation/ModulationDesc.h"

#include <string>

namespace strumvex
{
inline void DrawCaptionedKnob (Texture& texture, const ModulationDesc& d, bool focused, const Canvas2::Style& style,
                               const char* caption, const std::string& valueText, int steps)
{
    if (d.kind == ModulationDesc::SOURCED)
        texture.DrawKnobFace (focused, style, caption);
    else
        texture.DrawKnob ((float) d.Value(), focused, style, caption, valueText.c_str(), steps);
}
} // namespace strumvex
