// The modules view over the real player's tables, with faces that draw their cell and register
// parameter widgets: rows, closing on a new patch or row count, cables made by dragging, module drops.
#include "screens/rack/ModulesView.h"

#include "screens/FaceFakes.h"
#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <map>

namespace strumvex
{
namespace
{
// Drives a ModulesView frame by frame with a simulated mouse and reads back its draw records,
// widget records, ropes and the commands it sends. Each step goes through frame, which updates the
// host's mouse before the view sees it, and a false answer means the view wants to close. Gestures
// need several frames: press, drag and release are each shown to the view, and a cable's rope or a
// module's move appears only in a frame after the release. Widgets have to be given to the face
// modules before the first frame that should record them.
struct ModulesViewTest : ::testing::Test
{
    ModulesViewTest()
    {
        host.ShowStartPatch (3);
        // Each entry is a parameter number, a kind, and a rectangle in fractions of the face. The
        // kinds decide which widgets may be joined by a cable.
        face (6)->widgets = { { 2, 0, { 0.1f, 0.1f, 0.3f, 0.3f } } };
        face (13)->widgets = { { 5, 1, { 0.1f, 0.5f, 0.3f, 0.3f } }, { 6, 3, { 0.6f, 0.5f, 0.3f, 0.3f } } };
        view = std::make_unique<ModulesView> (&host.api, &host.main, false, 0.85f);
    }

    // Gives null when the slot's processor is not a FaceModule; the callers dereference it
    // unchecked, so use it only for slots filled with fake faces.
    test::FaceModule* face (int slot)
    {
        return dynamic_cast<test::FaceModule*> (host.player->GetPluginManager (slot)->GetProcessor().get());
    }

    // One frame: the main component's mouse, then the view framed into the area.
    bool frame()
    {
        host.driver.Frame();
        keep = view->Frame (area, Sprite(), host.main.GetFrameMouse(), keys);
        // Key presses count for one frame only, so a press set by a test is not seen again by the
        // next one.
        keys.presses.clear();
        return keep;
    }

    // Every face record of the frame, by host.
    std::map<int, Sprite> faces() const
    {
        std::map<int, Sprite> found;
        for (const Sprite& r : view->GetDrawRecords())
            if (r.kind == 0 && r.meter >= 1.0f && r.texture == nullptr)
                found[(int) r.meter] = r;
        return found;
    }

    // The pointer leads into the view's own list of widget records, so callers copy the sprite
    // before they run another frame.
    const WidgetRecord* widget (int slot, int parameter)
    {
        for (const auto& w : view->GetAPI()->GetWidgetRecords())
            if (w.host == slot && w.parameter == parameter)
                return &w;
        return nullptr;
    }

    void dragBetween (const Sprite& from, const Sprite& to)
    {
        const int x = (int) (from.x + from.ww / 2), y = (int) (from.y + from.hh / 2);
        host.driver.MoveTo (x, y);
        host.driver.Press();
        frame();
        // DragBy takes an offset from the pressed point. Subtracting the already truncated x and y
        // makes the pointer end exactly on the truncated middle of the target.
        host.driver.DragBy ((int) (to.x + to.ww / 2) - x, (int) (to.y + to.hh / 2) - y);
        frame();
        host.driver.Release();
        frame();
    }

