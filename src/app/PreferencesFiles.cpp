/*
 * Applies parsed settings trees to the interface, its module API and its engine, and builds stored
 * text from the values those hold at that moment. The readers go through a tree's children in file
 * order, so a repeated key takes its last usable value, and a key that is absent leaves its
 * setting alone. The writers mostly leave out what is at its usual value, and they start from an
 * empty buffer, so lines the readers do not know are not carried over. ReadDevices differs: it
 * changes nothing and hands its two settings back to the caller.
 */
#include "app/PreferencesFiles.h"
#include "app/StrumvexInterface.h"
#include "modules/trackers/platform/UdpSocket.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace strumvex::PreferencesFiles
{
namespace
{
// Compared with the engine's notes when saving: a tuning equal to these six gets no line, and a
// file without that line leaves the engine's notes untouched when it is read.
constexpr int standardTuning[6] = { 40, 45, 50, 55, 59, 64 };

// The single value of a child: its one value node's token without surrounding quotes.
bool oneValue (const TextTreeNode& child, std::string& value)
{
    // With no value or several, the caller's text stays as it was, so callers start with an empty
    // string.
    if (child.childCount() != 1)
        return false;
    value = child.children[0]->GetText (true);
    return true;
}

// A missing value and an empty one look the same to the caller: both give an empty text.
std::string valueOrEmpty (const TextTreeNode& child)
{
    std::string value;
    oneValue (child, value);
    return value;
}

// Leading digits taken, the rest ignored; no number gives 0.
int toInt (const std::string& text)
{
    // strtol stops at the limits of long, which can be wider than int, so the clamp brings
    // 3000000000 to 2147483647 instead of letting the cast wrap.
    const long value = std::strtol (text.c_str(), nullptr, 10);
    return (int) std::clamp<long> (value, INT_MIN, INT_MAX);
}

// Works like toInt: "0.5x" gives 0.5 and a text without a number gives 0.
float toFloat (const std::string& text) { return (float) std::strtod (text.c_str(), nullptr); }

// No value, or more than one, reads as 0 just like a stored 0, so a "gate" line without a value
// sets the gate to 0.
int intValue (const TextTreeNode& child) { return child.childCount() == 1 ? toInt (child.children[0]->key) : 0; }
float floatValue (const TextTreeNode& child) { return child.childCount() == 1 ? toFloat (child.children[0]->key) : 0.0f; }

// The elements of a child whose one value is a list of exactly `count` elements.
const TextTreeNode* listOf (const TextTreeNode& child, int count)
{
    if (child.childCount() != 1)
        return nullptr;
    const auto& list = *child.children[0];
    // The count must match exactly: a tuning of five notes is ignored as a whole rather than
    // applied to some of the strings.
    return list.type == TextTreeNode::list && list.childCount() == count ? &list : nullptr;
}

// The values 40 and 45 with the separator "," give "[40,45]".
std::string listText (const int* values, int count, const char* separator)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? separator : "") + std::to_string (values[i]);
    return text + "]";
}
} // namespace

