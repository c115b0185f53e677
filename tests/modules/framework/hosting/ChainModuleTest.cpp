/*
 * Drives ChainModule against a fake host and checks what it shows, plays, saves and asks of its
 * host. The fixture lays out a patch row, make() builds a chain for a host number and renders its
 * face, and frame() draws once with a made-up mouse state. Results are then read from the fake
 * services, from the draw lists of the module's textures and from a render stub that records
 * selector requests. Tests that call frame() need make() first, since it draws the module that
 * make() stored. Audio goes through ProcessFrame and then ProcessAudio with the frame that came
 * back.
 */
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeParser.h"

#include "modules/common/ModuleHostFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using test::TestHost;

// Records the selectors the face asks to open.
struct RecordingRender : RenderComponentInterface
{
    int GetRedrawMode() const override { return 0; }
    void OpenView (View*) override {}
    int32_t GetFrameNumber() const override { return 0; }
    void OpenPluginSelector (ModuleAPI&, PatchGraphNode* group, int childIndex) override
    {
        // Keeps the node's address and not a copy, so a test can check that the very node of the
        // player's graph was passed.
        opened.push_back ({ group, childIndex });
    }
    std::vector<std::pair<PatchGraphNode*, int>> opened;
};

std::vector<std::string> textsOf (const DrawList& list)
{
    std::vector<std::string> texts;
    DrawListReader reader (list);
    DrawCommand c;
    // Icons enter the list as one fixed marker in place of their path data, so tests can expect an
    // icon without spelling out its shape. The order of drawing is kept.
    while (reader.Next (c))
        if (c.Op() == DrawOp::Text || c.Op() == DrawOp::SvgPath)
            texts.emplace_back (c.Op() == DrawOp::SvgPath ? "<svg>" : std::string (c.Text()));
    return texts;
}

// Stops at the first command with this op, so it tells presence and not number.
bool hasOp (const DrawList& list, int op)
{
    DrawListReader reader (list);
    DrawCommand c;
    while (reader.Next (c))
        if (c.Op() == op)
            return true;
    return false;
}

// Chain 1 in host 5 heading a row of "Gain" (host 6, switched on), "Delay" (host 7, switched off) and
// "Modulators" (host 8, switched off), the way the interface's patches lay it out.
struct ChainFixture : ::testing::Test
{
    ChainFixture()
    {
        // The hue for the next chain is shared by all chains, so it is set back for each test;
        // otherwise colours would depend on which tests ran before.
        ChainModule::SetNextHue (0.15f);
        host.services.ppi = 254.0f;
        auto& player = host.services.player;
        PatchGraphNode row;
        for (int h : { 5, 6, 7, 8 })
        {
            // clang-format off
            slot (h, h == 5 ? "Chain" : h == 6 ? "Gain" : h == 7 ? "Delay" : "Modulators");
            // clang-format on
            row.children.push_back (PatchGraphNode (100 + h));
        }
        // Entry 0 of a host's modulations is its on/off switch: 1 for Gain, 0 for the other two.
        player.GetRenderModulations (6)[0].SetValue (1.0f);
        player.GetRenderModulations (7)[0].SetValue (0.0f);
        player.GetRenderModulations (8)[0].SetValue (0.0f);
        player.graph.children.push_back (PatchGraphNode (101));
        // The row goes in after its children are complete, because push_back stores a copy. It
        // lands at index 1 of the graph, behind the single node 101.
        player.graph.children.push_back (row);
    }

    void slot (int h, const std::string& name)
    {
        auto& record = host.services.player.slots[(size_t) h];
        record.hostNumber = h;
        // Equal to the id of the host's graph node, 100 plus the host number; this is what ties a
        // slot to its place in the row.
        record.instanceId = 100 + h;
        record.loadedName = name;
        record.appearance.width = 2;
    }

    // Replaces the fixture's API and module, so a reference from an earlier call is dead
    // afterwards. The face is rendered once here so that its textures can be read even before the
    // first frame.
    ChainModule& make (int h = 5)
    {
        api = std::make_unique<SecretModuleAPI> (&host.api, h);
        module = std::make_unique<ChainModule> (api.get(), nullptr);
        module->RenderFace ("");
        return *module;
    }

    void frame (MouseState m) { module->Draw (face, m, &render); }

    // Declared before api and module so that it is destroyed after them: the module holds a
    // pointer to the API, and the API one to the host.
    TestHost host;
    std::unique_ptr<SecretModuleAPI> api;
    std::unique_ptr<ChainModule> module;
    RecordingRender render;
    Sprite face { 200, 400 }; // tall: entries in one column of 6.5 rows
};

