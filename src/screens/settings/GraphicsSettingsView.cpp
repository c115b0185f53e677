/*
 * Lets the user pick text size, arrow key use, tooltips and two fonts, and saves them as a style
 * text for the next start. The constructor turns the running style into one selector per choice;
 * _Draw shows the selectors as wheels, StyleText turns their state back into text, and
 * WriteStyleFile stores it. Selection indices tie this together, so the item texts, lineHeights
 * and the tests in StyleText must keep the same order. Applying or restoring ends the view.
 */
#include "screens/settings/GraphicsSettingsView.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "screens/WriteAccessWarningView.h"
#include "screens/settings/SettingsNotice.h"
#include "screens/settings/PreferencesFile.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace strumvex
{
namespace
{
const char* const lineHeightTexts[] = { "Small sized text in menus", "Medium sized text in menus", "Large sized text in menus" };
const char* const arrowKeyTexts[] = { "Arrow keys to change patch", "Arrow keys to navigate UI (not working yet)" };
const char* const tooltipTexts[] = { "Tooltips disabled", "Tooltips enabled" };
// Indexed by the selected text size. The constructor's thresholds must sort each value back to its
// own index: 0.7 is below 1.0, 1.2 is not above 1.5, and 1.7 is.
constexpr float lineHeights[] = { 0.7f, 1.2f, 1.7f };

// The first list matches in any case, the second exactly. The trailing space in "Noto " matters:
// "Noto Sans" is dropped, while a family named just "Noto" stays.
bool filteredFont (const juce::String& name)
{
    for (const char* part : { "hebrew", "bagdad", "beirut", "dingbats", "damascus", "Ornaments" })
        if (name.containsIgnoreCase (part))
            return true;
    for (const char* part : { "Naskh", "Devanagari", "Diwan", "Farah", "Geeza", "Gujarati", "Kailasa", "Kokonor", "Mishafi",
                              "Mshtakan", "Nadeem", "Peninim", "Urdu", "Raanana", "Noto ", "Sana", "Tamil ", "Webdings", "Wingdings" })
        if (name.contains (part))
            return true;
    // A quote would end the name early in the settings file.
    return name.containsChar ('"');
}

// Six decimals, so 0.7 becomes "0.700000"; snprintf cuts anything longer than the buffer.
std::string formatted (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%f", (double) value);
    return text;
}

// An index outside the list gives an empty text instead of reading past the array.
std::string texts (const char* const* items, int count, int i)
{
    return i >= 0 && i < count ? items[i] : "";
}
} // namespace

class GraphicsSettingsView::LineHeightSelector : public Selector
{
public:
    LineHeightSelector() : Selector (1) {}
    int GetNumItems() override { return 3; }
    std::string GetItemName (int i) override { return texts (lineHeightTexts, 3, i); }
};

class GraphicsSettingsView::ArrowKeyControlSelector : public Selector
{
public:
    ArrowKeyControlSelector() : Selector (1) {}
    int GetNumItems() override { return 2; }
    std::string GetItemName (int i) override { return texts (arrowKeyTexts, 2, i); }
};

// Disabled comes first, so the style's tooltips flag maps directly to index 0 or 1.
class GraphicsSettingsView::TooltipsSelector : public Selector
{
public:
    TooltipsSelector() : Selector (1) {}
    int GetNumItems() override { return 2; }
    std::string GetItemName (int i) override { return texts (tooltipTexts, 2, i); }
};

// A wheel of font families, each drawn in its own typeface; the first entry keeps the built-in font.
class GraphicsSettingsView::FontSelector : public Selector
{
public:
    // A font of the style that is not offered shows as the first entry and is not written back, so
    // the next start falls back to the built-in font.
    FontSelector (const char* firstEntry, const std::vector<std::string>& fonts, const std::string& current) : Selector (3), chosen (current)
    {
        names.emplace_back (firstEntry);
        names.insert (names.end(), fonts.begin(), fonts.end());
        selected = 0;
        for (size_t i = 1; i < names.size(); ++i)
            if (names[i] == chosen)
                selected = (int) i;
        // StyleText skips names that are empty or start with '[', so storing the first entry here
        // is what keeps an unoffered font out of the file.
        if (selected == 0 && ! chosen.empty() && chosen[0] != '[')
            chosen = firstEntry;
    }
    int GetNumItems() override { return (int) names.size(); }
    std::string GetItemName (int i) override { return i >= 0 && i < GetNumItems() ? names[(size_t) i] : ""; }
    // Keeps chosen in step with selected: StyleText reads the name, SelectedIndex() answers with
    // the index. Updating only one would show one font and save another.
    void DoAction (int index) override
    {
        selected = index;
        chosen = GetItemName (index);
    }
    // i must be a valid index, as names is read without the check GetItemName makes. The name
    // serves both as the text and as the font family.
    void DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style) override
    {
        const std::string& name = names[(size_t) i];
        tex->DrawTextWithFont (name.c_str(), ItemBounds (i, y), ItemGrey (i, y, style), 3, name.c_str());
    }

    std::vector<std::string> names;
    std::string chosen;
};

