#pragma once
// The small toolkit that module faces share besides the parameter controls of ModuleAPI: colour
// constructors, level conversions, note names, MIDI pitch-bend conversions, the XY pad and the
// prism display of tracked notes. Colour levels are 0..1, scaled by 255 and rounded half away from
// zero. The drawing helpers run on the interface's frame thread; the conversions anywhere.
// These controls draw through the module API and the module base, so they live in the hosting room
// beside OstinelModule; the plain drawing they build on is in drawing/.
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/drawing/MouseState.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <cstdint>
#include <string>

namespace strumvex
{
class ModuleAPI;
class OstinelModule;

// A non-negative remainder: selector and wheel positions can lie below zero.
inline int PositiveModulo (int a, int n)
{
    const int r = a % n;
    return r < 0 ? r + n : r;
}

CanvasColor ColorRed (float level);
CanvasColor ColorGreen (float level);
CanvasColor ColorBlue (float level);
CanvasColor ColorYellow (float level);
CanvasColor ColorOrange (float level);
CanvasColor ColorCyan (float level);
CanvasColor ColorLerp (CanvasColor c1, CanvasColor c2, float t);
// Pitch classes a fifth apart lie one twelfth of the hue circle apart; octaves share a colour.
CanvasColor PitchToColor (float midiPitch, float saturation, float value);

// 10^(dB / 20) above minusInfinityDb, else 0.
float DBToGain (float dB, float minusInfinityDb);
// 20 log10(gain), not below minusInfinityDb; minusInfinityDb for a gain of 0 or less.
float GainToDB (float gain, float minusInfinityDb);

// Sets a parameter from a control: v clamped to 0..1; through a cable the descriptors the cable
// follows in the drawing table take the value too.
void SetValueRecursive (ModulationDesc& d, double v, ModuleAPI& api);

// Degree 0..6 of the pitch in the major scale on root; -1 outside the scale.
int ScaleDegree (int pitch, int root);
// The name of a pitch class spelled from a letter ("Db" or "C#" by the letter), "?" when the
// letter fits neither spelling.
std::string NoteNameInKey (char letter, int offset, int pitchClass);
// "C 2" for note 36 ("?" outside 28..99) with the octave, else the pitch-class name.
std::string MidiNoteName (int note, bool withOctave);
float PitchBendToSemitones (int value, float range);
int SemitonesToPitchBend (float semitones, float range);

// Cuts the line from a to b to the part inside the unit box (the sprite a line is drawn in), moving
// the ends that lie outside onto its edge; false when no part of it is inside.
bool ClipLineToUnitBox (PointF& a, PointF& b);

// Four points of an arrow-shaped beam from the right edge to near (cx, cy), written into blob
// (8 floats, which must stay valid until the frame is drawn) and drawn as one line. The beam ends
// at the sprite's edge where it would leave it.
void DrawArrowBlob (ModuleAPI& api, const Sprite& parent, float cx, float cy, float r, float startAngle, float* blob,
                    float thickness);

// The tracker faces' note display: one beam per tracked pitch (at most 6) and the input beam.
// The beam arrays are the point storage of the drawn lines and must outlive the frame.
void DrawPrism (int instrument, OstinelModule& module, const Sprite& parent, int lowestPitch, float inputVelocity,
                const int* ages, const float* pitches, const float* velocities, int numPitches, float* inBeam,
                float (*noteBeams)[8], float (*noteBeams2)[4], bool flat, MouseState& mouse);

// A two-dimensional pad that writes its x and y into two descriptors while touched, and keeps a
// trail of the touched points.
struct XYPadControl
{
    static constexpr int kMaxTrail = 256;

    bool touching = false;
    int32_t trailLength = 0;
    PointF trail[kMaxTrail] {};
    float lastX = 0.0f, lastY = 0.0f;

    // 1 while the pad is in use (it then mutes the mouse for the rest of the frame), else 0.
    float Update (const Sprite& sprite, MouseState& mouse, ModulationDesc& x, ModulationDesc& y);
};
} // namespace strumvex
