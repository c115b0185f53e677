#pragma once
// What the preferences allow the network modules ("Farvane", "Strumvex Network"): no socket unless
// "networking" is switched on; sockets bound to "networking interface" (127.0.0.1, this computer
// alone, when unset); datagrams taken only from "networking peer" (127.0.0.1 when unset) and from the
// port the sender sends from, kPeerPort. The datagrams carry no proof of who sent them: the address and
// port narrow who is heard, they authenticate nobody. A patch or
// a host's state cannot change any of it. Read on the interface thread (or at construction), never
// on the audio thread: the preferences are behind a lock.
#include "modules/trackers/platform/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace strumvex
{
class ModuleAPI;

struct NetworkSettings
{
    static constexpr uint32_t kLoopback = 0x7f000001u;
    // The local port "Farvane" sends from: the only one "Strumvex Network" takes datagrams from.
    static constexpr int kPeerPort = 2117;

    bool enabled = false;
    uint32_t interfaceAddress = kLoopback;
    uint32_t peerAddress = kLoopback;
    // Why no socket may be opened (networking off, or a setting that is no IPv4 address); empty when
    // one may.
    std::string problem;

    static NetworkSettings Read (ModuleAPI& api);
    // Opens the socket on the interface and port; false with the reason (the problem, or the bind's
    // failure) in why.
    bool Open (UdpSocket& socket, int port, std::string& why) const;
};

// A click on a silent module's face: opens its closed socket through connect (which reads the settings
// again) unless the module is stopped; a Stop that comes between the check and the opening closes
// what it opened.
template <typename Connect>
bool ReopenUnlessStopped (const std::atomic<bool>& stopped, UdpSocket& socket, Connect connect)
{
    if (stopped.load())
        return false;
    if (socket.IsOpen())
        return true;
    if (! connect())
        return false;
    if (stopped.load())
    {
        socket.Close();
        return false;
    }
    return true;
}
} // namespace strumvex
