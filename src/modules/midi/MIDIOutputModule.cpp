/*
 * Keeps one current MIDI output in an atomic shared pointer and sends a block's encoded buffer
 * through it. The constructor, the first timer tick and the wheel's choice all go through
 * replaceDevice, which swaps the pointer and moves the former device to the retired list.
 * ProcessMidi copies the pointer and hands the buffer to the engine's queue or to the open port.
 * The wheel and OpenOutputDevice work with positions in deviceNames, which is rebuilt on each
 * tick, so both check an index again before using it. Save writes the current device's name, and
 * Load merely stores it as the preference.
 */
#include "modules/midi/MIDIOutputModule.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "ui/SlotMachineSelectorView.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
bool StartsWithIgnoringCase (const std::string& text, const std::string& prefix)
{
    return juce::String (text).startsWithIgnoreCase (juce::String (prefix));
}

// A loopback port the standalone program sends to when nothing else was chosen.
bool IsLoopbackPort (const std::string& name)
{
    // The first and third prefixes must match in exact case, the second in any case, and the blank
    // that ends the last two counts: "loopmidi Port" passes, "LoopMidi" alone does not.
    return name.rfind ("LoopBe", 0) == 0 || StartsWithIgnoringCase (name, "LoopMidi ") || name.rfind ("Virtual MIDI ", 0) == 0;
}

// The settings text has no escapes: the name goes inside the quotes without quotes or line breaks.
std::string QuotableName (const juce::String& name)
{
    return name.removeCharacters ("\"\r\n").toStdString();
}
} // namespace

// Device ------------------------------------------------------------------------------------------

MIDIOutputModule::Device::Device (const juce::String& requested, ModuleAPI& api)
{
    // When no port matches or opens, the defaults stay: the name reads "No MIDI output", output is
    // null, and ProcessMidi sends nothing through such a device.
    if (requested == kDirectOutput)
    {
        name = kDirectOutput;
        direct = true;
        return;
    }
    if (requested == kNoOutput)
        return;
    auto& devices = MidiOutputDevices::Get();
    for (const auto& info : devices.GetAvailableDevices())
    {
        if (info.name != requested)
            continue;
        // A failure moves on to the next entry instead of giving up, because a second port may
        // carry the same name.
        auto port = devices.OpenDevice (info.identifier);
        if (port == nullptr)
            continue;
        const juce::String reported = port->GetName();
        if (reported.isEmpty())
            continue; // closed again as it goes
        output = std::move (port);
        // The requested name is kept rather than the reported one, because SelectedIndex and the
        // first tick compare it with the listed and preferred names.
        name = requested;
        api.Log ("Opening MIDI output: " + reported.toStdString(), true);
        return;
    }
}

// Device wheel ------------------------------------------------------------------------------------

int MIDIOutputModule::DeviceSelector::GetNumItems()
{
    const juce::ScopedLock lock (module.namesLock);
    return (int) module.deviceNames.size();
}

std::string MIDIOutputModule::DeviceSelector::GetItemName (int i)
{
    const juce::ScopedLock lock (module.namesLock);
    // GetNumItems and this method take the lock separately, so the list may have shrunk in
    // between; an index past its end gives an empty string.
    return i >= 0 && i < (int) module.deviceNames.size() ? module.deviceNames[(size_t) i] : std::string();
}

std::string MIDIOutputModule::DeviceSelector::DisplayName (int i)
{
    std::string name = GetItemName (i);
    if (name == kDirectOutput)
        return "Sending MIDI out to the track";
    if (name.rfind ("Virtual MIDI ", 0) == 0)
        return "Strumvex Out";
    return name;
}

void MIDIOutputModule::DeviceSelector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style)
{
    const int n = std::max (1, (int) numVisibleItems);
    // The slot an item occupies is its index plus the rounded scroll offset. With 5 visible items
    // the middle slot is 2, so item 3 at offset -0.6 rounds to 3 - 1 = 2 and is lit.
    const bool middle = i + (int) std::lround (y) == n / 2;
    const float lit = style.flat ? style.knobTextColor : style.labelColor;
    // Items off the middle are dimmed: in the flat style halfway to the background (1.0 on 0.2
    // gives 0.6), otherwise by a fixed 0.2.
    const float grey = middle ? lit : (style.flat ? (lit + style.backgroundColor) / 2.0f : lit - 0.2f);
    tex->DrawText (DisplayName (i), { 0.05f, ((float) i + y) / (float) n, 0.9f, 1.0f / (float) n }, grey, 3, style.font);
}

float MIDIOutputModule::DeviceSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    return module.sending.load() || mouse.Over (parent) ? 1.0f : 0.0f;
}

void MIDIOutputModule::DeviceSelector::DoAction (int index)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        module.OpenOutputDevice (index);
        return;
    }
    // The drawing thread hands the choice over and goes on drawing.
    module.pendingChoice.store (index);
    // The index is stored before the trigger so that the callback finds it. Two choices made
    // before the callback runs leave just the later one.
    module.triggerAsyncUpdate();
}

