#pragma once
// The standard parts of a module face (knobs, switches, buttons, labels, panels, headers), each a
// fixed drawing program recorded into a texture's colour, height and light lists, so that a
// widget looks the same in every module and is redrawn only when its value or state changes.
// Geometry is in fractions of the texture, greys are levels 0..1. Render thread only.
#include "modules/framework/drawing/Canvas2Style.h"
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <span>

namespace strumvex
{
// The three lists of one texture.
struct TextureLayers
{
    DrawList& colour;
    DrawList& height;
    DrawList& light;

    void Clear()
    {
        colour.Clear();
        height.Clear();
        light.Clear();
    }
    bool IsEmpty() const { return colour.GetSize() + height.GetSize() + light.GetSize() == 0; }
};

namespace WidgetRoutines
{
// The knob arc: a value 0..1 sits at this angle, clockwise from 12 o'clock (288 degrees from
// lower left over the top to lower right).
float KnobAngle (float value);

void Knob (TextureLayers t, float value, bool showValue, const Canvas2::Style& style, const char* label,
           const char* valueText, int steps);
void KnobFace (TextureLayers t, bool lit, const Canvas2::Style& style, const char* label);
void RingKnob (TextureLayers t, float low, float high, bool dome, bool hideRange);
void SmallKnob (TextureLayers t, bool lit, const Canvas2::Style& style);
void Switch (TextureLayers t, char label, bool pressed, bool enabled, const Canvas2::Style& style);
void DisplayPanel (TextureLayers t, const Canvas2::Style& style, bool pressed);
void SlotPanel (TextureLayers t, bool selected, const Canvas2::Style& style);
void FlatPanel (TextureLayers t);
void Recess (TextureLayers t, float x, float y, float w, float h);
void CircleButton (TextureLayers t, const char* text, const Canvas2::Style& style);
void Button (TextureLayers t, const char* text, bool highlighted, const Canvas2::Style& style, int alignment, int font);
void InsetFrame (TextureLayers t, float x, float y, float w, float h, const Canvas2::Style& style);
void LabelBox (TextureLayers t, const char* text, float grey, int alignment, const Canvas2::Style& style, bool filled, float shift);
void LabelBoxNarrow (TextureLayers t, const char* text, float grey, int count, const Canvas2::Style& style, bool filled,
                     bool selected, bool dark, float shift);
void PlainLabel (TextureLayers t, const char* text);
void TwoLabelKey (TextureLayers t, bool active, const Canvas2::Style& style, const char* label, const char* alternative);
bool TabIfEmpty (TextureLayers t, const char* text);
void Title (TextureLayers t, const char* text);
void Header (TextureLayers t, const char* text, const Canvas2::Style& style);
void ArrowButton (TextureLayers t, float x, float y, float w, float h, float inset, float apex, bool flat);
void ColorWheel (TextureLayers t, float hue, float saturationMark, float valueMark);
void Svg (TextureLayers t, const char* path, float x, float y, float w, float h);
void InstrumentLogo (TextureLayers t, int kind, float x, float y, float w, float h, float grey);
void Caption (TextureLayers t, const char* text, float x, float y, float w, float h, float grey);
void TwoColumns (TextureLayers t, const char* left, const char* right, float y, float margin);
void ThreeColumns (TextureLayers t, const char* t1, const char* t2, const char* t3, float y, float margin);

// Further parts of the drawing library, recorded straight into lists.
// A gauge of n ticks along a 5-radian arc, lit up to value in the first colour, with a pointer.
void SteppedGauge (DrawList& colour, int n, float value, CanvasColor below, CanvasColor above);
// A dark frame with a light plate and black text.
void TextDisplay (DrawList& colour, const char* text);
// A height relief when colour is opaque at all, else a dark plate; k sets the corner.
void ReliefOrPlate (TextureLayers t, CanvasColor colour, float k);
// Two-gradient dark panel, darkened by 1 + k; uniform along x.
void DarkPanel (DrawList& colour, float k);
// A circle with a cross, in the current colour.
void CloseIcon (DrawList& colour);
// Red panel with 60 scan lines, darkened by 1 + k.
void ScanLinePanel (DrawList& colour, float k);
// The ring knob with a cap and a pointer at value; large selects the brighter cap and longer pointer.
void RingKnobWithPointer (TextureLayers t, float low, float high, bool dome, bool hideRange, float value, bool large);
// A rounded rectangle scaled by (a, b) in colour darkened by 1.5.
void DarkenedRoundedRectangle (DrawList& colour, float a, float b, float c, CanvasColor fill);

// Path data (SVG path syntax) of the instrument silhouettes: 1 a bowed-string instrument,
// 20 a four-string bass guitar, any other kind an electric guitar.
const char* InstrumentSilhouette (int kind);
} // namespace WidgetRoutines
} // namespace strumvex
