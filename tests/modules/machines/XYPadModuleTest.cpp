/*
 * Checks how pointer movement on an XY pad becomes modulation that voices replay. A scripted
 * driver feeds Draw with press, drag and release frames, which change the host's drawing row.
 * publishRows and ProcessFrame then bring the result to the processing row, where x is parameter 0
 * and y is parameter 1. A drag leaves a looping trail read by voice age, a click leaves plain
 * values. The last tests cover parameters 2 and 3, and the state of the row once the module is
 * gone.
 */
#include "modules/machines/XYPadModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex::test
{
namespace
{
using D = ModulationDesc;

// Scripted pointer frames over a pad face.
struct PadDriver
{
    explicit PadDriver (XYPadModule& module) : module (module), pad (XYPadModule::PadSprite (face)) {}

    // A press at relative pad position (x, y down), then drags to each further point.
    void press (float x, float y)
    {
        // Only this frame sets justPressed. It also stores the start point that the drag and
        // release frames are measured from.
        MouseState m;
        m.mx = px (x);
        m.my = py (y);
        m.pressed = 1;
        m.justPressed = 1;
        start = { m.mx, m.my };
        module.Draw (face, m, nullptr);
    }
    void dragTo (float x, float y)
    {
        MouseState m;
        m.mx = start.first;
        m.my = start.second;
        // mx and my stay at the press point during a drag. dx and dy are the whole distance from
        // there, not the step since the previous frame.
        m.dx = px (x) - start.first;
        m.dy = py (y) - start.second;
        m.dragging = 1;
        m.pressed = 1;
        module.Draw (face, m, nullptr);
    }
    void release()
    {
        MouseState m;
        m.mx = start.first;
        m.my = start.second;
        module.Draw (face, m, nullptr);
    }
    // Turns a relative position into whole pixels on the face. The rounding is why the tests
    // compare values with a tolerance.
    int32_t px (float x) const { return (int32_t) std::lround (pad.x + x * pad.ww); }
    int32_t py (float y) const { return (int32_t) std::lround (pad.y + y * pad.hh); }

    XYPadModule& module;
    Sprite face { 300, 400 };
    // Must stay below face, because the constructor cuts it from face and members are initialised
    // in declaration order.
    Sprite pad;
    std::pair<int32_t, int32_t> start;
};

// Reads a modulation as a voice of the given age would. The other inputs are fixed, so differences
// between two results come from age alone.
float valueFor (const D& d, int age)
{
    OstinelFrame::Voice v (1, 60, 60.0f, 100.0f, 0.5f, false, -1);
    v.age = age;
    return d.VoiceValue (&v, 0, 48000.0f, 0.0f);
}

TEST (XYPad, ADraggedCircleBecomesAGestureThatEveryVoiceReplaysFromItsStart)
{
    MachineHost host;
    auto module = makeMachine<XYPadModule> (host);
    PadDriver driver (*module);
    constexpr int kPoints = 24;
    driver.press (0.8f, 0.5f);
    // The press supplies point 0 and the loop the other 23, one per drawn frame, so dataCount must
    // come to 24.
    for (int k = 1; k < kPoints; ++k)
    {
        const double a = 2.0 * M_PI * k / kPoints;
        driver.dragTo ((float) (0.5 + 0.3 * std::cos (a)), (float) (0.5 + 0.3 * std::sin (a)));
    }
    driver.release();
    host.publishRows();
    OstinelFrame frame;
    module->ProcessFrame (&frame);
    const D& x = host.processingRow()[0];
    const D& y = host.processingRow()[1];
    ASSERT_EQ (x.kind, D::TRAIL_X);
    ASSERT_EQ (y.kind, D::TRAIL_Y);
    ASSERT_EQ (x.dataCount, kPoints);

    // Voices started at different times stand at different points of the one loop.
    EXPECT_NE (valueFor (x, 3), valueFor (x, 9));
    EXPECT_NEAR (valueFor (x, 0), 0.8f, 0.02f);
    // Point 6 of 24 is a quarter turn, where the pointer is at 0.5 + 0.3 = 0.8 measured downwards.
    // The stored y counts upwards, so it reads 1 - 0.8 = 0.2.
    EXPECT_NEAR (valueFor (y, 6), 0.5f - 0.3f, 0.02f) << "a quarter turn later, y up";
    EXPECT_EQ (valueFor (x, 5), valueFor (x, 5 + kPoints)) << "the gesture loops";
    EXPECT_EQ (host.drawingRow()[0].kind, D::TRAIL_X) << "the face shows the gesture too";
}

TEST (XYPad, AClickLeavesTheClickedValuesForEveryVoice)
{
    MachineHost host;
    auto module = makeMachine<XYPadModule> (host);
    PadDriver driver (*module);
    // No drag follows, so no trail is made. y = 0.1 from the top reads as 0.9.
    driver.press (0.25f, 0.1f);
    driver.release();
    host.publishRows();
    OstinelFrame frame;
    module->ProcessFrame (&frame);
    const D& x = host.processingRow()[0];
    ASSERT_EQ (x.kind, D::ZERO);
    for (int age : { 0, 1, 17 })
    {
        EXPECT_NEAR (valueFor (x, age), 0.25f, 0.01f) << age;
        EXPECT_NEAR (valueFor (host.processingRow()[1], age), 0.9f, 0.01f) << age;
    }
}

TEST (XYPad, ParametersTwoAndThreeReadOneABlockAfterAnOutsideWrite)
{
    MachineHost host;
    auto module = makeMachine<XYPadModule> (host);
    host.drawingRow()[2].SetValue (0.3f);
    // One parameter gets a plain value and the other a modulation, so both ways of writing are
    // shown to be overridden by ProcessFrame.
    host.drawingRow()[3] = D (D::SINE);
    host.publishRows();
    OstinelFrame frame;
    module->ProcessFrame (&frame);
    for (int p : { 2, 3 })
    {
        EXPECT_EQ (host.processingRow()[p].kind, D::ZERO) << p;
        EXPECT_FLOAT_EQ ((float) host.processingRow()[p].Value(), 1.0f) << p;
    }
}

TEST (XYPad, AGestureLeftInTheRowIsMadePlainWithTheModule)
{
    MachineHost host;
    {
        auto module = makeMachine<XYPadModule> (host);
        PadDriver driver (*module);
        driver.press (0.2f, 0.2f);
        driver.dragTo (0.6f, 0.6f);
        driver.release();
        // Proves that a trail was in the row, without which the checks after the scope would show
        // nothing.
        ASSERT_EQ (host.drawingRow()[1].kind, D::TRAIL_Y);
    }
    EXPECT_EQ (host.drawingRow()[0].kind, D::ZERO);
    EXPECT_EQ (host.drawingRow()[1].data, nullptr);
}
} // namespace
} // namespace strumvex::test