bool MIDIOutputModule::DeviceSelector::OnClicked()
{
    // The view needs the render interface, which is passed to Draw and not to this method, so the
    // click leaves a flag for the next Draw.
    module.listRequested.store (true);
    return true;
}

int MIDIOutputModule::DeviceSelector::SelectedIndex()
{
    const std::string current = module.GetCurrentDeviceName().toStdString();
    const juce::ScopedLock lock (module.namesLock);
    const auto it = std::find (module.deviceNames.begin(), module.deviceNames.end(), current);
    // A current device that is absent from the list gives 0, the place of "No MIDI output", though
    // it remains the current one.
    return it == module.deviceNames.end() ? 0 : (int) (it - module.deviceNames.begin());
}

// Module ------------------------------------------------------------------------------------------

MIDIOutputModule::MIDIOutputModule (ModuleAPI& moduleApi, PluginHostID hostId, OstinelEngine* ostinelEngine,
                                    const juce::PluginDescription& plugin, const LoadData* load)
    : ExternalVSTModule (moduleApi, hostId, ostinelEngine, plugin, nullptr, 0, 0, true, false, true, nullptr)
{
    DropProgramWheel();
    const HostInfo* info = api->GetHostInfo();
    pluginKind = info != nullptr ? info->pluginKind : pluginKindNone;
    deviceTexture = api->CreateTexture (1);
    deviceNames.emplace_back (kNoOutput);
    if (pluginKind != pluginKindStandalone)
        deviceNames.emplace_back (kDirectOutput);
    if (pluginKind == pluginKindNone || pluginKind == pluginKindVST || pluginKind == pluginKindVST3)
        preferredDevice = kDirectOutput;
    // The build's default is set before this call so that a saved device overrides it. Inside a
    // constructor the virtual call reaches this class's own Load, not an override further down.
    if (load != nullptr && load->settings != nullptr)
        Load (*load);
    deviceSelector = std::make_unique<DeviceSelector> (*this);
    // The host's MIDI output opens no port: it is open from the start, so the first block a host
    // renders right after restoring a patch reaches the track.
    if (preferredDevice == kDirectOutput && pluginKind != pluginKindStandalone)
        replaceDevice (std::make_shared<Device> (kDirectOutput, *api));
    // The timer starts last because timerCallback uses deviceSelector without a null check.
    startTimer (1000);
}

MIDIOutputModule::~MIDIOutputModule()
{
    viewLink->Close(); // the device list goes before the wheel it shows
    // Timer and async callbacks use the wheel, the lists and the device pointer, so both must be
    // stopped before those members are destroyed.
    stopTimer();
    cancelPendingUpdate();
}

std::vector<std::string> MIDIOutputModule::listNames() const
{
    // The fixed entries come first, in the order the constructor uses: ports start at index 1 in
    // the standalone program and at 2 elsewhere, and index 0 must stay "No MIDI output" for
    // SelectedIndex.
    std::vector<std::string> names { kNoOutput };
    if (pluginKind != pluginKindStandalone)
        names.emplace_back (kDirectOutput);
    for (const auto& info : MidiOutputDevices::Get().GetAvailableDevices())
        names.push_back (info.name.toStdString());
    return names;
}

void MIDIOutputModule::RefreshDeviceList()
{
    // The platform is asked before the lock is taken, so the drawing thread does not wait for the
    // enumeration.
    auto names = listNames();
    const juce::ScopedLock lock (namesLock);
    if (names != deviceNames && deviceSelector != nullptr)
        deviceSelector->initialised = false;
    deviceNames = std::move (names);
}

std::vector<std::string> MIDIOutputModule::GetDeviceNames() const
{
    const juce::ScopedLock lock (namesLock);
    return deviceNames;
}

juce::String MIDIOutputModule::GetCurrentDeviceName() const
{
    // The local copy keeps the device alive while its name is read, even if it is replaced
    // meanwhile.
    const auto device = currentDevice.load();
    return device != nullptr ? device->name : juce::String (kNoOutput);
}

int MIDIOutputModule::GetNumRetiredDevices() const
{
    const juce::ScopedLock lock (retiredLock);
    return (int) retired.size();
}

void MIDIOutputModule::timerCallback()
{
    // Every tick follows the device list (the platform tells no changes); only the first opens.
    RefreshDeviceList();
    // Stop only parks a device, and a replacement may find a block still holding the old one, so
    // the tick tries again to close what is left over.
    freeUnusedRetired();
    if (! firstTick)
        return;
    firstTick = false;
    const auto names = GetDeviceNames();
    if (preferredDevice.isEmpty())
    {
        const auto port = std::find_if (names.begin(), names.end(), IsLoopbackPort);
        if (port != names.end())
            preferredDevice = *port;
    }
    // A device that is already current, such as the host output made by the constructor, is not
    // opened twice. A preferred name missing from the list leaves the current device as it is.
    if (preferredDevice.isNotEmpty() && preferredDevice != GetCurrentDeviceName()
        && std::find (names.begin(), names.end(), preferredDevice.toStdString()) != names.end())
        openByName (preferredDevice);
    deviceSelector->initialised = false;
}

