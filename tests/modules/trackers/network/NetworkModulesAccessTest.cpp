// Who may reach the network modules: no socket unless the preferences switch networking on (whatever a
// patch holds), a socket bound to the chosen interface alone and owned by one program, datagrams
// taken from the peer alone, a flood read a bounded number at a time, and Stop giving the port back.
#include "NetworkRig.h"

#include "engine/PatchLoaderFixture.h"
#include "engine/PluginManager.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/trackers/TrackerProcessors.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
constexpr uint32_t kLoopback = 0x7f000001u;
constexpr uint32_t kOtherLocal = 0x7f000002u;

bool portFree (int port)
{
    PortHolder holder (port);
    return holder.bound;
}
} // namespace

TEST (NetworkModulesAccess, NoSocketWhileNetworkingIsOffAndTheFaceSaysWhy)
{
    for (const char* value : { "", "disabled" })
    {
        SCOPED_TRACE (value);
        const size_t before = OpenUdpSockets().size();
        NetworkApi api (value);
        FarvaneModule receiver (api.moduleApi);
        NetworkModule sender (api.moduleApi);
        EXPECT_EQ (OpenUdpSockets().size(), before);
        EXPECT_FALSE (receiver.IsConnected());
        EXPECT_FALSE (sender.IsConnected());
        EXPECT_TRUE (receiver.GetLabelTexture()->ContainsText ("NETWORKING DISABLED"));
        sender.RenderFace ("Farvane");
        EXPECT_TRUE (sender.GetPanelTexture()->ContainsText ("NETWORKING DISABLED"));
        EXPECT_TRUE (LogHas (api.moduleApi, "networking is switched off in the preferences"));

        // A click on the face does not open one either, until networking is switched on.
        EXPECT_FALSE (receiver.Rebind());
        EXPECT_FALSE (sender.Reconnect());
        EXPECT_EQ (OpenUdpSockets().size(), before);
        api.Set ("networking", "enabled");
        EXPECT_TRUE (receiver.Rebind());
        EXPECT_TRUE (sender.Reconnect());
        EXPECT_EQ (UdpSocketsOnPort (FarvaneModule::kPort).size(), 1u);
        EXPECT_EQ (UdpSocketsOnPort (NetworkModule::kLocalPort).size(), 1u);
    }
}

struct NetworkPatch : PatchLoaderFixture
{
    void SetUp() override
    {
        PatchLoaderFixture::SetUp();
        RegisterChainProcessor();
        RegisterTrackerProcessors();
    }
};

TEST_F (NetworkPatch, APatchNamingTheModulesOpensNoSocketWhileNetworkingIsOff)
{
    const std::string text = "\"Net\" : Patch\n{\n"
                             "   host 34 : Patch Settings\n   {\n   }\n"
                             "   host 1 : Strumvex Network\n   {\n   }\n"
                             "   host 5 : Chain\n   {\n   }\n"
                             "   host 6 : Farvane\n   {\n   }\n"
                             "}";
    const size_t before = OpenUdpSockets().size();
    Load (text, "Net.patch");
    ASSERT_NE (player->GetPluginManager (1)->GetProcessor(), nullptr);
    ASSERT_NE (player->GetPluginManager (6)->GetProcessor(), nullptr);
    EXPECT_EQ (OpenUdpSockets().size(), before);

    // The same patch with networking on opens both, on this computer alone.
    services.preferences["networking"] = "enabled";
    Load (text, "Net.patch");
    const auto receiving = UdpSocketsOnPort (FarvaneModule::kPort);
    const auto sending = UdpSocketsOnPort (NetworkModule::kLocalPort);
    ASSERT_EQ (receiving.size(), 1u);
    ASSERT_EQ (sending.size(), 1u);
    EXPECT_EQ (receiving[0].address, kLoopback);
    EXPECT_EQ (sending[0].address, kLoopback);
}

TEST (NetworkModulesAccess, BoundToTheChosenInterfaceAndTakingThePeersDatagramsAlone)
{
    const auto note = NoteBytes (OneVoice (41, 1, 50.0f, 0));
    const struct
    {
        const char* interfaceAddress; // the preferences' texts; empty for unset
        const char* peer;
        uint32_t boundTo;
        uint32_t taken;   // a datagram from this address becomes a voice
        uint32_t dropped; // one from this address does not
    } cases[] { { "", "", kLoopback, kLoopback, kOtherLocal },
                { "", "127.0.0.2", kLoopback, kOtherLocal, kLoopback },
                { "0.0.0.0", "127.0.0.2", 0, kOtherLocal, kLoopback } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("interface '") + c.interfaceAddress + "', peer '" + c.peer + "'");
        NetworkApi api;
        if (*c.interfaceAddress != '\0')
            api.Set ("networking interface", c.interfaceAddress);
        if (*c.peer != '\0')
            api.Set ("networking peer", c.peer);
        FarvaneModule receiver (api.moduleApi);
        ASSERT_TRUE (receiver.IsConnected());
        const auto bound = UdpSocketsOnPort (FarvaneModule::kPort);
        ASSERT_EQ (bound.size(), 1u);
        EXPECT_EQ (bound[0].address, c.boundTo);
        AudioBus bus;
        bus.sampleCount = 128;
        OstinelFrame incoming;

        SendFrom (c.dropped, NetworkSettings::kPeerPort, FarvaneModule::kPort, note);
        LetDatagramsArrive();
        EXPECT_EQ (receiver.Process (bus, &incoming, nullptr)->numVoices, 0);
        EXPECT_EQ (receiver.GetForeignDatagrams(), 1);
        SendFrom (c.taken, NetworkSettings::kPeerPort, FarvaneModule::kPort, note);
        LetDatagramsArrive();
        EXPECT_EQ (receiver.Process (bus, &incoming, nullptr)->numVoices, 1);
        EXPECT_EQ (receiver.GetForeignDatagrams(), 1);
    }
}

