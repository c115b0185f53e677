#include "modules/trackers/FarvaneModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/trackers/TrackerFaceParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
constexpr float kFadeStart = 0.0001f;

// Fades n samples in from 0.0001, rising by a constant factor per sample.
void fadeIn (float* samples, int n)
{
    const auto r = (float) DecayInXSteps (10000.0, n);
    float g = kFadeStart;
    for (int i = 0; i < n; ++i)
    {
        samples[i] *= g;
        g *= r;
    }
}

int noteOf (float pitch)
{
    // A pitch far outside the notes has no note; the frame then refuses the voice.
    return pitch > -1000.0f && pitch < 1000.0f ? (int) std::floor (pitch + 0.5f) : 0;
}
} // namespace

FarvaneModule::FarvaneModule (ModuleAPI& moduleApi, int listenPort)
    : OstinelModule (moduleApi, kindThreadedTracker), port (listenPort)
{
    output.controllers.reserve (128);
    mergedIds.reserve (OstinelFrame::kMaxVoices);
    for (auto& b : stringsQueue.slots)
    {
        b.frames = datagram::kSamples;
        b.Clear();
    }
    for (auto& b : stereoQueue.slots)
        b.count = datagram::kSamples;
    for (auto& b : monoQueue.slots)
        b.count = datagram::kSamples;
    labelTexture = api->CreateTexture (1);
    helpTexture = api->CreateTexture (1);
    latencyTexture = api->CreateTexture (1);
    addressTexture = api->CreateTexture (1);
    api->SetTrackingRange (40, 104);
    api->SetInstrumentKind (100);
    if (modulations != nullptr)
    {
        modulations[1].SetValue (1.0f);
        modulations[2].SetValue (std::clamp ((std::clamp (api->GetInputGain(), -20.0f, 20.0f) + 20.0f) / 40.0f, 0.0f, 1.0f));
        modulations[6].SetValue (std::clamp (api->GetGate(), 0.0f, 1.0f));
    }
    socket = std::make_unique<juce::DatagramSocket> (false);
    connected.store (socket->bindToPort (port));
    if (! connected.load() && labelTexture != nullptr)
        labelTexture->DrawLabelBox ("NOT CONNECTED!", 0.6f, 1, Style(), true, 1.0f);
}

FarvaneModule::~FarvaneModule()
{
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
}

bool FarvaneModule::Stop()
{
    // Processing reads nothing more once the flag is set; the socket itself belongs to the audio
    // thread until the module goes, and closes with it.
    return stopped.exchange (true);
}

void FarvaneModule::Prepare (bool, int, int) {}

bool FarvaneModule::Rebind()
{
    auto fresh = std::make_unique<juce::DatagramSocket> (false);
    if (! fresh->bindToPort (port))
    {
        api->Log ("Strumvex Network: UDP port " + std::to_string (port) + " is taken", true);
        return false;
    }
    delete pending.exchange (fresh.release());
    connected.store (true);
    return true;
}

void FarvaneModule::takeHandOver()
{
    // The old socket goes back to the face for deletion; while the face has not taken the previous one,
    // the new socket waits another block.
    if (pending.load() == nullptr || retired.load() != nullptr)
        return;
    juce::DatagramSocket* fresh = pending.exchange (nullptr);
    if (fresh == nullptr)
        return;
    retired.store (socket.release());
    socket.reset (fresh);
}

int FarvaneModule::GetQueuedBlocks (int kind) const
{
    return kind == 6 ? stringsQueue.count : kind == 2 ? stereoQueue.count : kind == 1 ? monoQueue.count : 0;
}

std::string FarvaneModule::GetLatencyText() const { return "+ " + std::to_string (GetLatency()) + " ms"; }

void FarvaneModule::takeNotes (const datagram::Notes& notes)
{
    const auto now = (uint32_t) (juce::Time::currentTimeMillis() & 0xffffffff);
    latencyIndex = (latencyIndex + 1) % kLatencyEntries;
    latencyRing[(size_t) latencyIndex] = (float) ((int64_t) now - (int64_t) notes.senderTime);

    mergedIds.clear();
    for (int r = 0; r < notes.count; ++r)
    {
        const datagram::NoteRecord& record = notes.records[r];
        OstinelFrame::Voice voice (record.id, noteOf (record.pitch), record.pitch, record.level, record.brightness, false,
                                   record.stringIndex);
        voice.age = record.age;
        output.MergeVoice (voice, mergedIds);
    }
    output.RemoveVoicesNotIn (mergedIds);

    float largest = latencyRing[(size_t) latencyIndex];
    for (int k = 1; k < kLatencyWindow; ++k)
        largest = std::max (largest, latencyRing[(size_t) ((latencyIndex - k + kLatencyEntries) % kLatencyEntries)]);
    // A sender time from far away (another clock, or any bytes at all) must still give a number.
    latency.store ((int32_t) std::floor (std::clamp (largest, -1.0e9f, 1.0e9f) + 0.5f));
    lastNoteBlock = blockCount;
}

