/*
 * Lists the patch folder, finds the current patch in it and keeps one entry marked while the
 * pending step changes. The constructor records the patch's name and serial, the folder's listing
 * and the starting step. From then on DrawColumn drives the view: it compares those records with
 * the live state, runs SelectByStep again when the step moves and returns false to end the list.
 * DrawItem takes its highlight from the selectedPatch that SelectByStep leaves behind.
 */
#include "screens/patches/PatchStepperView.h"

#include "settings/AppDataFolder.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <memory>

namespace strumvex
{
namespace
{
bool endsWithPatch (const std::string& name)
{
    return ToJuceString (name).endsWithIgnoreCase (".patch");
}
} // namespace

PatchStepperView::PatchStepperView (ModuleAPI* api) : ListView (api, 3, true)
{
    ModuleAPI& own = *GetAPI();
    if (const CurrentPatchRecord* record = own.GetCurrentPatchRecord())
    {
        patchName = record->name;
        patchSerial = record->serialNumber;
    }
    // Brings the name into the folder-relative form of the listing, so that the two compare equal;
    // if that fails, the plain name is compared.
    if (! MakeAppDataRelativePath ("Patches/" + own.GetProductName(), patchName, currentPatch))
        currentPatch = patchName;

    // The unique_ptr owns the returned tree; a null one leaves patches empty, and SelectByStep
    // then does nothing.
    if (std::unique_ptr<FileTree> tree { own.GetPatchFolder() })
        tree->List (patches, true, "*.patch");
    for (size_t i = 0; i < patches.size(); ++i)
        if (patches[i] == currentPatch)
            stepOrigin = (int32_t) i;

    followedStep = own.IsPatchStepperEnabled();
    SelectByStep (followedStep);
    // The keyboard cursor starts on the current patch, not on the one the step points at.
    selectedColumn = 1;
    selectedItem = stepOrigin;
}

PatchStepperView::~PatchStepperView() = default;

void PatchStepperView::SelectByStep (int32_t step)
{
    if (stepOrigin < 0 || patches.empty())
        return;
    // The step counts from stepOrigin, not from the last highlight. With 5 patches and origin 3,
    // step 4 gives 5007 % 5 = 2 and step -4 gives 4999 % 5 = 4. The 64-bit type keeps the sum from
    // overflowing.
    const int64_t n = (int64_t) patches.size();
    // The 1000 x n term keeps steps down to -1000 x n on the positive side of the modulo.
    int64_t index = ((int64_t) step + stepOrigin + 1000 * n) % n;
    if (index < 0)
        index = 0;
    selectedIndex = (int) index;
    selectedPatch = patches[(size_t) index];
    centreOn (selectedIndex);
}

void PatchStepperView::centreOn (int index)
{
    // With 10 visible items and index 7 the position is 5 - 7 = -2, then clamped to the column's
    // range. Zero speed stops a scroll under way from carrying the list off again.
    Column& c = columns[1];
    c.position = c.lastYield = std::clamp ((double) (c.numVisibleItems / 2 - index), c.low, c.high);
    c.speed = 0.0;
}

void PatchStepperView::DrawItem (Texture* texture, int item, int column, CanvasColor)
{
    if (column != 1 || item < 0 || item >= (int) patches.size())
        return;
    DrawList& layer = texture->GetLayer (0);
    const std::string& entry = patches[(size_t) item];
    if (entry == selectedPatch)
    {
        layer.ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (highlightColour));
        layer.SetColor (Color (0xff000000));
    }
    else
        layer.SetColor (Color (0xffffffff));
    layer.Text (entry.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 0);
}

bool PatchStepperView::OnItemClicked (int item, int column, float)
{
    // An entry without the extension loads nothing, yet the click still returns false.
    if (column == 1 && item >= 0 && item < (int) patches.size() && endsWithPatch (patches[(size_t) item]))
        GetAPI()->QueuePatchCommand (0, commandLoadPatch, patches[(size_t) item]);
    return false;
}

bool PatchStepperView::DrawColumn (const Sprite& area, const MouseState& mouse, Column& column, int index)
{
    ModuleAPI& own = *GetAPI();
    const CurrentPatchRecord* record = own.GetCurrentPatchRecord();
    // The serial catches a reload of a patch with the same name.
    if (record != nullptr && (record->name != patchName || record->serialNumber != patchSerial))
        return false;

    // Read before the base draw, which may set the flag.
    const bool first = ! column.initialised;
    const bool drawn = ListView::DrawColumn (area, mouse, column, index);
    // The column's first draw centres it on the keyboard cursor; the highlight goes in the middle.
    if (first && index == 1 && selectedIndex >= 0)
        centreOn (selectedIndex);

    const int32_t step = own.IsPatchStepperEnabled();
    if (step == 0)
        return false;
    // Must follow the base draw's first-time centring; the cached items are dropped because the
    // highlight has moved to another entry.
    if (step != followedStep)
    {
        SelectByStep (step);
        followedStep = step;
        ResetItemCache();
    }
    return drawn;
}

int PatchStepperView::GetNumItems (int column)
{
    return column == 1 ? (int) patches.size() : 0;
}
} // namespace strumvex
