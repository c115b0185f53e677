/*
 * Lets the user pick audio devices, channels, sample rate and buffer size, and opens them when
 * Apply is pressed. The wheels change plain members of the view, and apart from the hex preference
 * nothing leaves the dialog until startApply copies those members into a Choices value. Device
 * scans and Apply run as jobs posted to the message thread. Each job shares a result object with
 * the view, fills it and sets its done flag last, and the drawing code reads the results once it
 * sees the flag. A successful Apply leads to a delayed patch reload, a failed one puts its error
 * text in the hint panel.
 */
#include "screens/settings/AudioDevicesView.h"

#include "engine/AudioSystemManager.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "screens/settings/SettingsHost.h"

#include <algorithm>
#include "screens/WriteAccessWarningView.h"

namespace strumvex
{
namespace
{
// clang-format off
constexpr const char* feedbackText
    = "Warning! Some BOSS devices have a \"USB Audio:MIX\" setting inside that can cause a nasty feedback loop of screaming "
      "sound! So, please make sure your speakers are turned all way down when setting up BOSS devices.";
// This and the next text are default hints, which _Draw puts up whenever the hint panel is empty
// and no job or reload is pending.
constexpr const char* dedicatedHintStandalone
    = "Using a dedicated audio device as input is an experimental feature and you will only get audio output if the input "
      "and output devices can agree upon the same sampling rate.";
constexpr const char* dedicatedHintPlugin
    = "Probably you should select \"Input from DAW\". Using a dedicated audio device as input only works with the AUv3 "
      "plugin version, and is only really useful for hexaphonc hardware.";
// Shown while the mouse is over the mode row. Leaving the row clears the panel, which brings the
// default hint back on a later frame.
constexpr const char* sameInterfaceHint
    = "Usually you would want to use the same audio interface for input and output, but it's possible to run two audio "
      "interfaces asynchronously by dedicating an audio interface exclusively for guitar inputs.";
constexpr const char* pluginInputHint
    = "This plugin can only process audio from the DAW/host, but the AUv3 plugin version has an option to shortcut the host "
      "and run Strumvex directly of a dedicated audio interface which makes routing easier for hex setups.";
// clang-format on

const char* const outputChannelTexts[] = { "No Output!", "Channel 1+2 (default)", "Channel 3+4", "Channel 5+6", "Channel 7+8" };
// The position in this table is bufferIndex. The constructor (size to index) and CurrentChoices
// (index to size) both rely on this order, so a new size has to be added in all three places and
// in GetNumItems.
const char* const bufferTexts[] = { "64 buffer size", "128 buffer size (recommended)", "256 buffer size (slower)" };
// The position is rateIndex: 0 stands for 44100 and 1 for 48000 in the constructor and in
// CurrentChoices.
const char* const rateTexts[] = { "44.1Khz", "48Khz" };
const char* const forceHexTexts[] = {
    "Ask DAW to give it 1 input channel (recommended). Will take effect upon reloading the plugin.",
    "Ask DAW to give it 8 input channels (for advanced hex routing). Will take effect upon reloading the plugin.",
};

// Tells a real device from the two entries that are none: the blank first entry of the standalone
// lists and the plug-in's entry for the host.
bool isDeviceChoice (const std::string& name, const char* hostEntry)
{
    return ! name.empty() && name != hostEntry;
}

// Answers -1 when the name is not listed, which the device wheels pass on as their selected index.
int indexOf (const std::vector<std::string>& names, const std::string& name)
{
    const auto at = std::find (names.begin(), names.end(), name);
    return at == names.end() ? -1 : (int) (at - names.begin());
}

// True just in the frame where the mouse crosses into the sprite, so a hint is drawn once and not
// on every frame. It depends on _Draw storing previousMouse after its last such test.
bool entered (const MouseState& now, const MouseState& before, const Sprite& sprite)
{
    return now.Over (sprite) && ! before.Over (sprite);
}

bool left (const MouseState& now, const MouseState& before, const Sprite& sprite)
{
    return ! now.Over (sprite) && before.Over (sprite);
}
} // namespace

// The mode is not switched in place: this dialog keeps its own value of dedicated, so its wheel
// still shows its own mode when the dialog opened above it closes.
class AudioDevicesView::DedicatedInputDeviceSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return 2; }
    std::string GetItemName (int i) override
    {
        // clang-format off
        return i == 0 ? "Same audio interface for input and output" : i == 1 ? "Dedicate an audio interface exclusively for input" : "";
        // clang-format on
    }
    int SelectedIndex() override { return view.dedicated ? 1 : 0; }
    // Settling on the other mode opens a dialog of that mode above this one.
    void DoAction (int index) override
    {
        // Settling on the mode already shown does nothing. Without this test, each settling of the
        // wheel would stack another dialog.
        if ((index == 1) != view.dedicated && view.loop != nullptr)
            view.loop->OpenView (new AudioDevicesView (view.hostApi, view.loop, view.host, index == 1));
    }
};

