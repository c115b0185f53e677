/*
 * Draws a stage with movable pucks and turns a mouse drag into a looping trail. Draw runs the
 * cycle: a press on the first puck empties its trail and selects it, the held mouse goes to the
 * puck's Update, and letting go or leaving the stage hands a trail of two or more points to the
 * first two local descriptors and deselects. PlaybackPosition then derives the puck's place from
 * the block counter alone, so no playback state is stored. RenderFace and RenderParameterTexture
 * paint textures, which Draw only places.
 */
#include "modules/vudu/SoundstageModule.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/drawing/Texture.h"

#include <algorithm>

namespace strumvex::Soundstage
{
SoundstageModule::SoundstageModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindAudioEffect)
{
    panelTexture = api->CreateTexture (0);
    captionTexture = api->CreateTexture (0);
    local.fill (ModulationDesc());
    const float startX[kPucks] = { 0.3f, 0.5f, 0.7f };
    for (int k = 0; k < kPucks; ++k)
    {
        XYPadControl& puck = pucks[(size_t) k];
        // A one-point trail keeps a puck at rest: its playback period is 2 * 1 - 1 = 1 block, so
        // every counter value gives point 0.
        puck.trail[0] = { startX[k], 0.5f };
        puck.trailLength = 1;
        puck.lastX = startX[k];
        puck.lastY = 0.5f;
    }
}

SoundstageModule::~SoundstageModule() = default;

PointF SoundstageModule::PlaybackPosition (const XYPadControl& puck, int64_t t)
{
    const int64_t n = std::clamp (puck.trailLength, 0, XYPadControl::kMaxTrail);
    if (n <= 0)
        return { 0.5f, 0.5f };
    // With n = 3 the period is 5 and i = 0 to 4 gives points 0, 1, 2, 2, 1, then 0 again. The
    // second modulo below brings a negative t into range: t = -1 gives -1, then 4.
    const int64_t period = 2 * n - 1;
    const int64_t i = ((t % period) + period) % period;
    // The flat coordinate list holds x at even and y at odd indices: point index 2i is point i.
    const int64_t flat = i < n ? 2 * i : 4 * n - 2 * i - 2;
    const int64_t point = std::clamp<int64_t> (flat / 2, 0, n - 1);
    return puck.trail[point];
}

namespace
{
bool holdsProcessor (ModuleAPI& api, int host)
{
    // A slot counts as empty when it has no record or its instance id is 0.
    const PluginSlotRecord* record = api.GetPluginSlot (host);
    return record != nullptr && record->instanceId.load() != 0;
}
} // namespace

bool SoundstageModule::stageHasPlayer() const { return holdsProcessor (*api, 0); }

void SoundstageModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    const int64_t t = api->GetTransport().blockCounter;
    const Sprite stage = sprite.At (0.0f, 0.3f, 1.0f, 0.6f).ScaleX (0.9f);

    if (mouse.justPressed != 0 && mouse.Over (sprite))
    {
        const PointF p = PlaybackPosition (pucks[0], t);
        // The loop only asks whether one of these slots is filled, and setting selected ends it.
        // The hit box is the same 0.2 square around the playback point that the drawing loop below
        // uses.
        for (int host = 1; host <= 99 && selected < 0; ++host)
            if (holdsProcessor (*api, host) && mouse.Over (stage.At (p.x - 0.1f, p.y - 0.1f, 0.2f, 0.2f)))
            {
                selected = 0;
                pucks[0].trailLength = 0;
                pucks[0].touching = false;
                pucks[0].lastX = pucks[0].lastY = 0.5f;
            }
    }

    // Read once per frame so that both loops agree even if the slot's atomic id changes in
    // between.
    const bool live = stageHasPlayer();
    for (int k = 0; live && k < kPucks; ++k)
    {
        XYPadControl& puck = pucks[(size_t) k];
        if (mouse.Over (stage) && mouse.pressed != 0 && k == selected)
        {
            puck.Update (stage, mouse, local[0], local[1]);
            mouse.mute = true;
        }
        else
        {
            // A puck still marked as touching here has just been let go; the mark is cleared
            // below, so this runs once per drag. Both descriptors point into the puck's own trail,
            // not at a copy, so a later change to the trail shows through them. dataCount counts
            // points, not single coordinates.
            if (puck.touching && puck.trailLength >= 2)
                for (int axis = 0; axis < 2; ++axis)
                {
                    ModulationDesc& d = local[(size_t) axis];
                    d = ModulationDesc::Generic (axis == 0 ? ModulationDesc::TRAIL_X : ModulationDesc::TRAIL_Y);
                    d.data = &puck.trail[0].x;
                    d.dataCount = puck.trailLength;
                }
            // Without this the press test above, which needs a negative selection, could not pick
            // the puck up again.
            if (k == selected || puck.touching)
                selected = -1;
            puck.touching = false;
        }
    }

    for (int k = 0; live && k < kPucks; ++k)
    {
        const XYPadControl& puck = pucks[(size_t) k];
        const int n = std::clamp (puck.trailLength, 0, XYPadControl::kMaxTrail);
        if (n == 0)
            continue;
        // Outside a drag the line grows by a point per block and then vanishes: n = 3 shows 0, 1,
        // 2, 3 points, then 0. That cycle lasts n + 1 blocks against the puck's 2n - 1, so line
        // and puck do not run in step.
        const int shown = puck.touching ? n : (int) std::min<int64_t> (n, t % (n + 1));
        if (shown > 0)
        {
            std::copy_n (puck.trail, shown, drawnTrail[k].begin());
            api->DrawLine (stage, drawnTrail[k].data(), shown, 0.1f, 0.0f, 1.0f, false);
        }
        if (! puck.touching)
        {
            const PointF p = PlaybackPosition (puck, t);
            api->DrawSprite (stage.At (p.x - 0.1f, p.y - 0.1f, 0.2f, 0.2f), GetParameterTexture (k), 1.0f, 1.0f);
        }
    }

    // From here on nothing depends on live: caption and knobs are drawn with slot 0 empty too.
    CanvasColor yellow;
    yellow.r = 176;
    yellow.g = 176;
    yellow.b = 0;
    yellow.a = 255;
    api->SetColor (yellow);
    api->DrawSprite (sprite, captionTexture, Bounds { 0.25f, 0.14f, 0.5f, 0.15f }, 0.0f);
    const Sprite knobs = sprite.At (0.05f, 0.8f, 0.6f, 0.18f);
    for (int i = 0; i < 3; ++i)
        DrawKnob (knobs, mouse, 4 + i, Bounds { 0.33f * (float) i, 0.0f, 0.33f, 1.0f }, 0.8f);
    DrawKnob (sprite, mouse, 9, Bounds { 0.66f, 0.7f, 0.33f, 0.3f }, 0.8f);
}

void SoundstageModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (captionTexture != nullptr)
        captionTexture->DrawCaption ("INCOMPLETE/PREVIEW", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    if (Texture* face = GetFaceTexture())
    {
        // The stage in the area the pucks move over: its walls seen from the audience, and the floor.
        DrawList& layer = face->GetLayer (0);
        layer.Triangle (0.5f, 0.3f, 0.05f, 0.9f, 0.95f, 0.9f, ColorGrey (0.3f));
        layer.ColorEllipse (0.1f, 0.5f, 0.8f, 0.38f, 0.0f, ColorGrey (0.4f));
    }
    if (panelTexture != nullptr)
    {
        panelTexture->Clear();
        panelTexture->DrawRectangle (Bounds { 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.3f);
    }
}

double SoundstageModule::MeterValue (const ModulationDesc& d)
{
    switch (d.kind)
    {
        case ModulationDesc::ADSR:
        case ModulationDesc::EXP_ENVELOPE:
        case ModulationDesc::EXP_ENVELOPE_B: return std::max ({ d.scale, d.low, d.high });
        case 27: return 1.0;
        default: return d.Value();
    }
}

void SoundstageModule::RenderParameterTexture (int index, Texture* texture, bool)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumParameterTextures)
        return;
    const ModulationDesc& d = modulations[index];
    // The order of the tests matters: a disc index ignores the descriptor's kind, and a SOURCED
    // descriptor gets the bare knob face even at index 9 or 0 to 4, where a value would otherwise
    // be shown.
    if (index >= 10 && index <= 19)
    {
        // A disc: the pucks' form.
        auto colour = ColorGrey (0.5f);
        colour.a = 229;
        texture->GetLayer (0).ColorEllipse (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, colour);
        texture->GetLayer (2).LightEllipse (0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    }
    else if ((index >= 5 && index <= 8) || d.kind == ModulationDesc::SOURCED)
        texture->DrawKnobFace (false, Style(), "");
    else if (index == 9)
        texture->DrawRingKnob (0.0f, 0.0f, (float) MeterValue (d), true, false);
    else if (index <= 4)
        texture->DrawKnob (std::clamp ((float) d.Value(), 0.0f, 1.0f), true, Style(), "...", "", 0);
}

QuillmarModule::Apperance SoundstageModule::GetApperance()
{
    Apperance a;
    a.width = 4.0f;
    return a;
}
} // namespace strumvex::Soundstage
