#pragma once
// An IPv4 UDP socket of the network modules over POSIX: bound to one interface address and port with
// no sharing (no SO_REUSEADDR, so a second bind of the same port is refused), made non-blocking once
// when it is opened, read and written without ever waiting.
//
// Threads and hand-overs.
// - Open: the interface thread (or construction), only while the socket is closed.
// - BeginUse, Receive, Send, EndUse: the audio thread; between BeginUse (true) and EndUse the handle
//   stays valid. None of them allocates, locks or waits.
// - Close: any thread. An idle socket closes at once; one in use closes in the user's EndUse. One
//   atomic state word orders all of it, so a handle is never closed under a read or reused by one.
#include <atomic>
#include <cstdint>
#include <string>

namespace strumvex
{
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket (const UdpSocket&) = delete;
    UdpSocket& operator= (const UdpSocket&) = delete;

    // Binds address:port (host order; port 0 for any free one). False with the reason in error when
    // the socket cannot be made or bound, or is not closed.
    bool Open (uint32_t address, int port, std::string& error);
    void Close();
    bool IsOpen() const;
    // The port bound, 0 when closed.
    int BoundPort() const { return boundPort.load(); }

    bool BeginUse();
    void EndUse();
    // One waiting datagram into buffer: its length (0 for an empty one), or -1 when none waits. from
    // and fromPort are the sender's address (host order) and port.
    int Receive (uint8_t* buffer, int capacity, uint32_t& from, int& fromPort);
    // Sends one datagram to address:port (host order); false when the kernel did not take it at once.
    bool Send (const uint8_t* bytes, int length, uint32_t address, int port);

    // The IPv4 address of a dotted quad ("a.b.c.d", each 0..255, digits only), in host order.
    static bool ParseAddress (const std::string& text, uint32_t& address);
    static std::string AddressText (uint32_t address);

private:
    enum State : int
    {
        kClosed,
        kOpening,
        kIdle,
        kInUse,
        kCloseAsked,
        kClosing
    };
    void closeHandle();

    std::atomic<int> state { kClosed };
    std::atomic<int> handle { -1 };
    std::atomic<int> boundPort { 0 };
};
} // namespace strumvex
