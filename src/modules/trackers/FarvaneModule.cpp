/*
 * Turns datagrams from one peer into a tracker's output: note datagrams keep up a persistent frame
 * of voices, and audio datagrams take the place of the bus's own sound. Each processed block first
 * empties part of the socket into the frame and the per-layout queues, then plays one queued
 * block, measures it and hands the result to the face through atomics and a seqlock record.
 * Opening the socket belongs to construction and to a click on the face; stopping sets a flag that
 * turns processing into a pass-through. The queues, frame and block counters are plain members, so
 * they rely on a single processing thread.
 */
#include "modules/trackers/FarvaneModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/trackers/NetworkSettings.h"
#include "modules/trackers/TrackerFaceParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
// Tied to the 10000 in fadeIn, its reciprocal; change both together or the fade no longer ends
// near full level.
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

// Halves round up, so 59.5 gives 60 and 59.4 gives 59. The range test comes before the cast
// because converting an unrepresentable float to int is undefined; NaN fails both comparisons and
// gives 0 too.
int noteOf (float pitch)
{
    // A pitch far outside the notes has no note; the frame then refuses the voice.
    return pitch > -1000.0f && pitch < 1000.0f ? (int) std::floor (pitch + 0.5f) : 0;
}
} // namespace

FarvaneModule::FarvaneModule (ModuleAPI& moduleApi, int listenPort)
    : OstinelModule (moduleApi, kindThreadedTracker), port (listenPort)
{
    // Reserved here so that filling these lists while processing need not allocate on the audio
    // thread.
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
    // The modulations can be absent, so the starting values are set only when they exist.
    if (modulations != nullptr)
    {
        modulations[1].SetValue (1.0f);
        // Maps a gain of -20..20 dB onto 0..1: -20 gives 0, 0 gives 0.5 and 20 gives 1.
        // RenderParameterTexture applies the inverse for its text, so the two formulas must stay
        // in step.
        modulations[2].SetValue (std::clamp ((std::clamp (api->GetInputGain(), -20.0f, 20.0f) + 20.0f) / 40.0f, 0.0f, 1.0f));
        modulations[6].SetValue (std::clamp (api->GetGate(), 0.0f, 1.0f));
    }
    spareStrings = std::make_unique<HexAudioBlock>();
    spareStereo = std::make_unique<StereoBlock>();
    spareMono = std::make_unique<MonoBlock>();
    // Comes last because a failure draws its message into labelTexture, which must exist by then.
    // The result is not needed: a module without a socket is still valid and can be reconnected
    // from the face.
    connect();
}

FarvaneModule::~FarvaneModule() = default;

// Null leaves the label blank, which is how connect removes an earlier failure message.
void FarvaneModule::showLabel (const char* text)
{
    if (labelTexture == nullptr)
        return;
    labelTexture->Clear();
    if (text != nullptr)
        labelTexture->DrawLabelBox (text, 0.6f, 1, Style(), true, 1.0f);
}

bool FarvaneModule::connect()
{
    const NetworkSettings settings = NetworkSettings::Read (*api);
    // Stored before the socket opens, since the audio thread may start receiving at once and
    // compares every source with this value.
    peer.store (settings.peerAddress);
    listenAddress = settings.interfaceAddress;
    std::string why;
    if (! settings.Open (socket, port, why))
    {
        showLabel (settings.enabled ? "NOT CONNECTED!" : "NETWORKING DISABLED");
        api->Log ("Strumvex Network: not receiving: " + why, true);
        return false;
    }
    showLabel (nullptr);
    api->Log ("Strumvex Network: receiving on " + UdpSocket::AddressText (settings.interfaceAddress) + ":"
                  + std::to_string (port) + " from " + UdpSocket::AddressText (settings.peerAddress) + ":"
                  + std::to_string (NetworkSettings::kPeerPort) + " only",
              true);
    return true;
}

// Returns whether the module had already been stopped: false for the first call, true for later
// ones. The flag is set before the socket closes, so a block that begins in between already passes
// its input through.
bool FarvaneModule::Stop()
{
    // Processing reads nothing more once the flag is set, and the port is free again.
    const bool was = stopped.exchange (true);
    socket.Close();
    return was;
}

// Nothing is sized in advance; Process takes the length of each block from the bus.
void FarvaneModule::Prepare (bool, int, int) {}

bool FarvaneModule::Rebind()
{
    return ReopenUnlessStopped (stopped, socket, [this] { return connect(); });
}

// The kind is a channel count, 6, 2 or 1, as in lastAudioKind; other values give 0. The counts are
// not atomic, hence the thread rule in the header.
int FarvaneModule::GetQueuedBlocks (int kind) const
{
    // clang-format off
    return kind == 6 ? stringsQueue.count : kind == 2 ? stereoQueue.count : kind == 1 ? monoQueue.count : 0;
    // clang-format on
}

