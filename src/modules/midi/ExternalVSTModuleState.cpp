// The hosted plug-in module's state text: main switch, MIDI settings, expression inputs, the four
// knob slots and the plug-in's own state (a resource file of the patch, or inline base-64).
#include "modules/midi/ExternalVSTModule.h"
#include "modules/midi/Vst2StateCheck.h"

#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace strumvex
{
namespace
{
// The single value of a line, or empty.
std::string ValueText (const TextTreeNode& node)
{
    return node.childCount() == 1 ? node.children.front()->key : std::string();
}

// The leading decimal integer of a text as std::stoi reads it (blanks, an optional sign, digits);
// 0 when there is none or it does not fit.
// Where the digits of a number start: after blanks and a plus sign (a minus sign stays).
size_t NumberStart (const std::string& text)
{
    size_t i = text.find_first_not_of (" \t\r\n");
    if (i == std::string::npos)
        return text.size();
    return text[i] == '+' ? i + 1 : i;
}

int ReadInt (const std::string& text)
{
    const size_t i = NumberStart (text);
    int value = 0;
    const auto [end, error] = std::from_chars (text.data() + i, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

// A decimal number as std::stod reads it, limited to 0..1; 0 when there is none.
float ReadUnit (const TextTreeNode* node)
{
    if (node == nullptr)
        return 0.0f;
    const std::string text = ValueText (*node);
    const size_t i = NumberStart (text);
    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data() + i, text.data() + text.size(), value);
    if (error != std::errc() || ! std::isfinite (value))
        return 0.0f;
    return (float) std::clamp (value, 0.0, 1.0);
}
} // namespace

bool ExternalVSTModule::Save (ByteBuffer& text, FileTree* resources)
{
    SaveParameter (text, "enable", kOn);
    if (acceptsMidi)
    {
        const auto& p = *GetProcessor();
        const bool mpe = p.mpe.load(), multiChannel = p.multiChannel.load();
        text.WriteKeyText ("mode : ", mpe ? "MPE" : (multiChannel ? "multichannel" : "legacy"), true);
        text.WriteKeyInt ("bendrange : ", p.bendRange.load(), true);
        text.WriteKeyInt ("channelpressure : ", p.pressureMode.load(), true);
        if (! mpe && ! multiChannel && modulations != nullptr)
        {
            if (modulations[kChannel].kind == ModulationDesc::SOURCED)
                SaveParameter (text, "midi channel", kChannel);
            else
                text.WriteKeyInt ("midi channel : ", (int) std::floor (modulations[kChannel].Value() * 15.0 + 0.5) + 1, true);
        }
        SaveParameter (text, "strike", kStrike);
        SaveParameter (text, "pressure", kPressure);
        SaveParameter (text, "cc74", kBrightness);
        SaveParameter (text, "glide", kGlide);
        SaveParameter (text, "release", kRelease);
    }

    text.WriteKeyText ("widgets :", "", true);
    text.WriteString ("{\n");
    for (int slot = 0; slot < kNumKnobSlots; ++slot)
    {
        text.WriteKeyText ("knob" + std::to_string (slot) + " : ", "Knob", true);
        text.WriteString ("{\n");
        const KnobWidget* knob = GetKnob (slot);
        if (knob != nullptr && ! knob->caption.empty())
        {
            const int mapping = GetMapping (slot);
            if (mapping >= -127 && mapping <= -1)
                text.WriteKeyInt ("cc : ", -mapping, true);
            else if (mapping >= 0)
                text.WriteKeyInt ("parameter : ", mapping, true);
            text.WriteKeyText ("label : ", "\"" + knob->caption + "\"", true);
            SaveParameter (text, "value", kFirstMapped + slot);
        }
        text.WriteString ("}\n");
    }
    text.WriteString ("}\n");

    if (plugin == nullptr)
        return true;
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    if (state.getSize() == 0)
        return true;
    if (resources != nullptr)
    {
        const std::string name = PluginStateFileName (host);
        if (resources->WriteFile (name, state.getData(), state.getSize()))
            text.WriteKeyText ("state : ", "\"" + name + "\"", true);
    }
    else if (state.getSize() > kMaxInlineState)
        api->SetPatchName ("Cannot share patch which contains external plugins");
    else
        text.WriteKeyText ("state : ", "\"" + state.toBase64Encoding().toStdString() + "\"", true);
    return true;
}

bool ExternalVSTModule::Load (const LoadData& load)
{
    if (load.settings == nullptr)
        return false;
    const TextTreeNode& tree = *load.settings;
    if (const auto* state = tree.FindChild ("state"))
        loadPluginState (*state, load.resources);

    auto& p = *GetProcessor();
    for (const auto& child : tree.children)
    {
        const std::string& key = child->key;
        if (key == "enable")
            LoadParameter (*child, kOn, ModulationDesc (ModulationDesc::ZERO));
        else if (key == "strike")
            LoadParameter (*child, kStrike, ModulationDesc (ModulationDesc::STRIKE));
        else if (key == "pressure")
            LoadParameter (*child, kPressure, ModulationDesc (ModulationDesc::PRESSURE));
        else if (key == "cc74")
            LoadParameter (*child, kBrightness, ModulationDesc (ModulationDesc::BRIGHTNESS));
        else if (key == "glide")
            LoadParameter (*child, kGlide, ModulationDesc (ModulationDesc::ZERO));
        else if (key == "release")
            LoadParameter (*child, kRelease, ModulationDesc (ModulationDesc::ZERO));
        else if (key == "mode")
        {
            std::string mode = ValueText (*child);
            StripQuotes (mode);
            p.mpe.exchange (mode == "MPE");
            p.multiChannel.exchange (mode == "MPE" || mode == "multichannel");
        }
        else if (key == "bendrange")
            p.bendRange.exchange (std::clamp (ReadInt (ValueText (*child)), 0, 48));
        else if (key == "channelpressure")
            p.pressureMode.exchange (std::clamp (ReadInt (ValueText (*child)), 0, 2));
        else if (key == "midi channel")
        {
            const int sourceHost = child->GetChildInt ("host", -1);
            const int sourceParameter = child->GetChildInt ("parameter", -1);
            if (child->value == "Cable" && sourceHost >= 0 && sourceParameter >= 0)
                api->Connect (sourceHost, sourceParameter, api->GetHost(), kChannel);
            else if (modulations != nullptr)
            {
                const int channel = ReadInt (ValueText (*child));
                modulations[kChannel].SetValue (std::clamp ((float) (channel - 1) / 15.0f, 0.0f, 1.0f));
            }
        }
        else if (key == "widgets")
            loadWidgets (*child);
    }
    return true;
}

void ExternalVSTModule::loadPluginState (const TextTreeNode& state, FileTree* resources)
{
    std::string text = ValueText (state);
    if (! StripQuotes (text))
        return;
    if (IsPluginStateFileName (text))
    {
        // A file name is never read as base-64, also when there is no folder to read it from.
        if (resources == nullptr)
            return;
        ByteBuffer bytes;
        const auto error = resources->ReadFile (text, bytes);
        if (! error.empty())
        {
            api->SetPatchName (error);
            return;
        }
        restorePluginState (bytes.data, (size_t) bytes.size);
        return;
    }
    juce::MemoryBlock decoded;
    if (decoded.fromBase64Encoding (ToJuceString (text)))
        restorePluginState (decoded.getData(), decoded.getSize());
}

void ExternalVSTModule::restorePluginState (const void* data, size_t size)
{
    // An empty block is no state: the plug-in keeps the one it was created with.
    if (plugin == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return;
    // JUCE's VST 2 host trusts the sizes and counts inside the block, and hands names and values on to
    // the plug-in as they are: a VST 2 state goes to it only when they agree with the bytes there, and
    // with its names and values fitted to what the interface allows.
    if (description.pluginFormatName == "VST")
    {
        juce::MemoryBlock fitted (data, size);
        const std::string refused = FitVst2State (fitted.getData(), fitted.getSize(), plugin->getCurrentProgram());
        if (! refused.empty())
        {
            // Shown and logged, as a state file that cannot be read.
            api->SetPatchName ("Plug-in state not restored: " + refused);
            return;
        }
        plugin->setStateInformation (fitted.getData(), (int) fitted.getSize());
        return;
    }
    plugin->setStateInformation (data, (int) size);
}

void ExternalVSTModule::loadWidgets (const TextTreeNode& widgetsNode)
{
    if (const auto* width = widgetsNode.FindChild ("Width"))
        moduleWidth = std::clamp (ReadInt (ValueText (*width)), 2, 8);

    int position = 0;
    for (const auto& child : widgetsNode.children)
    {
        const int slot = position++;
        if (child->value != "Knob" || slot >= kNumKnobSlots)
            continue;
        auto knob = std::make_unique<KnobWidget> (std::string());
        // The layout block: a block named "Layout" or a block of the type "Layout".
        const TextTreeNode* layout = child->FindChild ("Layout");
        for (size_t i = 0; layout == nullptr && i < child->children.size(); ++i)
            if (child->children[i]->value == "Layout")
                layout = child->children[i].get();
        if (layout != nullptr)
        {
            knob->x = ReadUnit (layout->FindChild ("x"));
            knob->y = ReadUnit (layout->FindChild ("y"));
            knob->w = ReadUnit (layout->FindChild ("w"));
            knob->h = ReadUnit (layout->FindChild ("h"));
        }
        if (const auto* label = child->FindChild ("label"))
        {
            knob->caption = ValueText (*label);
            StripQuotes (knob->caption);
        }
        if (const auto* value = child->FindChild ("value"))
            LoadParameter (*value, kFirstMapped + slot, ModulationDesc (ModulationDesc::ZERO));

        const auto* parameterLine = child->FindChild ("parameter");
        const auto* controllerLine = parameterLine == nullptr ? child->FindChild ("cc") : nullptr;
        if (parameterLine == nullptr && controllerLine == nullptr)
            continue;
        auto& mapping = GetProcessor()->mappings[(size_t) slot];
        if (parameterLine != nullptr)
        {
            const int index = ReadInt (ValueText (*parameterLine));
            if (index >= 0 && index <= 999)
                mapping.exchange (index);
        }
        else
        {
            const int controller = ReadInt (ValueText (*controllerLine));
            if (controller >= 1 && controller <= 127)
                mapping.exchange (-controller);
        }
        widgets[(size_t) slot] = std::move (knob);
    }
}
} // namespace strumvex
