/*
 * Implements the module at the head of a group of plug-in slots: it shows the group's other slots
 * as entries to click or drag, switches the group on or off, and carries its colour. RenderFace
 * finds the group and where its entries start; Draw then has updateEntries refresh names and
 * dimming from that before it draws the entries and handles the mouse. ProcessFrame and
 * ProcessAudio read row 0 of their modulations to drop the voices and silence the bus. The CPU
 * warning and the colour are atomics: ProcessAudio stores the warning, and Draw renders the face
 * again when it changes.
 */
#include "modules/framework/hosting/ChainModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "settings/ByteBuffer.h"
#include "settings/PatchGraphNode.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// Successive chains step back through the hue circle by 10/57 of a turn.
std::atomic<float> nextHue { 0.15f };

// Returns the hue after the step, kept at -0.5 or above. From the starting 0.15 the chains get
// about -0.025, -0.201 and -0.376; the next step reaches -0.552 and wraps to 0.448.
float takeNextHue()
{
    float current = nextHue.load();
    float next;
    do
    {
        // A failed exchange writes the stored hue back into current, so each retry steps from the
        // newest value and two chains made at once do not share a hue.
        next = current - 0.17543859649122806f;
        if (next < -0.5f)
            next += 1.0f;
    } while (! nextHue.compare_exchange_weak (current, next));
    return next;
}

// Packs the colour into one word so that a single atomic can hold it and a reader never sees
// channels of two different colours. bit_cast compiles only while CanvasColor is exactly 32 bits
// and trivially copyable.
uint32_t packColour (CanvasColor c)
{
    return std::bit_cast<uint32_t> (c);
}

CanvasColor unpackColour (uint32_t bits)
{
    return std::bit_cast<CanvasColor> (bits);
}

constexpr const char* kWarningIcon =
    "M 1310.578125 1195.378906 C 1285.988281 1322.859375 1154.929688 1417.628906 1038.308594 1415.175781 C 927.375 "
    "1412.847656 812.683594 1322.902344 788.304688 1195.378906 C 748.234375 985.78125 1048.058594 910.488281 934.300781 "
    "665.621094 C 934.300781 665.621094 1097.378906 737.199219 1170.949219 933.371094 C 1196.929688 942.558594 "
    "1208.121094 872.851562 1175.589844 833.300781 C 1307.898438 941.730469 1326.601562 1112.324219 1310.578125 "
    "1195.378906 Z M 1310.578125 1195.378906";

// A slot name with one of these prefixes, in any case, shows only its kind: "nam:Lead" becomes
// "Neural Amp". Other names go through ShortDisplayName.
std::string entryDisplayName (const std::string& slotName)
{
    const juce::String name (ToJuceString (slotName));
    static constexpr std::pair<const char*, const char*> kinds[] = {
        { "Cabinet:", "Cabinet" }, { "Reverb:", "Reverb" }, { "Nam:", "Neural Amp" }, { "Backing:", "Backing Track" }
    };
    for (const auto& [prefix, shown] : kinds)
        if (name.startsWithIgnoreCase (prefix))
            return shown;
    return ShortDisplayName (slotName);
}

// A colour channel from patch text: one value, read as a number and kept within 0..1.
int colourByte (const TextTreeNode* channel)
{
    // Stays 0 when the channel is absent or does not have exactly one child.
    double v = 0.0;
    if (channel != nullptr && channel->childCount() == 1)
    {
        // stod throws on text that is no number and on values out of range; catching it turns a
        // bad channel into 0 instead of ending the whole load.
        try
        {
            v = std::stod (channel->children.front()->key);
        }
        catch (...)
        {
            v = 0.0;
        }
    }
    // stod accepts "nan" and "inf" without throwing. A NaN would pass through clamp, and its cast
    // to int is undefined.
    if (! std::isfinite (v))
        v = 0.0;
    v = std::clamp (v, 0.0, 1.0);
    // The cast cuts off the fraction: 0.5 gives 127.5 and so 127.
    return (int) ((float) v * 255.0f);
}
} // namespace

// The next chain gets the hue one step after this one, not hue itself: 0.15 gives about -0.025.
void ChainModule::SetNextHue (float hue)
{
    nextHue.store (hue);
}

