/*
 * Manages the MIDI inputs a module listens to and answers the wheels that choose and set them up.
 * A wheel action ends in ports being opened or closed, in the host flag, or in a new snapshot of
 * the per-device tables; the wheels then work out their index from that state instead of storing a
 * choice. A one-second timer compares the system's devices with the stored list and reacts when
 * they differ. The device list and the open ports share one re-entrant lock, so a method that
 * holds it can call others that take it again.
 */
#include "ui/AbstractMIDIInputModule.h"

#include "settings/TextConversion.h"
#include "ui/ListView.h"

#include <algorithm>

namespace strumvex
{
namespace
{
// The wheel index is also the channel number stored in the tables, so 0 stands for no limit and 10
// for "MIDI Channel 10".
std::string ChannelItemName (int i)
{
    return i == 0 ? std::string ("Any Channel (OMNI)") : "MIDI Channel " + std::to_string (i);
}
} // namespace

// Tables ------------------------------------------------------------------------------------------

int AbstractMIDIInputModule::DeviceTables::ChannelOf (const juce::String& name) const
{
    // Looked up with find because a snapshot is shared and must not gain entries by being read. A
    // name without an entry gives 0, which is the omni item.
    const auto it = channels.find (name);
    return it != channels.end() ? it->second : 0;
}

bool AbstractMIDIInputModule::DeviceTables::ProgramChangeOf (const juce::String& name) const
{
    const auto it = programChange.find (name);
    return it != programChange.end() && it->second;
}

// Copies the current tables, changes the copy and publishes it. The lock spans load, change and
// store: without it two writers could start from the same snapshot and the later store would drop
// the earlier change. Readers holding the old snapshot keep it alive through their shared pointer.
void AbstractMIDIInputModule::changeTables (const std::function<void (DeviceTables&)>& change)
{
    const juce::ScopedLock lock (tablesWriteLock);
    auto next = std::make_shared<DeviceTables> (*tables.load());
    change (*next);
    tables.store (std::move (next));
}

void AbstractMIDIInputModule::SetDeviceChannel (const juce::String& name, int channel)
{
    changeTables ([&] (DeviceTables& t) { t.channels[name] = channel; });
}

void AbstractMIDIInputModule::SetProgramChangeEnabled (const juce::String& name, bool enabled)
{
    changeTables ([&] (DeviceTables& t) { t.programChange[name] = enabled; });
}

// Device wheel ------------------------------------------------------------------------------------

int AbstractMIDIInputModule::DeviceSelector::GetNumItems()
{
    // Two fixed entries come before the devices, so device k is item k + 2.
    const juce::ScopedLock lock (module.inputsLock);
    return (int) module.devices.size() + 2;
}

std::string AbstractMIDIInputModule::DeviceSelector::GetItemName (int i)
{
    if (i == 0)
        return kNoController;
    if (i == 1)
        return kAnyController;
    // The list may have shrunk since the wheel asked for the number of items, so the index is
    // checked again under the lock and a stale one gives an empty name.
    const juce::ScopedLock lock (module.inputsLock);
    if (i < 2 || i - 2 >= (int) module.devices.size())
        return {};
    return module.devices[(size_t) (i - 2)].name.toStdString();
}

bool AbstractMIDIInputModule::DeviceSelector::OnClicked()
{
    module.deviceViewRequested.store (true);
    return true;
}

void AbstractMIDIInputModule::DeviceSelector::DoAction (int index)
{
    if (index == 0)
        module.SelectDevice (kNoController);
    else if (index == 1)
        module.SelectDevice (kAnyController);
    else if (index >= 2)
    {
        // The name is copied out under the lock, because another thread may replace the list as
        // soon as the lock is released.
        juce::String name;
        {
            const juce::ScopedLock lock (module.inputsLock);
            if (index - 2 >= (int) module.devices.size())
                return;
            name = module.devices[(size_t) (index - 2)].name;
        }
        module.SelectDevice (name);
    }
}

// Derives the index from what is in effect. Nothing gives 0, more than one source gives 1, and a
// single source gives its own entry. So "Any" chosen with just one device present shows that
// device, while one open port plus the host counts as two and shows "Any".
int AbstractMIDIInputModule::DeviceSelector::SelectedIndex()
{
    const juce::ScopedLock lock (module.inputsLock);
    int open = 0;
    const MidiInputPort* only = nullptr;
    for (const auto& input : module.openInputs)
        if (input != nullptr)
        {
            ++open;
            only = input.get();
        }
    const bool host = module.fromHost.load();
    const int n = open + (host ? 1 : 0);
    if (n == 0)
        return 0;
    if (n > 1)
        return 1;
    if (host)
        return 2; // the host's entry leads the list in the plug-in builds
    // Matched by identifier, since two devices can share a name. An open port that has left the
    // list falls through to 0.
    const juce::String identifier = only->GetDeviceInfo().identifier;
    for (size_t i = 0; i < module.devices.size(); ++i)
        if (module.devices[i].identifier == identifier)
            return (int) i + 2;
    return 0;
}

bool AbstractMIDIInputModule::DeviceSelector::IsItemActive (int item)
{
    // The host entry is recognised by its name, before the index is looked at, because it sits in
    // the device list and is missing there in a standalone build.
    const std::string name = GetItemName (item);
    if (name == kFromHost)
        return module.fromHost.load();
    const int inputs = module.CountOpenInputs();
    const int inEffect = inputs + (module.fromHost.load() ? 1 : 0);
    if (item == 1)
        return inEffect > 1;
    if (item == 0)
        return inEffect == 0;
    if (item >= 2)
    {
        juce::String identifier;
        {
            const juce::ScopedLock lock (module.inputsLock);
            if (item - 2 >= (int) module.devices.size())
                return false;
            identifier = module.devices[(size_t) (item - 2)].identifier;
        }
        return module.FindOpenInputByIdentifier (identifier) >= 0;
    }
    return false;
}

// Side wheels -------------------------------------------------------------------------------------

std::string AbstractMIDIInputModule::DeviceEnabledSelector::GetItemName (int i)
{
    // clang-format off
    return i == 0 ? "Disabled" : i == 1 ? "Enabled" : std::string();
    // clang-format on
}

// Goes through the by-name methods, so a channel suffix in the name is split off and recorded on
// the way. The item cache is reset because the list keeps its drawn rows in textures, which would
// go on showing the old state.
void AbstractMIDIInputModule::DeviceEnabledSelector::DoAction (int index)
{
    if (index == 1)
        module.OpenDeviceByName (name);
    else if (index == 0)
        module.CloseDeviceByName (name);
    else
        return;
    if (view != nullptr)
        view->ResetItemCache();
}

int AbstractMIDIInputModule::DeviceEnabledSelector::SelectedIndex()
{
    if (name == kFromHost)
        return module.fromHost.load() ? 1 : 0;
    return module.FindOpenInputByName (name) >= 0 ? 1 : 0;
}

std::string AbstractMIDIInputModule::ProgramChangeSelector::GetItemName (int i)
{
    // clang-format off
    return i == 0 ? "Discard Program Change" : i == 1 ? "Receive Program Change" : std::string();
    // clang-format on
}

void AbstractMIDIInputModule::ProgramChangeSelector::DoAction (int index)
{
    if (index == 0 || index == 1)
        module.SetProgramChangeEnabled (name, index == 1);
}

int AbstractMIDIInputModule::ProgramChangeSelector::SelectedIndex()
{
    return module.GetTables()->ProgramChangeOf (name) ? 1 : 0;
}

std::string AbstractMIDIInputModule::ChannelSelector::GetItemName (int i)
{
    return i >= 0 && i <= 16 ? ChannelItemName (i) : std::string();
}

void AbstractMIDIInputModule::ChannelSelector::DoAction (int index)
{
    // Limits the stored value to 0 to 16. Storing 0 lifts the limit just as a missing entry does.
    if (index < 0 || index > 16)
        return;
    module.SetDeviceChannel (name, index);
    if (view != nullptr)
        view->ResetItemCache();
}

int AbstractMIDIInputModule::ChannelSelector::SelectedIndex()
{
    return module.GetTables()->ChannelOf (name);
}

// Module part -------------------------------------------------------------------------------------

AbstractMIDIInputModule::AbstractMIDIInputModule (ModuleAPI& api, OstinelEngine* ostinelEngine, int kind)
    : inputApi (api), engine (ostinelEngine), moduleKind (kind), standalone (api.IsStandalone())
{
    // An empty snapshot has to be in place first: changeTables and the wheels dereference the
    // loaded pointer without a null check.
    tables.store (std::make_shared<const DeviceTables>());
    RefreshDeviceList();
    startTimer (1000);
}

AbstractMIDIInputModule::~AbstractMIDIInputModule()
{
    // The timer stops before the ports close, so that a later poll cannot open inputs again
    // through DeviceListChanged.
    stopTimer();
    CloseAllInputs();
}

juce::Array<juce::MidiDeviceInfo> AbstractMIDIInputModule::listDevices() const
{
    juce::Array<juce::MidiDeviceInfo> list;
    // The host entry uses one text as both name and identifier, so SelectDevice recognises it by
    // name and OpenDevice by identifier. It has to be added first, because
    // DeviceSelector::SelectedIndex returns 2 for it.
    if (! standalone)
        list.add ({ kFromHost, kFromHost });
    for (const auto& info : MidiInputDevices::Get().GetAvailableDevices())
        if (! IsOwnProductPort (info.name))
            list.add (info);
    return list;
}

void AbstractMIDIInputModule::RefreshDeviceList()
{
    // The system is asked before the lock is taken, which keeps the locked part down to copying
    // the result.
    const auto list = listDevices();
    {
        const juce::ScopedLock lock (inputsLock);
        devices.assign (list.begin(), list.end());
    }
    // Clearing the flag marks the wheel as out of step with the selection.
    deviceSelector.initialised.exchange (false);
}

void AbstractMIDIInputModule::CloseAllInputs()
{
    // The swap empties the shared vector in one step, so the next thread to get the lock finds no
    // port that is about to be destroyed.
    std::vector<std::unique_ptr<MidiInputPort>> closing;
    {
        const juce::ScopedLock lock (inputsLock);
        closing.swap (openInputs);
    }
    closing.clear(); // each port stops and waits for its running callback
}

void AbstractMIDIInputModule::SelectDevice (const juce::String& name)
{
    // Held over the whole change, so other users of the lock don't meet a half-built set of open
    // ports. The nested calls take it again on the same thread.
    const juce::ScopedLock lock (inputsLock);
    CloseAllInputs();
    fromHost.exchange (false);
    if (name == kAnyController)
    {
        // In a plug-in build the list includes the host entry, and OpenDevice turns that one into
        // the host flag. "Any" therefore covers the host as well as the ports.
        const auto all = devices;
        for (const auto& info : all)
            OpenDevice (info.identifier);
    }
    else if (name == kFromHost)
        fromHost.exchange (true);
    else if (name != kNoController)
    {
        // The loop does not stop at the first match: each device with this name is opened.
        // OpenDeviceByName, by contrast, stops at the first that opens.
        const auto all = devices;
        for (const auto& info : all)
            if (info.name == name)
                OpenDevice (info.identifier);
    }
    deviceSelector.initialised.exchange (false);
}

std::unique_ptr<MidiInputPort> AbstractMIDIInputModule::OpenInput (const juce::String& identifier, MidiInputHandler& handler,
                                                                   ModuleAPI& api)
{
    auto input = MidiInputDevices::Get().OpenDevice (identifier, handler);
    if (input == nullptr)
        return nullptr;
    const juce::String name = input->GetDeviceInfo().name;
    if (name.isEmpty())
        return nullptr; // closed again as it goes
    api.Log ("Opening MIDI controller: " + name.toStdString(), true);
    return input;
}

bool AbstractMIDIInputModule::OpenDevice (const juce::String& identifier)
{
    if (identifier == kFromHost)
    {
        fromHost.exchange (true);
        return true;
    }
    auto input = OpenInput (identifier, *this, inputApi);
    if (input == nullptr)
        return false;
    // The raw pointer is taken before the move empties input. The port joins openInputs before it
    // starts, both under the lock, so it is already owned by the list when its first message can
    // arrive and cannot be closed in between.
    MidiInputPort* started = input.get();
    {
        const juce::ScopedLock lock (inputsLock);
        openInputs.push_back (std::move (input));
        started->Start();
    }
    deviceSelector.initialised.exchange (false);
    return true;
}

// "Keys (10)" gives the name "Keys" and channel 10. The value is not checked against the MIDI
// range here; takeChannelSuffix does that.
void AbstractMIDIInputModule::SplitChannelSuffix (const std::string& text, juce::String& name, int& channel)
{
    channel = 0;
    name = ToJuceString (text);
    if (text.empty() || text.back() != ')')
        return;
    const size_t open = text.rfind (" (");
    if (open == std::string::npos)
        return;
    // The trailing digits before ")": a channel has at most two, so more than three read as none.
    size_t end = text.size() - 1, begin = end;
    // Scans back from the closing bracket and stops at the opening one or at the first non-digit,
    // so "Pad (ch 2)" also reads as 2.
    while (begin > open + 2 && text[begin - 1] >= '0' && text[begin - 1] <= '9')
        --begin;
    if (end - begin >= 1 && end - begin <= 3)
        for (size_t i = begin; i < end; ++i)
            channel = channel * 10 + (text[i] - '0');
    name = ToJuceString (text.substr (0, open));
}

juce::String AbstractMIDIInputModule::takeChannelSuffix (const std::string& text)
{
    juce::String name;
    int channel = 0;
    SplitChannelSuffix (text, name, channel);
    // A number outside 1 to 16, such as the 128 in "Keys (128)", leaves the tables as they were,
    // though the suffix is still cut from the name.
    if (channel >= 1 && channel <= 16)
        SetDeviceChannel (name, channel);
    return name;
}

bool AbstractMIDIInputModule::OpenDeviceByName (const std::string& text)
{
    // The suffix is recorded before the device is looked up, so the channel is kept even when
    // nothing can be opened.
    const juce::String name = takeChannelSuffix (text);
    if (name == kFromHost)
    {
        fromHost.exchange (true);
        deviceSelector.initialised.exchange (false);
        return true;
    }
    // One lock over the check and the opening keeps two threads from both finding the name closed
    // and opening it twice.
    const juce::ScopedLock lock (inputsLock);
    if (FindOpenInputByName (name) >= 0)
        return true;
    const auto all = devices;
    for (const auto& info : all)
        if (info.name == name && OpenDevice (info.identifier))
            return true;
    return false;
}

void AbstractMIDIInputModule::CloseDeviceByName (const std::string& text)
{
    const juce::String name = takeChannelSuffix (text);
    if (name == kFromHost)
    {
        fromHost.exchange (false);
        deviceSelector.initialised.exchange (false);
        return;
    }
    // The port is moved out under the lock and destroyed after it is released, so waiting for a
    // running callback does not hold up others that need the list. The emptied slot is why every
    // walk over openInputs tests for null.
    std::unique_ptr<MidiInputPort> closing;
    {
        const juce::ScopedLock lock (inputsLock);
        const int index = FindOpenInputByName (name);
        if (index >= 0)
            closing = std::move (openInputs[(size_t) index]); // the slot stays, empty
    }
    closing.reset();
    deviceSelector.initialised.exchange (false);
}

// The index stays meaningful just as long as the caller holds inputsLock itself, as
// CloseDeviceByName does; otherwise use it as a yes or no.
int AbstractMIDIInputModule::FindOpenInputByName (const juce::String& name) const
{
    const juce::ScopedLock lock (inputsLock);
    for (size_t i = 0; i < openInputs.size(); ++i)
        if (openInputs[i] != nullptr && openInputs[i]->GetDeviceInfo().name == name)
            return (int) i;
    return -1;
}

int AbstractMIDIInputModule::FindOpenInputByIdentifier (const juce::String& identifier) const
{
    const juce::ScopedLock lock (inputsLock);
    for (size_t i = 0; i < openInputs.size(); ++i)
        if (openInputs[i] != nullptr && openInputs[i]->GetDeviceInfo().identifier == identifier)
            return (int) i;
    return -1;
}

void AbstractMIDIInputModule::DeviceListChanged()
{
    // "Any" re-opens what the list held before this change; a new device waits for the next choice.
    if (deviceSelector.SelectedIndex() == 1)
        SelectDevice (kAnyController);
    RefreshDeviceList();
}

void AbstractMIDIInputModule::PollDeviceList()
{
    const auto list = listDevices();
    bool same = false;
    {
        const juce::ScopedLock lock (inputsLock);
        // Order counts: the same devices in a different sequence are a change. The sizes are
        // compared first because std::equal reads as many elements from list as devices has.
        same = (int) devices.size() == list.size()
               && std::equal (devices.begin(), devices.end(), list.begin(),
                              [] (const auto& a, const auto& b) { return a.name == b.name && a.identifier == b.identifier; });
    }
    if (! same)
        DeviceListChanged();
}

void AbstractMIDIInputModule::StopFollowingDevices()
{
    stopTimer();
}

std::vector<juce::MidiDeviceInfo> AbstractMIDIInputModule::GetDevices() const
{
    // Returns a copy, so the caller can walk it without the lock.
    const juce::ScopedLock lock (inputsLock);
    return devices;
}

std::vector<juce::String> AbstractMIDIInputModule::GetOpenInputNames() const
{
    const juce::ScopedLock lock (inputsLock);
    std::vector<juce::String> names;
    for (const auto& input : openInputs)
        if (input != nullptr)
            names.push_back (input->GetDeviceInfo().name);
    return names;
}

int AbstractMIDIInputModule::CountOpenInputs() const
{
    const juce::ScopedLock lock (inputsLock);
    return (int) std::count_if (openInputs.begin(), openInputs.end(), [] (const auto& p) { return p != nullptr; });
}
} // namespace strumvex