// Keeps the choice as a name and not as an index, because a new scan can move a device to another
// place in the list.
class AudioDevicesView::InputDeviceSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return (int) view.inputNames.size(); }
    std::string GetItemName (int i) override { return i >= 0 && i < GetNumItems() ? view.inputNames[(size_t) i] : ""; }
    int SelectedIndex() override { return indexOf (view.inputNames, view.inputChoice); }
    // A device chosen while the channel reads "No Input!" shows the channel it opens with.
    void DoAction (int index) override
    {
        view.inputChoice = GetItemName (index);
        if (isDeviceChoice (view.inputChoice, inputFromHost) && view.inputChannelIndex == 0)
        {
            view.inputChannelIndex = 1;
            // The index was changed from outside the channel wheel, so that wheel has to set
            // itself up again to show it.
            view.selectors[inputChannels]->initialised = false;
        }
    }
};

class AudioDevicesView::OutputDeviceSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return (int) view.outputNames.size(); }
    std::string GetItemName (int i) override { return i >= 0 && i < GetNumItems() ? view.outputNames[(size_t) i] : ""; }
    int SelectedIndex() override { return indexOf (view.outputNames, view.outputChoice); }
    void DoAction (int index) override { view.outputChoice = GetItemName (index); }
};

// The item numbers are shared with InputChannelMask and InputChannelIndex: 0 is no input, 1 to 16
// are single channels, and 17 to 19 are the groups 1+2, 1 to 6 and 1 to 8.
class AudioDevicesView::InputChannelSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return inputChannelItems; }
    std::string GetItemName (int i) override
    {
        if (i == 0)
            return "No Input!";
        if (i == 1)
            return "Channel 1 (default)";
        if (i >= 2 && i <= 16)
            return "Channel " + std::to_string (i);
        if (i == 17)
            return "Channel 1+2";
        if (i == 18)
            return "Channel 1 ... 6";
        if (i == 19)
            return "Channel 1 ... 8 (HEX PICKUPS)";
        return "";
    }
    int SelectedIndex() override { return view.inputChannelIndex; }
    void DoAction (int index) override { view.inputChannelIndex = index; }
};

// The item order must match the masks in OutputChannelMask and the cases in OutputChannelIndex.
class AudioDevicesView::OutputChannelSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return 5; }
    std::string GetItemName (int i) override { return i >= 0 && i < 5 ? outputChannelTexts[i] : ""; }
    int SelectedIndex() override { return view.outputChannelIndex; }
    void DoAction (int index) override { view.outputChannelIndex = index; }
};

class AudioDevicesView::BufferSizeSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return 3; }
    std::string GetItemName (int i) override { return i >= 0 && i < 3 ? bufferTexts[i] : ""; }
    int SelectedIndex() override { return view.bufferIndex; }
    void DoAction (int index) override { view.bufferIndex = index; }
};

class AudioDevicesView::SampleRateSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return 2; }
    std::string GetItemName (int i) override { return i >= 0 && i < 2 ? rateTexts[i] : ""; }
    int SelectedIndex() override { return view.rateIndex; }
    void DoAction (int index) override { view.rateIndex = index; }
};

// Reads and writes the host's preference directly, with no copy in the view, so Cancel does not
// take the change back.
class AudioDevicesView::ForceHexSelector : public Selector
{
public:
    using Selector::Selector;
    int GetNumItems() override { return 2; }
    std::string GetItemName (int i) override { return i >= 0 && i < 2 ? forceHexTexts[i] : ""; }
    int SelectedIndex() override { return view.host->GetPreference ("forcehex") == "enabled" ? 1 : 0; }
    // Kept at once; the plug-in asks the host for its channels when it is loaded again.
    void DoAction (int index) override { view.host->SetPreference ("forcehex", index == 1 ? "enabled" : ""); }
};