void MIDIOutputModule::handleAsyncUpdate()
{
    // Taking the value and putting back -1 in one step means a choice is acted on once; -1 stands
    // for no choice.
    const int index = pendingChoice.exchange (-1);
    if (index >= 0)
        OpenOutputDevice (index);
}

void MIDIOutputModule::OpenOutputDevice (int index)
{
    const auto names = GetDeviceNames();
    if (index < 0 || index >= (int) names.size())
        return;
    openByName (names[(size_t) index]);
}

void MIDIOutputModule::openByName (const juce::String& name)
{
    // Choosing no output stores a null pointer, whereas a port that failed to open gives a Device
    // object without output; both report the same name. A new port is opened here before the old
    // one is retired.
    replaceDevice (name == kNoOutput ? nullptr : std::make_shared<Device> (name, *api));
}

void MIDIOutputModule::replaceDevice (std::shared_ptr<Device> device)
{
    // A device opened now has heard no set-up: the next block sends it, whatever went before.
    if (device != nullptr)
        GetProcessor()->setUpPending.store (true);
    if (auto old = currentDevice.exchange (std::move (device)))
    {
        const juce::ScopedLock lock (retiredLock);
        retired.push_back (std::move (old));
    }
    freeUnusedRetired();
}

void MIDIOutputModule::freeUnusedRetired()
{
    // Declared outside the locked scope, so the ports close when this vector is destroyed, after
    // retiredLock has been released.
    std::vector<std::shared_ptr<Device>> unused;
    {
        const juce::ScopedLock lock (retiredLock);
        // Held only by this list: no block can take it again, so it closes here.
        const auto held = std::stable_partition (retired.begin(), retired.end(),
                                                 [] (const auto& d) { return d.use_count() > 1; });
        // From here to the end lie the devices nobody else holds. Use counts of 2, 1 and 3 keep
        // the first and third in order and move the second out.
        std::move (held, retired.end(), std::back_inserter (unused));
        retired.erase (held, retired.end());
    }
}

// Leaves no current device, so later blocks send nothing. Nothing is freed here: the next timer
// tick or replacement does that through freeUnusedRetired.
bool MIDIOutputModule::Stop()
{
    // The device closes on the message thread, once the last block using it has ended.
    if (auto old = currentDevice.exchange (nullptr))
    {
        const juce::ScopedLock lock (retiredLock);
        retired.push_back (std::move (old));
    }
    return true;
}

void MIDIOutputModule::ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend, juce::MidiBuffer&)
{
    // This follows the voices in the encoded frame, not the sending itself, so the wheel's meter
    // lights up even when no device is open.
    sending.store (encoded.numVoices > 0);
    if (const auto device = currentDevice.load())
    {
        if (device->direct)
        {
            if (engine != nullptr)
                engine->QueueMidiOutput (toSend);
        }
        else if (device->output != nullptr)
            device->output->SendBlockNow (toSend);
    }
    SilenceBus (bus);
}

void MIDIOutputModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    ExternalVSTModule::Draw (sprite, mouse, render);
    const Sprite wheel = sprite.At (0.01f, 0.0f, 0.98f, 1.0f).At (0.26f, 0.11f, 0.48f, 0.21f);
    deviceSelector->DrawSelector (*api, wheel, deviceTexture, mouse, Style(), -1);
    // The request is cleared even if there is no render interface, so it is dropped then rather
    // than kept for a later frame. The view holds a reference to the wheel, which must therefore
    // outlive it.
    if (listRequested.exchange (false) && render != nullptr)
        render->OpenView (new SlotMachineSelectorView (api, *deviceSelector, viewLink));
}

// State -------------------------------------------------------------------------------------------

bool MIDIOutputModule::Save (ByteBuffer& text, FileTree* resources)
{
    ExternalVSTModule::Save (text, resources);
    const auto device = currentDevice.load();
    // Without a device no line is written, and Load then leaves the preference as the constructor
    // set it.
    if (device != nullptr && device->name != kNoOutput)
        text.WriteKeyText ("device : ", "\"" + QuotableName (device->name) + "\"", true);
    return true;
}

bool MIDIOutputModule::Load (const LoadData& load)
{
    if (load.settings == nullptr)
        return false;
    // Reads the line Save writes: one child whose text is in quotes, so "Port A" becomes Port A.
    // Entries of another shape and empty names are skipped, and of several valid lines the last
    // wins. Nothing is opened here; that is left to the constructor or the first tick.
    for (const auto& child : load.settings->children)
    {
        if (child->key != "device" || child->children.size() != 1)
            continue;
        const std::string& value = child->children[0]->key;
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        const std::string name = value.substr (1, value.size() - 2);
        if (! name.empty() && name != kNoOutput)
            preferredDevice = name;
    }
    return ExternalVSTModule::Load (load);
}
} // namespace strumvex
