/*
 * Puts a mono input signal on the bus, taken either from the engine's input block or from an audio
 * device that the module opens for itself. The device callback writes the chosen channel into a
 * FIFO, and Process takes blocks out of it, applies the gain and updates the meter. Listing,
 * opening and closing devices are handed to the message thread, and the caller waits for the
 * result. Both audio sides share running sample counts: discardUpTo marks the write position up to
 * which buffered samples are stale. Entry 0 of the device list stands for the engine's input.
 */
#include "modules/effects/AudioDeviceModule.h"

#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/hosting/MessageThreadCall.h"
#include "modules/framework/platform/DeviceTypeFactory.h"
#include "modules/framework/voice/AudioBus.h"
#include "ui/SlotMachineSelectorView.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace strumvex
{
// The knob value is squared and scaled by 4, so 0.5 is unity gain and reads "0dB", 1.0 gives a
// gain of 4 and reads "+12dB", and 0.25 reads "-12dB". Adding 0.5 before floor rounds to the
// nearest whole decibel.
std::string DeviceGainText (float v)
{
    const float c = std::clamp (v, 0.0f, 1.0f);
    const int n = (int) std::floor (GainToDB (4.0f * c * c, -100.0f) + 0.5f);
    char text[16];
    std::snprintf (text, sizeof (text), n > 0 ? "+%ddB" : "%ddB", n);
    return text;
}

// Selectors -------------------------------------------------------------------------------------

std::string AudioDeviceModule::AudioDeviceSelector::GetItemName (int i)
{
    return i >= 0 && i < (int) owner.deviceNames.size() ? owner.deviceNames[(size_t) i] : std::string();
}

bool AudioDeviceModule::AudioDeviceSelector::OnClicked()
{
    // Only raises a flag, because the render interface needed to open the list is at hand in Draw,
    // which takes the request.
    owner.listViewRequested.store (true);
    return true;
}

void AudioDeviceModule::AudioDeviceSelector::DoAction (int i)
{
    // The call blocks until the message thread has switched devices; a failure is posted as a
    // message there, so the result is not used here.
    if (i >= 0 && i < (int) owner.deviceNames.size())
        owner.SetAudioInputDevice (ToJuceString (owner.deviceNames[(size_t) i]));
}

int AudioDeviceModule::AudioDeviceSelector::SelectedIndex()
{
    if (! owner.HasOwnDevice())
        return 0;
    const std::string name = owner.GetOwnDeviceName().toStdString();
    // Matches by name, so of two devices with equal names the first is shown as selected. A name
    // that is not in the list falls back to entry 0.
    for (size_t i = 0; i < owner.deviceNames.size(); ++i)
        if (owner.deviceNames[i] == name)
            return (int) i;
    return 0;
}

float AudioDeviceModule::AudioDeviceSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    if (! mouse.Over (parent))
        return 0.0f;
    // Remembering the count clears the flag once per change in list size, not on each call while
    // the mouse is over the selector.
    if (owner.deviceNames.size() != lastCount)
    {
        lastCount = owner.deviceNames.size();
        initialised.store (false);
    }
    return 1.0f;
}

// Module ----------------------------------------------------------------------------------------