// Turns a wheel item into a bit mask with bit 0 for channel 1. Item 5 gives 1 << 4 = 16, which is
// channel 5 alone, and item 18 gives 63, the six lowest bits.
juce::uint32 AudioDevicesView::InputChannelMask (int index)
{
    if (index >= 1 && index <= 16)
        return 1u << (index - 1);
    if (index == 17)
        return 3;
    if (index == 18)
        return 63;
    if (index == 19)
        return 255;
    // Item 0 and numbers outside the list end up here as channel 1. That is also the item the
    // input device wheel moves to when a device is chosen while the channel stands at 0.
    return 1;
}

// Each item after the first is a stereo pair: item 2, "Channel 3+4", gives 12, which is bits 2 and
// 3. Numbers outside the table open no output.
juce::uint32 AudioDevicesView::OutputChannelMask (int index)
{
    static constexpr juce::uint32 masks[] = { 0, 3, 12, 48, 192 };
    return index >= 0 && index < 5 ? masks[index] : 0;
}

// The way back from a set of open channels to a wheel item. An exact match is tried first, as a
// single channel or as one of the three groups, and otherwise the lowest open channel is shown.
// Bits 2 and 3 together are no listed group, so they give item 3, "Channel 3".
int AudioDevicesView::InputChannelIndex (const juce::BigInteger& channels)
{
    if (channels.isZero())
        return 0;
    if (channels.countNumberOfSetBits() == 1)
    {
        // Bits count from 0 and items from 1, so bit 4 alone is item 5. A single channel above 16
        // has no item and reads as "No Input!".
        const int k = channels.getHighestBit() + 1;
        return k <= 16 ? k : 0;
    }
    // toInteger drops the higher bits, so a set such as channels 1, 2 and 41 would pass for the
    // group 1+2 without this test.
    if (channels.getHighestBit() < 32)
        switch (channels.toInteger())
        {
            case 3: return 17;
            case 63: return 18;
            case 255: return 19;
            default: break;
        }
    // A device may open more channels than were asked for (its fewest): the wheel shows the first of
    // them, as an input is live.
    const int first = channels.findNextSetBit (0) + 1;
    return first <= 16 ? first : 0;
}

// Undoes OutputChannelMask. A mask that is none of the listed pairs, such as 15 for four open
// channels, shows as the default pair 1+2.
int AudioDevicesView::OutputChannelIndex (juce::uint32 mask)
{
    switch (mask)
    {
        case 0: return 0;
        case 3: return 1;
        case 12: return 2;
        case 48: return 3;
        case 192: return 4;
        default: return 1;
    }
}

// A guess from the start of the name alone. The short prefixes must match in upper case, so "GP x"
// matches and "gp x" does not, while the last test ignores case.
bool AudioDevicesView::MayFeedBack (const juce::String& name)
{
    for (const char* prefix : { "GP", "SY", "VG", "GM" })
        if (name.startsWith (prefix))
            return true;
    return name.startsWithIgnoreCase ("Boss");
}

