/*
 * Shows the faces of all modules in rows, with modulation ropes, module drops and cable drags on
 * top. drawLocked runs under the player lock where there is one: it copies the graph, refreshes
 * the slot table, picks a layouter and settles the row count, from which the band and every other
 * height follow. The layouter draws into its own module API and the records are then copied into
 * this view's, which has to happen before the drop and cable steps, since those search the
 * widgets. Answering false closes the view, so that a new one is made for another patch or row
 * count.
 */
#include "screens/rack/ModulesView.h"

#include "screens/MainComponent.h"
#include "settings/TextConversion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr int embeddedHosts[3] = { 32, 33, 34 };

bool isSourceKind (int32_t kind)
{
    return kind == 0 || kind == 2 || kind == 4 || kind == 5 || kind == 7;
}

// Sources of kind 2 and 4 reach the targets 3, 4, 6 and 7, those of kind 5 and 7 only 6 and 7, and
// kind 0 only 1. A new source kind has to be added to isSourceKind too, or no drag can start from
// it.
bool accepts (int32_t sourceKind, int32_t targetKind)
{
    switch (sourceKind)
    {
        case 0: return targetKind == 1;
        case 2:
        case 4: return targetKind == 3 || targetKind == 4 || targetKind == 6 || targetKind == 7;
        case 5:
        case 7: return targetKind == 6 || targetKind == 7;
        default: return false;
    }
}

// Where widgets lie inside each other the smallest one wins, so a small control is found before
// the panel around it. Areas are cut to whole numbers, 10.5 x 3 counting as 31, and on a tie the
// first widget stays. Without a match out is left untouched.
template <typename Test>
bool smallestWidget (const std::vector<WidgetRecord>& widgets, WidgetRecord& out, Test&& test)
{
    bool found = false;
    int64_t best = 0;
    for (const WidgetRecord& w : widgets)
    {
        if (! test (w))
            continue;
        const auto area = (int64_t) (w.sprite.ww * w.sprite.hh);
        if (! found || area < best)
        {
            found = true;
            best = area;
            out = w;
        }
    }
    return found;
}

} // namespace

// The pointer leads into the given vector, so it holds only until that vector changes.
const WidgetRecord* ModulesView::FindWidget (const std::vector<WidgetRecord>& widgets, int32_t host, int32_t parameter)
{
    for (const WidgetRecord& w : widgets)
        if (w.host == host && w.parameter == parameter)
            return &w;
    return nullptr;
}

namespace
{
Texture* makeFilled (ModuleAPI& api, uint32_t argb)
{
    Texture* t = api.CreateTexture (1);
    t->GetLayer (0).ColorRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color (argb));
    return t;
}

Gradient verticalGradient (float y2, std::initializer_list<std::pair<uint32_t, int>> stops)
{
    Gradient g;
    g.x1 = g.x2 = 0.5f;
    g.y1 = 0.0f;
    g.y2 = y2;
    g.stopCount = 0;
    for (const auto& [argb, position] : stops)
    {
        g.colors[(size_t) g.stopCount] = Color (argb);
        g.positions[(size_t) g.stopCount] = (uint8_t) position;
        ++g.stopCount;
    }
    return g;
}
} // namespace

ModulesView::ModulesView (ModuleAPI* api, MainComponent* mainComponent, bool, float faceScale)
    : View (api, 1), main (mainComponent), chainLayouter (GetAPI()), twoRowsLayouter (GetAPI()), adaptiveLayouter (GetAPI()), scale (faceScale)
{
    strip.SetLimits (-1.0, 0.0);
    strip.SetPosition (0.0);
    strip.numVisibleItems = 1;
    strip.snap = false;
    strip.nudgeUponClick = false;

    ModuleAPI& own = *GetAPI();
    bandTexture = own.CreateTexture (1);
    dimTexture = makeFilled (own, 0x80000000);
    shadowTexture = own.CreateTexture (1);
    DrawList& shadow = shadowTexture->GetLayer (0);
    // The gradient ends at half the height, so the shadow reaches its darkest value there.
    shadow.SetGradient (verticalGradient (0.5f, { { 0x00000000, 0 }, { 0x60000000, 90 }, { 0xa0000000, 100 } }));
    shadow.Rectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    shadow.SetChanged (true);
    infoTexture = own.CreateTexture (1);

    if (const CurrentPatchRecord* patch = own.GetCurrentPatchRecord())
    {
        patchName = patch->name;
        patchSerial = patch->serialNumber;
    }
    frameKeys.presses.reserve (16);
}