std::string FarvaneModule::GetLatencyText() const { return "+ " + std::to_string (GetLatency()) + " ms"; }

void FarvaneModule::takeNotes (const datagram::Notes& notes)
{
    // Both times are milliseconds, the local one cut to 32 bits to compare with the sender's. The
    // difference is taken in signed 64 bits, so a sender clock that runs ahead gives a negative
    // figure instead of a huge one. Any offset between the two clocks is part of the result.
    const auto now = (uint32_t) (juce::Time::currentTimeMillis() & 0xffffffff);
    latencyIndex = (latencyIndex + 1) % kLatencyEntries;
    latencyRing[(size_t) latencyIndex] = (float) ((int64_t) now - (int64_t) notes.senderTime);

    // The list gathers the ids carried by this datagram, and whatever the frame holds beyond them
    // is removed after the loop. A datagram with no records therefore ends all voices.
    mergedIds.clear();
    for (int r = 0; r < notes.count; ++r)
    {
        const datagram::NoteRecord& record = notes.records[r];
        OstinelFrame::Voice voice (record.id, noteOf (record.pitch), record.pitch, record.level, record.brightness, false,
                                   record.stringIndex);
        // Must be set before the merge, which admits a voice not yet in the frame only at age 1.
        voice.age = record.age;
        output.MergeVoice (voice, mergedIds);
    }
    output.RemoveVoicesNotIn (mergedIds);

    // Shows the worst of the newest 30 entries, so one quick datagram does not hide a recent slow
    // one. Adding the ring size keeps the index from going negative: index 3 less 5 becomes 98.
    // Entries not yet written count as 0.
    float largest = latencyRing[(size_t) latencyIndex];
    for (int k = 1; k < kLatencyWindow; ++k)
        largest = std::max (largest, latencyRing[(size_t) ((latencyIndex - k + kLatencyEntries) % kLatencyEntries)]);
    // A sender time from far away (another clock, or any bytes at all) must still give a number.
    latency.store ((int32_t) std::floor (std::clamp (largest, -1.0e9f, 1.0e9f) + 0.5f));
    // Restarts the timeout that Process checks after each block.
    lastNoteBlock = blockCount;
}