void ReadPreferences (const TextTreeNode& root, StrumvexInterface& target)
{
    auto& api = target.GetModuleAPI(); // keeps the instrument settings
    auto& engine = target.GetEngine();
    for (const auto& node : root.children)
    {
        const auto& child = *node;
        const auto& key = child.key;
        std::string value;
        // Left out before the chain starts, since its last branch would take a two-element list
        // under either key for a window size.
        if (key == "mode" || key == "noise floor")
            continue;
        if (key == "gate")
            api.SetGate (floatValue (child));
        else if (key == "dynamics")
            api.SetDynamics (floatValue (child));
        else if (key == "input gain")
            api.SetInputGain ((float) intValue (child));
        else if (key == "instrument")
        {
            // A name other than these three passes the present kind back in, so an unknown
            // instrument does not switch it.
            if (oneValue (child, value))
                // clang-format off
                api.SetInstrumentKind (value == "bass" ? 20 : value == "cello" ? 30 : value == "guitar hex" ? 17 : api.GetInstrumentKind());
            // clang-format on
        }
        else if (key == "forcehex" || key == "threading")
            target.SetPreference (key, valueOrEmpty (child));
        else if (key == "string tuning")
        {
            // Notes are pulled into 23 to 88: 20 becomes 23, 95 becomes 88, and an element that is
            // no number reads as 0 and so also becomes 23.
            if (const auto* list = listOf (child, 6))
                for (int i = 0; i < 6; ++i)
                    engine.SetOpenStringNote (i, std::clamp (toInt (list->children[(size_t) i]->key), lowestOpenString, highestOpenString));
        }
        else if (key == "string channels")
        {
            // A channel beyond the eight of a hexaphonic input would make a string read nothing.
            if (const auto* list = listOf (child, 6))
                for (int i = 0; i < 6; ++i)
                    api.SetStringChannel (i, std::clamp (toInt (list->children[(size_t) i]->key), 0, highestStringChannel));
        }
        else if (key == "show experimental")
        {
            // Another value leaves the preference as it is; it does not switch an enabled one off.
            if (oneValue (child, value) && value == "enabled")
                target.SetPreference (key, "enabled");
        }
        else if (key == "show midi effects" || key == "show audio effects" || key == "show tessaline")
        {
            // The mirror case: these three are stored only when switched off, so "disabled" is the
            // one value taken over.
            if (oneValue (child, value) && value == "disabled")
                target.SetPreference (key, "disabled");
        }
        else if (key == "deep amp" || key == "sampler")
            target.SetPreference (key, "enabled");
        else if (key == "networking")
            target.SetPreference (key, oneValue (child, value) && value == "disabled" ? "disabled" : "enabled");
        else if (key == "networking interface" || key == "networking peer")
            target.SetPreference (key, valueOrEmpty (child));
        else if (const auto* pair = listOf (child, 2))
        {
            // The size is known by its form, not by its key: a pair under a key that no branch
            // above handles lands here.
            const int w = toInt (pair->children[0]->key), h = toInt (pair->children[1]->key);
            // 201 by 201 gives 40401 and passes, while 200 by 200 gives 40000 and leaves the
            // window size unchanged.
            if (h <= 1999 && w <= 2999 && (long long) w * h >= 40001)
            {
                target.windowWidth = w;
                target.windowHeight = h;
            }
        }
    }
}

std::string PreferencesText (StrumvexInterface& source)
{
    auto& api = source.GetModuleAPI(); // keeps the instrument settings
    auto& engine = source.GetEngine();
    ByteBuffer b;
    const auto line = [&b] (const std::string& text) { b.WriteKeyText (text, "", true); };

    line ("strumvex 3 : Strumvex 3");
    line ("{");
    // A kind other than these three writes no line, and reading the file then keeps whatever kind
    // is set.
    const int kind = api.GetInstrumentKind();
    if (kind == 30)
        line ("instrument : cello");
    else if (kind == 20)
        line ("instrument : bass");
    else if (kind == 17)
        line ("instrument : guitar hex");
    // Stored as a whole number because the reader takes an int; halves go up, so 2.5 is written as
    // 3 and -2.5 as -2.
    b.WriteKeyInt ("input gain : ", (int) std::floor (api.GetInputGain() + 0.5f), true);
    b.WriteKeyFloat ("gate : ", api.GetGate(), true);
    b.WriteKeyFloat ("dynamics : ", api.GetDynamics(), true);
    for (const char* key : { "threading", "forcehex" })
        if (const auto value = source.GetPreference (key); ! value.empty())
            line (std::string (key) + " : " + value);
    if (source.GetPreference ("show experimental") == "enabled")
        line ("show experimental : enabled");
    for (const char* key : { "show midi effects", "show audio effects", "show tessaline" })
        if (source.GetPreference (key) == "disabled")
            line (std::string (key) + " : disabled");
    if (! source.GetPreference ("deep amp").empty())
        line ("deep amp : enabled");
    // A switched-off network stays switched off across a save and a load.
    if (const auto networking = source.GetPreference ("networking"); ! networking.empty())
        line (networking == "disabled" ? "networking : disabled" : "networking : enabled");
    // The network modules' addresses, only as IPv4 addresses (the modules refuse anything else).
    for (const char* key : { "networking interface", "networking peer" })
    {
        // The line is rebuilt from the parsed number, so the file holds AddressText's form and not
        // the text as it was entered.
        uint32_t address = 0;
        if (UdpSocket::ParseAddress (source.GetPreference (key), address))
            line (std::string (key) + " : " + UdpSocket::AddressText (address));
    }
    if (! source.GetPreference ("sampler").empty())
        line ("sampler : enabled");

    int tuning[6];
    bool standard = true;
    for (int i = 0; i < 6; ++i)
    {
        // Clamped before the comparison, so the decision and the written line use the same notes,
        // inside the range the reader accepts.
        tuning[i] = std::clamp (engine.GetOpenStringNote (i), lowestOpenString, highestOpenString);
        standard = standard && tuning[i] == standardTuning[i];
    }
    if (! standard)
        line ("string tuning : " + listText (tuning, 6, ","));
    // Written on each save, even when unchanged; the limit of 0 to 7 is applied when the list is
    // read.
    int channels[6];
    for (int i = 0; i < 6; ++i)
        channels[i] = api.GetStringChannel (i);
    line ("string channels : " + listText (channels, 6, ","));

    const int w = source.windowWidth, h = source.windowHeight;
    // The smallest size written, 201 by 201, has an area of 40401, above the reader's limit of
    // 40001, so a size written here is accepted again.
    if (w >= 201 && w <= 2999 && h >= 201 && h <= 1999)
    {
        const int pair[2] = { w, h };
        line ("window : " + listText (pair, 2, ", "));
    }
    line ("}");
    return b.ToText();
}

