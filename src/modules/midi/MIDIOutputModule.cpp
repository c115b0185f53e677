#include "modules/midi/MIDIOutputModule.h"

#include "engine/OstinelEngine.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace strumvex
{
namespace
{
// The leading integer of a line's single value; 0 when it has none.
int IntValue (const TextTreeNode& line)
{
    if (line.children.size() != 1)
        return 0;
    const std::string text = line.children[0]->GetText (true);
    int value = 0;
    std::from_chars (text.data(), text.data() + text.size(), value);
    return value;
}

bool StartsWithIgnoringCase (const std::string& text, const std::string& prefix)
{
    return juce::String (text).startsWithIgnoreCase (juce::String (prefix));
}

// A loopback port the standalone program sends to when nothing else was chosen.
bool IsLoopbackPort (const std::string& name)
{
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
        auto port = devices.OpenDevice (info.identifier);
        if (port == nullptr)
            continue;
        const juce::String reported = port->GetName();
        if (reported.isEmpty())
            continue;   // closed again as it goes
        output = std::move (port);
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
    return i >= 0 && i < (int) module.deviceNames.size() ? module.deviceNames[(size_t) i] : std::string();
}

std::string MIDIOutputModule::DeviceSelector::DisplayName (int i)
{
    const std::string name = GetItemName (i);
    if (name == kDirectOutput)
        return "Sending MIDI out to the track";
    if (name.rfind ("Virtual MIDI ", 0) == 0)
        return "Strumvex Out";
    return name;
}

void MIDIOutputModule::DeviceSelector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style& style)
{
    const int n = std::max (1, (int) numVisibleItems);
    const bool middle = i + (int) std::lround (y) == n / 2;
    const float lit = style.flat ? style.knobTextColor : style.labelColor;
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
    module.triggerAsyncUpdate();
}

int MIDIOutputModule::DeviceSelector::SelectedIndex()
{
    const std::string current = module.GetCurrentDeviceName().toStdString();
    const juce::ScopedLock lock (module.namesLock);
    const auto it = std::find (module.deviceNames.begin(), module.deviceNames.end(), current);
    return it == module.deviceNames.end() ? 0 : (int) (it - module.deviceNames.begin());
}

// Module ------------------------------------------------------------------------------------------

MIDIOutputModule::MIDIOutputModule (ModuleAPI& moduleApi, PluginHostID, OstinelEngine* ostinelEngine,
                                    const juce::PluginDescription& plugin, const LoadData* load)
    : AbstractMIDIOutputModule (moduleApi, ostinelEngine, plugin, true, false)
{
    SetProcessor (std::make_unique<AbstractProcessor> (processing));
    const HostInfo* info = api->GetHostInfo();
    pluginKind = info != nullptr ? info->pluginKind : pluginKindNone;
    deviceTexture = api->CreateTexture (1);
    deviceNames.push_back (kNoOutput);
    if (pluginKind != pluginKindStandalone)
        deviceNames.push_back (kDirectOutput);
    if (pluginKind == pluginKindNone || pluginKind == pluginKindVST || pluginKind == pluginKindVST3)
        preferredDevice = kDirectOutput;
    if (load != nullptr && load->settings != nullptr)
        Load (*load);
    deviceSelector = std::make_unique<DeviceSelector> (*this);
    startTimer (1000);
}

MIDIOutputModule::~MIDIOutputModule()
{
    stopTimer();
    cancelPendingUpdate();
}

std::vector<std::string> MIDIOutputModule::listNames() const
{
    std::vector<std::string> names { kNoOutput };
    if (pluginKind != pluginKindStandalone)
        names.push_back (kDirectOutput);
    for (const auto& info : MidiOutputDevices::Get().GetAvailableDevices())
        names.push_back (info.name.toStdString());
    return names;
}

void MIDIOutputModule::RefreshDeviceList()
{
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
    if (preferredDevice.isNotEmpty()
        && std::find (names.begin(), names.end(), preferredDevice.toStdString()) != names.end())
        openByName (preferredDevice);
    deviceSelector->initialised = false;
}

void MIDIOutputModule::handleAsyncUpdate()
{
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
    std::vector<std::shared_ptr<Device>> unused;
    {
        const juce::ScopedLock lock (retiredLock);
        // Held only by this list: no block can take it again, so it closes here.
        const auto held = std::stable_partition (retired.begin(), retired.end(),
                                                 [] (const auto& d) { return d.use_count() > 1; });
        std::move (held, retired.end(), std::back_inserter (unused));
        retired.erase (held, retired.end());
    }
}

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
    AbstractMIDIOutputModule::Draw (sprite, mouse, render);
    DrawMainSwitch (sprite, mouse, false);
    // This module has no beat of its own to show.
    DrawSyncSwitch (sprite, mouse, kSyncSwitch, -1.0f);
    const Sprite wheel = sprite.At (0.01f, 0.0f, 0.98f, 1.0f).At (0.26f, 0.11f, 0.48f, 0.21f);
    deviceSelector->DrawSelector (*api, wheel, deviceTexture, mouse, Style(), -1);
}