MouseState at (int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    return m;
}

// A click is a position plus a click count of 1; the button's pressed state keeps its default.
MouseState clickAt (int x, int y)
{
    MouseState m = at (x, y);
    m.clicks = 1;
    return m;
}

TEST_F (ChainFixture, EntriesShowTheRowsModulesDimmedWhenSwitchedOff)
{
    ChainModule& chain = make();
    EXPECT_EQ (chain.GetTitle(), "Chain 1");
    EXPECT_EQ (chain.GetEntryCount(), 6);
    frame (at (0, 0));
    struct Expected
    {
        const char* name;
        bool dimmed;
    };
    // Entry 0 is the row's second child, since the chain itself is the first. Modulators is
    // switched off like Delay and still expected undimmed, while the empty place behind it is
    // dimmed.
    const Expected expected[] = { { "Gain", false }, { "Delay", true }, { "Modulators", false }, { "", true } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (chain.GetEntryName (i), juce::String (expected[i].name));
        EXPECT_EQ (chain.IsEntryDimmed (i), expected[i].dimmed);
        const auto texts = textsOf (chain.GetEntryTexture (i)->GetLayer (0));
        if (*expected[i].name != 0)
            EXPECT_EQ (texts, std::vector<std::string> { expected[i].name });
    }
}

TEST_F (ChainFixture, MasterChainIsTheSecondChildOfItsRowAndShowsFourEntries)
{
    // The mixer row: "Mixer" in host 26, then the master chain in host 27.
    slot (26, "Mixer");
    // The host number differs from the fixture's chain, and so does the position: this chain is
    // child 1 of its row, not child 0.
    slot (27, "Chain");
    PatchGraphNode mixerRow;
    mixerRow.children = { PatchGraphNode (126), PatchGraphNode (127) };
    host.services.player.graph.children.push_back (mixerRow);
    ChainModule& master = make (27);
    EXPECT_EQ (master.GetEntryCount(), 4);
    EXPECT_TRUE (master.IsMasterChain());
    EXPECT_EQ (master.GetTitle(), "Master Chain");

    // Only the loaded name changes while the layout stays, which shows that the position alone
    // does not make a master chain.
    host.services.player.slots[27].loadedName = "Chain 9";
    master.RenderFace ("");
    EXPECT_FALSE (master.IsMasterChain());
    EXPECT_EQ (master.GetTitle(), "Chain");
}

TEST_F (ChainFixture, SwitchBelowHalfSilencesTheChainAndDropsItsVoices)
{
    struct Case
    {
        float enable;
        bool passes;
    };
    ChainModule& chain = make();
    ModulationDesc* processing = host.services.player.GetProcessModulations (5);
    for (const Case& c : { Case { 0.4f, false }, Case { 0.6f, true } })
    {
        SCOPED_TRACE (c.enable);
        // Starts from a fresh descriptor in each case, so nothing of the previous switch value is
        // left.
        processing[0] = ModulationDesc (ModulationDesc::ZERO);
        processing[0].SetValue (c.enable);
        OstinelFrame in;
        ASSERT_TRUE (in.AddVoice (1, 2, 52, 100.0f, false));
        in.programChange = 7;
        AudioBus bus;
        bus.sampleCount = 128;
        std::fill_n (bus.MakeStereo().left, kMaxBlockSamples, 0.5f);
        // ProcessFrame comes first and its result goes into ProcessAudio, which must return the
        // same frame.
        OstinelFrame* out = chain.ProcessFrame (&in);
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (chain.ProcessAudio (bus, out, nullptr), out);
        EXPECT_EQ (out->numVoices, c.passes ? 1 : 0);
        // Switching off drops the voices but not the program change, which has to pass in both
        // cases.
        EXPECT_EQ (out->programChange, 7);
        // Sample 100 lies inside the 128-sample block, so it must be silenced when the switch is
        // below half.
        EXPECT_EQ (bus.stereo->left[100], c.passes ? 0.5f : 0.0f);
    }
}

TEST_F (ChainFixture, ClickOnTheSwitchTurnsTheChainOff)
{
    make();
    ModulationDesc& enable = host.services.player.GetRenderModulations (5)[0];
    EXPECT_EQ (enable.Value(), 1.0) << "a new chain starts switched on";
    // On the 200 by 400 face the switch spans x 40 to 160 and y 288 to 400.
    frame (clickAt (100, 330)); // inside the switch at (0.2, 0.72, 0.6, 0.28)
    EXPECT_EQ (enable.Value(), 0.0);
}