// Sets the defaults first and loads last, so that saved values overwrite them.
ChainModule::ChainModule (ModuleAPI* moduleApi, const LoadData* load)
    : OstinelModule (*moduleApi, kindOther)
{
    outputFrame.controllers.reserve (128);
    colorTexture = api->CreateTexture (2);
    const int host = api->GetHost();
    api->SetModuleLabel (host, 0, "Switch on/off the entire chain.");

    // Each chain takes a step of the shared hue, even one whose saved colour replaces the default
    // right afterwards.
    hue = takeNextHue();
    setColor (CanvasColor::FromHSV (hue, saturation * 0.5f, value * 0.7f, 1.0f));

    // A chain starts switched on, unless a controller already drives the switch; that assignment
    // is left alone.
    if (modulations != nullptr && modulations[0].kind != ModulationDesc::CONTROLLER)
        modulations[0].SetValue (1.0f);

    entryCount = host <= 20 ? 6 : 4;
    for (int i = 0; i < kNumEntries; ++i)
    {
        entryTextures[(size_t) i] = api->CreateTexture (1);
        // The "?" stands for "not drawn yet". It differs even from the empty name of an empty
        // slot, so updateEntries draws each shown entry at least once.
        entryNames[(size_t) i] = "?";
        entryDimmed[(size_t) i] = true;
        entryHidden[(size_t) i] = false;
        api->SetParameterType (0, i + 1, 8);
    }
    api->SetParameterType (0, 0, 4);
    api->SetParameterType (0, kInputParameter, 1);

    if (load != nullptr)
    {
        // Text settings take precedence. Load returns false only without settings, so the binary
        // state is read just when there are none.
        if (load->settings != nullptr && Load (*load))
            return;
        if (load->state != nullptr && load->state->begin != nullptr)
            LoadBinary (load->state->begin, (size_t) (load->state->end - load->state->begin));
    }
}

void ChainModule::setColor (CanvasColor c)
{
    color.store (packColour (c), std::memory_order_release);
}

CanvasColor ChainModule::GetColor() const
{
    return unpackColour (color.load (std::memory_order_acquire));
}

// The name passed in is ignored; the title follows from the group and the host number.
void ChainModule::RenderFace (const std::string&)
{
    const PluginSlotRecord* own = api->GetPluginSlot (api->GetHost());
    // The group is looked up only here. updateEntries and Draw use this node until the next call,
    // and both cope with null.
    groupNode = own != nullptr ? PatchGraphNode::FindParent (api->GetPatchGraph(), own->instanceId.load()) : nullptr;
    // Entries normally begin at child 1. If child 1 is itself a "Chain", this is the master chain
    // and its entries begin at child 2.
    entryOffset = 1;
    if (groupNode != nullptr && groupNode->children.size() >= 2)
        if (const PluginSlotRecord* second = api->FindPluginSlot (groupNode->children[1].hostId))
            if (second->loadedName == "Chain")
                entryOffset = 2;

    const int host = api->GetHost();
    // Tested before the host numbers, so a master chain on host 5 is not titled "Chain 1".
    if (entryOffset == 2)
        title = "Master Chain";
    else if (host == 5)
        title = "Chain 1";
    else if (host == 12)
        title = "Chain 2";
    else if (host == 19)
        title = "Chain 3";
    else
        title = "Chain";
    OstinelModule::RenderFace (title);

    if (faceTexture != nullptr)
    {
        DrawList& colour = faceTexture->GetLayer (0);
        colour.ColorEllipse (0.9f, 0.14f, 0.06f, 0.14f, 0.0f, CanvasColor::FromBytes (0, 0, 0, 255));
        if (Style().flat)
            colour.ColorEllipse (0.9f, 0.14f, 0.06f, 0.14f, 0.01f, ColorGrey (0.2f));
        // The icon becomes part of the face texture, which is why Draw has to render the face
        // again when the warning changes.
        if (cpuWarning.load())
            colour.SvgPath (kWarningIcon, 0.05f, 0.05f, 0.08f, 0.31f);
    }

    for (int i = 0; i < kNumEntries; ++i)
    {
        // Back to "?", so that the next updateEntries redraws the entry textures with the current
        // style.
        entryNames[(size_t) i] = "?";
        entryDimmed[(size_t) i] = true;
        entryHidden[(size_t) i] = false;
    }
}

void ChainModule::updateEntries()
{
    for (int i = 0; i < entryCount; ++i)
    {
        // Turns an entry number into a child index: with entryOffset 2, entry 0 shows child 2.
        const int k = entryOffset + i;
        std::string name;
        bool dimmed = true, hidden = false;
        // A group with fewer children than entries, or a child with host 0, leaves the name empty
        // and the entry dimmed.
        if (groupNode != nullptr && k < (int) groupNode->children.size() && groupNode->children[(size_t) k].hostId != 0)
            if (const PluginSlotRecord* slot = api->FindPluginSlot (groupNode->children[(size_t) k].hostId))
            {
                name = slot->loadedName;
                const ModulationDesc* row = api->GetRenderModulations (slot->hostNumber.load());
                // An entry is dimmed when its slot's first modulation is missing or below 0.01.
                // "Modulators" is exempt and stays bright.
                dimmed = name != "Modulators" && (row == nullptr || row[0].Value() < 0.01);
                hidden = slot->appearance.width == 0;
            }
        const juce::String shownName (ToJuceString (name));
        // This runs on every Draw, so the texture is redrawn only when the name or the dimming has
        // changed.
        if (shownName != entryNames[(size_t) i] || dimmed != entryDimmed[(size_t) i])
        {
            entryNames[(size_t) i] = shownName;
            entryDimmed[(size_t) i] = dimmed;
            entryHidden[(size_t) i] = hidden;
            if (Texture* tex = entryTextures[(size_t) i])
            {
                tex->Clear();
                tex->DrawButton (entryDisplayName (name).c_str(), ! dimmed, Style(), 1, Style().font);
            }
        }
    }
}

