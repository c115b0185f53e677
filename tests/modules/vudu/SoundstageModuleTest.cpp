/*
 * Runs the module inside a test host and checks how its trails play back, what it draws, how it
 * reacts to the mouse and that audio passes through it. Drawing is compared as lists of
 * operations: the module renders into a texture, and opsOf reads the commands of one layer back.
 * Mouse input is a hand-filled MouseState given to Draw once per frame, with the result read from
 * the pucks and the local descriptors. Recording depends on the host's plugin slots, so one test
 * leaves slot 0 empty and another first gives slots 0 and 1 an instance id.
 */
#include "modules/vudu/SoundstageModule.h"

#include "modules/HostedModuleSupport.h"
#include "modules/vudu/VuduTestSupport.h"
#include "modules/common/DrawnTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using Soundstage::SoundstageModule;
using HostedSoundstage = test::HostedModule<SoundstageModule>;

// Playback runs forward and then backward with a period of twice the length. With three points,
// steps 0 to 2 show 0, 1, 2 and steps 3 to 5 show 2, 1, 0, so each end is held for two steps.
TEST (SoundstageModule, ATrailSwingsToItsLastPointAndBack)
{
    XYPadControl puck;
    puck.trailLength = 3;
    for (int i = 0; i < 3; ++i)
        puck.trail[i] = { (float) i, 0.0f };
    std::vector<int> shown;
    for (int t = 0; t < 6; ++t)
        shown.push_back ((int) SoundstageModule::PlaybackPosition (puck, t).x);
    EXPECT_EQ (shown, (std::vector<int> { 0, 1, 2, 2, 1, 0 }));

    puck.trailLength = 1;
    EXPECT_EQ (SoundstageModule::PlaybackPosition (puck, 17).x, 0.0f) << "one point stays still";
    puck.trailLength = 0;
    // An empty trail gives the middle, 0.5, and not the stale 0 still stored in trail[0].
    EXPECT_EQ (SoundstageModule::PlaybackPosition (puck, 5).x, 0.5f);
}

// The operations a texture layer holds, in order.
std::vector<int> opsOf (const Texture* texture, int layer)
{
    std::vector<int> ops;
    // Reads commands until the list ends. Only the operation codes are kept, so changes of
    // position or colour do not affect these tests.
    DrawListReader reader (texture->GetLayer (layer));
    DrawCommand c;
    while (reader.Next (c))
        ops.push_back ((int) c.Op());
    return ops;
}

bool holds (const std::vector<int>& ops, int op)
{
    return std::find (ops.begin(), ops.end(), op) != ops.end();
}

TEST (SoundstageModule, TheFaceShowsTheStageAndEachParameterItsForm)
{
    HostedSoundstage s;
    s.module->RenderFace ("Soundstage");
    ASSERT_NE (s.module->GetFaceTexture(), nullptr);
    const auto face = opsOf (s.module->GetFaceTexture(), 0);
    EXPECT_TRUE (holds (face, DrawOp::Polyline)) << "the stage's triangle";
    EXPECT_TRUE (holds (face, DrawOp::Ellipse)) << "the stage's floor";

    const auto rendered = [&s] (int index) {
        Texture* texture = s.module->GetParameterTexture (index);
        // Cleared first, so the lists hold only what this one call drew. The texture stays the
        // module's own, and rendering the same index again replaces its content.
        texture->Clear();
        s.module->RenderParameterTexture (index, texture, false);
        return texture;
    };
    Texture* disc = rendered (12);
    // Whole lists are compared here, so an additional command on either layer fails the test,
    // unlike the looser checks on the face.
    EXPECT_EQ (opsOf (disc, 0), (std::vector<int> { DrawOp::SetColor, DrawOp::Ellipse }));
    EXPECT_EQ (opsOf (disc, 2), (std::vector<int> { DrawOp::LightEllipse }));
    // Knobs 0 to 4 carry the caption "...", the cable forms 5 to 8 none.
    const auto knobTexts = test::textsOf (rendered (2));
    ASSERT_FALSE (knobTexts.empty());
    EXPECT_EQ (knobTexts[0], "...");
    EXPECT_TRUE (test::textsOf (rendered (6)).empty());
    // The knob may draw on either layer; the check fails only when both are empty.
    EXPECT_FALSE (opsOf (rendered (9), 0).empty() && opsOf (rendered (9), 2).empty()) << "the value knob";
    EXPECT_TRUE (opsOf (rendered (20), 0).empty()) << "no form beyond parameter 19";
}

