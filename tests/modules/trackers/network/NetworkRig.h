#pragma once
// A sender and a receiver of the network modules in one process over 127.0.0.1, and a plain socket
// that plays either side: it reads what the sender sends to port 2118, or sends hand-made datagrams
// to the receiver. Networking is switched on in the rig's preferences unless a test says otherwise.
#include "common/UdpPorts.h"
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/trackers/FarvaneModule.h"
#include "modules/trackers/NetworkDatagrams.h"
#include "modules/trackers/NetworkModule.h"
#include "modules/trackers/NetworkSettings.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace strumvex::test
{
// Loopback datagrams are queued within the send; a moment's grace keeps the tests independent of that.
inline void LetDatagramsArrive() { std::this_thread::sleep_for (std::chrono::milliseconds (3)); }

// Every datagram waiting on a bound socket, in arrival order.
inline std::vector<std::vector<uint8_t>> ReadAll (juce::DatagramSocket& socket)
{
    LetDatagramsArrive();
    std::vector<std::vector<uint8_t>> all;
    uint8_t buffer[4096];
    for (int n; (n = socket.read (buffer, (int) sizeof (buffer), false)) > 0;)
        all.emplace_back (buffer, buffer + n);
    return all;
}

// Sends to 127.0.0.1:port from a socket bound to from:fromPort for this one datagram (127.0.0.2 is
// another address of this computer; fromPort 0 for any free port); false when that cannot be bound.
inline bool SendFrom (uint32_t from, int fromPort, int port, const std::vector<uint8_t>& bytes)
{
    const int handle = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons ((uint16_t) fromPort);
    local.sin_addr.s_addr = htonl (from);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((uint16_t) port);
    to.sin_addr.s_addr = htonl (0x7f000001u);
    const bool bound = ::bind (handle, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;
    if (bound)
        ::sendto (handle, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*> (&to), sizeof (to));
    ::close (handle);
    return bound;
}

// Sends as the receiver's default peer: from 127.0.0.1 and the sender's port, 2117.
inline void SendTo (int port, const std::vector<uint8_t>& bytes)
{
    SendFrom (NetworkSettings::kLoopback, NetworkSettings::kPeerPort, port, bytes);
}

// A socket that holds a UDP port on every interface without letting others share it.
struct PortHolder
{
    explicit PortHolder (int port)
    {
        handle = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        bound = ::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    }
    ~PortHolder() { Release(); }
    void Release()
    {
        if (handle >= 0)
            ::close (handle);
        handle = -1;
    }
    int handle = -1;
    bool bound = false;
};

// A module API whose preferences switch networking on (or leave it off).
struct NetworkApi : TrackerApi
{
    explicit NetworkApi (const char* networking = "enabled") { host.services.preferences["networking"] = networking; }
    void Set (const std::string& key, const std::string& value) { host.services.preferences[key] = value; }
};

inline bool LogHas (ModuleAPI& api, const std::string& text)
{
    for (const auto& line : readLogLines (api))
        if (line.find (text) != std::string::npos)
            return true;
    return false;
}

inline std::vector<uint8_t> NoteBytes (const OstinelFrame& frame, uint32_t time = 0)
{
    std::vector<uint8_t> bytes (datagram::kMaxNoteBytes);
    bytes.resize ((size_t) datagram::EncodeNoteDatagram (frame, time, bytes.data(), (int) bytes.size()));
    return bytes;
}

inline std::vector<uint8_t> AudioBytes (int channels, float value)
{
    AudioBus bus;
    bus.sampleCount = 128;
    if (channels == 1)
        std::fill_n (bus.MakeMono().samples, 128, value);
    else if (channels == 2)
    {
        std::fill_n (bus.MakeStereo().left, 128, value);
        std::fill_n (bus.stereo->right, 128, value);
    }
    else
        for (int c = 0; c < 6; ++c)
            std::fill_n (bus.MakeStrings().Channel (c), 128, value);
    std::vector<uint8_t> bytes (datagram::kMaxAudioBytes);
    bytes.resize ((size_t) datagram::EncodeAudioDatagram (bus, 1, bytes.data(), (int) bytes.size()));
    return bytes;
}

inline OstinelFrame OneVoice (int id, int age, float pitch, int stringIndex)
{
    OstinelFrame frame;
    OstinelFrame::Voice voice (id, (int) std::lround (pitch), pitch, 50.0f, 0.5f, false, stringIndex);
    voice.age = age;
    frame.voices[frame.numVoices++] = voice;
    return frame;
}

struct ReceiverRig
{
    NetworkApi api;
    FarvaneModule receiver { api.moduleApi };
    AudioBus bus;
    OstinelFrame incoming;

    ReceiverRig()
    {
        bus.sampleCount = 128;
        bus.MakeMono();
        incoming.durationInMs = 2.9f;
    }
    OstinelFrame* Block()
    {
        LetDatagramsArrive();
        return receiver.Process (bus, &incoming, nullptr);
    }
};
} // namespace strumvex::test