// The peer is its address and the sender's port: a datagram from the peer's address but another port
// (another program on this computer, or a sender that found its port taken) is dropped and counted.
TEST (NetworkModulesAccess, ThePeersDatagramsAreTakenFromTheSendersPortAlone)
{
    const struct
    {
        const char* what;
        int fromPort; // 0: a free port the system picks
        bool taken;
    } cases[] { { "a free port", 0, false },
                { "another fixed port", NetworkSettings::kPeerPort + 100, false },
                { "the sender's port", NetworkSettings::kPeerPort, true } };
    const auto note = NoteBytes (OneVoice (43, 1, 50.0f, 0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReceiverRig rig;
        ASSERT_TRUE (rig.receiver.IsConnected());
        ASSERT_TRUE (SendFrom (kLoopback, c.fromPort, FarvaneModule::kPort, note));
        EXPECT_EQ (rig.Block()->numVoices, c.taken ? 1 : 0);
        EXPECT_EQ (rig.receiver.GetForeignDatagrams(), c.taken ? 0 : 1);
    }

    // A sender whose port another program holds sends from another one, and is not heard.
    PortHolder holder (NetworkModule::kLocalPort);
    ASSERT_TRUE (holder.bound);
    ReceiverRig rig;
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    ASSERT_NE (sender.GetBoundPort(), NetworkModule::kLocalPort);
    EXPECT_TRUE (LogHas (api.moduleApi, "which a receiver does not take datagrams from"));
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    OstinelFrame frame = OneVoice (44, 1, 50.0f, 0);
    sender.ObserveFrame (&frame);
    sender.Process (bus, &frame, nullptr);
    EXPECT_EQ (rig.Block()->numVoices, 0);
    EXPECT_EQ (rig.receiver.GetForeignDatagrams(), 2) << "its note and audio datagrams";
    const Sprite face (300, 300);
    MouseState mouse;
    rig.receiver.Draw (face, mouse, nullptr);
    EXPECT_TRUE (LogHas (rig.api.moduleApi, "ignoring datagrams from other than 127.0.0.1:2117"));
}

TEST (NetworkModulesAccess, SettingsThatAreNoAddressOpenNoSocket)
{
    for (const char* key : { "networking interface", "networking peer" })
    {
        const size_t before = OpenUdpSockets().size();
        NetworkApi api;
        api.Set (key, "eth0");
        FarvaneModule receiver (api.moduleApi);
        EXPECT_FALSE (receiver.IsConnected()) << key;
        EXPECT_TRUE (receiver.GetLabelTexture()->ContainsText ("NOT CONNECTED!")) << key;
        EXPECT_TRUE (LogHas (api.moduleApi, "\"" + std::string (key) + "\" (\"eth0\") is not an IPv4 address")) << key;
        EXPECT_EQ (OpenUdpSockets().size(), before) << key;
    }
}

TEST (NetworkModulesAccess, ASecondBindOfThePortIsRefusedWithTheMessage)
{
    ReceiverRig first;
    ASSERT_TRUE (first.receiver.IsConnected());
    NetworkApi api;
    FarvaneModule second (api.moduleApi);
    EXPECT_FALSE (second.IsConnected());
    EXPECT_TRUE (second.GetLabelTexture()->ContainsText ("NOT CONNECTED!"));
    EXPECT_TRUE (LogHas (api.moduleApi, "UDP port 2118 on 127.0.0.1 is taken by another program"));

    // Nor can another program share it, even asking to reuse the address.
    juce::DatagramSocket sharing (false);
    EXPECT_FALSE (sharing.bindToPort (FarvaneModule::kPort));
    EXPECT_FALSE (portFree (FarvaneModule::kPort));

    // Everything sent still reaches the first.
    SendTo (FarvaneModule::kPort, NoteBytes (OneVoice (42, 1, 50.0f, 0)));
    EXPECT_EQ (first.Block()->numVoices, 1);
}

TEST (NetworkModulesAccess, AFloodIsReadABoundedNumberOfDatagramsPerBlock)
{
    // Each note datagram carries one new voice and so replaces the voices before it: the voice a block
    // ends with tells the last datagram it read.
    ReceiverRig rig;
    constexpr int bound = FarvaneModule::kMaxDatagramsPerBlock;
    const int sent = 3 * bound + 5;
    for (int i = 0; i < sent; ++i)
        SendTo (FarvaneModule::kPort, NoteBytes (OneVoice (1000 + i, 1, 50.0f, 0)));
    for (int block = 1; block <= 4; ++block)
    {
        const OstinelFrame* out = rig.Block();
        ASSERT_EQ (out->numVoices, 1) << block;
        EXPECT_EQ (out->voices[0].id, 1000 + std::min (block * bound, sent) - 1) << block;
    }
}

TEST (NetworkModulesAccess, StopClosesTheSocket)
{
    ReceiverRig rig;
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    ASSERT_TRUE (rig.receiver.IsConnected());
    ASSERT_TRUE (sender.IsConnected());
    rig.receiver.Stop();
    sender.Stop();
    EXPECT_TRUE (portFree (FarvaneModule::kPort));
    EXPECT_TRUE (portFree (NetworkModule::kLocalPort));
    // A click on the stopped face does not open it again.
    EXPECT_FALSE (rig.receiver.Rebind());
    EXPECT_FALSE (sender.Reconnect());
    EXPECT_TRUE (UdpSocketsOnPort (FarvaneModule::kPort).empty());
    EXPECT_TRUE (UdpSocketsOnPort (NetworkModule::kLocalPort).empty());
}
} // namespace strumvex::test