AudioDevicesView::AudioDevicesView (ModuleAPI* api, RenderComponentInterface* renderLoop, SettingsHost* settingsHost, bool dedicatedMode)
    : View (api, 1), hostApi (api), loop (renderLoop), host (settingsHost), dedicated (dedicatedMode), standalone (GetAPI()->IsStandalone())
{
    ModuleAPI& own = *GetAPI();
    shade = CreateBackdrop (own);
    applyButton = own.CreateButtonTexture ("Apply");
    cancelButton = own.CreateButtonTexture ("Cancel");
    inputLabel = own.CreateTextTexture ("Input Device");
    outputLabel = own.CreateTextTexture ("Output Device");
    feedbackTexture = own.CreateTexture (1);
    feedbackTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.2f);
    feedbackTexture->GetLayer (0).SetColor (ColorGrey (0.9f));
    feedbackTexture->GetLayer (0).Text (feedbackText, 0.0f, 0.1f, 1.0f, 0.8f, 4, 1);
    hint = own.CreateTexture (1);
    for (auto& wheel : wheels)
        wheel = own.CreateTexture (1);

    // Stays null in a plug-in and may be null in the standalone program too, so each use below
    // tests it.
    AudioSystemManager* audio = standalone ? host->GetAudioSystem() : nullptr;
    const juce::String dedicatedName = host->GetDedicatedInputDeviceName();

    // The device lists and the choices they start from.
    if (standalone)
    {
        if (audio != nullptr)
        {
            juce::StringArray inputs, outputs;
            audio->GetDeviceNames (true, inputs);
            audio->GetDeviceNames (false, outputs);
            takeDeviceNames (inputs, outputs);
            outputChoice = audio->GetCurrentDeviceName (false).toStdString();
            if (! dedicated)
                inputChoice = audio->GetCurrentDeviceName (true).toStdString();
        }
        if (dedicated)
            inputChoice = dedicatedName.toStdString();
    }
    else
    {
        // In a plug-in the lists hold just the host entries and are not rescanned. outputChoice
        // stays empty here, which keeps the output channel wheel hidden.
        inputNames.emplace_back (inputFromHost);
        outputNames.emplace_back (outputToHost);
        inputChoice = dedicatedName.isEmpty() ? inputFromHost : dedicatedName.toStdString();
    }

    // The same-interface dialog starts from the channels the running device has open. The
    // dedicated dialog and the plug-in start from the channels the host holds for the dedicated
    // input.
    inputChannelIndex = InputChannelIndex (standalone && ! dedicated ? (audio != nullptr ? audio->GetActiveInputChannels() : juce::BigInteger())
                                                                     : host->GetDedicatedInputChannels());
    // A plug-in has no device to ask, so it starts from mask 3, the default pair.
    outputChannelIndex = OutputChannelIndex (standalone ? (audio != nullptr ? (juce::uint32) audio->GetActiveOutputChannels().toInteger() : 0u) : 3u);
    if (audio != nullptr)
    {
        const int block = audio->GetBufferSize();
        // clang-format off
        bufferIndex = block == 64 ? 0 : block == 128 ? 1 : block == 256 ? 2 : -1;
        // clang-format on
        liveRate = audio->GetSampleRate();
    }
    // The wheels show what Apply would open: without a device, or at a rate or size they do not
    // list, that is 44.1 kHz and 128.
    rateIndex = liveRate == 48000 ? 1 : 0;
    if (bufferIndex < 0)
        bufferIndex = 1;

    selectors[dedicatedSelector] = std::make_unique<DedicatedInputDeviceSelector> (*this, 1);
    selectors[inputDevice] = std::make_unique<InputDeviceSelector> (*this, 3);
    selectors[outputDevice] = std::make_unique<OutputDeviceSelector> (*this, 3);
    selectors[inputChannels] = std::make_unique<InputChannelSelector> (*this, 3);
    selectors[outputChannels] = std::make_unique<OutputChannelSelector> (*this, 3);
    selectors[bufferSize] = std::make_unique<BufferSizeSelector> (*this, 3);
    selectors[sampleRate] = std::make_unique<SampleRateSelector> (*this, 3);
    selectors[forceHex] = std::make_unique<ForceHexSelector> (*this, 1);

    // The lists were read just above, so the first rescan can wait a full period.
    nextScanAt = juce::Time::getMillisecondCounter() + (juce::uint32) deviceScanPeriodMs;
    juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [&own] (bool granted) {
        own.Log (granted ? "Record audio permission granted!" : "Error: Record audio permission denied!", true);
    });
}

AudioDevicesView::~AudioDevicesView() = default;

