/*
 * Turns a drag on a square pad into two modulation sources, live while dragging and as a replayed
 * path afterwards. Draw runs the gesture and changes the descriptors, Publish sends all four under
 * a rising number, and ProcessFrame copies the newest record into the processing row and
 * acknowledges its number. That number tells FreeGestureBuffer which point buffers can be
 * overwritten. In the other direction ProcessFrame stores the loudest voice, whose age drives the
 * animation of the path.
 */
#include "modules/machines/XYPadModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/machines/VoiceAdmission.h"

#include <algorithm>

namespace strumvex
{
namespace
{
ModulationDesc PlainOne()
{
    ModulationDesc d = ModulationDesc::Generic (ModulationDesc::ZERO);
    d.SetValue (1.0f);
    return d;
}
} // namespace

XYPadModule::XYPadModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindOther)
{
    padTexture = api->CreateTexture (0);
    trailTexture = api->CreateTexture (0);
    pad.lastX = pad.lastY = 0.5f;
    for (auto& d : descriptors)
        d = PlainOne();
    // Publishing here gives ProcessFrame a complete record to load before the face is first drawn.
    Publish();
    if (modulations != nullptr)
        std::copy (descriptors, descriptors + 4, modulations);
    api->SetParameterType (0, 0, 5);
    api->SetParameterType (0, 1, 5);
}

XYPadModule::~XYPadModule()
{
    // Gestures in the row would point into this module's buffers.
    if (modulations != nullptr)
        for (int i = 0; i < 4; ++i)
            if (modulations[i].kind == ModulationDesc::TRAIL_X || modulations[i].kind == ModulationDesc::TRAIL_Y)
                modulations[i] = PlainOne();
}

void XYPadModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

void XYPadModule::Publish()
{
    Published record;
    std::copy (descriptors, descriptors + 4, record.descriptors);
    // The number is used first and raised afterwards, so nextSequence is the number of the coming
    // record; Draw relies on this when it marks a buffer.
    record.sequence = nextSequence++;
    published.Store (record);
}

int XYPadModule::FreeGestureBuffer() const
{
    // Reads through a record end before the audio side takes a later one and acknowledges it.
    const int acked = ackedSequence.load (std::memory_order_acquire);
    // A buffer installed by record 5 is still in use when 5 is acknowledged, since the processing
    // row then points into it; it becomes free at 6. The current buffer is left out because the
    // descriptors still point there.
    for (int b = 0; b < kGestureBuffers; ++b)
        if (b != currentBuffer && (bufferSequence[b] < 0 || acked > bufferSequence[b]))
            return b;
    return -1;
}

OstinelFrame* XYPadModule::ProcessFrame (OstinelFrame* in)
{
    const OstinelFrame::Voice* loudest = in != nullptr ? LoudestVoice (*in) : nullptr;
    // An empty or null frame stores a default voice, so the face does not go on showing a voice
    // that has ended.
    observed.Store (loudest != nullptr ? *loudest : OstinelFrame::Voice());
    const Published record = published.Load();
    if (processing != nullptr)
        std::copy (record.descriptors, record.descriptors + 4, processing);
    // Comes after the row is overwritten: once Draw sees this number, the row no longer holds
    // pointers from older records. The release pairs with the acquire in FreeGestureBuffer.
    ackedSequence.store (record.sequence, std::memory_order_release);
    return in;
}

Sprite XYPadModule::PadSprite (const Sprite& face)
{
    return face.At (0.05f, 0.0f, 0.9f, 1.0f).At (0.0f, 0.1f, 1.0f, 0.9f).FitAspectTop (1.0f);
}

void XYPadModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (padTexture != nullptr)
    {
        padTexture->Clear();
        padTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.05f, 0.0f, 0.12f);
    }
}

void XYPadModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    const Sprite padSprite = PadSprite (sprite);
    api->DrawSprite (padSprite, padTexture, 0.0f, 1.0f);

    const bool over = mouse.Over (padSprite);
    // Only a fresh press over the pad sets gestureState to 0, which starts a drag. Release, or
    // leaving the pad with the button down, ends it and sets -1, so coming back with the button
    // still held does not resume it.
    if (over && mouse.justPressed != 0)
    {
        pad.lastX = pad.lastY = 0.5f;
        pad.trailLength = 0;
        pad.touching = false;
        gestureState = 0;
    }
    if (over && mouse.pressed != 0)
    {
        if (gestureState == 0)
        {
            pad.Update (padSprite, mouse, descriptors[0], descriptors[1]);
            // The descriptors no longer use a gesture buffer, so the last one can be taken again
            // once a later record is acknowledged.
            currentBuffer = -1;
            Publish();
        }
        mouse.mute = true;
    }
    else if (gestureState == 0)
    {
        // Without a free buffer (the audio side has stalled) the drag leaves its last plain values.
        const int buffer = pad.touching && pad.trailLength >= 2 ? FreeGestureBuffer() : -1;
        if (buffer >= 0)
        {
            // The points are in place before the record that points to them is published.
            std::copy (pad.trail, pad.trail + pad.trailLength, gestures[buffer]);
            for (int axis = 0; axis < 2; ++axis)
            {
                ModulationDesc& d = descriptors[axis];
                d = ModulationDesc::Generic (axis == 0 ? ModulationDesc::TRAIL_X : ModulationDesc::TRAIL_Y);
                // Both axes share the same array of points; only the kind tells which coordinate
                // is read. The count is in points, not floats.
                d.data = &gestures[buffer][0].x;
                d.dataCount = pad.trailLength;
            }
            currentBuffer = buffer;
            // Must be set before Publish, which raises nextSequence; set afterwards, it would name
            // the record after the one that installs the buffer.
            bufferSequence[buffer] = nextSequence;
            Publish();
        }
        pad.touching = false;
        gestureState = -1;
    }
    if (modulations != nullptr)
        std::copy (descriptors, descriptors + 4, modulations);

    const int n = pad.trailLength;
    const OstinelFrame::Voice voice = observed.Load();
    if (n >= 2)
    {
        api->DrawLine (padSprite, pad.trail, n, 0.1f, 1.0f, -1.0f, false);
        // Over the whole path, the part already replayed is drawn again. With 50 points and a
        // voice at age 120, 120 % 51 gives the first 18 points; during a drag the full path is
        // drawn.
        const int m = pad.touching ? n : std::min (n, voice.age % (n + 1));
        api->DrawLine (padSprite, pad.trail, m, 0.1f, 1.0f, -1.0f, false);
    }

    const float beat = (float) api->GetTransport().beatClock;
    const int start = voice.age * 256;
    const float x = descriptors[0].VoiceValue (&voice, start, (float) sampleRate, beat);
    const float y = descriptors[1].VoiceValue (&voice, start, (float) sampleRate, beat);
    const Sprite knobs = sprite.At (0.05f, 0.8f, 0.6f, 0.18f);
    DrawKnob (knobs, mouse, 0, { 0.66f, 0.0f, 0.33f, 1.0f }, x);
    DrawKnob (knobs, mouse, 1, { 0.99f, 0.0f, 0.33f, 1.0f }, y);
    // The knobs may have been turned: the pad owns its parameters.
    if (modulations != nullptr)
        std::copy (descriptors, descriptors + 4, modulations);
}

void XYPadModule::RenderParameterTexture (int, Texture* texture, bool)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    texture->DrawSmallKnob (false, Style());
}
} // namespace strumvex
