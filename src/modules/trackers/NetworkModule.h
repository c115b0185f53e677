#pragma once
// "Farvane": sends what passes through its slot to another instance. After every block it sends the
// block's frame as a NoteDatagram and its audio as an AudioDatagram (NetworkDatagrams.h) from local UDP
// port 2117 (a free port when that is taken, which a receiver does not take datagrams from) to port
// 2118 of the chosen destination, and passes frame and audio on unchanged. The destination is this
// computer ("127.0.0.1") or a typed dotted-quad IPv4 address; nothing is saved with the patch. The
// socket exists only while the preferences switch networking on, bound to the interface they name
// (NetworkSettings.h); the face says why it is silent otherwise.
//
// Threads and hand-overs.
// - Audio thread: Process sends without waiting (a datagram the socket cannot take at once is dropped)
//   and allocates nothing; ObserveFrame (after a block, under the drawing lock) makes the chosen
//   address the current one.
// - Interface thread: the face, the selectors and typing; a click on the panel of a silent sender
//   reads the preferences again and opens the socket (UdpSocket orders that against the sends). The
//   chosen address is kept as a parsed IPv4 word (atomic; 0 for none), so the audio thread never
//   reads text or resolves a name.
// - Stop (any thread) closes the socket for good.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/trackers/NetworkSettings.h"
#include "modules/trackers/platform/UdpSocket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace strumvex
{
class NetworkModule : public OstinelModule
{
public:
    static constexpr int kLocalPort = NetworkSettings::kPeerPort;
    static constexpr int kRemotePort = 2118;
    static constexpr const char* kDefaultTypedAddress = "192.168.1.20";

    class OutputSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit OutputSelector (NetworkModule& m) : module (m) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override { module.outputIndex.store (index); }
        int SelectedIndex() override { return module.outputIndex.load(); }

    private:
        NetworkModule& module;
    };

    class DestinationSelector : public OstinelModule::SlotMachineSelector
    {
    public:
        explicit DestinationSelector (NetworkModule& m) : module (m) {}
        int GetNumItems() override { return 3; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override { return module.destinationIndex.load(); }

    private:
        NetworkModule& module;
    };

    explicit NetworkModule (ModuleAPI& api, int localPort = kLocalPort, int remotePort = kRemotePort);
    ~NetworkModule() override;

    void RenderFace (const std::string& title) override;
    void DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render) override;
    void ObserveFrame (OstinelFrame* processed) override;
    bool Stop() override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    // Interface thread: one typed key on the address field (8 backspace, '.', '0'..'9'; others ignored).
    void TypeKey (int keyCode);
    const std::string& GetTypedAddress() const { return typedAddress; }
    const std::string& GetChosenDestination() const { return chosenDestination; }
    void SetChosenDestination (const std::string& text);
    // Interface thread: reads the preferences again and opens the socket when it is closed; false (the
    // reason logged and shown on the face) when it stays closed.
    bool Reconnect();

    // Any thread.
    int32_t GetBlockCounter() const { return blockCounter.load(); }
    uint32_t GetCurrentAddress() const { return currentAddress.load(); }
    int GetBoundPort() const { return socket.BoundPort(); }
    bool IsConnected() const { return socket.IsOpen(); }
    OutputSelector& GetOutputSelector() { return outputSelector; }
    DestinationSelector& GetDestinationSelector() { return destinationSelector; }
    Texture* GetAddressTexture() const { return addressTexture; }
    Texture* GetPanelTexture() const { return panelTexture; }

    // The IPv4 address of a dotted quad ("a.b.c.d", each 0..255, digits only), in host order; 0 for any
    // other text.
    static uint32_t ParseDottedQuad (const std::string& text);

private:
    bool connect();
    void drawPanel();
    void drawAddress();

    const int localPort;
    const int remotePort;
    UdpSocket socket;
    std::string silentBecause; // interface thread: what the panel says while no socket is open
    // Interface thread.
    std::string chosenDestination { "127.0.0.1" };
    std::string typedAddress { kDefaultTypedAddress };
    OutputSelector outputSelector { *this };
    DestinationSelector destinationSelector { *this };
    Texture* outputTexture = nullptr;
    Texture* destinationTexture = nullptr;
    Texture* addressTexture = nullptr;
    Texture* panelTexture = nullptr;
    // Interface thread -> ObserveFrame -> audio thread.
    std::atomic<uint32_t> chosenAddress;
    std::atomic<uint32_t> currentAddress { 0 };
    std::atomic<int32_t> outputIndex { 0 };
    std::atomic<int32_t> destinationIndex { 0 };
    // Audio thread.
    std::atomic<int32_t> blockCounter { 0 };
    uint8_t buffer[1800] {};
};
} // namespace strumvex