// The length alone decides how the bytes are read. A datagram of an audio length that fails to
// decode is dropped and not tried as notes, and it leaves the queues and lastAudioKind as they
// were.
void FarvaneModule::receive (int size)
{
    const uint8_t* bytes = receiveBuffer.data();
    if (datagram::AudioChannelsOfLength (size) > 0)
    {
        // Audio only when its length, kind and marks agree.
        const int channels = datagram::DecodeAudioDatagram (bytes, size, decoded);
        if (channels == 6)
        {
            // PushSlot gives up the oldest block when seven already wait, so a push cannot fail.
            // Slots are reused, so the block's sizes and samples are written anew.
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
        // The newest valid audio datagram selects the queue that play reads from.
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
    // With five blocks queued, the first Pop leaves four and the loop takes two more, so the third
    // oldest plays and two stay; this keeps delay from building up. The pointer refers to a slot
    // inside the queue, so its samples must be copied before the next push reuses it.
    const Block* taken = &queue.Pop();
    while (queue.count > 2)
        taken = &queue.Pop();
    return taken;
}

// Gives the bus the blocks made at construction so that play finds every layout in place. Each
// spare can be moved out once; afterwards its pointer is null and that branch is skipped. A layout
// the bus already has is left alone.
void FarvaneModule::provideLayouts (AudioBus& bus)
{
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (bus.strings == nullptr && spareStrings != nullptr)
    {
        bus.strings = std::move (spareStrings);
        bus.strings->frames = n;
        for (auto& pair : bus.strings->channels)
            pair.count = n;
        bus.strings->shiftPending = 0;
        bus.strings->Clear();
    }
    if (bus.stereo == nullptr && spareStereo != nullptr)
    {
        bus.stereo = std::move (spareStereo);
        bus.stereo->count = n;
    }
    if (bus.mono == nullptr && spareMono != nullptr)
    {
        bus.mono = std::move (spareMono);
        bus.mono->count = n;
    }
}

void FarvaneModule::play (AudioBus& bus)
{
    // Until a first valid audio datagram arrives the kind is 0, no branch below runs and the bus
    // keeps the silence set by Process.
    if (lastAudioKind != 0)
        provideLayouts (bus);
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // Bus blocks and datagrams may differ in length; copying the shorter one stays inside both
    // buffers.
    const int copied = std::min (n, datagram::kSamples);
    // Kept before gap is overwritten: a fade is due when the previous block found its queue empty
    // and this one has audio, which avoids a jump from silence to full level.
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
        // When nothing was taken both sources are null, and each side is filled with zeros over
        // its full capacity.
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

// The incoming frame supplies only its duration; the voices returned are the module's own. The
// pointer refers to a member that the next call changes, so the caller does not own it. Once
// stopped, both frame and bus pass through untouched.
OstinelFrame* FarvaneModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (stopped.load())
        return frame;

    // 2. The bus's own audio is replaced by what arrives.
    bus.Silence();
    output.durationInMs = frame != nullptr ? frame->durationInMs : output.durationInMs;

    // 4. The datagrams waiting, at most kMaxDatagramsPerBlock of them; only the peer's, from the
    // sender's port, are read.
    if (socket.BeginUse())
    {
        // Read once, so the whole batch is checked against the same peer.
        const uint32_t from = peer.load();
        // Foreign and empty datagrams count towards the limit as well, which bounds the work in a
        // block whatever arrives.
        for (int k = 0; k < kMaxDatagramsPerBlock; ++k)
        {
            uint32_t source = 0;
            int sourcePort = 0;
            const int size = socket.Receive (receiveBuffer.data(), (int) receiveBuffer.size(), source, sourcePort);
            if (size < 0)
                break;
            if (source != from || sourcePort != NetworkSettings::kPeerPort)
                foreignDatagrams.fetch_add (1);
            else if (size > 0)
                receive (size);
        }
        socket.EndUse();
    }

    // Runs after receiving, so audio that came in during this call can already be heard in it, and
    // runs even when the socket is closed, using up what is still queued.
    play (bus);

    float mono[kMaxBlockSamples];
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    bus.GetMono (mono);
    double power = 0.0;
    for (int i = 0; i < n; ++i)
        power += (double) mono[i] * mono[i];
    // Root mean square of the block just played: a steady 0.5 reads 0.5. A block without samples
    // reads 0, avoiding a division by zero.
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
    // Notes received while blockCount is 100 leave a difference of 1 at the end of that block. The
    // voices survive 19 further blocks without notes and are cleared in the 20th, when the
    // difference reaches 21.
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
        // Below the address and the latency, clear of them.
        faceTexture->DrawText ("VELMORA", { 0.0f, 0.79f, 1.0f, 0.19f }, style.labelColor, 1, 2);
    if (addressTexture != nullptr)
    {
        // The address a sender reaches this receiver at: the interface it listens on, or this
        // computer's network address when it listens on all of them.
        std::string local = UdpSocket::AddressText (listenAddress);
        if (listenAddress == 0)
        {
            // Stays in place when the loop finds no address other than loopback.
            local = "127.0.0.1";
            for (const auto& a : juce::IPAddress::getAllAddresses (false))
                if (a.toString() != "127.0.0.1")
                {
                    local = a.toString().toStdString();
                    break;
                }
        }
        addressTexture->Clear();
        addressTexture->DrawText (local, { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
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
            // Adding 0.5 before the floor rounds to the nearest whole dB, also below zero: 0.25
            // shows -10dB.
            std::snprintf (text, sizeof (text), "%ddB", (int) std::floor (v * 40.0f - 20.0f + 0.5f));
            texture->Clear();
            texture->DrawKnob (v, true, style, "INPUT GAIN", text, 41);
            break;
        case 8:
        {
            // The range 0..1 covers -90 to -70 dB, so 0.25 shows -85dB.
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
    api->SetColor (CanvasColor (48.0f / 255.0f, 96.0f / 255.0f, 34.0f / 255.0f, 1.0f));
    OstinelModule::Draw (sprite, mouse, render);
    const Canvas2::Style& style = Style();
    // After Stop the socket is closed too, but neither the message nor the retry is offered then.
    if (! socket.IsOpen() && ! stopped.load())
    {
        // "NOT CONNECTED!" or "NETWORKING DISABLED": a click tries again with the preferences as they are now.
        const Sprite label = api->MakeSprite (sprite, { 0.1f, 0.2f, 0.8f, 0.1f }, 0.0f);
        api->DrawSprite (label, labelTexture, 0.0f, 0.0f);
        if (mouse.Over (label) && mouse.Click())
            Rebind();
    }
    // Reported once per module, however many such datagrams follow, and from the drawing side
    // because Process merely counts them.
    if (! foreignLogged && foreignDatagrams.load() > 0)
    {
        foreignLogged = true;
        api->Log ("Strumvex Network: ignoring datagrams from other than " + UdpSocket::AddressText (peer.load()) + ":"
                      + std::to_string (NetworkSettings::kPeerPort) + " (the preference \"networking peer\" and the sender's port)",
                  true);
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
    // The text is drawn again only when it changes. shownLatency starts empty, so the first pass
    // draws it.
    if (text != shownLatency && latencyTexture != nullptr)
    {
        shownLatency = text;
        latencyTexture->Clear();
        latencyTexture->DrawText (text, { 0.0f, 0.0f, 1.0f, 1.0f }, style.labelColor, 1, 1);
    }
    api->DrawSprite (sprite, latencyTexture, { 0.0f, 0.72f, 1.0f, 0.1f }, 0.0f);
}
} // namespace strumvex