ModulesView::~ModulesView() = default;

// The suffix is matched in any case and needs its space: "Lead mini" has no gaps, while "Mini"
// alone has them. "INTRODUCTION" must match exactly, capitals included.
bool ModulesView::ShowsGaps (const std::string& name)
{
    const juce::String text = ToJuceString (name);
    return ! (text.endsWithIgnoreCase (" MINI") || name == "INTRODUCTION");
}

bool ModulesView::FindCableSource (const std::vector<WidgetRecord>& widgets, const MouseState& mouse, WidgetRecord& out)
{
    return smallestWidget (widgets, out, [&] (const WidgetRecord& w) { return isSourceKind (w.parameterType) && mouse.Over (w.sprite); });
}

// kind is the source's kind. The target is looked up with DragOver, the source with Over.
bool ModulesView::FindCableTarget (const std::vector<WidgetRecord>& widgets, const MouseState& mouse, WidgetRecord& out, int kind)
{
    return smallestWidget (widgets, out, [&] (const WidgetRecord& w) { return accepts (kind, w.parameterType) && mouse.DragOver (w.sprite); });
}

PointF ModulesView::inBand (const Sprite& s) const
{
    return PatchDrawing::CentreIn (band, s);
}

void ModulesView::addSprite (const Sprite& record)
{
    PatchDrawing::AddTextured (*GetAPI(), record);
}

void ModulesView::addLight (float x, float y, float intensity, float distance)
{
    PatchDrawing::AddLight (*GetAPI(), x, y, intensity, distance);
}

void ModulesView::frameEmbedded (View& view, const Sprite& cell, MouseState& mouse, KeyState& keys)
{
    PatchDrawing::FrameChild (*GetAPI(), view, cell, mouse, keys);
}

void ModulesView::refreshSlots()
{
    // The table is rebuilt only when a slot changed, so steady frames allocate nothing.
    ModuleAPI& own = *GetAPI();
    // slotsKnown forces the first fill even when every host is empty and all ids equal the zeros
    // they are compared with. An emptied slot reads as id 0 and so counts as a change.
    bool changed = ! slotsKnown;
    for (int host = 0; host < (int) slotIds.size(); ++host)
    {
        const PluginSlotRecord* record = own.GetPluginSlot (host);
        const int32_t id = record != nullptr ? record->instanceId.load() : 0;
        if (id != slotIds[(size_t) host])
        {
            slotIds[(size_t) host] = id;
            changed = true;
        }
    }
    if (changed)
    {
        slots.clear();
        own.GetPluginSlotIds (slots);
        slotsKnown = true;
    }
}

bool ModulesView::_Draw (const Sprite& area, const MouseState& mouse, const KeyState& keys)
{
    juce::CriticalSection* lock = GetAPI()->GetPlayerLock();
    if (lock == nullptr)
        return drawLocked (area, mouse, keys);
    if (! lock->tryEnter())
        return true;
    // drawLocked has several early returns; releasing the lock after the call covers them all.
    const bool keep = drawLocked (area, mouse, keys);
    lock->exit();
    return keep;
}