// Replaces both lists with the names found, and works out the feedback warning again. It runs in
// the constructor before the selectors exist, and later from pollDevices on the drawing thread.
void AudioDevicesView::takeDeviceNames (const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    const auto fill = [] (std::vector<std::string>& names, const juce::StringArray& found, const std::string& chosen) {
        // The lists start with a blank entry, which stands for no device. With "A" and "B" found
        // and "C" chosen, the result is blank, "A", "B", "C".
        names.assign (1, {});
        for (const auto& name : found)
            names.push_back (name.toStdString());
        // A device in use may be missing from a new scan; the choice stays listed.
        if (! chosen.empty() && indexOf (names, chosen) < 0)
            names.push_back (chosen);
    };
    const bool changed = (int) inputNames.size() != inputs.size() + 1 || (int) outputNames.size() != outputs.size() + 1;
    fill (inputNames, inputs, inputChoice);
    fill (outputNames, outputs, outputChoice);
    feedbackWarning = false;
    // Looks at each listed input and not just the chosen one, so the warning is up before the user
    // picks such a device.
    for (const auto& name : inputNames)
        feedbackWarning = feedbackWarning || MayFeedBack (name);
    if (changed)
    {
        // The selectors are still null when the constructor calls this, hence the tests.
        for (SelectorId id : { inputDevice, outputDevice })
            if (selectors[(size_t) id] != nullptr)
            {
                selectors[(size_t) id]->initialised = false;
                if (wheels[(size_t) id] != nullptr)
                    wheels[(size_t) id]->Clear();
            }
    }
}

// Blank entries do not count as devices, and an empty list counts as none, which covers a start
// without an audio system.
bool AudioDevicesView::ListsNoDevice() const
{
    // clang-format off
    const auto none = [] (const std::vector<std::string>& names)
    { return std::all_of (names.begin(), names.end(), [] (const std::string& n) { return n.empty(); }); };
    // clang-format on
    return standalone && none (inputNames) && none (outputNames);
}

// Called on each frame. It first takes in a finished scan, then posts a new one if the period is
// over. At most one scan is under way, and none is started while an Apply is.
void AudioDevicesView::pollDevices()
{
    if (! standalone || host == nullptr)
        return;
    // The acquire pairs with the release store at the end of the job. The name lists are plain
    // data, so they must not be read before the flag is seen.
    if (scan != nullptr && scan->done.load (std::memory_order_acquire))
    {
        takeDeviceNames (scan->inputs, scan->outputs);
        scan.reset();
        // Clearing the panel removes the no-devices hint now that a device has turned up. The flag
        // keeps other hints from being cleared here.
        if (noDevicesShown && ! ListsNoDevice())
        {
            hint->Clear();
            noDevicesShown = false;
        }
    }
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    // The signed difference keeps the test right when the millisecond counter wraps. With
    // nextScanAt at 4294967290 and now at 5, the difference is 11, so the scan is due.
    if (scan != nullptr || job != nullptr || (juce::int32) (now - nextScanAt) < 0)
        return;
    nextScanAt = now + (juce::uint32) deviceScanPeriodMs;
    auto work = std::make_shared<ScanJob>();
    scan = work;
    // The job captures the host and the shared result but not the view, so the dialog may close
    // while a scan is pending. The host itself must outlive the job.
    SettingsHost* settings = host;
    host->RunOnMessageThread ([work, settings] {
        if (AudioSystemManager* audio = settings->GetAudioSystem())
        {
            audio->ScanForDevices();
            audio->GetDeviceNames (true, work->inputs);
            audio->GetDeviceNames (false, work->outputs);
        }
        // Set even when there is no audio system. Otherwise scan would stay occupied and no
        // further scan would start.
        work->done.store (true, std::memory_order_release);
    });
}

void AudioDevicesView::showHint (const juce::String& text)
{
    hint->Clear();
    hint->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.1f);
    hint->DrawText (text.toStdString(), { 0.0f, 0.0f, 1.0f, 1.0f }, 0.9f, 6, 1);
}

void AudioDevicesView::drawSelector (SelectorId id, const Sprite& sprite, MouseState& mouse)
{
    selectors[(size_t) id]->DrawSelector (*GetAPI(), sprite, wheels[(size_t) id], mouse, GetAPI()->GetStyle(), -1);
}

// A snapshot of the wheels as plain values, so that the job can use it on another thread without
// touching the view.
AudioDevicesView::Choices AudioDevicesView::CurrentChoices() const
{
    Choices c;
    c.standalone = standalone;
    c.dedicated = dedicated;
    c.input = inputChoice;
    c.output = outputChoice;
    c.inputMask = InputChannelMask (inputChannelIndex);
    c.outputMask = OutputChannelMask (outputChannelIndex);
    // clang-format off
    c.bufferSize = bufferIndex == 0 ? 64 : bufferIndex == 2 ? 256 : 128;
    // clang-format on
    c.rate = rateIndex == 1 ? 48000 : 44100;
    return c;
}

