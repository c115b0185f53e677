// The MIDI Control curve view, driven with synthetic mouse frames: choosing keeps it open, the bars
// and curve points follow drags within their limits, the buttons reset, invert and latch, a waiting
// row shows no editor, and the face opens the views its wheels ask for.
#include "modules/midi/CCSelectorView.h"
#include "modules/midi/ControlTestKit.h"
#include "modules/midi/DeviceSelectorView.h"
#include "modules/midi/ViewTestKit.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
using test::ClickAt;
using test::DragFrom;
using test::MouseAt;
using test::PressAt;

// The editor box of the 1000 x 700 area: 280 pixels square at (280, 210); the button strip below
// it from y 490 to 518: Reset from x 280, Invert from 373, Latched or Expressive from 467.
constexpr float kBoxX = 280.0f, kBoxY = 210.0f, kBoxSize = 280.0f;

int PixelX (float x)
{
    return (int) std::lround (kBoxX + x * kBoxSize);
}
int PixelY (float upwards)
{
    return (int) std::lround (kBoxY + (1.0f - upwards) * kBoxSize);
}

struct ViewFixture
{
    ViewFixture()
    {
        f.host.services.ppi = test::kViewPpi;
        f.Make();
    }
    // The view of row wheel 2 + row.
    MIDIControlModule::CCSelectorView& Open (int wheelIndex)
    {
        view = std::make_unique<MIDIControlModule::CCSelectorView> (*f.module, wheelIndex);
        return *view;
    }
    bool Frame (const MouseState& mouse) { return view->Frame (area, Sprite(), mouse, KeyState()); }
    ModulationDesc& Row (int row) { return f.module->Row (row); }
    float Top (int row) { return 2.0f * Row (row).high - Row (row).low; }

    test::ControlFixture f;
    Sprite area { 1000, 700 };
    std::unique_ptr<MIDIControlModule::CCSelectorView> view;
};

TEST (CCSelectorView, TheEditorBoxLiesRightOfTheListAndChoosingKeepsTheViewOpen)
{
    ViewFixture v;
    auto& view = v.Open (3);
    const Sprite box = view.EditorBox (v.area);
    EXPECT_FLOAT_EQ (box.x, kBoxX);
    EXPECT_FLOAT_EQ (box.y, kBoxY);
    EXPECT_FLOAT_EQ (box.ww, kBoxSize);
    // 131 items with "CC 001" selected: item i in row i + 6; "CC 007" (item 10) in row 16.
    EXPECT_TRUE (v.Frame (ClickAt (100, 16 * 35 + 17)));
    EXPECT_EQ (v.Row (1).dataCount, 7);
    EXPECT_TRUE (v.Frame (ClickAt (PixelX (0.5f), PixelY (0.5f)))); // in the box
    EXPECT_FALSE (v.Frame (ClickAt (900, 50)));                     // right of the box
}

TEST (CCSelectorView, DraggingTheTopBarAboveTheBoxHoldsItAtOne)
{
    ViewFixture v;
    v.f.module->SetControllerRow (1, 1, false, 0.0f, 0.3f, 0.0f);
    v.Open (3);
    const int x = PixelX (0.5f), y = PixelY (0.6f);
    v.Frame (PressAt (x, y));
    EXPECT_EQ (v.view->GetActiveHandle(), MIDIControlModule::CCSelectorView::kTopBar);
    v.Frame (DragFrom (x, y, 0, -400));
    EXPECT_FLOAT_EQ (v.Top (1), 1.0f);
    EXPECT_FLOAT_EQ (v.Row (1).low, 0.0f);
    v.Frame (DragFrom (x, y, 0, -600));
    EXPECT_FLOAT_EQ (v.Top (1), 1.0f);
    v.Frame (MouseAt (x, y));
    EXPECT_EQ (v.view->GetActiveHandle(), MIDIControlModule::CCSelectorView::kNoHandle);
}

TEST (CCSelectorView, DraggingTheFloorBarKeepsTheTop)
{
    ViewFixture v;
    v.f.module->SetControllerRow (1, 1, false, 0.0f, 0.3f, 0.0f);
    v.Open (3);
    const int x = PixelX (0.5f), y = PixelY (0.004f);
    v.Frame (PressAt (x, y));
    EXPECT_EQ (v.view->GetActiveHandle(), MIDIControlModule::CCSelectorView::kFloorBar);
    v.Frame (DragFrom (x, y, 0, PixelY (0.2f) - y));
    EXPECT_NEAR (v.Row (1).low, 0.2f, 0.005f);
    EXPECT_NEAR (v.Top (1), 0.6f, 1e-5f);
}

