// The faces of host slots: knob pages of processors without a face of their own, and module faces.
#include "engine/PluginManager.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "screens/settings/GenericPluginView.h"
#include "screens/settings/QuillmarPluginView.h"

#include "screens/FaceFakes.h"
#include "screens/ScreenTestHost.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace strumvex
{
namespace
{
// A processor without a face: parameters with ranges, a layout the test sets, and the values sent.
class KnobProcessor : public VSTHostProcessor
{
public:
    // Starts each parameter at 0.25, which lies inside both ranges that GetParameterRange reports,
    // so a knob has room to move up before it meets its maximum.
    explicit KnobProcessor (std::string processorName, int parameters = 12) : name (std::move (processorName)), values ((size_t) parameters, 0.25) {}

    std::string GetName() override { return name; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return (int) values.size(); }
    // Hands out whatever list the test has set; left empty, it makes the view fall back to its
    // default layout, which the drag test relies on.
    void GetParameterLayout (int, std::vector<int32_t>& out) override { out = layout; }
    std::string GetParameterName (int index) override { return "P" + std::to_string (index); }
    double GetParameter (int index) override { return values[(size_t) index]; }
    // Stores and records the value without clamping. A view that sent 0.6 for parameter 0 would
    // leave 0.6 in the record, so the drag test can catch it.
    void SetParameter (int index, double value) override
    {
        values[(size_t) index] = value;
        sent.push_back ({ index, value });
    }
    // Parameter 0 gets the narrower range, 0 to 0.5, so that a view assuming 0 to 1 for all knobs
    // would overshoot visibly.
    void GetParameterRange (int index, double& min, double& max, double& step, bool& stepped) override
    {
        min = 0.0;
        max = index == 0 ? 0.5 : 1.0;
        step = 0.0;
        stepped = steppedParameters.count (index) != 0;
    }
    bool SetState (const void*, size_t) override { return true; }
    int GetNumInputChannels() override { return 2; }
    int GetNumOutputChannels() override { return 2; }

    std::string name;
    std::vector<double> values;
    std::vector<int32_t> layout;
    std::set<int> steppedParameters;
    // The calls of SetParameter in order, as index and value; back() is the latest one.
    std::vector<std::pair<int, double>> sent;
};

// Four bands of three one-knob groups.
std::vector<int32_t> fourBandsOfThree()
{
    // Index and separator alternate: 0, -1, 1, -1, 2, -2, 3 and so on. The -2 stands after 2, 5
    // and 8, between bands, and -1 between the groups inside a band. The separator after 11 is
    // popped again, which leaves 12 indices and 11 separators.
    std::vector<int32_t> list;
    for (int p = 0; p < 12; ++p)
    {
        list.push_back (p);
        list.push_back (p == 11 ? -3 : (p % 3 == 2 ? -2 : -1));
    }
    list.pop_back();
    return list;
}

// Walks the layer's commands from the start with a reader of its own and counts those with the
// given op.
int countOps (const DrawList& layer, uint8_t op)
{
    DrawListReader reader (layer);
    DrawCommand c;
    int n = 0;
    while (reader.Next (c))
        n += c.Op() == op ? 1 : 0;
    return n;
}

struct PluginViewTest : ::testing::Test
{
    PluginViewTest() { host.window.idleQueue = false; } // no root view: the faces are framed here

    // Puts the processor into the slot and returns the same pointer with its concrete type, so the
    // test can still reach members such as layout, sent or refreshes.
    template <typename P>
    std::shared_ptr<P> install (int slot, std::shared_ptr<P> processor)
    {
        host.player->GetPluginManager (slot)->SetProcessor (processor);
        return processor;
    }

    // A frame of the main component, then the face framed into the area as the patch screens do.
    std::vector<Sprite> frameFace (View& view)
    {
        // The host's frame comes first because the mouse state handed to the face is read from the
        // main component afterwards. Tests move the pointer or press before calling this.
        host.driver.Frame();
        view.Frame (area, Sprite(), host.main.GetFrameMouse(), KeyState());
        return view.GetDrawRecords();
    }

    // Keeps the records that show one of the view's knob textures, in drawing order, so index 0 is
    // the knob drawn first. The title and the background drop out here.
    std::vector<Sprite> knobRecords (GenericPluginView& view, const std::vector<Sprite>& records)
    {
        std::vector<Sprite> knobs;
        for (const auto& r : records)
            for (int k = 0; k < GenericPluginView::maxKnobs; ++k)
                if (r.texture == view.GetKnobTexture (k))
                    knobs.push_back (r);
        return knobs;
    }

    // Outlives the faces: the tests hold them in local pointers, which go before the fixture does.
    test::ScreenHost host;
    Sprite area = Sprite (600, 400).At (0.1f, 0.1f, 0.8f, 0.8f);
};
} // namespace

TEST (PluginViewTitle, PathsGiveTheirFileNameAndLongNamesTheirEnd)
{
    // A path loses its folders and extension. Thirty characters still fit; the 40-character name
    // is cut to "... " plus its last 26 characters, which makes 30 again.
    const std::pair<std::string, std::string> cases[] = {
        { "/p/MySynth.vst3", "MySynth" },
        { "Gain Echo", "Gain Echo" },
        { std::string (30, 'x'), std::string (30, 'x') },
        { "0123456789abcdefghijklmnopqrstuvwxyzABCD", "... efghijklmnopqrstuvwxyzABCD" },
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ (PluginView::TitleText (name), title) << name;
}

TEST_F (PluginViewTest, TheMainComponentMakesAFaceForEachKindOfSlot)
{
    install (3, std::make_shared<KnobProcessor> ("Knobs"));
    install (4, std::make_shared<test::FaceModule> (host.api, "Face"));
    // Nothing was installed in slots 0 and 7, and -1 cannot be a slot, so the answer has to be
    // null and not a view without a processor.
    for (int slot : { -1, 0, 7 })
        EXPECT_EQ (host.main.CreateView (3, slot), nullptr) << slot;
    EXPECT_EQ (host.main.CreateView (2, 3), nullptr) << "no view of that kind";

    // The first argument is the kind of view, the second the slot. The same kind 3 yields
    // different classes, chosen by the processor in the slot.
    std::unique_ptr<View> knobs (host.main.CreateView (3, 3));
    std::unique_ptr<View> face (host.main.CreateView (3, 4));
    EXPECT_NE (dynamic_cast<GenericPluginView*> (knobs.get()), nullptr);
    EXPECT_NE (dynamic_cast<QuillmarPluginView*> (face.get()), nullptr);
    EXPECT_EQ (face->GetId(), 1);

    // The view keeps its processor when the slot is emptied.
    host.player->GetPluginManager (3)->SetProcessor (nullptr);
    EXPECT_EQ (dynamic_cast<GenericPluginView*> (knobs.get())->GetHostProcessor()->GetName(), "Knobs");
}

TEST_F (PluginViewTest, FourBandsOfThreeGiveFourRowsOfThreeKnobsAndSeparatorsOnce)
{
    auto processor = install (3, std::make_shared<KnobProcessor> ("/p/MySynth.vst3"));
    processor->layout = fourBandsOfThree();
    std::unique_ptr<View> view (host.main.CreateView (3, 3));
    auto& generic = dynamic_cast<GenericPluginView&> (*view);
    EXPECT_EQ (test::textsOf (generic.GetTitleTexture()), std::vector<std::string> { "MySynth" });

    const auto records = frameFace (*view);
    const auto knobs = knobRecords (generic, records);
    ASSERT_EQ (knobs.size(), 12u);
    std::set<float> rows, columns;
    // Positions are rounded to whole pixels so that tiny float differences within a row or column
    // do not count as further rows or columns.
    for (const auto& k : knobs)
    {
        rows.insert (std::round (k.y));
        columns.insert (std::round (k.x));
    }
    EXPECT_EQ (rows.size(), 4u);
    EXPECT_EQ (columns.size(), 3u);
    EXPECT_LT (knobs[0].y, knobs[3].y) << "band by band, top down";

    // The separators are not records of their own but lines in the title texture's layer 0, so
    // they are counted in its draw list. Four bands have 3 gaps between them, and three groups per
    // band have 2 gaps each, 8 in all.
    const DrawList& titleLayer = generic.GetTitleTexture()->GetLayer (0);
    EXPECT_EQ (countOps (titleLayer, DrawOp::Line), 11) << "3 horizontal and 8 vertical separators";
    // Two more frames: if each of the three added its lines to the layer, the count would be 33.
    frameFace (*view);
    frameFace (*view);
    EXPECT_EQ (countOps (titleLayer, DrawOp::Line), 11) << "drawn on the first frame only";
}

TEST_F (PluginViewTest, AKnobDraggedPastItsRangeSendsTheMaximumAndSteppedOnesHaveNone)
{
    auto processor = install (3, std::make_shared<KnobProcessor> ("Knobs"));
    processor->steppedParameters = { 5 };
    std::unique_ptr<View> view (host.main.CreateView (3, 3));
    auto& generic = dynamic_cast<GenericPluginView&> (*view);
    auto knobs = knobRecords (generic, frameFace (*view));
    EXPECT_EQ (knobs.size(), 11u) << "the stepped parameter leaves a gap";

    // Parameter 0 (range 0 to 0.5) is the first knob of the default layout; a long drag upwards.
    const Sprite first = knobs[0];
    // Aims at the middle of the knob, and the frame after the press lets the face see the button
    // go down there before the pointer moves.
    host.driver.MoveTo ((int) (first.x + first.ww / 2), (int) (first.y + first.hh / 2));
    host.driver.Press();
    frameFace (*view);
    // Thirty steps, each followed by a frame, so the face handles many positions on the way and
    // not just the end point.
    for (int dy = 20; dy <= 600; dy += 20)
    {
        host.driver.DragBy (0, -dy);
        frameFace (*view);
    }
    // Stops the test on an empty list, since back() below needs at least one entry.
    ASSERT_FALSE (processor->sent.empty());
    EXPECT_EQ (processor->sent.back().first, 0);
    EXPECT_DOUBLE_EQ (processor->sent.back().second, 0.5);
    // Checks the intermediate values too: a single overshoot that was corrected later would still
    // show.
    for (const auto& [index, value] : processor->sent)
        EXPECT_LE (value, 0.5) << "never beyond the range";
    host.driver.Release();
    frameFace (*view);
}

TEST_F (PluginViewTest, TheTitleLightsUnderThePointer)
{
    install (3, std::make_shared<KnobProcessor> ("Knobs"));
    std::unique_ptr<View> view (host.main.CreateView (3, 3));
    auto& generic = dynamic_cast<GenericPluginView&> (*view);
    // Two pointer heights on one view: 2 pixels below the top edge, then the middle of the area.
    // The second round thus also shows that the light goes out again.
    for (const auto& [y, lit] : { std::pair { area.y + 2.0f, 1.0f }, std::pair { area.y + area.hh * 0.5f, 0.0f } })
    {
        host.driver.MoveTo ((int) (area.x + area.ww / 2), (int) y);
        const auto records = frameFace (*view);
        ASSERT_GE (records.size(), 2u);
        EXPECT_EQ (records[0].texture, generic.GetTitleTexture());
        EXPECT_EQ (records[0].meter, lit);
        EXPECT_EQ (records[1].meter, lit) << "the background with it";
    }
}

TEST_F (PluginViewTest, LayoutsBeyondTheKnobTexturesAndParameterRowsAreCutShort)
{
    auto processor = install (3, std::make_shared<KnobProcessor> ("Many", 120));
    // The list is index, -1, index, -1, so 32 positions hold 16 indices: 100, 101, 102 and 3 to
    // 15. The processor does have parameters 100 to 102; it is the view's own limit that drops
    // them, which leaves 13 knobs.
    for (int p = 0; p < 120; ++p)
    {
        processor->layout.push_back (p < 3 ? 100 + p : p); // indices past a descriptor row first
        processor->layout.push_back (-1);
    }
    std::unique_ptr<View> view (host.main.CreateView (3, 3));
    auto knobs = knobRecords (dynamic_cast<GenericPluginView&> (*view), frameFace (*view));
    EXPECT_EQ (knobs.size(), 13u) << "16 entries among the first 32 list positions, 3 of them out of range";
}

TEST_F (PluginViewTest, AModuleFaceDrawsOnlyOncePreparedExceptThePatchHeader)
{
    // The two modules differ in both slot and name, so this test does not tell which of them makes
    // the header an exception.
    auto face = install (4, std::make_shared<test::FaceModule> (host.api, "Face"));
    auto header = install (34, std::make_shared<test::FaceModule> (host.api, "Patch Settings"));
    std::unique_ptr<View> faceView (host.main.CreateView (3, 4));
    std::unique_ptr<View> headerView (host.main.CreateView (3, 34));

    EXPECT_TRUE (frameFace (*faceView).empty()) << "not prepared yet";
    EXPECT_EQ (face->refreshes, 0);
    EXPECT_EQ (frameFace (*headerView).size(), 1u) << "the patch header draws before the engine runs";

    // The view was created before this, so the prepared state has to be looked at when framing,
    // not once at construction.
    face->MarkPrepared();
    const auto records = frameFace (*faceView);
    ASSERT_EQ (records.size(), 1u);
    EXPECT_FLOAT_EQ (records[0].x, area.x);
    EXPECT_FLOAT_EQ (records[0].ww, area.ww);
    frameFace (*faceView);
    EXPECT_EQ (face->refreshes, 1) << "the whole face is refreshed on the first draw only";
}
} // namespace strumvex

#ifdef STRUMVEX_GAIN_ECHO_BUNDLE
namespace strumvex
{
// These tests do not link the MIDI layer, whose plug-in module draws a hosted plug-in's face: the slot
// holds the plug-in alone and gets the knob page.
TEST_F (PluginViewTest, TheGainEchoPlugInInASlotGetsAKnobPage)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (STRUMVEX_GAIN_ECHO_BUNDLE).getFullPathName());
    // The loader thread below uses found[0], so an empty result must end the test here.
    ASSERT_FALSE (found.isEmpty());

    // Loaded as the interface's loader does it: on a thread of its own, the message loop pumped.
    juce::String error = "pending";
    // The thread works on these locals by reference, so it has to be joined before the test
    // function returns.
    std::atomic<bool> done { false };
    std::thread loader ([&] {
        error = host.player->GetPluginManager (6)->LoadPlugin (host.api, host.engine, *found[0], LoadData(), 6);
        done = true;
    });
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (! done.load() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // Joined before error is read, because the thread writes that string. The initial "pending"
    // keeps a load that never reported from passing as a success.
    loader.join();
    ASSERT_EQ (error, "");

    std::unique_ptr<View> view (host.main.CreateView (3, 6));
    auto* generic = dynamic_cast<GenericPluginView*> (view.get());
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (test::textsOf (generic->GetTitleTexture()), std::vector<std::string> { "Gain Echo" });
    const auto records = frameFace (*view);
    ASSERT_FALSE (records.empty());
    EXPECT_EQ (records[0].texture, generic->GetTitleTexture());
    // The view shares the processor with the slot, so it goes first; emptying the slot then drops
    // the slot's hold while the host and its engine still exist.
    view.reset();
    host.player->GetPluginManager (6)->SetProcessor (nullptr);
}
} // namespace strumvex
#endif
