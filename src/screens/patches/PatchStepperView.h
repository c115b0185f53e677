#pragma once
// The list of all patches shown while a patch step asked for over MIDI control is pending: the patch
// the step points at (counted from the current patch, wrapping round the list) is highlighted and kept
// in the middle, and the highlight follows further steps. The list closes once the step is applied or
// cancelled (it returns to 0), when another patch is loaded, after a click (a click on a patch loads
// it) or on Escape.
//
// Render thread only. The pending step is written atomically by the audio thread and only read here.
#include "ui/ListView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace strumvex
{
class PatchStepperView : public ListView
{
public:
    static constexpr uint32_t highlightColour = 0xffaaaaaa;

    explicit PatchStepperView (ModuleAPI* api);
    ~PatchStepperView() override;

    void DrawItem (Texture* texture, int item, int column, CanvasColor colour) override;
    bool OnItemClicked (int item, int column, float x) override;
    bool DrawColumn (const Sprite& area, const MouseState& mouse, Column& column, int index) override;
    int GetNumItems (int column) override;

    // Highlights the patch the step points at and centres the patch column on it; nothing for an
    // empty list.
    void SelectByStep (int32_t step);

    const std::vector<std::string>& GetPatches() const { return patches; }
    const std::string& GetSelectedPatch() const { return selectedPatch; }
    int32_t GetStepOrigin() const { return stepOrigin; }

private:
    void centreOn (int index);

    std::vector<std::string> patches; // relative to the patches folder, in the folder listing's order
    std::string currentPatch;         // the current patch, relative to the patches folder
    std::string selectedPatch;
    int32_t followedStep = 0;
    std::string patchName; // the patch seen at construction, with its load serial
    int32_t patchSerial = 0;
    int32_t stepOrigin = 0; // index of the current patch, 0 when it is not listed
    int selectedIndex = -1;
};
} // namespace strumvex