// State -------------------------------------------------------------------------------------------

bool MIDIOutputModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kOn);
    const auto* p = GetProcessor();
    const bool mpe = p->mpe.load(), multiChannel = p->multiChannel.load();
    text.WriteKeyText ("mode : ", mpe ? "MPE" : (multiChannel ? "multichannel" : "legacy"), true);
    text.WriteKeyInt ("bendrange : ", p->bendRange.load(), true);
    text.WriteKeyInt ("channelpressure : ", p->pressureMode.load(), true);
    if (! mpe && ! multiChannel && modulations != nullptr)
    {
        if (modulations[kChannel].kind == ModulationDesc::SOURCED)
            SaveParameter (text, "midi channel", kChannel);
        else
            text.WriteKeyInt ("midi channel : ",
                              std::clamp ((int) std::floor (modulations[kChannel].Value() * 15.0 + 0.5), 0, 15) + 1, true);
    }
    SaveParameter (text, "strike", kStrike);
    SaveParameter (text, "pressure", kPressure);
    SaveParameter (text, "cc74", kBrightness);
    SaveParameter (text, "glide", kGlide);
    SaveParameter (text, "release", kRelease);
    // The four knob slots; a MIDI output has no learned knobs to write.
    text.WriteKeyText ("widgets", " :", true);
    text.WriteString ("{\n");
    for (int slot = 0; slot < 4; ++slot)
    {
        text.WriteKeyText ("knob" + std::to_string (slot), " : Knob", true);
        text.WriteString ("{\n");
        text.WriteString ("}\n");
    }
    text.WriteString ("}\n");

    const auto device = currentDevice.load();
    if (device != nullptr && device->name != kNoOutput)
        text.WriteKeyText ("device : ", "\"" + QuotableName (device->name) + "\"", true);
    return true;
}

bool MIDIOutputModule::Load (const LoadData& load)
{
    if (load.settings == nullptr)
        return false;
    auto* p = GetProcessor();
    for (const auto& child : load.settings->children)
    {
        const std::string& key = child->key;
        if (key == "device")
        {
            if (child->children.size() != 1)
                continue;
            const std::string& value = child->children[0]->key;
            if (value.size() < 2 || value.front() != '"' || value.back() != '"')
                continue;
            const std::string name = value.substr (1, value.size() - 2);
            if (! name.empty() && name != kNoOutput)
                preferredDevice = name;
        }
        else if (key == "enable" || key == "glide" || key == "release")
            LoadParameter (*child, key == "enable" ? kOn : (key == "glide" ? kGlide : kRelease), ModulationDesc());
        else if (key == "strike")
            LoadParameter (*child, kStrike, ModulationDesc (ModulationDesc::STRIKE));
        else if (key == "pressure")
            LoadParameter (*child, kPressure, ModulationDesc (ModulationDesc::PRESSURE));
        else if (key == "cc74")
            LoadParameter (*child, kBrightness, ModulationDesc (ModulationDesc::BRIGHTNESS));
        else if (key == "mode")
        {
            const std::string mode = child->children.size() == 1 ? child->children[0]->GetText (true) : std::string();
            p->mpe.exchange (mode == "MPE");
            p->multiChannel.exchange (mode == "MPE" || mode == "multichannel");
        }
        else if (key == "bendrange")
            p->bendRange.exchange (std::clamp (IntValue (*child), 0, 48));
        else if (key == "channelpressure")
            p->pressureMode.exchange (std::clamp (IntValue (*child), 0, 2));
        else if (key == "midi channel" && modulations != nullptr)
        {
            if (child->value == "Cable")
            {
                const int host = child->GetChildInt ("host", -1), parameter = child->GetChildInt ("parameter", -1);
                if (host >= 0 && parameter >= 0)
                    api->Connect (host, parameter, api->GetHost(), kChannel);
            }
            else
                modulations[kChannel].SetValue (std::clamp ((float) (IntValue (*child) - 1) / 15.0f, 0.0f, 1.0f));
        }
    }
    return true;
}
} // namespace strumvex
