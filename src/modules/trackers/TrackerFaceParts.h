#pragma once
// The face parts that the single-input trackers share: the knob textures (parameter 0 "?", 2 "INPUT
// GAIN" (0..20 dB), 6 "GATE" (101 steps), 8 "NOISE FLOOR" (20v - 90 dB), 9 an unlabelled switch), the
// square knob places and the input gain knob. Interface thread.
#include "modules/framework/drawing/Canvas2Style.h"
#include "modules/framework/drawing/Sprite.h"

#include <string>

namespace strumvex
{
class ModuleAPI;
struct ModulationDesc;
struct MouseState;
class Texture;

// The largest square centred in the face's box (x, y, 0.5, 0.22).
Sprite TrackerKnobSquare (ModuleAPI& api, const Sprite& face, float x, float y);

// The input gain knob (parameter 2): a turn sets the module API's input gain; drawn red while the
// input level is within 6 dB of full scale, with the level as its meter.
void DrawTrackerGainKnob (ModuleAPI& api, const Sprite& knob, ModulationDesc& gain, Texture* texture, float inputLevel,
                          MouseState& mouse);

// A setting text (gate, dynamics) read as a number clamped to 0..1: anything that is not a finite
// number reads as 0.
float SettingFromText (const std::string& text);

// value: the parameter's value 0..1 as the face shows it.
void RenderTrackerKnobTexture (int index, float value, Texture* texture, bool dark, const Canvas2::Style& style);
} // namespace strumvex
