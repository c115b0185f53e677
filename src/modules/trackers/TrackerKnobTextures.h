#pragma once
// The knob textures that the single-input trackers share: parameter 0 "?", 2 "INPUT GAIN" (0..20 dB),
// 6 "GATE" (101 steps), 8 "NOISE FLOOR" (20v - 90 dB) and 9 an unlabelled switch. Interface thread.
#include "modules/framework/drawing/Canvas2Style.h"

namespace strumvex
{
class Texture;

// value: the parameter's value 0..1 as the face shows it.
void RenderTrackerKnobTexture (int index, float value, Texture* texture, bool dark, const Canvas2::Style& style);
} // namespace strumvex