AudioDeviceModule::AudioDeviceModule (ModuleAPI& moduleApi, const LoadData& state)
    : OstinelModule (moduleApi, kindAudioEffect)
{
    // Half travel is unity gain: 4 x 0.5 x 0.5 = 1.
    if (modulations != nullptr)
        modulations[kGain].SetValue (0.5f);
    // The names and type indices are parallel vectors and must grow together. The list has to be
    // complete before Load below, since a stored device is opened by looking up its name here.
    deviceNames.emplace_back (kMainDevice);
    deviceTypeOf.push_back (-1);
    waitForExecutionOnMainThread ([this] { listInputDevices(); });
    // The binary state is used when there is no settings tree or Load refuses it.
    if (! (state.settings != nullptr && Load (state)) && state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

AudioDeviceModule::~AudioDeviceModule()
{
    // The list view is built around deviceSelector, a member of this module, so its link is closed
    // before any member is destroyed.
    viewLink->Close();
    if (ownDevice != nullptr)
        waitForExecutionOnMainThread ([this] { closeOwnDevice(); });
    // Without a message loop the device is still closed here, so its thread never calls a dead module.
    closeOwnDevice();
}

void AudioDeviceModule::listInputDevices()
{
    auto types = CreateModuleDeviceTypes();
    for (size_t t = 0; t < types.size(); ++t)
    {
        // JUCE requires a scan before a type can be asked for its names; the argument true selects
        // the input devices.
        types[t]->scanForDevices();
        for (const auto& name : types[t]->getDeviceNames (true))
        {
            deviceNames.push_back (name.toStdString());
            // Stores the position of the type, not the type itself, which goes away with this
            // function. Opening a device creates the types again and relies on the same order.
            deviceTypeOf.push_back ((int) t);
        }
    }
}

juce::String AudioDeviceModule::GetOwnDeviceName() const
{
    // The name is replaced on another thread while a device opens or closes, so it is copied under
    // the lock.
    const std::lock_guard<std::mutex> lock (ownNameLock);
    return ownDeviceName;
}

void AudioDeviceModule::closeOwnDevice()
{
    if (ownDevice == nullptr)
        return;
    // stop() returns once the callback has run for the last time.
    ownDevice->stop();
    // From here on Process takes the engine's input again instead of the FIFO.
    deviceRunning.store (false);
    ownDevice->close();
    {
        const std::lock_guard<std::mutex> lock (ownNameLock);
        ownDeviceName.clear();
    }
    ownDevice.reset();
    // Marked after the last callback, so that everything still buffered from this device is
    // skipped and the next one does not start with old audio.
    discardUpTo.store (samplesWritten.load());
}

bool AudioDeviceModule::SetAudioInputDevice (const juce::String& name)
{
    std::string failure;
    // The lambda writes to a local by reference, which works because this call waits for it to
    // finish.
    if (! waitForExecutionOnMainThread ([&] { failure = setAudioInputDeviceNow (name); }))
        failure = "the message thread is not running";
    // Raised after a failed attempt as well as after a successful one.
    channelsChanged.store (true);
    channelSelector.initialised.store (false);
    if (failure.empty())
        return true;
    api->PostMessage ("Audio device \"" + name.toStdString() + "\": " + failure);
    return false;
}

std::string AudioDeviceModule::setAudioInputDeviceNow (const juce::String& name)
{
    if (name == kMainDevice)
    {
        closeOwnDevice();
        return {};
    }
    // The device opens in the type that listed the name.
    const std::string wanted = name.toStdString();
    // Skips entry 0, which has no device type. If two types list the same name, the first one is
    // taken.
    const auto listed = std::find (deviceNames.begin() + 1, deviceNames.end(), wanted);
    if (listed == deviceNames.end())
        return "no such input device";
    const int typeIndex = deviceTypeOf[(size_t) (listed - deviceNames.begin())];
    auto types = CreateModuleDeviceTypes();
    if (typeIndex < 0 || typeIndex >= (int) types.size())
        return "its device type is gone";
    auto& type = *types[(size_t) typeIndex];
    // The types were created afresh above, and JUCE needs a scan before createDevice.
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ({}, name));
    if (device == nullptr)
        return "the device cannot be created";
    const int inputs = device->getInputChannelNames().size();
    if (inputs == 0)
        return "the device has no inputs";
    int32_t rate = 0, block = 128;
    api->GetAudioSettings (rate, block);
    juce::BigInteger inputChannels;
    // Opens at most the first two inputs, which matches the range of 0 to 1 that SetChannel
    // allows.
    inputChannels.setRange (0, inputs == 1 ? 1 : 2, true);
    const juce::String error = device->open (inputChannels, {}, (double) rate, 128);
    if (error.isNotEmpty())
        return error.toStdString();
    const int deviceRate = juce::roundToInt (device->getCurrentSampleRate());
    // Nothing here resamples, so the rates must be equal: a device at 44100 Hz is refused by an
    // engine at 48000 Hz.
    if (deviceRate != rate)
    {
        device->close();
        return "it runs at " + std::to_string (deviceRate) + " Hz, the engine at " + std::to_string (rate) + " Hz";
    }
    // The previous device is closed only now that the new one is open and its rate fits, so a
    // refused device leaves the previous one playing.
    closeOwnDevice();
    ownDevice = std::move (device);
    {
        const std::lock_guard<std::mutex> lock (ownNameLock);
        ownDeviceName = ownDevice->getName();
    }
    // Process turns to the FIFO at once and gives silent blocks until the callback has delivered
    // enough samples.
    deviceRunning.store (true);
    ownDevice->start (this);
    return {};
}

void AudioDeviceModule::SetChannel (int index)
{
    const int c = std::clamp (index, 0, 1);
    // Both sources follow the same choice: the engine is told here, and the device callback reads
    // the stored channel.
    api->SetInputChannel (c);
    channel.store (c);
}

bool AudioDeviceModule::Stop()
{
    OstinelModule::Stop();
    if (ownDevice != nullptr)
        waitForExecutionOnMainThread ([this] { closeOwnDevice(); });
    return true;
}

bool AudioDeviceModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    SaveParameter (text, "gain", kGain);
    const juce::String name = GetOwnDeviceName();
    // Without a device of its own the module writes no device line, so loading such text opens
    // none. Load strips the quotes again.
    if (name.isNotEmpty())
        text.WriteKeyText ("device : ", "\"" + name.toStdString() + "\"", true);
    text.WriteKeyInt ("channel : ", channel.load(), true);
    return true;
}