    test::ScreenHost host;
    std::unique_ptr<ModulesView> view;
    Sprite area { 1000, 700 };
    KeyState keys;
    bool keep = true;
};
} // namespace

TEST_F (ModulesViewTest, ThreeRowsOfFacesWithTheChainsSideBySide)
{
    ASSERT_TRUE (frame());
    EXPECT_FLOAT_EQ (view->GetRowsInView(), 3.0f);
    EXPECT_NE (dynamic_cast<ChainLayouter*> (view->GetLastLayouter()), nullptr);
    auto found = faces();
    ASSERT_EQ (found.size(), 10u);
    EXPECT_LT (found[5].y, found[12].y);
    EXPECT_LT (found[12].y, found[19].y);
    EXPECT_NEAR (found[5].x, found[12].x, 0.5f);
    EXPECT_EQ (host.main.GetStyle().rows, 3);
    // Narrower than the view: centred, so the strip cannot move.
    EXPECT_DOUBLE_EQ (view->GetStripScroller().low, view->GetStripScroller().high);
    EXPECT_GT (view->GetStripScroller().low, 0.0);
}

TEST_F (ModulesViewTest, TheKeyboardFillsTheLowerStripToTheRightEdge)
{
    test::AddFaceModule (host.api, *host.player, 33, "Keyboard", 2.0f);
    view = std::make_unique<ModulesView> (&host.api, &host.main, false, 0.85f);
    ASSERT_TRUE (frame());
    ASSERT_TRUE (frame());
    auto found = faces();
    ASSERT_EQ (found.count (33), 1u) << "the keyboard's face, under the three rows";
    const Sprite keyboard = found[33];
    EXPECT_GT (keyboard.y, found[19].y);
    EXPECT_NEAR (keyboard.x + keyboard.ww, area.ww, 0.5f) << "its cell ends at the view's right edge";
    // The part left of it is four times as wide as high, with a gap of a hundredth of the cell.
    const float left = 4.0f * keyboard.hh;
    // With a keyboard 100 high, the left part is 400 wide and the gap is 0.01 x 600 = 6, so the
    // cell starts at 406 and runs to 1000.
    EXPECT_NEAR (keyboard.x, left + 0.01f * (area.ww - left), 0.5f);
}

TEST_F (ModulesViewTest, ANewPatchOrAnotherRowCountClosesTheView)
{
    ASSERT_TRUE (frame());
    // A second frame without changes shows that the view stays open, so the refusal below comes
    // from the serial number.
    ASSERT_TRUE (frame());
    host.services.patch.serialNumber = 8; // the same patch loaded again
    EXPECT_FALSE (frame());

    // A closed view is not used again; the row count is tested on a new one that has taken in
    // serial number 8.
    view = std::make_unique<ModulesView> (&host.api, &host.main, false, 0.85f);
    ASSERT_TRUE (frame());
    host.api.SetRows (1);
    EXPECT_FALSE (frame());

    // A rows choice no screen offers, from a patch file: held to eight rows.
    host.api.SetRows (1000);
    view = std::make_unique<ModulesView> (&host.api, &host.main, false, 0.85f);
    // The view must stay open although it shows fewer rows than the 1000 chosen: the limited count
    // must not pass for a change of rows.
    ASSERT_TRUE (frame());
    EXPECT_FLOAT_EQ (view->GetRowsInView(), ModulesView::maxRows);
}

TEST_F (ModulesViewTest, GapsExceptInTheMiniAndIntroductionPatches)
{
    // The flag is whether gaps are shown. Case matters for the introduction, since only the
    // capitals turn gaps off, and MINIMAL shows that merely starting with MINI is not enough.
    const std::pair<const char*, bool> cases[] = {
        { "STRUMVEX MINI", false },
        { "Lowvane mini", false },
        { "INTRODUCTION", false },
        { "Introduction", true },
        { "MINIMAL", true },
        { "Edgy Guitar", true },
    };
    for (const auto& [name, gaps] : cases)
        EXPECT_EQ (ModulesView::ShowsGaps (name), gaps) << name;
}

TEST_F (ModulesViewTest, ADragFromASourceToAnAcceptedTargetMakesACableAndItsRope)
{
    frame();
    const WidgetRecord* source = widget (6, 2);
    const WidgetRecord* wrongKind = widget (13, 6);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (wrongKind, nullptr);
    // All three sprites are copied now, while the pointers still belong to the frame just drawn;
    // the drags below run further frames.
    const Sprite from = source->sprite, refused = wrongKind->sprite, onto = widget (13, 5)->sprite;

    dragBetween (from, refused);
    frame();
    EXPECT_NE (host.player->GetRenderModulations (13)[6].kind, ModulationDesc::SOURCED) << "kind 3 takes no cable from kind 0";
    dragBetween (from, from);
    frame();
    EXPECT_NE (host.player->GetRenderModulations (6)[2].kind, ModulationDesc::SOURCED) << "not onto itself";
    // Neither refused drag may leave a rope behind, so the one found later belongs to the accepted
    // drag.
    EXPECT_EQ (view->GetRope (13, 5), nullptr);

    dragBetween (from, onto);
    // The cable is stored at its target: parameter 5 of host 13 names host 6 and parameter 2 as
    // its source.
    const ModulationDesc& cable = host.player->GetRenderModulations (13)[5];
    ASSERT_EQ (cable.kind, ModulationDesc::SOURCED);
    EXPECT_EQ (cable.sourceHost, 6);
    EXPECT_EQ (cable.sourceParameter, 2);
    frame();
    const CableRope* rope = view->GetRope (13, 5);
    ASSERT_NE (rope, nullptr) << "a rope in the frame after";
    EXPECT_LT (rope->p[0].y, rope->p[29].y) << "from the upper widget to the lower one";
}

TEST (ModulesViewCableTarget, TheSmallestAcceptedWidgetUnderThePointerWins)
{
    auto record = [] (int parameter, int kind, float x, float y, float w, float h) {
        WidgetRecord r;
        r.host = 3;
        r.parameter = parameter;
        r.parameterType = kind;
        r.sprite.x = x;
        r.sprite.y = y;
        r.sprite.ww = w;
        r.sprite.hh = h;
        return r;
    };
    // All four lie under the point 47, 47. Widgets 3 and 4 are smaller than widget 2, so size
    // alone would choose wrongly and the kinds have to be checked first.
    const std::vector<WidgetRecord> widgets = {
        record (1, 1, 0, 0, 100, 100),
        record (2, 1, 40, 40, 20, 20),
        record (3, 3, 45, 45, 5, 5),
        record (4, 0, 45, 45, 6, 6),
    };
    MouseState mouse;
    mouse.mx = 0;
    mouse.my = 0;
    mouse.dragging = 1;
    // The target is sought where the pointer is now, the pressed point plus the drag: 0 + 47 on
    // both axes.
    mouse.dx = 47;
    mouse.dy = 47;
    WidgetRecord found;
    // The last argument is the source's kind. Kind 0 reaches kind 1 here, kind 2 reaches kind 3,
    // and kind 1 reaches nothing.
    ASSERT_TRUE (ModulesView::FindCableTarget (widgets, mouse, found, 0));
    EXPECT_EQ (found.parameter, 2) << "kind 3 refused, the smaller kind-1 widget chosen";
    ASSERT_TRUE (ModulesView::FindCableTarget (widgets, mouse, found, 2));
    EXPECT_EQ (found.parameter, 3);
    EXPECT_FALSE (ModulesView::FindCableTarget (widgets, mouse, found, 1)) << "kind 1 is no source";

    // The source is sought at the pressed point alone. The drag of 47 is still set, and adding it
    // would give 93, where only widget 1 lies. Widget 3 is smaller than widget 4 but is no source.
    mouse.mx = 46;
    mouse.my = 46;
    ASSERT_TRUE (ModulesView::FindCableSource (widgets, mouse, found));
    EXPECT_EQ (found.parameter, 4);
}

TEST_F (ModulesViewTest, AModuleDroppedOnAChainPositionMovesThereAndTheAnnouncementEndsWithTheDrag)
{
    // Chain B's positions as widgets of kind 8 over its face.
    face (12)->widgets = { { 3, 8, { 0.0f, 0.0f, 1.0f, 0.5f } } };
    frame();
    const Sprite position = widget (12, 3)->sprite;
    const Sprite start = faces()[7];

    // The chain module of chain A announces its module 7 while the drag lasts.
    Texture* dragged = view->GetAPI()->CreateTexture (1); // the chain module's face texture
    Sprite announced = start;
    announced.texture = dragged;
    host.driver.MoveTo ((int) (start.x + 2), (int) (start.y + 2));
    host.driver.Press();
    frame();
    host.api.SetDraggedModule (1007, announced);
    // The pointer was pressed 2 pixels inside module 7's face, so taking that off again lands it 5
    // pixels inside the position widget.
    host.driver.DragBy ((int) (position.x + 5 - start.x - 2), (int) (position.y + 5 - start.y - 2));
    frame();
    // The announcement is repeated before the release frame, as a face would do while it is still
    // being dragged.
    host.api.SetDraggedModule (1007, announced);
    host.driver.Release();
    frame();
    EXPECT_TRUE (host.services.commands.empty()) << "nothing moves while the drag lasts";
    // The move is sent in the first frame after the release frame, and only once.
    frame();
    ASSERT_EQ (host.services.commands.size(), 1u);
    const auto& move = host.services.commands[0];
    EXPECT_EQ (move.type, 7);
    EXPECT_EQ (move.targetHost, 1007) << "the module by its instance id";
    ASSERT_NE (move.node, nullptr);
    // The widget's parameter number, 3, is the index of the child in the chain's group. The
    // command points at the node in the player's own graph, not at a copy.
    EXPECT_EQ (move.node, &host.player->GetPatchGraphRoot().children[2].children[3]) << "position 3 of chain B's group";

    // A later drag of nothing in particular moves nothing.
    int32_t id = 0;
    Sprite sprite;
    EXPECT_FALSE (host.api.GetDraggedModule (id, sprite));
    // The same path is dragged again without an announcement, so a leftover one would show up as a
    // second command.
    dragBetween (start, position);
    frame();
    EXPECT_EQ (host.services.commands.size(), 1u);
}
} // namespace strumvex