std::vector<std::string> GraphicsSettingsView::OfferedFonts (const juce::StringArray& installed)
{
    std::vector<std::string> offered;
    for (const auto& name : installed)
        if (! filteredFont (name))
            offered.push_back (name.toStdString());
    return offered;
}

GraphicsSettingsView::GraphicsSettingsView (ModuleAPI* api, RenderComponentInterface* renderLoop, const juce::StringArray* fonts)
    : View (api, 1), hostApi (api), loop (renderLoop)
{
    ModuleAPI& own = *GetAPI();
    shade = CreateBackdrop (own);
    moduleLabel = own.CreateTextTexture ("Module font");
    defaultLabel = own.CreateTextTexture ("Default font");
    applyButton = own.CreateButtonTexture ("Apply selected");
    restoreButton = own.CreateButtonTexture ("Restore defaults");
    for (auto& wheel : wheels)
        wheel = own.CreateTexture (1);

    const Canvas2::Style& style = own.GetStyle();
    // Depth and brightness have no wheel here. They are taken from the running style because
    // StyleText writes the whole file anew and would otherwise lose them. A flat style with
    // background 0.25 gets brightness 0.25, one with 0.3 gets 0.35, and a style that is not flat
    // gets 0.2.
    flat = style.flat;
    // clang-format off
    brightness = ! flat ? 0.2f : style.backgroundColor > 0.27f ? 0.35f : style.backgroundColor > 0.22f ? 0.25f : 0.2f;
    // clang-format on

    const std::vector<std::string> offered = OfferedFonts (fonts != nullptr ? *fonts : juce::Font::findAllTypefaceNames());
    selectors[lineHeight] = std::make_unique<LineHeightSelector>();
    // clang-format off
    selectors[lineHeight]->selected = style.lineHeight < 1.0f ? 0 : style.lineHeight <= 1.5f ? 1 : 2;
    // clang-format on
    selectors[arrowKeys] = std::make_unique<ArrowKeyControlSelector>();
    // Empty and "patchchange" both mean the first entry; any other text selects navigation.
    selectors[arrowKeys]->selected = ! style.arrowKeys.empty() && style.arrowKeys != "patchchange" ? 1 : 0;
    selectors[tooltips] = std::make_unique<TooltipsSelector>();
    selectors[tooltips]->selected = style.tooltips ? 1 : 0;
    selectors[moduleFont] = std::make_unique<FontSelector> ("[Module Font]", offered, style.moduleFont);
    selectors[defaultFont] = std::make_unique<FontSelector> ("[Default Font]", offered, style.defaultFont);
}

// Valid for moduleFont and defaultFont only: the cast is unchecked, and the other selectors have
// no chosen member.
const std::string& GraphicsSettingsView::ChosenFont (SelectorId id) const
{
    return static_cast<const FontSelector&> (*selectors[(size_t) id]).chosen;
}