// The face draws nothing outside its own sprite: a row below it stays clean.
TEST_F (ChainFixture, EverythingTheFaceDrawsStaysInsideIt)
{
    // A tall, a small and a wide face, so that the layout is tried in different proportions.
    for (const Sprite& shape : { Sprite (200, 400), Sprite (100, 160), Sprite (300, 200) })
    {
        face = shape;
        make();
        frame (at (-1, -1));
        const auto& records = api->GetDrawRecords();
        // Without any records the loop below would pass without checking anything.
        ASSERT_FALSE (records.empty());
        for (const Sprite& r : records)
        {
            // Only textured records of kind 0 are measured; the others are left out of the check.
            if (r.kind != 0 || r.texture == nullptr)
                continue;
            // The margin of 0.01 pixel allows for float rounding in the layout.
            EXPECT_GE (r.x, face.x - 0.01f) << shape.ww << "x" << shape.hh;
            EXPECT_GE (r.y, face.y - 0.01f) << shape.ww << "x" << shape.hh;
            EXPECT_LE (r.x + r.ww, face.x + face.ww + 0.01f) << shape.ww << "x" << shape.hh;
            EXPECT_LE (r.y + r.hh, face.y + face.hh + 0.01f) << shape.ww << "x" << shape.hh << " record at y " << r.y << " high " << r.hh;
        }
    }
}

TEST_F (ChainFixture, ClickOnAnEntryClosesPluginWindowsAndOpensTheSelector)
{
    make();
    // The first entry's cell: x 8..192, rows of 244 / 6.5 pixels from y 50.
    frame (clickAt (100, 60));
    ASSERT_EQ (host.services.commands.size(), 1u);
    EXPECT_EQ (host.services.commands[0].type, commandCloseAllPluginWindows);
    ASSERT_EQ (render.opened.size(), 1u);
    // Child 0 of the row is the chain, so its first entry stands for child 1.
    EXPECT_EQ (render.opened[0].second, 1);
    EXPECT_EQ (render.opened[0].first, &host.services.player.graph.children[1]);

    // Without any known plug-in the click opens the selector too (its built-in modules need no scan),
    // and starts no scan behind the user's back.
    host.services.knownPlugins = 0;
    frame (clickAt (100, 60));
    EXPECT_EQ (host.services.scansStarted, 0);
    // One request from each click, so the second click was not swallowed.
    EXPECT_EQ (render.opened.size(), 2u);
}

TEST_F (ChainFixture, DraggingAnEntryHandsItsModuleToTheRack)
{
    make();
    MouseState drag = at (100, 60);
    drag.pressed = 1;
    drag.dragging = 1;
    // The offset is added to the mouse position: (100, 60) plus (30, 200) puts the dragged
    // sprite's centre at (130, 260), as checked below.
    drag.dx = 30;
    drag.dy = 200;
    frame (drag);
    int32_t id = 0;
    Sprite sprite;
    ASSERT_TRUE (host.api.GetDraggedModule (id, sprite));
    // Host 6 holds Gain, and its instance id is 100 + 6.
    EXPECT_EQ (id, 106);
    EXPECT_NEAR (sprite.x + sprite.ww / 2.0f, 130.0f, 0.01f);
    EXPECT_NEAR (sprite.y + sprite.hh / 2.0f, 260.0f, 0.01f);
}

TEST_F (ChainFixture, ColourPickPublishesTheSlotColour)
{
    ChainModule& chain = make();
    frame (clickAt (190, 10)); // the colour button in the top right corner
    ASSERT_TRUE (chain.IsPicking());
    EXPECT_TRUE (hasOp (chain.GetColorTexture()->GetLayer (0), DrawOp::ColorWheel));

    // Press on the wheel's ring: the wheel fills the face's width below the top 0.11.
    const Sprite wheel = face.Bottom (0.89f).FitAspectTop (1.0f);
    // Aims at 95 percent of the wheel's width and half its height, close to its right edge; on
    // this face that is about (190, 144).
    MouseState press = at ((int) (wheel.x + wheel.ww * 0.95f), (int) (wheel.y + wheel.hh * 0.5f));
    press.pressed = 1;
    frame (press);
    const CanvasColor picked = chain.GetColor();
    // The picked colour must reach the slot's record in the player as well as the module's own
    // appearance.
    EXPECT_EQ (host.services.player.slots[5].appearance.colour, picked);
    EXPECT_EQ (chain.GetApperance().colour, picked);

    frame (at (500, 500)); // leaving the face closes the wheel
    EXPECT_FALSE (chain.IsPicking());
}

