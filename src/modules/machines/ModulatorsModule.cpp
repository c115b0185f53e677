/*
 * Runs four modulators that share the module's modulation row: the first slots hold the
 * modulators, and the slots from kFirstInput hold four inputs for each. An input takes either a
 * number kept in its modulator or a cable in its slot. ObserveFrame copies the loudest voice of a
 * frame, and Draw evaluates curves, points and sockets against that copy. Draw relinks the inputs
 * before it evaluates them, then draws one row per modulator, where points are dragged and kinds
 * are picked through a Selector. Save and Load carry kinds, numbers and cables as text.
 */
#include "modules/machines/ModulatorsModule.h"

#include "dsp/PadSynthTable.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/machines/VoiceAdmission.h"
#include "ui/ModuleViewLink.h"
#include "ui/SlotMachineSelectorView.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace strumvex
{
namespace
{
using D = ModulationDesc;

// Position in this list is the selector's item index, so kItemNames must keep the same order.
// Kinds that are missing here, such as STACCATO, can still sit in the row but cannot be picked.
constexpr int kItemKinds[ModulatorsModule::kItems] = { D::ZERO, D::ADSR, D::STRIKE, D::PRESSURE, D::BRIGHTNESS, D::PITCH,
                                                       D::WOBBLE, D::MUX, D::SINE, D::SAW, D::SQUARE, D::INVERT };
constexpr const char* kItemNames[ModulatorsModule::kItems] = { "OFF", "ADSR", "STRIKE", "PRESSURE", "BRIGHTNESS", "PITCH",
                                                               "WOBBLE", "MUX", "SINE", "SAW", "SQUARE", "INVERT" };
// The input labels, in the order of their textures.
constexpr const char* kLabels[11] = { "0", "A", "D", "S", "FREQ", "DEPTH", "MIN", "MAX", "MID", "INV", "B" };
// The values index kLabels and labelTextures, so a new label goes at the same position in both
// lists, and the count of 11 in RenderFace has to follow.
enum Label
{
    l0,
    lA,
    lD,
    lS,
    lFreq,
    lDepth,
    lMin,
    lMax,
    lMid,
    lInv,
    lB,
    unlabelled = -1
};

// One draggable point of a row. An unlabelled point can still be dragged, but DrawRow registers no
// widget for it.
struct PointSpec
{
    int point; // 0 sets y0, 1 to 3 the pair (xk, yk)
    int label;
};
// The points a kind shows, at most four. Except for ADSR, their order here is also their order
// from left to right.
struct KindPoints
{
    int count = 0;
    PointSpec points[4] {};
};

// Kinds without a case get a count of 0, so their row shows a curve but no points.
KindPoints PointsOf (int kind)
{
    switch (kind)
    {
        case D::ADSR: return { 4, { { 0, l0 }, { 1, lA }, { 2, lD }, { 3, lS } } };
        case D::STRIKE:
        case D::PRESSURE:
        case D::BRIGHTNESS:
        case D::PITCH:
            return { 3, { { 0, unlabelled }, { 1, lMin }, { 2, lMax } } };
        case D::WOBBLE: return { 3, { { 0, lDepth }, { 1, lFreq }, { 2, lMid } } };
        case D::MUX: return { 2, { { 0, lA }, { 1, lB } } };
        case D::SINE:
        case D::SAW:
        case D::SQUARE: return { 3, { { 0, lFreq }, { 1, lMin }, { 2, lMax } } };
        case D::INVERT: return { 2, { { 0, unlabelled }, { 1, lInv } } };
        default: return {};
    }
}

// The stored y of an input (y0 .. y3) and the x of a point (x1 .. x3).
float& StoredY (D& d, int input)
{
    switch (input)
    {
        case 0: return d.scale;
        case 1: return d.low;
        case 2: return d.high;
        default: return d.curve;
    }
}
// Valid for points 1 to 3 only: a 0 would fall through to the release time, so callers handle
// point 0 themselves.
float StoredX (const D& d, int point)
{
    // clang-format off
    return point == 1 ? d.attackTime : point == 2 ? d.decayTime : d.releaseTime;
    // clang-format on
}
// Writes the same fields StoredX reads, with the same rule that point 0 has no x.
void SetX (D& d, int point, float x)
{
    // clang-format off
    (point == 1 ? d.attackTime : point == 2 ? d.decayTime : d.releaseTime) = x;
    // clang-format on
}

// A number as the state text writes it; 0 when the value is not one.
float ValueOf (const TextTreeNode& entry)
{
    return entry.childCount() == 1 ? entry.children.front()->GetFloat() : 0.0f;
}
} // namespace

// Gives -1 for an index outside the list.
int ModulatorsModule::ItemKind (int item)
{
    return item >= 0 && item < kItems ? kItemKinds[item] : -1;
}

// A kind that the list lacks maps to item 0, so the selector then stands on OFF.
int ModulatorsModule::KindItem (int kind)
{
    for (int i = 0; i < kItems; ++i)
        if (kItemKinds[i] == kind)
            return i;
    return 0;
}

// These names serve both as button text and as the kind in saved states. ParseModulationKind
// compares them exactly, so a changed name needs its old spelling kept there for stored patches to
// load.
std::string ModulatorsModule::ModulationKindName (int kind)
{
    switch (kind)
    {
        case D::STRIKE: return "Strike";
        case D::PRESSURE: return "Pressure";
        case D::BRIGHTNESS: return "Brightness";
        case D::PITCH: return "Pitch";
        case D::STACCATO: return "Staccato";
        case D::ADSR: return "ADSR";
        case D::WOBBLE: return "Wobble";
        case D::MUX: return "Mux";
        case D::SINE: return "Sine";
        case D::SAW: return "Saw";
        case D::SQUARE: return "Square";
        case D::INVERT: return "Invert";
        case D::SOURCED: return "Sourced";
        default: return "Off";
    }
}

// The inverse of ModulationKindName, with the extra spellings "Scalar" and "Sawtooth" that Save
// does not write. The match is case-sensitive, and unknown text gives ZERO.
int ModulatorsModule::ParseModulationKind (const std::string& text)
{
    static const std::pair<const char*, int> kNames[] = {
        { "Off", D::ZERO },
        { "Scalar", D::ZERO },
        { "ADSR", D::ADSR },
        { "Strike", D::STRIKE },
        { "Pressure", D::PRESSURE },
        { "Brightness", D::BRIGHTNESS },
        { "Pitch", D::PITCH },
        { "Wobble", D::WOBBLE },
        { "Staccato", D::STACCATO },
        { "Sine", D::SINE },
        { "Saw", D::SAW },
        { "Sawtooth", D::SAW },
        { "Square", D::SQUARE },
        { "Invert", D::INVERT },
        { "Mux", D::MUX },
    };
    for (const auto& [name, kind] : kNames)
        if (text == name)
            return kind;
    return D::ZERO;
}

// Moves one point of a modulator to a pointer position, limited by kind. Point 0 uses only y;
// points 1 to 3 use both coordinates. For example, MUX point 1 dragged to x = 0 is stored as 0.01,
// while STRIKE accepts 0 there.
void ModulatorsModule::SetModulatorPoint (ModulationDesc& d, int kind, int point, float x, float y)
{
    // The kind is stored first, so it changes even for kinds that leave through the default case
    // with their values untouched.
    d.kind = kind;
    // Lower limits of y0 and of the points 1 .. 3 (x, y); NaN marks "not set".
    const float no = std::nanf ("");
    // A limit left at NaN switches its points off: ZERO sets only y0Low, so points 1 to 3 fail the
    // isnan tests below and nothing is written. The upper limit is 1 throughout.
    float y0Low = no, y0High = 1.0f, p1xLow = no, p1yLow = no, restLow = no;
    switch (kind)
    {
        case D::ZERO: y0Low = 0.0f; break;
        case D::STRIKE:
        case D::PRESSURE:
        case D::BRIGHTNESS:
        case D::PITCH:
            y0Low = -1.0f;
            p1xLow = 0.0f;
            p1yLow = 0.0f;
            restLow = 0.0f;
            break;
        case D::WOBBLE:
            y0Low = 0.0f;
            p1xLow = 0.01f;
            p1yLow = 0.0f;
            restLow = 0.01f;
            break;
        case D::ADSR:
        case D::MUX:
        case D::EXP_ENVELOPE:
        case 27:
        case D::SINE:
        case D::SAW:
        case D::SQUARE:
        case D::INVERT:
            y0Low = -1.0f;
            p1xLow = 0.01f;
            p1yLow = 0.01f;
            restLow = 0.01f;
            break;
        // This kind has fixed values the shared limits cannot express: point 0 stays at 0.01
        // whatever y is, and point 1 moves sideways only, with its level held at 1.
        case D::EXP_ENVELOPE_B:
            if (point == 0)
                d.scale = 0.01f;
            else if (point == 1)
            {
                d.attackTime = std::clamp (x, 0.01f, 1.0f);
                d.low = 1.0f;
            }
            else if (point <= 3)
            {
                SetX (d, point, std::clamp (x, 0.01f, 1.0f));
                StoredY (d, point) = std::clamp (y, 0.01f, 1.0f);
            }
            return;
        default: return;
    }
    // std::clamp of a NaN keeps the NaN; a pointer position is never one.
    if (point == 0)
        d.scale = std::clamp (y, y0Low, y0High);
    else if (point == 1 && ! std::isnan (p1xLow))
    {
        d.attackTime = std::clamp (x, p1xLow, 1.0f);
        d.low = std::clamp (y, p1yLow, 1.0f);
    }
    else if ((point == 2 || point == 3) && ! std::isnan (restLow))
    {
        SetX (d, point, std::clamp (x, restLow, 1.0f));
        StoredY (d, point) = std::clamp (y, restLow, 1.0f);
    }
}

std::string ModulatorsModule::Selector::GetItemName (int i)
{
    return i >= 0 && i < kItems ? kItemNames[i] : "";
}

// Picking an item replaces the whole description, so values and links of the former kind do not
// carry over. The input slots are emptied as well; the next Draw links them again.
void ModulatorsModule::Selector::DoAction (int index)
{
    ModulationDesc* row = owner.modulations;
    if (row == nullptr)
        return;
    if (index >= 0 && index < kItems)
        row[modulator] = owner.FreshModulator (ItemKind (index));
    // Without this, cables made for the former kind would feed inputs that may mean something else
    // in the new one.
    for (int j = 0; j < 4; ++j)
        row[owner.InputParameter (modulator, j)] = ModulationDesc (ModulationDesc::NONE);
}

int ModulatorsModule::Selector::SelectedIndex()
{
    return owner.modulations != nullptr ? KindItem (owner.modulations[modulator].kind) : 0;
}

void ModulatorsModule::Selector::DrawBackground (Texture* tex, const Canvas2::Style& style)
{
    tex->Clear();
    tex->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.flat ? 0.15f : 0.4f);
}

