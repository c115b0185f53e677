// The patch stepper over a real patches folder: the step counts from the current patch and wraps round
// the list, the highlight follows a changed step by whole rows, and the list closes once the step is
// over, another patch is loaded or a patch is clicked.
#include "screens/patches/PatchStepperView.h"

#include "modules/framework/drawing/drawlist/DrawListReader.h"
#include "screens/patches/PatchScreens.h"

#include <gtest/gtest.h>

#include <functional>

namespace strumvex
{
namespace
{
// Five patches; the folder listing gives them in this order.
const char* const fivePatches[] = { "A.patch", "B.patch", "Live/C.patch", "Live/D.patch", "Z.patch" };

// Writes the patches and sets the current patch and the engine's step before the view is opened,
// so the view finds all of them in place from the start.
struct Stepper
{
    explicit Stepper (const std::string& current = "A.patch", int step = 1, bool withPatches = true)
    {
        if (withPatches)
            for (const char* p : fivePatches)
                paths.push_back (screens.WritePatch (p));
        auto& patch = screens.host.services.patch;
        // A name with a dot is written as a file and becomes a full path; writing one of the five
        // again adds no sixth. A name without a dot, such as INTRODUCTION, is used as it stands
        // and leaves no file.
        patch.name = current.empty() || current.find ('.') == std::string::npos ? current : screens.WritePatch (current);
        patch.serialNumber = 3;
        screens.host.services.engine.patchStep = step;
        view = screens.Open (new PatchStepperView (&screens.host.api));
    }

    // The drawn row that carries the highlight: its text and its top.
    std::pair<std::string, float> Highlighted()
    {
        // Looks for a record with a texture and exactly one text whose drawing begins by setting
        // the highlight colour. Only that first command is read, so a row that set the colour
        // later would not be found. Without a match the text is empty and the top 0.
        for (const auto& r : screens.host.driver.Records())
        {
            if (r.sprite.texture == nullptr || r.texts.size() != 1)
                continue;
            DrawListReader reader (r.sprite.texture->GetLayer (0));
            DrawCommand c;
            if (reader.Next (c) && c.Op() == DrawOp::SetColor && c.Colour() == Color (PatchStepperView::highlightColour))
                return { r.texts[0], r.sprite.y };
        }
        return {};
    }

    test::PatchScreens screens;
    std::vector<std::string> paths;
    PatchStepperView* view = nullptr;
};

// In the first six cases the selected index is origin plus step, wrapped into 0 to 4. From Live/D
// at 3, a step of 2 gives 5 and so A at 0; a step of -14 gives -11 and so Z at 4. INTRODUCTION is
// not in the list and counts from 0.
TEST (PatchStepperView, TheStepCountsFromTheCurrentPatchAndWraps)
{
    struct Case
    {
        const char* current;
        int step;
        int origin;
        const char* selected;
    };
    const Case cases[] = {
        { "A.patch", -1, 0, "Z.patch" },
        { "A.patch", 5, 0, "A.patch" },
        { "A.patch", 1, 0, "B.patch" },
        { "Live/D.patch", 2, 3, "A.patch" },
        { "Live/D.patch", -14, 3, "Z.patch" },
        { "INTRODUCTION", 2, 0, "Live/C.patch" },
        { "A.patch", -5000, 0, "A.patch" },
        { "A.patch", -2000000001, 0, "A.patch" },
    };
    for (const auto& c : cases)
    {
        Stepper s (c.current, c.step);
        EXPECT_EQ (s.view->GetStepOrigin(), c.origin) << c.current << " " << c.step;
        EXPECT_EQ (s.view->GetSelectedPatch(), c.selected) << c.current << " " << c.step;
    }
}

TEST (PatchStepperView, TheHighlightFollowsAChangedStepOneRowOnAndStaysInTheMiddle)
{
    Stepper s;
    s.screens.host.driver.Frames (2);
    const auto before = s.Highlighted();
    EXPECT_EQ (before.first, "B.patch");

    s.screens.host.services.engine.patchStep = 2;
    s.screens.host.driver.Frames (2);
    const auto after = s.Highlighted();
    EXPECT_EQ (after.first, "Live/C.patch");
    // The list moved up by one row under the highlight.
    EXPECT_FLOAT_EQ (after.second, before.second);
    const auto* b = s.screens.host.driver.FindText ("B.patch");
    ASSERT_NE (b, nullptr);
    // The highlight has kept its height, so its earlier top still holds. The row it marked before
    // must now lie exactly one sprite height above it.
    EXPECT_FLOAT_EQ (before.second - b->sprite.y, b->sprite.hh);
    EXPECT_TRUE (s.screens.IsOpen());
}

// Each act is a reason of its own to close, and one frame must be enough for it. Loading the same
// patch again leaves the name alone and shows only in the serial number, which goes from 3 to 4.
// Only the click queues a command.
TEST (PatchStepperView, ClosesOnceTheStepIsOverAnotherPatchLoadsOrAPatchIsClicked)
{
    using Commands = std::vector<std::pair<int, std::string>>;
    struct Case
    {
        const char* name;
        std::function<void (Stepper&)> act;
        Commands queued;
    };
    const Case cases[] = {
        { "step applied", [] (Stepper& s) { s.screens.host.services.engine.patchStep = 0; }, {} },
        { "patch loaded", [] (Stepper& s) { s.screens.host.services.patch.name = "INTRODUCTION"; }, {} },
        { "same patch loaded again", [] (Stepper& s) { ++s.screens.host.services.patch.serialNumber; }, {} },
        { "patch clicked", [] (Stepper& s) { EXPECT_TRUE (s.screens.host.driver.ClickText ("Live/D.patch")); }, { { 3, "Live/D.patch" } } },
        { "Escape", [] (Stepper& s) { s.screens.host.driver.Escape(); }, {} },
    };
    for (const auto& c : cases)
    {
        Stepper s;
        s.screens.host.driver.Frames (2);
        // Checked before the act, since a list that had closed by itself would otherwise pass
        // every case without a command.
        ASSERT_TRUE (s.screens.IsOpen()) << c.name;
        c.act (s);
        s.screens.host.driver.Frame();
        EXPECT_FALSE (s.screens.IsOpen()) << c.name;
        EXPECT_EQ (s.screens.Commands(), c.queued) << c.name;
    }
}

// With nothing to step to, no patch is selected and no row highlighted, yet the view stays until
// the step becomes 0. INTRODUCTION is passed because a name with a dot would be written as a file
// and the folder would not be empty.
TEST (PatchStepperView, AnEmptyPatchesFolderShowsNothingAndStillCloses)
{
    Stepper s ("INTRODUCTION", -1, false);
    EXPECT_TRUE (s.view->GetSelectedPatch().empty());
    s.screens.host.driver.Frames (2);
    EXPECT_TRUE (s.screens.IsOpen());
    EXPECT_EQ (s.Highlighted().first, "");
    s.screens.host.services.engine.patchStep = 0;
    s.screens.host.driver.Frame();
    EXPECT_FALSE (s.screens.IsOpen());
}
} // namespace
} // namespace strumvex