// Takes over each key without a list of known ones; a child without a single value stores an empty
// text.
void ReadDirectories (const TextTreeNode& root, StrumvexInterface& target)
{
    // The block's type word names the file's kind; the key before it is the writer's ("directories").
    if (root.value != "Directories")
        return;
    for (const auto& child : root.children)
        target.SetPreference (child->key, valueOrEmpty (*child));
}

// Values that cannot be read fall back to usable ones: a line height without a number reads as 0
// and becomes 0.7, and tooltips stay on unless the value is "disabled".
void ReadStyle (const TextTreeNode& root, StrumvexInterface& target)
{
    if (root.value != "Style")
        return;
    auto& style = target.GetModuleAPI().GetStyle();
    for (const auto& node : root.children)
    {
        const auto& child = *node;
        const auto& key = child.key;
        std::string value;
        if (key == "depth")
        {
            oneValue (child, value);
            if (value == "default" || value == "flat")
            {
                // Replaces the whole style, so a scale, font or line height read earlier is lost:
                // the depth line has to come before the others.
                style = Canvas2::Style();
                style.flat = value == "flat";
            }
        }
        else if (key == "scale")
        {
            // A missing or unreadable number gives 0 and so ends up as 1.0; 0.5 itself is kept.
            style.scale = floatValue (child);
            if (style.scale < 0.5f)
                style.scale = 1.0f;
        }
        else if (key == "tooltips")
            style.tooltips = ! (oneValue (child, value) && value == "disabled");
        else if (key == "lineheight")
            style.lineHeight = std::clamp (floatValue (child), 0.7f, 2.0f);
        else if (key == "font module")
            style.moduleFont = valueOrEmpty (child);
        else if (key == "keys arrows")
            style.arrowKeys = valueOrEmpty (child);
        else if (key == "font default")
            style.defaultFont = valueOrEmpty (child);
    }
}

std::string DevicesText (StrumvexInterface& source)
{
    auto& engine = source.GetEngine();
    ByteBuffer b;
    b.WriteKeyText ("audio devices : Devices", "", true);
    b.WriteKeyText ("{", "", true);
    const auto name = engine.GetDedicatedInputDeviceName();
    // Without a device name the channels are left out too, since they only mean something for that
    // device.
    if (name.isNotEmpty())
    {
        b.WriteKeyText ("dedicated input device : ", "\"" + name.toStdString() + "\"", true);
        // The channels are stored as a bit mask of the first 32: channels 0 and 2 give 5.
        b.WriteKeyInt ("dedicated input channels : ", engine.GetDedicatedInputChannels().getBitRangeAsInt (0, 32), true);
    }
    b.WriteKeyText ("}", "", true);
    return b.ToText();
}

DedicatedInput ReadDevices (const TextTreeNode& root)
{
    DedicatedInput input;
    input.deviceName = root.GetChildText ("dedicated input device", true);
    input.channels = root.GetChildInt ("dedicated input channels", 0);
    return input;
}
} // namespace strumvex::PreferencesFiles