void ModulatorsModule::Selector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style)
{
    // At least 1, because n divides the positions below.
    const int n = std::max (1, (int) numVisibleItems);
    // The item nearest the middle is drawn brighter while the list scrolls. With n = 5 and y =
    // 0.6, item 1 counts as 1 + 1 = 2, which equals 5 / 2, so it is the bright one.
    const bool middle = i + (int) std::lround (y) == n / 2;
    tex->DrawText (GetItemName (i), { 0.05f, ((float) i + y) / (float) n, 0.9f, 1.0f / (float) n },
                   middle ? 0.95f : style.labelColor * 0.6f, 3, style.font);
}

float ModulatorsModule::Selector::Meter (const Sprite& parent, MouseState& mouse)
{
    return mouse.Over (parent) ? 1.0f : 0.0f;
}

ModulatorsModule::ModulatorsModule (ModuleAPI& moduleApi, const LoadData& data)
    : OstinelModule (moduleApi, kindOther), noiseTable ((size_t) PadSynthTable::kSize), viewLink (std::make_shared<ModuleViewLink>())
{
    {
        // The table has to be filled before FreshModulator hands its address to a wobble. The
        // vector must not be resized afterwards, as descriptions in the row keep that address.
        PadSynthTable builder;
        builder.Build (172.265625, { PadSynthTable::Partial { 1.0f, 0.001f, 1200.0f } }, 1.0f, 1.0f, noiseTable.data());
    }
    for (int i = 0; i < kModulators; ++i)
        selectors.push_back (std::make_unique<Selector> (*this, i));
    for (auto*& t : selectorTextures)
        t = api->CreateTexture (0);
    for (auto*& t : labelTextures)
        t = api->CreateTexture (0);
    rowBackground = api->CreateTexture (0);

    // Defaults come first, so a modulator that the loaded text does not mention keeps its kind
    // from this list.
    if (modulations != nullptr)
    {
        const int kinds[kModulators] = { D::STRIKE, D::PRESSURE, D::BRIGHTNESS, D::WOBBLE };
        for (int i = 0; i < kModulators; ++i)
            modulations[i] = FreshModulator (kinds[i]);
        for (int p = kFirstInput; p < kFirstInput + 4 * kModulators; ++p)
            modulations[p] = ModulationDesc (D::NONE);
        for (int i = 0; i < kModulators; ++i)
            LinkInputs (i);
    }
    for (int i = 0; i < kModulators; ++i)
        api->SetParameterType (0, i, 2);
    for (int p = kFirstInput; p < kFirstInput + 4 * kModulators; ++p)
        api->SetParameterType (0, p, 6);

    // Text settings take precedence. Load fails only when there are none, and then the binary
    // state is read if one was given.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

ModulatorsModule::~ModulatorsModule()
{
    // Selector views opened from DrawRow were given a selector owned by this module, so their link
    // is closed before the selectors are destroyed.
    viewLink->Close();
    // A wobble left in the row would point into the table that goes with this module.
    if (modulations != nullptr)
        for (int i = 0; i < kModulators; ++i)
            if (modulations[i].noiseTable == noiseTable.data())
                modulations[i] = ModulationDesc (D::ZERO);
}

// Create modulators through this method: a wobble needs the module's noise table, which the plain
// constructor call does not supply.
ModulationDesc ModulatorsModule::FreshModulator (int kind) const
{
    return kind == D::WOBBLE ? ModulationDesc (kind, noiseTable.data()) : ModulationDesc (kind);
}

// Points the modulator's four inputs at their slots in the row, leaving out those that would close
// a loop. If modulator 0 feeds modulator 1 and modulator 1 is cabled back into an input of
// modulator 0, that input's link is null.
void ModulatorsModule::LinkInputs (int modulator)
{
    if (modulations == nullptr)
        return;
    ModulationDesc& d = modulations[modulator];
    ModulationDesc* links[4] {};
    std::vector<const ModulationDesc*> visited;
    for (int j = 0; j < 4; ++j)
    {
        ModulationDesc* input = &modulations[InputParameter (modulator, j)];
        // The list is filled anew for each input; entries from the previous one could make a
        // harmless cable look like a loop.
        visited.clear();
        // A cable that reaches this modulator again would make its evaluation loop.
        const bool acyclic = ModulationDesc::IsAcyclic (input, visited);
        if (acyclic && std::find (visited.begin(), visited.end(), &d) == visited.end())
            links[j] = input;
    }
    // Assigned in the order of StoredY, so a link and its stored number belong to the same input.
    // Inputs that were rejected overwrite any earlier link with null.
    d.scaleInput = links[0];
    d.lowInput = links[1];
    d.highInput = links[2];
    d.curveInput = links[3];
}

void ModulatorsModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

// Keeps a copy of the voice rather than a pointer, so drawing does not depend on the frame still
// existing. Without a frame or a loudest voice, a default voice takes its place.
void ModulatorsModule::ObserveFrame (OstinelFrame* processed)
{
    const OstinelFrame::Voice* loudest = processed != nullptr ? LoudestVoice (*processed) : nullptr;
    observedVoice = loudest != nullptr ? *loudest : OstinelFrame::Voice();
    // Until Prepare has given a rate the engine's default stands in.
    const double rate = sampleRate > 0 ? sampleRate : 44100.0;
    // Age counts blocks of 128 samples starting at 1, so age 1 is 0 ms. Age 2 at 44100 Hz is 128 /
    // 44100 * 1000, about 2.9 ms.
    observedAgeMs = ((double) observedVoice.age * 128.0 - 128.0) / rate * 1000.0;
}

// Writes one block per modulator, in row order, which Load relies on. Only ADSR stores x values,
// since the points of other kinds are drawn at fixed places across the row. Kinds without a case
// store y0 alone.
bool ModulatorsModule::Save (ByteBuffer& text, FileTree*)
{
    if (modulations == nullptr)
        return false;
    for (int i = 0; i < kModulators; ++i)
    {
        const ModulationDesc& d = modulations[i];
        text.WriteKeyText ("m" + std::to_string (i), " : Modulator", true);
        text.WriteString ("{\n");
        text.WriteKeyText ("kind : ", ModulationKindName (d.kind), true);
        switch (d.kind)
        {
            case D::ADSR:
                SaveModulatorInput (text, "y0", i, 0);
                for (int k = 1; k <= 3; ++k)
                {
                    text.WriteKeyFloat ("x" + std::to_string (k) + " : ", StoredX (d, k), true);
                    SaveModulatorInput (text, "y" + std::to_string (k), i, k);
                }
                break;
            case D::STRIKE:
            case D::PRESSURE:
            case D::BRIGHTNESS:
            case D::PITCH:
            case D::WOBBLE:
            case D::MUX:
            case D::SINE:
            case D::SAW:
            case D::SQUARE:
            case D::INVERT:
                for (int k = 0; k < 3; ++k)
                    SaveModulatorInput (text, "y" + std::to_string (k), i, k);
                break;
            default:
                SaveModulatorInput (text, "y0", i, 0);
                break;
        }
        text.WriteString ("}\n");
    }
    return true;
}

// Writes a cable or a number, not both. The number behind a cabled input is therefore not saved,
// and after loading it has the default of its kind.
void ModulatorsModule::SaveModulatorInput (ByteBuffer& text, const std::string& key, int modulator, int input)
{
    const ModulationSourcePosition source = api->FindModulationSource (modulations[InputParameter (modulator, input)]);
    if (source.host >= 0 && source.parameter >= 0)
    {
        text.WriteKeyText (key, " : Cable", true);
        text.WriteString ("{\n");
        text.WriteKeyInt ("host : ", source.host, true);
        text.WriteKeyInt ("parameter : ", source.parameter, true);
        text.WriteString ("}\n");
        return;
    }
    text.WriteKeyFloat (key + " : ", StoredY (modulations[modulator], input), true);
}

// Blocks are assigned by their order, not by the names m0, m1 and so on. Blocks beyond the last
// modulator are ignored.
bool ModulatorsModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    int next = 0;
    // The counter advances even when LoadModulator rejects a block, so the blocks after it still
    // reach their own modulators.
    for (const auto& child : data.settings->children)
        if (child->value == "Modulator" && next < kModulators)
            LoadModulator (*child, next++);
    return true;
}