void FarvaneModule::receive (int size)
{
    const uint8_t* bytes = receiveBuffer.data();
    if (datagram::AudioChannelsOfLength (size) > 0)
    {
        // Audio only when its length, kind and marks agree.
        const int channels = datagram::DecodeAudioDatagram (bytes, size, decoded);
        if (channels == 6)
        {
            HexAudioBlock& block = stringsQueue.PushSlot();
            block.frames = datagram::kSamples;
            block.Clear();
            for (int c = 0; c < 6; ++c)
                std::copy_n (decoded[c], datagram::kSamples, block.Channel (c));
            for (auto& pair : block.channels)
                pair.count = datagram::kSamples;
        }
        else if (channels == 2)
        {
            StereoBlock& block = stereoQueue.PushSlot();
            block.count = datagram::kSamples;
            std::copy_n (decoded[0], datagram::kSamples, block.left);
            std::copy_n (decoded[1], datagram::kSamples, block.right);
        }
        else if (channels == 1)
        {
            MonoBlock& block = monoQueue.PushSlot();
            block.count = datagram::kSamples;
            std::copy_n (decoded[0], datagram::kSamples, block.samples);
        }
        if (channels > 0)
            lastAudioKind = channels;
        return;
    }
    datagram::Notes notes;
    if (datagram::DecodeNoteDatagram (bytes, size, notes))
        takeNotes (notes);
}

// The block to play from a queue: the oldest, or a newer one while more than two would stay queued;
// null for an empty queue.
template <typename Block>
const Block* FarvaneModule::takeBlock (BlockQueue<Block>& queue)
{
    if (queue.count == 0)
        return nullptr;
    const Block* taken = &queue.Pop();
    while (queue.count > 2)
        taken = &queue.Pop();
    return taken;
}

void FarvaneModule::play (AudioBus& bus)
{
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    const int copied = std::min (n, datagram::kSamples);
    const bool wasGap = gap;
    if (lastAudioKind == 6)
    {
        HexAudioBlock& block = bus.MakeStrings();
        const HexAudioBlock* taken = takeBlock (stringsQueue);
        gap = taken == nullptr;
        if (taken == nullptr)
            block.Clear();
        else
        {
            for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
                std::copy_n (taken->Channel (c), copied, block.Channel (c));
            if (wasGap)
                block.FadeIn();
        }
    }
    else if (lastAudioKind == 2)
    {
        StereoBlock& block = bus.MakeStereo();
        const StereoBlock* taken = takeBlock (stereoQueue);
        gap = taken == nullptr;
        for (auto [to, from] : { std::pair { block.left, taken != nullptr ? taken->left : nullptr },
                                 std::pair { block.right, taken != nullptr ? taken->right : nullptr } })
        {
            if (from == nullptr)
                std::fill_n (to, kMaxBlockSamples, 0.0f);
            else
            {
                std::copy_n (from, copied, to);
                if (wasGap)
                    fadeIn (to, copied);
            }
        }
    }
    else if (lastAudioKind == 1)
    {
        MonoBlock& block = bus.MakeMono();
        const MonoBlock* taken = takeBlock (monoQueue);
        gap = taken == nullptr;
        if (taken == nullptr)
            std::fill_n (block.samples, kMaxBlockSamples, 0.0f);
        else
        {
            std::copy_n (taken->samples, copied, block.samples);
            if (wasGap)
                fadeIn (block.samples, copied);
        }
    }
}

