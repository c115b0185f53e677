#pragma once
// The graphics and interface settings: text size of the menus, what the arrow keys do, tooltips,
// and the fonts of module faces and of every other text. The choices start from the running style
// and are written to "style.txt" of the "Preferences" folder, which the program reads when it starts;
// nothing changes in the running program, so a notice says that a restart applies them.
// Render thread only.
#include "modules/framework/hosting/OstinelModule.h"
#include "ui/View.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class RenderComponentInterface;

class GraphicsSettingsView : public View
{
public:
    static constexpr const char* styleFile = "style.txt";
    static constexpr const char* restartNotice = "The settings will be changed after restarting the application.";

    // fonts: the installed font families to offer (null: ask the platform).
    GraphicsSettingsView (ModuleAPI* api, RenderComponentInterface* loop, const juce::StringArray* fonts = nullptr);

    bool _Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys) override;

    // The family names a font wheel offers after its first entry, in the given order.
    static std::vector<std::string> OfferedFonts (const juce::StringArray& installed);
    // The settings text of the current choices (without the final NUL).
    std::string StyleText() const;
    // Writes the text and a NUL byte, or nothing at all (zero bytes), as "style.txt" (PreferencesFile.h).
    static bool WriteStyleFile (const std::string* text);

    class Selector : public OstinelModule::SlotMachineSelector
    {
    public:
        Selector (int rows) { numVisibleItems = rows; }
        int SelectedIndex() override { return selected; }
        void DoAction (int index) override { selected = index; }
        int selected = 0;
    };
    class LineHeightSelector;
    class ArrowKeyControlSelector;
    class TooltipsSelector;
    class FontSelector;

    enum SelectorId
    {
        lineHeight,
        arrowKeys,
        tooltips,
        moduleFont,
        defaultFont,
        selectorCount
    };
    Selector& GetSelector (SelectorId id) { return *selectors[(size_t) id]; }
    const std::string& ChosenFont (SelectorId id) const;

private:
    ModuleAPI* hostApi; // what the views this one opens are made on (outlives this view)
    RenderComponentInterface* loop;
    Texture* shade;
    Texture* moduleLabel;
    Texture* defaultLabel;
    Texture* applyButton;
    Texture* restoreButton;
    std::array<Texture*, selectorCount> wheels {};
    std::array<std::unique_ptr<Selector>, selectorCount> selectors;
    bool flat;
    float brightness;
};
} // namespace strumvex
