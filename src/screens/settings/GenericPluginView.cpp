/*
 * Draws a processor's parameters as knobs and passes edits back to it. Each frame _Draw lets the
 * base class record the frame, queues title and background, then goes through DrawParameters,
 * LayOutParameters and LayOutBand down to DrawParameterCell and DrawKnob. Two indices run side by
 * side: a list position picks the knob and name textures, a parameter number picks the scratch and
 * drawnFrom descriptors. Textures are redrawn when the scratch descriptor differs from the one
 * they were last drawn from.
 */
#include "screens/settings/GenericPluginView.h"

#include "ui/Layout.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// Fills drawnFrom before any knob is drawn. A knob and its name stay undrawn while the scratch
// descriptor equals this in the fields differs() compares.
ModulationDesc initialDrawnFrom()
{
    ModulationDesc d (ModulationDesc::ZERO);
    d.scale = 0.0f;
    d.attackTime = 0.0f;
    d.low = 0.5f;
    d.decayTime = 0.5f;
    d.high = 0.0f;
    d.releaseTime = 1.0f;
    d.curve = 0.15f;
    return d;
}

// Where a cell's name strip begins, as a share of the cell's height.
constexpr float nameTop = 0.78f;

// Decides whether a knob texture is stale. Controllers are compared by dataCount and mode alone,
// other kinds by the seven numbers below. The comparison is exact, so the smallest move of a value
// counts.
bool differs (const ModulationDesc& a, const ModulationDesc& b)
{
    if (a.kind != b.kind)
        return true;
    if (a.kind == ModulationDesc::CONTROLLER)
        return a.dataCount != b.dataCount || a.mode != b.mode;
    return a.scale != b.scale || a.attackTime != b.attackTime || a.low != b.low || a.decayTime != b.decayTime || a.high != b.high
           || a.releaseTime != b.releaseTime || a.curve != b.curve;
}
} // namespace

GenericPluginView::GenericPluginView (ModuleAPI* api, std::shared_ptr<VSTHostProcessor> shown, int hostSlot)
    : PluginView (api, std::move (shown), hostSlot)
{
    ModuleAPI& own = *GetAPI();
    for (auto& knob : knobs)
        knob = own.CreateTexture (1);
    for (auto& name : names)
        name = own.CreateTexture (1);
    title = own.CreateTexture (1);
    background = own.CreateTexture (1);
    drawnFrom.fill (initialDrawnFrom());
    DrawTitleTexture (*title, own.GetStyle());
    background->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, own.GetStyle().backgroundColor);
    layout.reserve (256);
}

bool GenericPluginView::_Draw (const Sprite& area, const MouseState& frameMouse, const KeyState& keys)
{
    // Copied before the base call, which sets firstFrame to false; read afterwards, no separators
    // would be drawn. The base call also sets frameSprite, which separator() divides by.
    drawingFirstFrame = firstFrame;
    PluginView::_Draw (area, frameMouse, keys);
    MouseState mouse = frameMouse;
    ModuleAPI& own = *GetAPI();

    const float hover = mouse.Over (area.Top (0.1f)) ? 1.0f : 0.0f;
    Sprite titleSprite = area.Top (0.22f);
    titleSprite.texture = title;
    titleSprite.meter = hover;
    own.AddTintedRecord (titleSprite.WithTextureSize());
    if (! title->IsEmpty())
    {
        Sprite backgroundSprite = area.Bottom (0.79f);
        backgroundSprite.texture = background;
        backgroundSprite.meter = hover;
        own.AddTintedRecord (backgroundSprite.WithTextureSize());
    }
    DrawParameters (area.SliceY (0.11f, 0.88f), mouse);
    drawingFirstFrame = false;
    return true;
}

void GenericPluginView::DrawParameters (const Sprite& area, MouseState& mouse)
{
    if (processor == nullptr)
        return;
    layout.clear();
    processor->GetParameterLayout (bands, layout);
    LayOutParameters (area, std::min (processor->GetNumParameters(), maxKnobs), layout, mouse);
}

void GenericPluginView::LayOutParameters (const Sprite& area, int n, const std::vector<int32_t>& list, MouseState& mouse)
{
    // Four rows, so the column count is n / 4 rounded up: 10 parameters give 3 columns, 32 give 8,
    // and none still gives 1.
    const int columns = std::max (1, (n + 3) / 4);
    const float aspect = area.hh > 0.0f ? area.ww / area.hh : 1.0f;
    // Side margin when cells would be wider than square: half of the surplus width is given up.
    // With aspect 2 and 4 columns, d = 0.25 * (1 - 4 / 8) = 0.125, so 0.75 of the width is used
    // and cells get an aspect of 1.5 instead of 2.
    const float d = aspect > (float) columns / 4.0f ? 0.25f * (1.0f - (float) columns / std::max (4.0f * aspect, (float) columns)) : 0.0f;
    const Sprite working = Sprite::Sub (area, d, 0.0f, 1.0f - 2.0f * d, 1.0f);

    if (list.empty())
    {
        UI::GridLayout grid (working, columns, 4, 0.0f, 0.0f, true);
        for (int k = 0; k < n; ++k)
            DrawParameterCell (grid.NextSprite(), k, mouse, k);
        return;
    }

    // Entries past the knob textures are left out.
    const int length = std::min ((int) list.size(), maxKnobs);
    int band = 0, from = 0;
    for (int i = 0; i < length; ++i)
    {
        if (list[(size_t) i] != -2)
            continue;
        LayOutBand (list, from, i, Sprite::Sub (working, 0.0f, (float) band * 0.25f, 1.0f, 0.25f), mouse);
        if (drawingFirstFrame)
            separator (Sprite::TexturedAt (working, nullptr, 0.0f, (float) (band + 1) * 0.25f, 1.0f, 0.003f), true);
        ++band;
        from = i + 1;
    }
    // What follows the last -2 goes to the bottom quarter, however many bands came before: with no
    // -2 at all, the whole list is laid out there.
    LayOutBand (list, from, length, Sprite::Sub (working, 0.0f, 0.75f, 1.0f, 0.25f), mouse);
}