// Builds the description aside and stores it at the end. A block without exactly one kind value
// leaves the modulator as it was.
void ModulatorsModule::LoadModulator (const TextTreeNode& block, int modulator)
{
    const TextTreeNode* kindNode = block.FindChild ("kind");
    if (kindNode == nullptr || kindNode->childCount() != 1 || modulations == nullptr)
        return;
    ModulationDesc d = FreshModulator (ParseModulationKind (kindNode->children.front()->key));
    const int32_t ownHost = api->GetHost();
    for (const auto& child : block.children)
    {
        const std::string& key = child->key;
        // Accepts two-character keys ending in 0 to 3, which also passes over "kind".
        if (key.size() != 2 || key[1] < '0' || key[1] > '3')
            continue;
        const int k = key[1] - '0';
        if (key[0] == 'y')
        {
            if (child->value == "Cable")
            {
                const int host = child->GetChildInt ("host", -1), parameter = child->GetChildInt ("parameter", -1);
                // A cable lacking either number is not connected and is read as a plain value
                // instead.
                if (host >= 0 && parameter >= 0)
                {
                    api->Connect (host, parameter, ownHost, InputParameter (modulator, k));
                    continue;
                }
            }
            StoredY (d, k) = ValueOf (*child);
        }
        else if (key[0] == 'x' && k >= 1)
            SetX (d, k, ValueOf (*child));
    }
    modulations[modulator] = d;
}

void ModulatorsModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const Canvas2::Style& style = Style();
    for (int i = 0; i < 11; ++i)
        if (labelTextures[i] != nullptr)
        {
            labelTextures[i]->Clear();
            labelTextures[i]->DrawText (kLabels[i], { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 3, style.font);
        }
    if (rowBackground != nullptr)
    {
        rowBackground->Clear();
        rowBackground->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, style.backgroundColor * 0.7f);
    }
    // Forces RefreshSelectorLabel to draw each button again; otherwise an unchanged modulator
    // would keep the look of the old style.
    for (auto& cached : labelCache)
        cached.kind = -1;
}

// Redraws the button text only when the modulator differs from the cached copy, as Draw asks for
// it every time. With no texture the cache stays unchanged, so a later call tries again.
void ModulatorsModule::RefreshSelectorLabel (int modulator)
{
    const ModulationDesc& d = modulations[modulator];
    ModulationDesc& cached = labelCache[modulator];
    const bool same = cached.kind == d.kind && (d.kind != D::CONTROLLER || cached.data == d.data) && cached.scale == d.scale
                      && cached.attackTime == d.attackTime && cached.low == d.low && cached.decayTime == d.decayTime
                      && cached.high == d.high && cached.releaseTime == d.releaseTime && cached.curve == d.curve;
    if (same || selectorTextures[modulator] == nullptr)
        return;
    cached = d;
    std::string name = ModulationKindName (d.kind);
    std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    selectorTextures[modulator]->Clear();
    selectorTextures[modulator]->DrawButton (name.c_str(), false, Style(), 1, Style().font);
}