// Opens the chosen devices and answers an empty string on success, or the failures joined one per
// line. It is static and works from its arguments alone, since the view may be gone by the time it
// runs.
juce::String AudioDevicesView::ApplyAudioSettings (SettingsHost& host, const Choices& c)
{
    juce::String error;
    const auto add = [&error] (const juce::String& text) {
        if (text.isEmpty())
            return;
        error += error.isEmpty() ? text : "\n" + text;
    };
    const juce::String input (c.input), output (c.output);
    juce::BigInteger inputChannels;
    // Carries the mask over bit by bit: 63 becomes channels 0 to 5 of the set.
    inputChannels.setBitRangeAsInt (0, 32, c.inputMask);

    if (c.standalone)
    {
        AudioSystemManager* audio = host.GetAudioSystem();
        // Different devices in the same-interface dialog open together as one device setup.
        if (c.dedicated && isDeviceChoice (c.input, inputFromHost) && c.input != c.output)
        {
            // The main device is set up without an input, as the input comes from the other
            // interface. A failure here does not stop the dedicated input from being tried, so
            // both errors can be reported.
            if (audio != nullptr)
                add (audio->SetupDevice ({}, 0, output, c.outputMask, c.rate, c.bufferSize));
            if (! host.MountDedicatedInputDevice (input, inputChannels))
                add ("Could not open " + input + " for input");
        }
        else
        {
            // Also reached from the dedicated dialog when no input is chosen or when input and
            // output are the same device. A dedicated input left from before is dropped ahead of
            // the common setup.
            host.UnMountDedicatedInputDevice();
            if (audio != nullptr)
                add (audio->SetupDevice (input, c.inputMask, output, c.outputMask, c.rate, c.bufferSize));
        }
    }
    else if (isDeviceChoice (c.input, inputFromHost))
        // The hosts this program runs in never let a plug-in open an audio interface of its own.
        add ("Could not open " + input + " as dedicated audio input");
    else
        host.UnMountDedicatedInputDevice();
    return error;
}

// Takes the choices before posting, so wheels turned afterwards do not affect the running job.
void AudioDevicesView::startApply()
{
    auto work = std::make_shared<ApplyJob>();
    job = work;
    SettingsHost* settings = host;
    const Choices choices = CurrentChoices();
    // The job owns what it needs, so it may finish after the dialog has gone.
    host->RunOnMessageThread ([work, settings, choices] {
        work->error = ApplyAudioSettings (*settings, choices);
        settings->SaveDevicesFile();
        // Must stay last: once the flag is seen, the drawing thread reads error.
        work->done.store (true, std::memory_order_release);
    });
}