TEST (SoundstageModule, NothingRecordsWhileSlotZeroIsEmpty)
{
    HostedSoundstage hosted;
    // States the precondition: a slot counts as empty when it is missing or when its instance id
    // is 0.
    ASSERT_TRUE (hosted.host.api.GetPluginSlot (0) == nullptr || hosted.host.api.GetPluginSlot (0)->instanceId.load() == 0);
    Sprite face;
    face.x = 0;
    face.y = 0;
    face.ww = 400;
    face.hh = 400;
    MouseState mouse;
    mouse.mx = 200;
    mouse.my = 200;
    mouse.pressed = 1;
    mouse.justPressed = 1;
    for (int frame = 0; frame < 5; ++frame)
    {
        mouse.mx += 10;
        hosted.module->Draw (face, mouse, nullptr);
        // Only the first frame is a fresh press; the later ones are the same press being moved by
        // 10 pixels a frame.
        mouse.justPressed = 0;
    }
    for (int k = 0; k < SoundstageModule::kPucks; ++k)
        EXPECT_EQ (hosted.module->GetPuck (k).trailLength, 1) << k;
    // A default descriptor's kind is the reference, so the test does not depend on which value
    // stands for "nothing assigned".
    EXPECT_EQ (hosted.module->GetLocalDescriptor (0).kind, ModulationDesc().kind);
}

TEST (SoundstageModule, AudioAndFramesPassUnchanged)
{
    HostedSoundstage hosted;
    const auto tone = test::eightHarmonicPluck (110.0, 0.01, 48000.0);
    AudioBus bus;
    test::fillMono (bus, tone.data(), 128);
    OstinelFrame frame;
    uint8_t status = 0;
    // The very same frame pointer must come back, not a copy, and the samples are compared bit for
    // bit.
    EXPECT_EQ (hosted.module->ProcessAudio (bus, &frame, &status), &frame);
    ASSERT_EQ (bus.layout, AudioBus::kMono);
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ (bus.mono->samples[n], tone[(size_t) n]);
    EXPECT_EQ (test::Lines (hosted.Saved()), std::vector<std::string> {});
}
} // namespace
} // namespace strumvex

namespace strumvex
{
namespace
{
TEST (SoundstageModule, DraggingTheFirstPuckRecordsATrailIntoTheLocalDescriptors)
{
    Soundstage::SoundstageModule* module = nullptr;
    test::HostedModule<Soundstage::SoundstageModule> hosted;
    module = hosted.module;
    for (int host : { 0, 1 })
        hosted.host.api.GetPluginSlot (host)->instanceId.store (100 + host);
    Sprite face;
    face.ww = 400;
    face.hh = 400;
    // Mouse positions below are fractions of this rectangle. It has to match the module's own
    // stage layout, or the press misses the puck and the selection check fails.
    const Sprite stage = face.At (0.0f, 0.3f, 1.0f, 0.6f).ScaleX (0.9f);
    MouseState mouse;
    mouse.mx = (int32_t) (stage.x + 0.3f * stage.ww);
    mouse.my = (int32_t) (stage.y + 0.5f * stage.hh);
    mouse.pressed = 1;
    mouse.justPressed = 1;
    module->Draw (face, mouse, nullptr);
    ASSERT_EQ (module->GetSelectedPuck(), 0);
    for (int frame = 0; frame < 6; ++frame)
    {
        // A fresh state each frame keeps justPressed at 0, so the drag goes on instead of starting
        // again. The pointer stays at the press position and only dx grows, from 8 to 48.
        mouse = MouseState();
        mouse.mx = (int32_t) (stage.x + 0.3f * stage.ww);
        mouse.my = (int32_t) (stage.y + 0.5f * stage.hh);
        mouse.pressed = 1;
        mouse.dragging = 1;
        mouse.dx = 8 * (frame + 1);
        module->Draw (face, mouse, nullptr);
    }
    // Two points are the least that show movement, since an untouched puck already has a trail of
    // length 1.
    EXPECT_GE (module->GetPuck (0).trailLength, 2);
    // A default state has no button down, which ends the drag and clears the selection. The x and
    // y halves of the trail are then found in descriptors 0 and 1.
    module->Draw (face, *std::make_unique<MouseState>(), nullptr);
    EXPECT_EQ (module->GetSelectedPuck(), -1);
    EXPECT_EQ (module->GetLocalDescriptor (0).kind, ModulationDesc::TRAIL_X);
    EXPECT_EQ (module->GetLocalDescriptor (1).kind, ModulationDesc::TRAIL_Y);
    EXPECT_EQ (module->GetLocalDescriptor (0).dataCount, module->GetPuck (0).trailLength);
}
} // namespace
} // namespace strumvex