bool ModulesView::drawLocked (const Sprite& S, const MouseState& mouseIn, const KeyState& keysIn)
{
    ModuleAPI& own = *GetAPI();
    frameMouse = mouseIn;
    frameKeys.presses = keysIn.presses;
    MouseState& mouse = frameMouse;

    // 2. Another patch: a new view.
    const CurrentPatchRecord* patch = own.GetCurrentPatchRecord();
    if (patch != nullptr && (patch->name != patchName || patch->serialNumber != patchSerial))
        return false;
    const int32_t rowsChoice = patch != nullptr ? patch->rows : 3;

    // 3. The graph of this frame.
    if (const PatchGraphNode* root = own.GetPatchGraph())
        graph = *root;
    else
        graph = PatchGraphNode();

    // 4. 't' slides the page (the speed is set, so several presses act like one).
    OstinelModule::Scroller* page = main != nullptr ? &main->scroller1 : nullptr;
    for (const auto& key : frameKeys.presses)
        if (key.extra == 't' && page != nullptr)
        {
            const Sprite window = own.GetWindowSprite();
            page->Scroll ((page->GetPosition() > 0.5 ? -0.25 : 0.25) * window.hh, window);
        }

    // 5. Slots.
    refreshSlots();
    // With no slots there is nothing to place, but the view stays open and waits for modules.
    if (slots.empty())
        return true;

    // 6. Settings of the frame.
    const bool flat = main != nullptr ? main->GetStyle().flat : own.GetStyle().flat;
    const float faceScale = flat ? 0.98f : 0.985f;
    const bool extras = ShowsGaps (patchName);
    // Stacked means that the strip for hosts 32 and 33 lies below the rows. A choice of 1 to 3
    // always stacks; any other does so only in a view of aspect 1.99 or less.
    const bool stacked = (rowsChoice >= 1 && rowsChoice <= 3) || S.Aspect() <= 1.99f;

    // 7. Layouter.
    // clang-format off
    Layouter& layouter = rowsChoice == 0 ? (Layouter&) adaptiveLayouter : rowsChoice == 2 ? (Layouter&) twoRowsLayouter : (Layouter&) chainLayouter;
    // clang-format on
    lastLayouter = &layouter;

    // 8. Rows.
    LayoutFrame frame;
    frame.sprite = S;
    frame.graph = &graph;
    frame.slots = &slots;
    frame.main = main;
    frame.mouse = &mouse;
    frame.keys = &frameKeys;
    frame.withExtraFace = ! stacked;
    frame.scale = scale;
    frame.aspect = faceAspect;
    frame.faceScale = faceScale;
    // The band and the row count are not in frame yet, as both depend on this answer. When it is 0
    // the patch's choice decides, held to at least 1.
    const float preferred = layouter.PreferredRows (frame);
    // A rows choice from a patch file may be anything: past a handful the faces are unreadable and the
    // row loops would run on, so it is held to a limit.
    const float K = preferred > 0.0f ? preferred : std::clamp ((float) rowsChoice, 1.0f, maxRows);
    if (rowsInView <= 0.0f)
        rowsInView = K;
    // The first frame fixes the row count for the life of the view. A later difference, from the
    // patch or from the adaptive layouter, closes it.
    if (K != rowsInView)
        return false;
    rowCount = K;

    // 9. The shared style's row count.
    if (main != nullptr)
        main->GetStyle().rows = std::max (1, (int) std::floor (K + 0.5f));

    // 10. With the page slid down, a click on the back strip brings it back.
    const double pagePosition = page != nullptr ? page->GetPosition() : 0.0;
    if (pagePosition > 0.5)
    {
        const Sprite back = S.Bottom (0.1f / K);
        if (mouse.Over (back) && mouse.Click())
        {
            const Sprite window = own.GetWindowSprite();
            page->Scroll (-0.25 * window.hh, window);
            return true;
        }
    }

    // 11. Beat and pulse.
    const TransportInfo transport = own.GetTransport();
    int32_t beat = 3;
    float pulse = 0.0f;
    if (transport.playing)
    {
        const double q = transport.ppqPosition;
        // The nearest quarter note counts, so a beat begins half a quarter early. At 4.1 the beat
        // is 0 and the pulse 0.9^8 = 0.43; at 5.6 the beat is 2 and the pulse 0.6^8 = 0.017.
        beat = (int32_t) ((int64_t) std::floor (q + 0.5) % 4);
        pulse = (float) std::pow (1.0 - std::abs (q - std::round (q)), 8.0);
    }

    // 12. The band: the first row.
    const float u = 1.0f / ((stacked ? 0.5f : 0.2f) + K);
    const float p = (float) pagePosition;
    const float bandY = stacked ? p * (1.0f - 0.3f * u) + 0.2f * u : p + 0.2f * u;
    band = Sprite::TexturedAt (S, bandTexture, 0.0f, bandY, 1.0f, u);
    // laidOut is the band as the faces use it, widened or shifted below. band itself keeps the
    // view's width and stays the frame of reference for the ropes.
    Sprite laidOut = band;

    // 13. Embedded views, made on first need.
    for (int e = 0; e < 3; ++e)
    {
        const int host = embeddedHosts[e];
        if (host == 32 && ! stacked)
            continue;
        const PluginSlotRecord* record = own.GetPluginSlot (host);
        // The flag is set even when no view came back, so CreateView is not called again each
        // frame.
        if (record != nullptr && record->instanceId.load() != 0 && ! embeddedMade[(size_t) e])
        {
            embedded[(size_t) e].reset (main != nullptr ? main->CreateView (3, host) : nullptr);
            embeddedMade[(size_t) e] = true;
        }
    }

    // 14. Content width: rows narrower than the view are centred, wider ones scroll.
    const float w = layouter.ContentWidth (graph, slots, (int32_t) K, scale, extras);
    if (w > 0.0f)
    {
        // With w = 12 and a band 233.4 high the rows are 12 x 200 = 2400 wide. In a view of 2000,
        // r is -0.2 and the strip scrolls from -0.2 to 0; in one of 3000, r is 0.2 and both limits
        // are 0.1, which centres the rows.
        laidOut.ww = w * band.hh / faceAspect;
        const float r = S.ww != 0.0f ? (S.ww - laidOut.ww) / S.ww : 0.0f;
        if (r > 0.0f)
            strip.SetLimits (r / 2.0f, r / 2.0f);
        else
            strip.SetLimits (r, 0.0);
        // The limits may have moved since the last frame, after a resize for instance, so the old
        // position is brought back between them.
        strip.position = std::clamp (strip.position, strip.low, strip.high);
        if (page != nullptr)
            page->SetLimits (0.0, 1.0);
        laidOut.x = S.x + S.ww * (float) strip.position;
    }

    // 15. First light.
    const Canvas2::Style& style = main != nullptr ? main->GetStyle() : own.GetStyle();
    const float beatBoost = beat == 0 ? 2.0f : 1.0f;
    // On beat 0 the distance swells from 0.2 to 0.4 at full pulse, on the other beats to 0.3. With
    // the transport stopped the pulse is 0 and the distance stays at 0.2.
    auto pointerLight = [&] {
        addLight (S.ww != 0.0f ? (float) (mouse.mx + mouse.dx) / S.ww : 0.5f, S.hh != 0.0f ? (float) (mouse.my + mouse.dy) / S.hh : 0.5f, 10.0f,
                  0.2f + 0.1f * pulse * beatBoost);
    };
    if (! style.dark)
        addLight (0.5f, -0.5f, 1.0f, 0.075f);
    else
        pointerLight();

    // 16. Embedded views, drawn.
    Sprite below = laidOut.SliceY (K, 0.3f);
    // The strip takes its height from the rows but the full width of the view, so it does not
    // scroll sideways with the faces.
    below.x = S.x;
    below.ww = S.ww;
    for (int e = 0; e < 3; ++e)
    {
        View* view = embedded[(size_t) e].get();
        if (view == nullptr)
            continue;
        const int host = embeddedHosts[e];
        Sprite cell;
        bool hasCell = false;
        if (host == 34)
        {
            cell = S.Top (0.2f * u);
            addLight (0.5f, -0.3f / K, 1.0f, 0.075f);
            hasCell = true;
        }
        else if (host == 33 && stacked)
        {
            // This repeats the cell of host 32, so that host 33 starts where that one ends.
            const Sprite box = below.FitAspectLeft (4.0f);
            cell = below;
            cell.x = box.x + box.ww;
            cell.ww = S.ww - (box.x + box.ww);
            cell = cell.SliceX (0.01f, 0.99f);
            hasCell = true;
        }
        else if (host == 32 && stacked)
        {
            cell = below.FitAspectLeft (4.0f);
            hasCell = true;
        }
        // Cells of 100 or narrower are left empty; the views themselves are kept.
        if (hasCell && cell.ww > 100.0f)
            frameEmbedded (*view, cell, mouse, frameKeys);
    }

    // 17. Second light.
    if (! style.dark)
        addLight (0.5f, S.hh != 0.0f ? (band.y - 0.7f * band.hh) / S.hh : 0.0f, 1.0f, 0.075f);
    else
        pointerLight();

    // 18. Faces.
    layouter.GetAPI()->ClearDrawRecords();
    layouter.GetAPI()->GetWidgetRecords().clear();
    frame.band = laidOut;
    frame.rows = K;
    frame.beat = beat;
    frame.pulse = pulse;
    frame.gap = extras;
    frame.passThrough = dimTexture;
    layouter.Place (frame);
    for (const Sprite& r : layouter.GetDrawRecords())
        own.AddDrawRecord (r);
    for (const WidgetRecord& widget : layouter.GetAPI()->GetWidgetRecords())
        own.AddWidgetRecord (widget);

    // 19. Row shadows.
    for (int f = 0; (float) f <= 1.05f * K; ++f)
    {
        const Sprite shade = band.SliceY ((float) f - 0.02f, 0.02f);
        if (! stacked || shade.y < below.y)
        {
            Sprite record = shade;
            record.texture = shadowTexture;
            addSprite (record);
        }
    }

    // 20. Module drop, 21. ropes, 22. cable drag, 23. scrolling.
    if (! mouse.mute)
        dropModule (mouse);
    drawRopes();
    if (! mouse.mute)
        dragCable (mouse);
    if (! mouse.mute)
    {
        // The sideways wheel serves one purpose at a time: it goes to the strip while the rows are
        // up and scrubs once the page is down.
        if (pagePosition < 0.5)
            strip.DragHorizontal (mouse, false, band.Top (K), true, true);
        else
            own.SetShuttleSpeed (std::abs (mouse.wx) > std::abs (mouse.wy) ? mouse.wx : 0.0f, true);
        if (page != nullptr)
        {
            MouseState noWheel = mouse;
            noWheel.wy = 0.0f;
            page->Drag (noWheel, false, laidOut.Top (K), false);
        }
    }

    // 24, 25. The focused parameter's text in a bar at the bottom.
    const std::string& label = own.GetModuleLabel();
    // The texture is drawn again only when the text changes; other frames reuse it.
    if (label != infoText)
    {
        infoText = label;
        if (! infoText.empty())
        {
            infoTexture->Clear();
            DrawList& layer = infoTexture->GetLayer (0);
            layer.SetGradient (verticalGradient (1.0f, { { 0x00000000, 0 }, { 0xff000000, 100 } }));
            layer.Rectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
            layer.SetColor (ColorGrey (0.9f));
            layer.Text (infoText.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 0, 1);
        }
    }
    if (! infoText.empty())
    {
        Sprite bar = InfoBar (S, style.rows);
        bar.texture = infoTexture;
        addSprite (bar);
    }
    return true;
}