// Kinds that need no voice depend on the beat alone. The others are evaluated on the observed
// voice, with the age turned back into samples: 2.9 ms at 44100 Hz gives 128.
float ModulatorsModule::CurrentValue (int modulator, double ageMs) const
{
    const ModulationDesc& d = modulations[modulator];
    const float beat = (float) api->GetTransport().beatClock;
    if (! d.NeedsVoice())
        return d.Evaluate (beat);
    const double rate = sampleRate > 0 ? sampleRate : 44100.0;
    return d.VoiceValue (&observedVoice, (int) std::lround (ageMs / 1000.0 * rate), (float) rate, beat);
}

void ModulatorsModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    // Cables may have changed since the last drawing. All modulators are linked before the first
    // row is drawn, because a row can read values from another modulator.
    for (int i = 0; i < kModulators; ++i)
        LinkInputs (i);
    const Sprite area = sprite.At (0.03f, 0.24f, 0.94f, 0.74f);
    for (int i = 0; i < kModulators; ++i)
        DrawRow (area.At (0.0f, 0.25f * (float) i, 1.0f, 0.24f), i, mouse, render);
    // Cleared after the rows, so a drag ends once the button is up, even if the pointer has left
    // the row.
    if (mouse.pressed == 0)
        dragPoint = -1;
}