TEST (CCSelectorView, DraggingACurvePointBendsTheCurveAtMostEightHundredthsPerFrame)
{
    ViewFixture v;
    v.f.module->SetControllerRow (1, 1, false, 0.0f, 0.3f, 0.0f);
    v.Open (3);
    const int x = PixelX (0.5f), y = PixelY (0.3f);
    v.Frame (PressAt (x, y));
    EXPECT_EQ (v.view->GetActiveHandle(), 128);
    float previous = v.Row (1).curve;
    for (int frame = 0; frame < 30; ++frame)
    {
        v.Frame (DragFrom (x, y, 0, -150)); // well above the curve: it bends up
        const float now = v.Row (1).curve;
        EXPECT_LE (std::abs (now - previous), 0.08f + 1e-5f) << frame;
        EXPECT_LE (now, previous) << frame;
        previous = now;
    }
    EXPECT_LT (previous, -0.5f);
    EXPECT_GE (previous, -0.92f);
}

TEST (CCSelectorView, ButtonsResetInvertAndToggleLatching)
{
    ViewFixture v;
    v.f.module->SetControllerRow (1, 20, false, 0.1f, 0.4f, 0.3f);
    v.Open (3);
    const int stripY = 504;
    v.Frame (ClickAt (420, stripY)); // Invert
    EXPECT_FLOAT_EQ (v.Row (1).low, 0.7f);
    EXPECT_FLOAT_EQ (v.Row (1).high, 0.4f);
    v.Frame (ClickAt (420, stripY));
    EXPECT_FLOAT_EQ (v.Row (1).low, 0.1f);
    EXPECT_FLOAT_EQ (v.Row (1).high, 0.4f);

    v.Frame (ClickAt (513, stripY)); // Expressive -> Latched
    EXPECT_EQ (v.Row (1).mode, 2);
    EXPECT_EQ (v.Row (1).dataCount, 20);
    EXPECT_EQ (v.Row (1).data, v.f.module->GetProcessor().LatchedHistory (20));
    EXPECT_EQ (v.Row (1).low, 0.0f);
    EXPECT_EQ (v.Row (1).high, 0.5f);
    EXPECT_EQ (v.Row (1).curve, 0.0f);
    v.Row (1).curve = 0.4f;
    v.Frame (ClickAt (320, stripY + 100)); // below the strip, over the list's side: nothing
    v.Frame (ClickAt (300, stripY));       // Reset: plain again
    EXPECT_EQ (v.Row (1).mode, 0);
    EXPECT_EQ (v.Row (1).curve, 0.0f);

    v.f.module->SetVoiceRow (1, ModulationDesc::STRIKE, 0.3f, 0.9f, 0.2f);
    v.Frame (ClickAt (300, stripY));
    EXPECT_EQ (v.Row (1).kind, ModulationDesc::STRIKE);
    EXPECT_EQ (v.Row (1).low, 0.0f);
    EXPECT_EQ (v.Row (1).high, 0.5f);
}

bool DrewACurve (View& view)
{
    for (const auto& r : view.GetDrawRecords())
        if (r.kind == 2)
            return true;
    return false;
}

TEST (CCSelectorView, AWaitingRowAndThePatchWheelsShowOnlyTheList)
{
    ViewFixture v;
    v.f.module->SetLearnRow (1);
    v.Open (3);
    v.Frame (MouseAt (0, 0));
    EXPECT_FALSE (DrewACurve (*v.view));
    v.f.module->SetControllerRow (1, 5, false, 0.0f, 0.5f, 0.0f); // learned
    v.Frame (MouseAt (0, 0));
    EXPECT_TRUE (DrewACurve (*v.view));
    v.Open (0);
    v.Frame (MouseAt (0, 0));
    EXPECT_FALSE (DrewACurve (*v.view));
}

TEST (CCSelectorView, TheFaceOpensTheViewsItsWheelsAskForAndClosesThemWhenItGoes)
{
    ViewFixture v;
    test::KeepingRender render;
    KeyState keys;
    // A wide face 1100 x 200: wheel 3 at x 300-395, y 90-148; the device wheel at x 0-195, y 2-84.
    MouseState click = ClickAt (340, 110);
    v.f.module->DrawWithKeys (Sprite (1100, 200), click, keys, &render);
    ASSERT_EQ (render.views.size(), 1u);
    EXPECT_NE (dynamic_cast<MIDIControlModule::CCSelectorView*> (render.views[0].get()), nullptr);
    MouseState deviceClick = ClickAt (50, 40);
    v.f.module->DrawWithKeys (Sprite (1100, 200), deviceClick, keys, &render);
    ASSERT_EQ (render.views.size(), 2u);
    EXPECT_NE (dynamic_cast<AbstractMIDIInputModule::DeviceSelectorView*> (render.views[1].get()), nullptr);

    v.f.module.reset();
    for (auto& view : render.views)
        EXPECT_FALSE (view->Frame (v.area, Sprite(), MouseAt (10, 10), KeyState()));
}
} // namespace
} // namespace strumvex