// The bar is 0.07 of the height divided by the rows: two rows give 0.965 to 1. A count below 1 is
// taken as 1, which keeps the divisor above zero.
Sprite ModulesView::InfoBar (const Sprite& area, int rows)
{
    const float n = (float) std::max (1, rows);
    return area.SliceY (1.0f - 0.07f / n, 0.07f / n);
}

void ModulesView::dropModule (MouseState& mouse)
{
    Sprite face;
    if (drop.Frame (*GetAPI(), mouse, face))
        addSprite (face);
}

void ModulesView::drawRopes()
{
    // Hanging comes before drawing, because the loop shows whatever ropes the table then holds.
    // Empty places are null and skipped.
    PatchDrawing::HangModulationCables (*GetAPI(), ropes.data(), ropeHosts, ropeParameters, band);
    SetColor (Color (0x80a0a0a0));
    for (auto& rope : ropes)
    {
        if (rope == nullptr)
            continue;
        rope->Step();
        Sprite parent = band;
        parent.texture = nullptr;
        DrawCurve (parent, 2, rope->p.data(), CableRope::points, (rope->tree ? 0.03f : 0.01f) / rowCount, 0.0f, 1.0f);
    }
}

void ModulesView::dragCable (MouseState& mouse)
{
    // A false answer means there is no line this frame. The line is just two points in band's
    // coordinates, drawn straight and never stepped like a rope.
    if (! connection.Frame (*GetAPI(), mouse, band))
        return;
    SetColor (Color (0xffffffff));
    Sprite parent = band;
    parent.texture = nullptr;
    DrawCurve (parent, 2, connection.line, 2, 0.01f / rowCount, 0.0f, 1.0f);
}
} // namespace strumvex