// childIndex counts the children of the group node, entryOffset included, not the entries on the
// face.
void ChainModule::openPluginSelector (int childIndex, RenderComponentInterface* render)
{
    // The selector opens also before any plug-in is known: its built-in modules need no scan (the
    // patch header offers the scan). While a scan runs nothing opens (a chosen module would wait for it).
    std::string scanning;
    int32_t known = 0;
    if (api->GetPluginScanProgress (scanning, known))
        return;
    if (render != nullptr && groupNode != nullptr)
        render->OpenPluginSelector (*api, groupNode, childIndex);
}

// The order matters: a new warning state renders the face first, which resets the entry names;
// updateEntries then fills them in again, and only after that are the entries drawn.
void ChainModule::Draw (const Sprite& face, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (face, mouse, render);

    const bool warning = cpuWarning.load();
    if (warning != cpuWarningShown)
    {
        cpuWarningShown = warning;
        RenderFace ("");
    }

    if (warning && mouse.Over (face.At (0.05f, 0.01f, 0.1f, 0.06f)))
        api->SetInfoText ("This chain runs very CPU intensive.", true);
    if (mouse.Over (face.At (0.85f, 0.01f, 0.1f, 0.06f)))
        api->SetInfoText ("Change the color of this chain.", false);

    updateEntries();

    // The chain switch, in the bottom of the face: it ends at the face's lower edge, so that nothing of
    // it shows in the row below.
    if (modulations != nullptr)
    {
        const float shown = modulations[0].Value() > 0.5 ? 1.0f : 0.0f;
        const Sprite switchSprite = api->MakeSprite (face, { 0.2f, 0.72f, 0.6f, 0.28f }, 0.0f);
        DrawSwitch (switchSprite, parameterTextures[0], 0, shown, ' ', mouse);
        api->RegisterWidget (0, 0, switchSprite);
    }

    // The entries.
    const Sprite area = face.ScaleX (0.92f).SliceY (0.125f, 0.61f);
    // The height test guards the division. A face narrower than 0.8 of its height gets one column
    // of entries.
    const bool tall = face.hh > 0.0f && face.ww / face.hh < 0.8f;
    for (int i = 0; i < entryCount; ++i)
    {
        // On a wide face the entries fill two columns of three rows: entry 4 lands in column 1,
        // row 1.
        const Sprite cell = tall ? area.Row ((float) i, 6.5f) : area.Column (i / 3, 2).Row ((float) (i % 3), 3.5f);
        const int k = entryOffset + i;
        api->RegisterWidget (0, k, cell);
        const Sprite hit = cell.ScaleY (0.93f);
        const bool over = mouse.Over (hit);
        // While the colour wheel is open it lies over the entries, so picking keeps a click on the
        // wheel from also opening the selector.
        if (over && mouse.Click() && ! picking && ! entryHidden[(size_t) i])
        {
            api->QueuePatchCommand (0, commandCloseAllPluginWindows, "");
            openPluginSelector (k, render);
        }
        else if (over && mouse.IsDragging (true) && ! picking)
        {
            if (groupNode != nullptr && k < (int) groupNode->children.size())
                if (const PluginSlotRecord* slot = api->FindPluginSlot (groupNode->children[(size_t) k].hostId))
                    if (! slot->loadedName.empty())
                    {
                        Sprite dragged = hit;
                        // Centres the dragged copy on the pointer: its corner lies half a width
                        // and half a height before the mouse position.
                        dragged.x = (float) (mouse.mx + mouse.dx) - hit.ww / 2.0f;
                        dragged.y = (float) (mouse.my + mouse.dy) - hit.hh / 2.0f;
                        dragged.texture = entryTextures[(size_t) i];
                        api->SetDraggedModule (slot->instanceId.load(), dragged);
                    }
        }
        if (! entryHidden[(size_t) i])
            api->DrawSprite (hit, entryTextures[(size_t) i], 0.0f, over ? 1.0f : 0.0f);
    }

    // The colour wheel, opened by a click on the colour button at the top right.
    if (! mouse.Over (face))
        picking = false;
    else if (! picking && mouse.Click() && mouse.Over (face.Top (0.1f).Right (0.2f)))
    {
        // The wheel is rendered into its texture once, on opening; the frames after that only draw
        // the sprite. Moving the mouse off the face closes it.
        picking = true;
        if (colorTexture != nullptr)
            colorTexture->DrawColorWheel (hue, saturation, value);
    }
    if (picking)
    {
        Sprite wheel = face.Bottom (0.89f).FitAspectTop (1.0f);
        wheel.texture = colorTexture;
        api->DrawSprite (wheel, colorTexture, 0.0f, 1.0f);
        const CanvasColor picked = ColorWheelPick (wheel, mouse, hue, saturation, value);
        setColor (picked);
        // The slot gets the same 32 bits that color holds, as a signed number.
        api->SetSlotColor (api->GetHost(), (int32_t) packColour (picked));
    }
}