// Depth, brightness and line height are written every time, the rest only when they depart from
// the default: a font when a real family is chosen, the arrow keys for navigation, tooltips when
// disabled.
std::string GraphicsSettingsView::StyleText() const
{
    const std::string indent = "\n   ";
    std::string text = "style : Style\n{";
    text += indent + "depth : " + (flat ? "flat" : "default");
    text += indent + "brightness : " + formatted (brightness);
    // Keeps the index inside lineHeights whatever DoAction stored.
    const int size = std::clamp (selectors[lineHeight]->selected, 0, 2);
    text += indent + "lineheight : " + formatted (lineHeights[size]);
    const auto chosenName = [] (const std::string& name) { return ! name.empty() && name[0] != '['; };
    if (chosenName (ChosenFont (defaultFont)))
        text += indent + "font default : \"" + ChosenFont (defaultFont) + "\"";
    if (chosenName (ChosenFont (moduleFont)))
        text += indent + "font module : \"" + ChosenFont (moduleFont) + "\"";
    if (selectors[arrowKeys]->selected == 1)
        text += indent + "keys arrows : navigation";
    if (selectors[tooltips]->selected == 0)
        text += indent + "tooltips : disabled";
    text += "\n}\n";
    return text;
}

// A null text leaves an empty file, which is how _Draw restores the defaults.
bool GraphicsSettingsView::WriteStyleFile (const std::string* text)
{
    return WritePreferencesFile (styleFile, text);
}

bool GraphicsSettingsView::_Draw (const Sprite& area, const MouseState& frameMouse, const KeyState&)
{
    ModuleAPI& api = *GetAPI();
    MouseState mouse = frameMouse;

    AddPointerLight (api, mouse, 0.25f, 0.05f);
    SetColor (Color (0xff205d20));
    DrawTexture (area, shade);

    const Sprite a = area.FitAspect (1.2f);
    const Canvas2::Style& style = api.GetStyle();
    const auto wheel = [&] (SelectorId id, const Sprite& sprite) {
        selectors[(size_t) id]->DrawSelector (api, sprite, wheels[(size_t) id], mouse, style, -1);
    };
    wheel (lineHeight, a.At (0.02f, 0.2f, 0.46f, 0.05f));
    wheel (arrowKeys, a.At (0.02f, 0.3f, 0.46f, 0.05f));
    wheel (tooltips, a.At (0.02f, 0.4f, 0.46f, 0.05f));

    const Sprite moduleBox = a.At (0.52f, 0.1f, 0.46f, 0.25f);
    DrawTexture (moduleBox.Top (0.19f), moduleLabel);
    wheel (moduleFont, moduleBox.Bottom (0.8f));
    const Sprite defaultBox = a.At (0.52f, 0.4f, 0.46f, 0.25f);
    DrawTexture (defaultBox.Top (0.19f), defaultLabel);
    wheel (defaultFont, defaultBox.Bottom (0.8f));

    const auto button = [&] (Texture* texture, float x) {
        Sprite sprite = a.At (x, 0.8f, 0.2f, 0.1f);
        sprite.meter = mouse.Over (sprite) ? 1.0f : 0.0f;
        DrawTexture (sprite, texture);
        return mouse.Click() && mouse.Over (sprite);
    };
    bool clicked = false;
    // The wheels have run by now, so StyleText reads the state they left. button() draws as well
    // as tests: on an apply click the restore button is not drawn, which does not matter because
    // the view ends with this frame.
    if (button (applyButton, 0.3f))
    {
        const std::string text = StyleText();
        WriteStyleFile (&text);
        clicked = true;
    }
    else if (button (restoreButton, 0.5f))
    {
        WriteStyleFile (nullptr);
        clicked = true;
    }
    if (! clicked)
        return true;
    // A folder that cannot be written skips the file; the notice shows all the same.
    if (loop != nullptr)
        loop->OpenView (MakeNotice (hostApi, loop, restartNotice));
    // Ends the view, whether or not there was a loop to show the notice.
    return false;
}
} // namespace strumvex