bool AudioDeviceModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // Lines take effect in the order they appear, and unknown keys are skipped.
    for (const auto& child : data.settings->children)
    {
        if (child->key == "gain")
            LoadParameter (*child, kGain, ModulationDesc());
        else if (child->key == "enable")
            LoadParameter (*child, kEnable, ModulationDesc());
        else if (child->key == "channel")
        {
            // A stored channel that is not a whole number loads as 0; out of range it is clamped.
            int value = 0;
            if (child->children.size() == 1)
            {
                const std::string& text = child->children[0]->key;
                char* end = nullptr;
                const long parsed = std::strtol (text.c_str(), &end, 10);
                // The whole text must be consumed: "1" gives 1, "7" is clamped to 1, and "1x"
                // stays 0.
                if (! text.empty() && end != nullptr && *end == '\0')
                    value = (int) std::clamp (parsed, 0L, 1L);
            }
            SetChannel (value);
        }
        else if (child->key == "device")
        {
            std::string name = child->children.size() == 1 ? child->children[0]->key : std::string();
            StripQuotes (name);
            // A device that cannot be opened posts its message, and loading goes on with the next
            // line.
            SetAudioInputDevice (ToJuceString (name));
        }
    }
    return true;
}

// Device thread -----------------------------------------------------------------------------------

void AudioDeviceModule::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                          float* const*, int, int numSamples,
                                                          const juce::AudioIODeviceCallbackContext&)
{
    // Read once, so the range check and the copies use the same channel even if it changes
    // meanwhile. Channel 1 on a device with one input writes nothing, and Process then runs out of
    // samples and gives silence.
    const int c = channel.load();
    if (numSamples <= 0 || inputChannelData == nullptr || c < 0 || c >= numInputChannels || inputChannelData[c] == nullptr)
        return;
    // Samples that do not fit are dropped.
    int written = 0;
    {
        // The free space may wrap around the end of the ring, hence two parts: with 10 slots left
        // before the end, 128 samples split into 10 and 118. The scope commits the write when it
        // is destroyed at the closing brace.
        const auto scope = fifo.write (numSamples);
        if (scope.blockSize1 > 0)
            std::copy_n (inputChannelData[c], scope.blockSize1, fifoBuffer.data() + scope.startIndex1);
        if (scope.blockSize2 > 0)
            std::copy_n (inputChannelData[c] + scope.blockSize1, scope.blockSize2, fifoBuffer.data() + scope.startIndex2);
        written = scope.blockSize1 + scope.blockSize2;
    }
    // Counted after the commit, so a discard mark taken from this total never covers samples that
    // are not yet in the FIFO.
    samplesWritten.fetch_add (written);
}

void AudioDeviceModule::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    discardUpTo.store (samplesWritten.load());
}

void AudioDeviceModule::audioDeviceStopped()
{
    discardUpTo.store (samplesWritten.load());
}

// Processing thread --------------------------------------------------------------------------------