OstinelFrame* FarvaneModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (stopped.load())
        return frame;
    takeHandOver();

    // 2. The bus's own audio is replaced by what arrives.
    bus.Silence();
    output.durationInMs = frame != nullptr ? frame->durationInMs : output.durationInMs;

    // 4. Every waiting datagram, without waiting for more.
    while (socket != nullptr)
    {
        const int size = socket->read (receiveBuffer.data(), (int) receiveBuffer.size(), false);
        if (size <= 0)
            break;
        receive (size);
    }

    play (bus);

    float mono[kMaxBlockSamples];
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    bus.GetMono (mono);
    double power = 0.0;
    for (int i = 0; i < n; ++i)
        power += (double) mono[i] * mono[i];
    inputLevel.exchange (n > 0 ? (float) std::sqrt (power / n) : 0.0f);

    Display shown;
    shown.count = std::min (output.numVoices, 6);
    for (int v = 0; v < shown.count; ++v)
    {
        shown.ages[v] = output.voices[v].age;
        shown.pitches[v] = output.voices[v].GetPitch();
        shown.levels[v] = std::max (output.voices[v].GetNewestLevel(), 1.0f);
    }
    display.Store (shown);

    ++blockCount;
    if (blockCount - lastNoteBlock > kNoteTimeoutBlocks)
        output.numVoices = 0;
    return &output;
}

//==============================================================================
void FarvaneModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const Canvas2::Style& style = Style();
    if (faceTexture != nullptr)
        faceTexture->DrawText ("VELMORA", { 0.0f, 0.5f, 1.0f, 0.3f }, style.labelColor, 1, 2);
    if (addressTexture != nullptr)
    {
        juce::String local = "127.0.0.1";
        for (const auto& a : juce::IPAddress::getAllAddresses (false))
            if (a.toString() != "127.0.0.1")
            {
                local = a.toString();
                break;
            }
        addressTexture->Clear();
        addressTexture->DrawText (local.toStdString(), { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
    }
}

void FarvaneModule::RenderParameterTexture (int index, Texture* texture, bool dark)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    const float v = (float) modulations[index].Value();
    const Canvas2::Style& style = Style();
    char text[32];
    switch (index)
    {
        case 2:
            std::snprintf (text, sizeof (text), "%ddB", (int) std::floor (v * 40.0f - 20.0f + 0.5f));
            texture->Clear();
            texture->DrawKnob (v, true, style, "INPUT GAIN", text, 41);
            break;
        case 8:
        {
            const int db = (int) std::floor (v * 20.0f - 90.0f + 0.5f);
            std::snprintf (text, sizeof (text), "%ddB", db < -98 ? -99 : db);
            texture->Clear();
            texture->DrawKnob (v, true, style, "NOISE FLOOR", text, 21);
            break;
        }
        case 0:
        case 6:
        case 9: RenderTrackerKnobTexture (index, v, texture, dark, style); break;
        default: break;
    }
}

void FarvaneModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    delete retired.exchange (nullptr);
    api->SetColor (CanvasColor (48.0f / 255.0f, 96.0f / 255.0f, 34.0f / 255.0f, 1.0f));
    OstinelModule::Draw (sprite, mouse, render);
    const Canvas2::Style& style = Style();
    if (! connected.load())
    {
        const Sprite label = api->MakeSprite (sprite, { 0.1f, 0.2f, 0.8f, 0.1f }, 0.0f);
        api->DrawSprite (label, labelTexture, 0.0f, 0.0f);
        if (mouse.Over (label) && mouse.Click() && Rebind() && labelTexture != nullptr)
            labelTexture->Clear();
    }
    const Display shown = display.Load();
    const Sprite prism = api->MakeSprite (sprite, { 0.0f, 0.10f, 1.0f, 0.44f }, 0.0f);
    DrawPrism (10, *this, prism, 40, inputLevel.load(), shown.ages, shown.pitches, shown.levels, shown.count, nullptr, beams,
               beams2, false, mouse);
    if (! helpDrawn && helpTexture != nullptr)
    {
        helpDrawn = true;
        helpTexture->Clear();
        helpTexture->DrawText ("?", { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
    }
    api->DrawSprite (sprite, helpTexture, { 0.85f, 0.55f, 0.1f, 0.1f }, 0.0f);
    api->DrawSprite (sprite, addressTexture, { 0.0f, 0.6f, 1.0f, 0.1f }, 0.0f);
    const std::string text = GetLatencyText();
    if (text != shownLatency && latencyTexture != nullptr)
    {
        shownLatency = text;
        latencyTexture->Clear();
        latencyTexture->DrawText (text, { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
    }
    api->DrawSprite (sprite, latencyTexture, { 0.0f, 0.72f, 1.0f, 0.1f }, 0.0f);
}
} // namespace strumvex