void ModulatorsModule::DrawRow (const Sprite& row, int i, MouseState& mouse, RenderComponentInterface* render)
{
    ModulationDesc& d = modulations[i];
    const int kind = d.kind;
    api->DrawSprite (row, rowBackground, 0.0f, 1.0f);
    const Sprite pointArea = row.At (0.02f, 0.1f, 0.56f, 0.8f);
    const double rate = sampleRate > 0 ? sampleRate : 44100.0;
    const float beat = (float) api->GetTransport().beatClock;

    // The curve: ADSR over one second of the observed voice, other kinds as a scrolling history.
    float* h = history[i];
    if (kind == D::ADSR)
    {
        // Step 63 lies exactly one second into the voice; step 21 at 44100 Hz is sample 14700, a
        // third of the way.
        for (int k = 0; k < kHistory; ++k)
            h[k] = d.VoiceValue (&observedVoice, (int) std::lround (k * rate / 63.0), (float) rate, beat);
    }
    else
    {
        // Shifts the history left by one and appends the current value, so the curve scrolls one
        // step per drawing.
        std::copy (h + 1, h + kHistory, h);
        h[kHistory - 1] = CurrentValue (i, observedAgeMs);
    }
    // Texture y grows downwards, so a value of 1 is drawn at the top.
    for (int k = 0; k < kHistory; ++k)
        curves[i][k] = { (float) k / (kHistory - 1), 1.0f - std::clamp (h[k], 0.0f, 1.0f) };
    api->DrawPointLine (pointArea, curves[i], kHistory, 0.05f, 0.0f, 1.0f);

    const KindPoints points = PointsOf (kind);
    // The drag point packs row and point as row * 4 + point: 11 is row 2, point 3. It is tested
    // before the loop below takes new presses, so a newly pressed point starts moving at the next
    // drawing.
    const bool dragging = dragPoint >= 0 && dragPoint / 4 == i;
    const bool overRow = mouse.DragOver (row.Scale (1.1f));
    for (int n = 0; n < points.count; ++n)
    {
        const PointSpec p = points.points[n];
        const int input = InputParameter (i, p.point);
        const bool cabled = modulations[input].kind == D::SOURCED;
        // A cabled point shows the value arriving through the cable, not the stored number.
        float y = cabled ? modulations[input].VoiceValue (&observedVoice, 0, (float) rate, beat) : StoredY (d, p.point);
        // ADSR points sit at their stored times. Other kinds spread them evenly: three points lie
        // at 1/6, 1/2 and 5/6.
        float x = kind == D::ADSR ? (p.point == 0 ? 0.0f : StoredX (d, p.point)) : ((float) n + 0.5f) / (float) points.count;
        // The ADSR curve spans one second, so a cabled level is evaluated at the moment its point
        // marks, to line up with the curve.
        if (kind == D::ADSR && cabled && p.point > 0)
            y = modulations[input].VoiceValue (&observedVoice, (int) std::lround (x * rate), (float) rate, beat);
        // A box 0.1 wide and 0.3 high, centred on the point.
        const Sprite ps = pointArea.At (std::clamp (x, 0.0f, 1.0f) - 0.05f, 1.0f - std::clamp (y, 0.0f, 1.0f) - 0.15f, 0.1f, 0.3f);
        if (mouse.justPressed != 0 && ! mouse.mute && mouse.Over (ps))
        {
            dragPoint = i * 4 + p.point;
            // Consumes the press, so an overlapping point or a later row cannot take it too.
            mouse.justPressed = 0;
        }
        if (p.label != unlabelled)
        {
            api->RegisterWidget (0, input, ps);
            if (overRow || cabled)
                api->DrawSprite (ps, labelTextures[p.label], 0.0f, 1.0f);
        }
    }
    if (dragging && mouse.pressed != 0 && overRow)
    {
        const int point = dragPoint % 4;
        // The cable goes first, so that the dragged number becomes the value of this input.
        api->Disconnect (0, InputParameter (i, point), D::NONE);
        float y = 1.0f - mouse.RelativeY (pointArea);
        // SetModulatorPoint allows y0 down to -1, but these two kinds keep it within 0 to 1 when
        // dragged.
        if ((kind == D::MUX || kind == D::INVERT) && point == 0)
            y = std::clamp (y, 0.0f, 1.0f);
        SetModulatorPoint (d, kind, point, mouse.RelativeX (pointArea), y);
        // Keeps the rows drawn after this one from starting a drag of their own.
        mouse.mute = true;
    }

    const Sprite button = row.At (0.6f, 0.15f, 0.26f, 0.7f);
    RefreshSelectorLabel (i);
    api->DrawSprite (button, selectorTextures[i], 0.0f, mouse.Over (button) ? 1.0f : 0.6f);
    if (mouse.Over (button) && mouse.Click() && render != nullptr)
        render->OpenView (new SlotMachineSelectorView (api, *selectors[(size_t) i], viewLink));

    // The output socket, whose brightness follows the modulator's current value. Hovering focuses
    // the parameter, and the widget has the modulator's own index, unlike the input widgets above.
    const Sprite socket = row.At (0.88f, 0.1f, 0.12f, 0.8f);
    if (mouse.Over (socket))
        api->SetFocusParameter (i);
    api->DrawSprite (socket, parameterTextures[(size_t) i], 0.0f, CurrentValue (i, observedAgeMs));
    api->RegisterWidget (0, i, socket);
}

// The knob face does not depend on the value, which DrawRow passes as brightness, so a texture is
// drawn only while it is empty.
bool ModulatorsModule::ParameterNeedsRedraw (int index)
{
    Texture* t = index >= 0 && index < kNumParameterTextures ? parameterTextures[(size_t) index] : nullptr;
    return t != nullptr && t->IsEmpty();
}

void ModulatorsModule::RenderParameterTexture (int, Texture* texture, bool)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    texture->DrawKnobFace (false, Style(), "");
}
} // namespace strumvex