// A surplus that has stayed in the FIFO for 20 blocks is dropped in whole blocks, keeping up to one
// block of it as a cushion; fewer than b samples ready give a silent block.
void AudioDeviceModule::ReadDeviceBlock (float* block, int b)
{
    // Both are running totals: with a mark at 1000 and 700 samples read, 300 are stale. Skipped
    // samples count as read, so the same mark is not applied twice.
    const int64_t stale = discardUpTo.load() - samplesRead;
    if (stale > 0)
    {
        const int skip = (int) std::min<int64_t> (stale, fifo.getNumReady());
        fifo.finishedRead (skip);
        samplesRead += skip;
    }
    const int ready = fifo.getNumReady();
    if (b > 0 && ready >= b)
    {
        // The surplus is what would remain after this block, lowered to the smallest level of the
        // last 20 blocks. A single low level is enough to prevent dropping. Adding kRingSize keeps
        // the index from going negative, which needs a ring of at least 20 entries.
        int c = ready - b;
        for (int k = 1; k <= 20; ++k)
            c = std::min (c, (int) fillLevels[(size_t) ((fillIndex - k + kRingSize) % kRingSize)]);
        // With b = 128, 428 samples ready and a surplus of 300, n is 256: two blocks are read and
        // 172 samples stay. A surplus below 256 reads just one block.
        const int n = c >= b ? (c / b) * b : b;
        // Each pass overwrites the same output, so only the last block read is heard and the
        // earlier ones are dropped.
        for (int done = 0; done < n; done += b)
        {
            const auto scope = fifo.read (b);
            std::copy_n (fifoBuffer.data() + scope.startIndex1, scope.blockSize1, block);
            std::copy_n (fifoBuffer.data() + scope.startIndex2, scope.blockSize2, block + scope.blockSize1);
        }
        samplesRead += n;
    }
    // Recorded for silent blocks too, so a shortage holds back dropping for the next 20 blocks.
    fillLevels[(size_t) fillIndex] = fifo.getNumReady();
    fillIndex = (fillIndex + 1) % kRingSize;
}

OstinelFrame* AudioDeviceModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const int count = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    MonoBlock& mono = bus.MakeMono();
    bus.layout = AudioBus::kMono;
    // Cleared first because ReadDeviceBlock leaves the buffer untouched when too few samples are
    // ready, and a disabled module returns with this silence.
    std::fill_n (mono.samples, kMaxBlockSamples, 0.0f);
    meter.store (0.0f);
    if (processing == nullptr || processing[kEnable].Value() < 0.5)
        return frame;
    const float v = std::clamp ((float) processing[kGain].Value(), 0.0f, 1.0f);
    const float g = 4.0f * v * v;
    if (deviceRunning.load())
        ReadDeviceBlock (mono.samples, count);
    else
        api->GetInputBlock (mono);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        if (g != 1.0f)
            mono.samples[i] *= g;
        // Summed after the gain, so the meter shows the level that leaves the module.
        sum += (double) mono.samples[i] * mono.samples[i];
    }
    if (g != 1.0f)
        for (int i = count; i < kMaxBlockSamples; ++i)
            mono.samples[i] *= g;
    const float rms = count > 0 ? (float) std::sqrt (sum / count) : 0.0f;
    // Maps -60 to 0 dB onto 0 to 1: an RMS of 0.1 is -20 dB and gives about 0.67. Levels above 0
    // dB go past 1.
    meter.store ((GainToDB (rms, -60.0f) + 60.0f) / 60.0f);
    return frame;
}

// Face ----------------------------------------------------------------------------------------------

void AudioDeviceModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    deviceSelector.DrawSelector (*api, sprite.At (0.0f, 0.12f, 1.0f, 0.11f), parameterTextures[2], mouse, Style(), -1);
    channelSelector.DrawSelector (*api, sprite.At (0.0f, 0.24f, 1.0f, 0.11f), parameterTextures[3], mouse, Style(), -1);
    if (modulations != nullptr)
    {
        const Sprite content = api->MakeSprite (sprite, { 0.05f, 0.0f, 0.9f, 1.0f }, 0.0f);
        const Sprite knob = api->MakeSprite (content, { 0.0f, 0.37f, 1.0f, 0.28f }, 1.0f);
        api->Knob (knob, kGain, modulations[kGain], mouse);
        api->DrawSprite (knob, parameterTextures[kGain], 0.0f, meter.load());
        api->RegisterWidget (0, kGain, knob);
        const Sprite toggle = content.At (0.0f, 0.705f, 1.0f, 0.29f);
        DrawSwitch (toggle, parameterTextures[kEnable], kEnable, modulations[kEnable].Value() >= 0.5 ? 1.0f : 0.0f, ' ', mouse);
        api->RegisterWidget (0, kEnable, toggle);
    }
    // The exchange consumes the request, so one click opens one view.
    if (listViewRequested.exchange (false) && render != nullptr)
        render->OpenView (new SlotMachineSelectorView (api, deviceSelector, viewLink));
}

void AudioDeviceModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    // Textures 2 and 3 belong to the device and channel selectors, which Draw passes them to.
    if (index == 2 || index == 3)
        return;
    if (index != kGain)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const float v = std::clamp ((float) modulations[kGain].Value(), 0.0f, 1.0f);
    texture->DrawKnob (v, focused, Style(), "GAIN", DeviceGainText (v).c_str(), 21);
}
} // namespace strumvex