TEST_F (ChainFixture, CpuWarningFromTheChainStatusRedrawsTheFaceWithItsIcon)
{
    ChainModule& chain = make();
    EXPECT_EQ (textsOf (chain.GetFaceTexture()->GetLayer (0)).size(), 0u);
    const uint8_t status = 1;
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame in;
    // The status arrives on the audio side; the icon is expected only after the next frame has
    // been drawn.
    chain.ProcessAudio (bus, chain.ProcessFrame (&in), &status);
    // Just a hovering mouse without a click, so the redraw must come from the status.
    frame (at (20, 10));
    EXPECT_EQ (textsOf (chain.GetFaceTexture()->GetLayer (0)), std::vector<std::string> { "<svg>" });
}

TEST_F (ChainFixture, SuccessiveChainsStepBackThroughTheHueCircle)
{
    // Each new chain goes back by 10/57, about 0.175. From 0.15 this gives -0.025, -0.201 and
    // -0.376; the fourth, -0.552, is raised by 1 to 0.448.
    const float expected[] = { 0.15f - 10.0f / 57.0f, 0.15f - 20.0f / 57.0f, 0.15f - 30.0f / 57.0f,
                               0.15f - 40.0f / 57.0f + 1.0f };
    for (float hue : expected)
    {
        SecretModuleAPI moduleApi (&host.api, 12);
        // The chain dies at the end of each pass while the hue carries on. The test does without
        // make(), which would construct a chain of its own and use up a step.
        ChainModule chain (&moduleApi, nullptr);
        EXPECT_EQ (chain.GetColor(), CanvasColor::FromHSV (hue, 0.375f, 0.525f, 1.0f)) << hue;
    }
    EXPECT_NEAR (expected[3], 0.4482f, 1e-4f);
}

// The slot's settings as the patch hands them to the module: a block around the module's own text.
std::unique_ptr<TextTreeNode> parse (const std::string& text)
{
    // Wraps the text in a named block, because Load expects the slot's node with the module's
    // settings as its children.
    const std::string slot = "Chain : Chain\n{\n" + text + "\n}\n";
    TextTreeParser parser (slot.data(), (int) slot.size());
    return parser.ParseNode();
}

TEST_F (ChainFixture, ColourSavesWithTwoDecimalsAndLoadsClampedBytes)
{
    ChainModule& chain = make();
    const std::string saved = "color :\n{\nred : 1.00\ngreen : 0.50\nblue : 0.00\n}";
    auto tree = parse (saved);
    LoadData load;
    // A plain pointer: the tree stays with the local unique_ptr, which has to outlive the Load
    // call.
    load.settings = tree.get();
    ASSERT_TRUE (chain.Load (load));
    EXPECT_EQ (chain.GetColor().r, 255);
    // 0.50 of 255 is 127.5 and is cut to 127. Saving turns 127/255, about 0.498, back into 0.50,
    // so the value is stable over a round trip.
    EXPECT_EQ (chain.GetColor().g, 127);
    EXPECT_EQ (chain.GetColor().b, 0);

    ByteBuffer text;
    ASSERT_TRUE (chain.Save (text, nullptr));
    int depth = 0;
    const std::string written = text.ToIndentedText (depth);
    EXPECT_NE (written.find ("red : 1.00"), std::string::npos) << written;
    EXPECT_NE (written.find ("green : 0.50"), std::string::npos) << written;
    EXPECT_NE (written.find ("blue : 0.00"), std::string::npos) << written;
    // The switch is saved next to the colour; the loaded text did not mention it, so it still has
    // its starting value of 1.
    EXPECT_NE (written.find ("enable : 1.00"), std::string::npos) << written;

    // What the chain wrote reads back the same.
    const CanvasColor first = chain.GetColor();
    auto again = parse (written);
    load.settings = again.get();
    // From here on chain refers to a destroyed module. Its colour and text were copied before, so
    // the comparison below is with those copies.
    ChainModule& other = make();
    ASSERT_TRUE (other.Load (load));
    EXPECT_EQ (other.GetColor(), first);

    // Out-of-range and unreadable values stay within the colour's range.
    auto wild = parse ("color :\n{\nred : 7.5\ngreen : -3\nblue : x\n}");
    load.settings = wild.get();
    ASSERT_TRUE (other.Load (load));
    // 7.5 is held at the top and -3 at the bottom of the range, and the unreadable x counts as 0.
    EXPECT_EQ (other.GetColor().r, 255);
    EXPECT_EQ (other.GetColor().g, 0);
    EXPECT_EQ (other.GetColor().b, 0);
}
} // namespace
} // namespace strumvex
