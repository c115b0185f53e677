// The MIDI Control module's texts: its rows in the patch, and the preferences file with the chosen
// inputs, their channel and program-change settings and the two patch controllers.
#include "modules/midi/MIDIControlModule.h"

#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <charconv>
#include <cmath>

namespace strumvex
{
namespace
{
// The settings text has no escapes: a name goes inside the quotes without quotes or line breaks.
std::string QuotedName (const juce::String& name)
{
    // Quotes and both line-break characters are dropped instead of escaped, so a name can never
    // end its own string or start a new line in the settings text. An empty name still gives a
    // pair of quotes.
    return "\"" + name.removeCharacters ("\"\r\n").toStdString() + "\"";
}

// The number of a node's single value; 0 when it has not exactly one or it is no number.
double SingleNumber (const TextTreeNode& node)
{
    // A value is held as the key of the node's only child, so a missing value or a nested block
    // gives 0.
    if (node.children.size() != 1)
        return 0.0;
    const std::string& text = node.children.front()->key;
    double value = 0.0;
    const auto parsed = std::from_chars (text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the isfinite test. It stops at the first
    // character that does not fit, so "0.5x" still reads as 0.5.
    return parsed.ec == std::errc() && std::isfinite (value) ? value : 0.0;
}

// Integer counterpart of SingleNumber. "12.7" reads as 12, and text that is no number or overflows
// an int gives 0, which ReadPreferences treats as out of range and replaces with a default.
int SingleInt (const TextTreeNode& node)
{
    if (node.children.size() != 1)
        return 0;
    const std::string& text = node.children.front()->key;
    int value = 0;
    const auto parsed = std::from_chars (text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() ? value : 0;
}

// floor, ceil and curve as the node's children give them; a later line wins.
void ReadShape (const TextTreeNode& node, float& floor, float& ceil, float& curve)
{
    // A key that is absent leaves its argument alone, so callers fill in defaults first. A key
    // that is present but malformed sets 0, not the default.
    for (const auto& child : node.children)
    {
        if (child->key == "floor")
            floor = (float) SingleNumber (*child);
        else if (child->key == "ceil")
            ceil = (float) SingleNumber (*child);
        else if (child->key == "curve")
            curve = (float) SingleNumber (*child);
    }
}

// Writes the three keys that ReadShape looks for; they must stay the same in both. The row's low
// and high go out as floor and ceil.
void WriteShape (ByteBuffer& text, const ModulationDesc& d)
{
    text.WriteKeyFloat ("floor : ", d.low, true);
    text.WriteKeyFloat ("ceil : ", d.high, true);
    text.WriteKeyFloat ("curve : ", d.curve, true);
}
} // namespace

const char* MIDIControlModule::PreferencesPath (bool standaloneBuild)
{
    // The standalone program and the plug-in use separate files, so the inputs chosen in one do
    // not change those of the other.
    return standaloneBuild ? "Preferences/midicontrol.txt" : "Preferences/midicontroldaw.txt";
}

// Writes the rows to the patch text and, on each call, the preferences to their own file. A failed
// preferences write does not fail the save: the result is true either way.
bool MIDIControlModule::Save (ByteBuffer& text, FileTree*)
{
    // Both tables are indexed by the row's kind, so their order must follow the ModulationDesc
    // constants. The empty first entry is a filler that the STRIKE to BRIGHTNESS range test keeps
    // from being used.
    static const char* const voiceBlocks[] = { "", "strike", "pressure", "brightness" };
    static const char* const voiceTypes[] = { "", "StrikeModulation", "PressureModulation", "BrightnessModulation" };
    for (int r = 0; r < kNumRows && modulations != nullptr; ++r)
    {
        const auto& d = modulations[r];
        // Keys count from 1: row 0 is written as "cc1", or "strike1" for a strike row.
        const std::string n = std::to_string (r + 1);
        if (d.kind == ModulationDesc::CONTROLLER)
        {
            text.WriteKeyText ("cc" + n + " : ", "Modulation", true);
            text.WriteString ("{\n");
            // In a controller row dataCount holds the controller number, which LoadModulation
            // reads back under the same key.
            text.WriteKeyInt ("cc : ", d.dataCount, true);
            // Written only for a latched row; LoadModulation takes a missing line as 0, not
            // latched.
            if (d.mode == 2)
                text.WriteKeyInt ("latch : ", 2, true);
            WriteShape (text, d);
            text.WriteString ("}\n");
        }
        else if (d.kind >= ModulationDesc::STRIKE && d.kind <= ModulationDesc::BRIGHTNESS)
        {
            text.WriteKeyText (voiceBlocks[d.kind] + n + " : ", voiceTypes[d.kind], true);
            text.WriteString ("{\n");
            WriteShape (text, d);
            text.WriteString ("}\n");
        }
    }
    GetAppDataFolder ("Preferences"); // made when missing
    const std::string message = WriteAppDataTextFile (PreferencesPath (IsStandaloneBuild()), PreferencesText(), true);
    // A non-empty message means the file could not be written; it is shown in place of the patch
    // name.
    if (! message.empty())
        api->SetPatchName (message);
    return true;
}

std::string MIDIControlModule::PreferencesText() const
{
    // Fetched once, so the device blocks below all take their settings from the same tables.
    const auto tables = GetTables();
    ByteBuffer text;
    text.WriteKeyText ("midicontrol : ", "MIDI Control", true);
    text.WriteString ("{\n");
    auto device = [&] (const juce::String& name) {
        text.WriteKeyText ("device : ", "MIDI Device", true);
        text.WriteString ("{\n");
        text.WriteKeyText ("name : ", QuotedName (name), true);
        const int channel = tables->ChannelOf (name);
        // No line is written unless one channel from 1 to 16 is set. ReadPreferences then gets 0
        // and sets no channel.
        if (channel >= 1 && channel <= 16)
            text.WriteKeyInt ("channel : ", channel, true);
        if (tables->ProgramChangeOf (name))
            text.WriteKeyText ("program change : ", "enabled", true);
        text.WriteString ("}\n");
    };
    // The host's MIDI is stored as a device under a reserved name, so ReadPreferences hands it to
    // OpenDeviceByName like the others.
    if (IsFromHost())
        device (kFromHost);
    for (const auto& name : GetOpenInputNames())
        if (name.isNotEmpty())
            device (name);
    text.WriteKeyInt ("prev patch : ", processor.previousPatchController.load(), true);
    text.WriteKeyInt ("next patch : ", processor.nextPatchController.load(), true);
    text.WriteString ("}\n");
    return text.ToText();
}

bool MIDIControlModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const auto& children = data.settings->children;
    // The child's position decides the row, and children beyond kNumRows are ignored. The result
    // of LoadModulation is not used: an entry it rejects leaves that row as it was and the others
    // still load.
    for (size_t i = 0; i < children.size() && i < (size_t) kNumRows; ++i)
        LoadModulation (*children[i], (int) i);
    // Cleared after the rows are in place, so that the selectors set themselves up again from the
    // loaded values.
    GetDeviceSelector().initialised.exchange (false);
    for (auto& wheel : wheels)
        wheel->initialised.exchange (false);
    return true;
}

bool MIDIControlModule::LoadModulation (const TextTreeNode& node, int row)
{
    const std::string& type = node.value;
    if (type == "Modulation")
    {
        // Without a "cc" line the row index serves as the controller: row 5 gets controller 5,
        // while row 0 gets 0 and is rejected by the range test.
        const int controller = node.GetChildInt ("cc", row);
        if (controller < 1 || controller > 127)
            return false;
        const bool latched = node.GetChildInt ("latch", 0) == 2;
        // Used for shape lines missing from the text; MIDIDeviceModule gives its controller rows
        // the same three values.
        float floor = 0.0f, ceil = 0.5f, curve = 0.0f;
        ReadShape (node, floor, ceil, curve);
        SetControllerRow (row, controller, latched, floor, ceil, curve);
        return true;
    }
    int kind = 0;
    if (type == "StrikeModulation")
        kind = ModulationDesc::STRIKE;
    else if (type == "PressureModulation")
        kind = ModulationDesc::PRESSURE;
    else if (type == "BrightnessModulation")
        kind = ModulationDesc::BRIGHTNESS;
    else
        return false;
    // A voice row takes its missing shape values from a fresh descriptor of its kind, so the
    // defaults live in one place, the ModulationDesc constructor.
    const ModulationDesc defaults (kind);
    float floor = defaults.low, ceil = defaults.high, curve = defaults.curve;
    ReadShape (node, floor, ceil, curve);
    SetVoiceRow (row, kind, floor, ceil, curve);
    return true;
}

void MIDIControlModule::ReadPreferences()
{
    const auto root = ParseAppDataTextFile (PreferencesPath (IsStandaloneBuild()));
    // With no parsed file, inputs and patch controllers stay as they are.
    if (root == nullptr)
        return;
    for (const auto& child : root->children)
    {
        if (child->key == "prev patch")
        {
            const int c = SingleInt (*child);
            // A missing number, 0 or 200 all end as controller 14; the next-patch controller falls
            // back to 15 in the same way.
            processor.previousPatchController.store (c >= 1 && c <= 127 ? c : 14);
        }
        else if (child->key == "next patch")
        {
            const int c = SingleInt (*child);
            processor.nextPatchController.store (c >= 1 && c <= 127 ? c : 15);
        }
        else if (child->key == "device")
        {
            const std::string name = child->GetChildText ("name", true);
            // Without a name there is nothing to open and no key for the settings, so the block is
            // skipped.
            if (name.empty())
                continue;
            OpenDeviceByName (name);
            const juce::String key = ToJuceString (name);
            const int channel = child->GetChildInt ("channel", 0);
            if (channel >= 1 && channel <= 16)
                SetDeviceChannel (key, channel);
            // Only the exact word "enabled" switches this on. Nothing here switches it off, so an
            // absent line leaves the current setting.
            if (child->GetChildText ("program change", true) == "enabled")
                SetProgramChangeEnabled (key, true);
        }
    }
}
} // namespace strumvex