// Works in two passes: the first counts parameters per group, the second gives each group a width
// in proportion. Entries 5, 6, -1, 7 give counts 2 and 1, so the first group takes 2/3 of the
// width, and the separator and second group start there. The range may hold at most maxKnobs
// entries, since each -1 moves on one slot in counts.
void GenericPluginView::LayOutBand (const std::vector<int32_t>& list, int from, int to, const Sprite& band, MouseState& mouse)
{
    // Parameters per group; a -1 closes a group.
    std::array<int, maxKnobs + 1> counts {};
    int groups = 0, total = 0;
    for (int i = from; i < to; ++i)
    {
        const int32_t entry = list[(size_t) i];
        if (entry == -1)
            ++groups;
        else if (entry >= 0)
        {
            ++counts[(size_t) groups];
            ++total;
        }
    }
    const int lastGroup = groups;
    const float t = (float) std::max (1, total);

    int group = 0, before = 0, inGroup = 0;
    // Runs one step past the range: the end acts as a closing -1 and finishes the last group
    // without reading the list.
    for (int i = from; i <= to; ++i)
    {
        const bool end = i == to;
        const int32_t entry = end ? -1 : list[(size_t) i];
        const int c = counts[(size_t) group];
        const Sprite groupSprite = Sprite::Sub (band, (float) before / t, 0.0f, (float) c / t, 1.0f);
        if (entry >= 0)
        {
            const Sprite item = Sprite::Sub (groupSprite, (float) inGroup / (float) c, 0.0f, 1.0f / (float) c, 1.0f);
            UI::Layout cellLayout (item);
            const Sprite cell = cellLayout.NextSprite();
            // Advanced before the range check, so a parameter that cannot be shown leaves its slot
            // blank and the others keep their places.
            ++inGroup;
            if (entry < maxParameter && entry < processor->GetNumParameters())
                DrawParameterCell (cell, entry, mouse, i);
            continue;
        }
        if (entry != -1)
            continue;
        before += c;
        if (drawingFirstFrame && group < lastGroup)
            separator (Sprite::TexturedAt (band, nullptr, (float) before / t, 0.0f, 0.01f, 1.0f), false);
        ++group;
        inGroup = 0;
        if (end || group > lastGroup)
            break;
    }
}

void GenericPluginView::separator (const Sprite& strip, bool horizontal)
{
    if (frameSprite.ww <= 0.0f || frameSprite.hh <= 0.0f)
        return;
    const float x = (strip.x - frameSprite.x) / frameSprite.ww, y = (strip.y - frameSprite.y) / frameSprite.hh;
    const float w = strip.ww / frameSprite.ww, h = strip.hh / frameSprite.hh;
    if (horizontal)
        title->GetLayer (0).ColorLine (x, y, x + w, y, 0.005f, ColorGrey (0.15f));
    else
        title->GetLayer (0).ColorLine (x, y, x, y + h, 0.005f, ColorGrey (0.15f));
}

void GenericPluginView::DrawParameterCell (const Sprite& cell, int parameter, MouseState& mouse, int position)
{
    float value = (float) processor->GetParameter (parameter);
    double minimum = 0.0, maximum = 1.0, step = 0.0;
    bool stepped = false;
    processor->GetParameterRange (parameter, minimum, maximum, step, stepped);
    if (stepped)
        return;
    // The knob's value from 0 to 1 is clamped to the range, not scaled to it: with a range of 0.2
    // to 0.8, a knob at 0.9 sets 0.8. std::clamp needs a minimum no greater than the maximum.
    if (DrawKnob (cell.Scale (0.96f), parameter, value, position, mouse))
        processor->SetParameter (parameter, std::clamp ((double) value, minimum, maximum));
}

bool GenericPluginView::DrawKnob (const Sprite& sprite, int parameter, float& value, int position, MouseState& mouse)
{
    ModuleAPI& own = *GetAPI();
    Texture* knob = knobs[(size_t) position];
    Texture* name = names[(size_t) position];
    // The knob above, its name below across the whole width.
    const Sprite square = sprite.SliceY (0.0f, nameTop).FitAspect (1.0f);
    ModulationDesc& d = scratch[(size_t) parameter];
    // Loaded from the processor each time, so the knob follows changes made elsewhere; own.Knob
    // then works on it with the mouse.
    d.SetValue (std::clamp (value, 0.0f, 1.0f));
    const bool changed = own.Knob (square, parameter, d, mouse);
    if (changed)
        value = (float) d.Value();

    Sprite record = Sprite::TexturedAt (square, knob, 0.0f, 0.0f, 1.0f, 1.0f).FitAspect (1.0f);
    record.meter = value;
    own.AddTintedRecord (record);
    own.AddTintedRecord (Sprite::TexturedAt (sprite, name, 0.0f, nameTop, 1.0f, 1.0f - nameTop));

    if (differs (d, drawnFrom[(size_t) parameter]))
    {
        drawnFrom[(size_t) parameter] = d;
        knob->Clear();
        knob->DrawKnob (std::round (100.0f * (float) d.Value()) / 100.0f, false, own.GetStyle(), nullptr, nullptr, 101);
        name->Clear();
        name->DrawText (processor->GetParameterName (parameter), { 0.0f, 0.0f, 1.0f, 1.0f }, own.GetStyle().labelColor, 1,
                        own.GetStyle().font);
    }
    return changed;
}
} // namespace strumvex