// Answers true to stay open and false to close. The hints, wheels, job result and buttons are
// handled in that order, so a click on Apply uses the choices as this frame's wheels left them.
bool AudioDevicesView::_Draw (const Sprite& area, const MouseState& frameMouse, const KeyState&)
{
    ModuleAPI& api = *GetAPI();
    // A copy, because drawSelector takes the mouse state by mutable reference. What the selectors
    // leave in it is what the hover tests and buttons below work with.
    MouseState mouse = frameMouse;

    Sprite light = area;
    light.kind = 4;
    light.x = 0.5f;
    light.y = 0.1f;
    light.ww = 0.5f;
    light.hh = 0.5f;
    light.texture = nullptr;
    api.AddTintedRecord (light);
    SetColor (Color (0xff205d20));
    DrawTexture (area, shade);

    const Sprite d = area.FitAspect (1.0f);
    const auto row = [&d] (float y, float h) { return d.SliceY (y, h); };

    pollDevices();
    // An empty panel is the request for the default hint, so code that wants the default back just
    // clears it. During an Apply and before the reload the panel is left alone.
    if (hint->IsEmpty() && job == nullptr && ! reloadPending)
    {
        if (ListsNoDevice())
        {
            showHint (noDevicesHint);
            noDevicesShown = true;
        }
        else if (dedicated || (! standalone && inputChoice != inputFromHost))
            showHint (standalone ? dedicatedHintStandalone : dedicatedHintPlugin);
    }

    // The top of the device rows, from which the rows below are placed. The standalone dialog
    // moves it from 0.15 to 0.25 to make room for the mode row, which puts the buttons at 0.86 in
    // place of 0.76.
    float f = 0.15f;
    if (standalone)
    {
        const Sprite dedicatedRow = row (0.15f, 0.05f);
        drawSelector (dedicatedSelector, dedicatedRow, mouse);
        if (entered (mouse, previousMouse, dedicatedRow))
            showHint (sameInterfaceHint);
        else if (left (mouse, previousMouse, dedicatedRow))
            hint->Clear();
        f = 0.25f;
    }

    DrawTexture (row (f, 0.04f).Left (0.45f), inputLabel);
    DrawTexture (row (f, 0.04f).Right (0.45f), outputLabel);

    const Sprite devices = row (f + 0.05f, 0.1f);
    drawSelector (inputDevice, devices.Left (0.45f), mouse);
    drawSelector (outputDevice, devices.Right (0.45f), mouse);
    if (! standalone)
    {
        if (entered (mouse, previousMouse, devices.Left (0.45f)))
            showHint (pluginInputHint);
        else if (left (mouse, previousMouse, devices.Left (0.45f)))
            hint->Clear();
    }

    const float y = f + 0.16f;
    // A real device gets the channel wheel and the host entry gets the hex preference. A blank
    // choice gets neither, as there is nothing to route.
    if (isDeviceChoice (inputChoice, inputFromHost))
        drawSelector (inputChannels, row (y, 0.1f).Left (0.45f), mouse);
    else if (inputChoice == inputFromHost)
        drawSelector (forceHex, row (y, 0.07f).Left (0.45f), mouse);
    if (isDeviceChoice (outputChoice, outputToHost))
        drawSelector (outputChannels, row (y, 0.1f).Right (0.45f), mouse);

    const float y2 = f + 0.31f;
    if (feedbackWarning)
        DrawTexture (row (y2, 0.1f).Left (0.45f), feedbackTexture);
    if (standalone)
    {
        const Sprite right = row (y2, 0.1f).Right (0.45f);
        drawSelector (sampleRate, right.Left (0.28f), mouse);
        drawSelector (bufferSize, right.Right (0.7f), mouse);
    }

    DrawTexture (d.At (0.05f, f + 0.46f, 0.9f, 0.1f), hint);
    // Must come after the last test for entering or leaving, or those tests would compare the
    // mouse with itself.
    previousMouse = mouse;

    // The posted Apply: its result shows in the frame after it ended; success reloads the patch a
    // second later and closes the dialog.
    if (job != nullptr && job->done.load (std::memory_order_acquire))
    {
        // Copied out first, because the reset below lets go of the object that holds it.
        const juce::String error = job->error;
        job.reset();
        hint->Clear();
        if (error.isEmpty())
        {
            reloadPending = true;
            reloadAt = juce::Time::getMillisecondCounter() + (juce::uint32) reloadDelayMs;
        }
        else
            showHint (error);
    }
    // The same signed comparison as in pollDevices, so a counter wrap during the delay does no
    // harm.
    if (reloadPending && (juce::int32) (juce::Time::getMillisecondCounter() - reloadAt) >= 0)
    {
        api.QueuePatchCommand (0, commandLoadPatch, "RELOAD");
        return false;
    }

    const float by = f + 0.61f;
    Sprite cancel = d.At (0.3f, by, 0.2f, 0.05f);
    cancel.meter = mouse.Over (cancel) ? 1.0f : 0.0f;
    DrawTexture (cancel, cancelButton);
    // Works during an Apply as well. It closes the dialog but does not stop the posted job.
    if (mouse.Click() && mouse.Over (cancel))
        return false;

    Sprite apply = d.At (0.5f, by, 0.2f, 0.05f);
    apply.meter = mouse.Over (apply) ? 1.0f : 0.0f;
    DrawTexture (apply, applyButton);
    // Further clicks are ignored until the running job has reported and a pending reload is
    // through, so two setups are not queued from one dialog at once.
    if (mouse.Click() && mouse.Over (apply) && job == nullptr && ! reloadPending)
        startApply();
    return true;
}
} // namespace strumvex
