#pragma once
// "Strumvex Network": a tracker that takes its notes and audio from another instance instead of an
// instrument input. Inside its block processing it reads the datagrams waiting on UDP port 2118
// (NetworkDatagrams.h), at most kMaxDatagramsPerBlock of them, the rest left waiting in the kernel:
// note datagrams become the voices of its own frame (a voice enters only when first seen at age 1,
// and ends when a note datagram no longer carries it or none came for 20 blocks), audio datagrams are
// queued per layout and played one per block, at most two staying queued, fading in after a gap.
// What arrives is outside input: only datagrams from the peer set in the preferences, sent from the
// sender's port (NetworkSettings::kPeerPort), are taken, and of those only what agrees with the
// layouts. The socket exists only while the preferences switch networking on (NetworkSettings.h); the
// face says why it is silent otherwise.
//
// Threads and hand-overs.
// - Audio thread: Process reads the socket without waiting and allocates nothing (the receive buffer,
//   the queues, the id list and a block of every bus layout are made at construction); it publishes
//   the face's values: the input level, latency and count of foreign datagrams (atomics) and the
//   voices (SeqlockRecord).
// - Interface thread: the face. A click on its label reads the preferences again and opens the socket
//   (UdpSocket orders that against the audio thread's reads). Stop (any thread) sets the stop flag and
//   closes the socket; after it processing reads nothing and the socket is not opened again.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/modulation/SeqlockRecord.h"
#include "modules/trackers/NetworkDatagrams.h"
#include "modules/trackers/platform/UdpSocket.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
class FarvaneModule : public OstinelModule
{
public:
    static constexpr int kPort = 2118;
    static constexpr int kQueueSlots = 8; // at most 7 blocks wait
    static constexpr int kNoteTimeoutBlocks = 20;
    static constexpr int kLatencyEntries = 100;
    static constexpr int kLatencyWindow = 30;
    static constexpr int kMaxDatagramsPerBlock = 16;

    struct Display
    {
        int32_t count = 0;
        int32_t ages[6] {};
        float pitches[6] {};
        float levels[6] {};
    };

    explicit FarvaneModule (ModuleAPI& api, int port = kPort);
    ~FarvaneModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Stop() override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool dark) override;

    // Interface thread: reads the preferences again and opens the socket when it is closed; false (the
    // reason logged and shown on the face) when it stays closed.
    bool Rebind();
    bool IsConnected() const { return socket.IsOpen(); }
    // The peer whose datagrams are taken (host order; from NetworkSettings::kPeerPort alone), and how
    // many from elsewhere (another address or port) were dropped.
    uint32_t GetPeer() const { return peer.load(); }
    int GetForeignDatagrams() const { return foreignDatagrams.load(); }

    // Any thread.
    float GetInputLevel() const { return inputLevel.load(); }
    int GetLatency() const { return latency.load(); }
    Display GetDisplay() const { return display.Load(); }
    // "+ 7 ms", as the face shows the latency.
    std::string GetLatencyText() const;
    Texture* GetLabelTexture() const { return labelTexture; }
    Texture* GetLatencyTexture() const { return latencyTexture; }
    Texture* GetAddressTexture() const { return addressTexture; }
    // Audio thread, or while nothing processes.
    int GetQueuedBlocks (int kind) const;
    OstinelFrame& GetOutputFrame() { return output; }

private:
    template <typename Block>
    struct BlockQueue
    {
        std::array<Block, kQueueSlots> slots {};
        int read = 0, count = 0;

        Block& PushSlot()
        {
            if (count == kQueueSlots - 1)
            {
                read = (read + 1) % kQueueSlots;
                --count;
            }
            return slots[(size_t) ((read + count++) % kQueueSlots)];
        }
        const Block& Pop()
        {
            const Block& b = slots[(size_t) read];
            read = (read + 1) % kQueueSlots;
            --count;
            return b;
        }
    };

    template <typename Block>
    static const Block* takeBlock (BlockQueue<Block>& queue);
    bool connect();
    void showLabel (const char* text);
    void provideLayouts (AudioBus& bus);
    void receive (int size);
    void takeNotes (const datagram::Notes& notes);
    void play (AudioBus& bus);

    const int port;
    UdpSocket socket;
    std::atomic<uint32_t> peer { 0 }; // face -> audio thread, set before the socket opens
    // Made at construction; each goes to a bus that lacks its layout when the layout is first played.
    std::unique_ptr<HexAudioBlock> spareStrings;
    std::unique_ptr<StereoBlock> spareStereo;
    std::unique_ptr<MonoBlock> spareMono;
    std::array<uint8_t, 2048> receiveBuffer {};
    OstinelFrame output;
    std::vector<int> mergedIds;
    BlockQueue<HexAudioBlock> stringsQueue;
    BlockQueue<StereoBlock> stereoQueue;
    BlockQueue<MonoBlock> monoQueue;
    int32_t lastAudioKind = 0;
    bool gap = false;
    std::array<float, kLatencyEntries> latencyRing {};
    int32_t latencyIndex = 0;
    int32_t blockCount = 0;
    int32_t lastNoteBlock = 0;
    float decoded[6][datagram::kSamples] {};
    // Audio thread -> face.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<int32_t> latency { 0 };
    std::atomic<int32_t> foreignDatagrams { 0 };
    SeqlockRecord<Display> display;
    // Interface thread.
    Texture* labelTexture = nullptr;
    Texture* helpTexture = nullptr;
    Texture* latencyTexture = nullptr;
    Texture* addressTexture = nullptr;
    std::string shownLatency;
    bool helpDrawn = false;
    bool foreignLogged = false;
    uint32_t listenAddress = 0;
    float beams[6][8] {};
    float beams2[6][4] {};
};
} // namespace strumvex
