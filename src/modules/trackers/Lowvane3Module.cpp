/*
 * Builds a level-1 tracker with its own range and instrument kind, stops it on destruction, and
 * draws its face with a lowest-note selector.
 */
#include "modules/trackers/Lowvane3Module.h"

namespace strumvex
{
Lowvane3Module::Lowvane3Module (ModuleAPI& moduleApi, DedicatedInputSource& engine) : Level1TrackingModule (moduleApi, engine)
{
    lowestNoteTexture = api->CreateTexture (1);
    api->SetTrackingRange (28, 92);
    api->SetInstrumentKind (20);
}

Lowvane3Module::~Lowvane3Module()
{
    // Called while lowestNote still exists, since the GetLowestNote override reads it.
    Stop();
}

void Lowvane3Module::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    // Its own face in place of the tracking base's.
    ThreadedOstinelModule::Draw (sprite, mouse, render); // NOLINT(bugprone-parent-virtual-call)
    const Sprite wheel = api->MakeSprite (sprite, { 0.15f, 0.52f, 0.70f, 0.07f }, 0.0f);
    lowestNote.DrawSelector (*api, wheel, lowestNoteTexture, mouse, Style(), -1);
    DrawControls (sprite, mouse);
}
} // namespace strumvex