// Returns the module's own frame, which the next call overwrites. Null input gives null and leaves
// that frame as it was.
OstinelFrame* ChainModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return nullptr;
    outputFrame.AssignLiveVoices (*in);
    // Switched off, the frame is still passed on, but with no voices in it.
    if (processing != nullptr && processing[0].Value() < 0.5)
        outputFrame.numVoices = 0;
    return &outputFrame;
}

// Returns the frame from the latest ProcessFrame and ignores the one passed in, so ProcessFrame
// has to run first for the same block. Without a chainStatus the warning keeps its last state.
OstinelFrame* ChainModule::ProcessAudio (AudioBus& bus, OstinelFrame*, const uint8_t* chainStatus)
{
    if (chainStatus != nullptr)
        cpuWarning.store (*chainStatus != 0);
    if (processing != nullptr && processing[0].Value() < 0.5)
        bus.Silence();
    return &outputFrame;
}

void ChainModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr)
        return;
    // Index 0 is the switch. The indices between it and kInputParameter belong to the entries,
    // whose textures updateEntries draws, so nothing is drawn for them here.
    if (index == 0)
        texture->DrawSwitch (' ', false, focused, Style());
    else if (index >= kInputParameter)
        texture->DrawSmallKnob (focused, Style()); // the cable socket
}

QuillmarModule::Apperance ChainModule::GetApperance()
{
    Apperance a;
    a.width = 2.0f;
    a.value = 0;
    a.colour = GetColor();
    a.mode = 0;
    return a;
}

bool ChainModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", 0);
    // The input is written only when something is connected to it; a patch without the key leaves
    // the input untouched on loading.
    if (modulations != nullptr && modulations[kInputParameter].kind == ModulationDesc::SOURCED)
        SaveParameter (text, "input", kInputParameter);
    const CanvasColor c = GetColor();
    text.WriteKeyText ("color", " :", true);
    text.WriteString ("{\n");
    // Channels are saved as fractions of 255, the 0..1 range that colourByte reads. Alpha is not
    // saved.
    text.WriteKeyFloat ("red : ", (float) c.r / 255.0f, true);
    text.WriteKeyFloat ("green : ", (float) c.g / 255.0f, true);
    text.WriteKeyFloat ("blue : ", (float) c.b / 255.0f, true);
    text.WriteString ("}\n");
    return true;
}

bool ChainModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // Keys may come in any order and unknown ones are skipped; a missing key keeps the value set
    // before.
    for (const auto& child : data.settings->children)
    {
        if (child->key == "enable")
            LoadParameter (*child, 0, ModulationDesc (ModulationDesc::ZERO));
        else if (child->key == "input")
            LoadParameter (*child, kInputParameter, ModulationDesc (ModulationDesc::ZERO));
        else if (child->key == "color")
        {
            // Starting from the current colour keeps its alpha. A channel missing from the text
            // becomes 0, so a lone red of 1 gives 255, 0, 0.
            CanvasColor c = GetColor();
            c.r = (uint8_t) colourByte (child->FindChild ("red"));
            c.g = (uint8_t) colourByte (child->FindChild ("green"));
            c.b = (uint8_t) colourByte (child->FindChild ("blue"));
            setColor (c);
        }
    }
    return true;
}

void RegisterChainProcessor()
{
    // The string must equal the class name in the "Chain" row, or the row finds no maker. The
    // lambda must stay without captures, because BuiltInMaker is a plain function pointer.
    RegisterBuiltInProcessor ("ChainProcessor", [] (const BuiltInRequest& request) -> std::unique_ptr<VSTHostProcessor> {
        auto processor = std::make_unique<ChainProcessor> (request.api, ToJuceString (request.row.name),
                                                           ToJuceString (request.row.description), request.host);
        // The processor has to exist first, since the module is built on the processor's own
        // module API and not on request.api.
        processor->SetModule (new ChainModule (&processor->GetModuleAPI(), &request.loadData));
        return processor;
    });
}
} // namespace strumvex
