/*
 * Opens, uses and closes an IPv4 UDP socket whose handle is guarded by one atomic state. Open
 * takes the state from kClosed through kOpening to kIdle; BeginUse and EndUse move it between
 * kIdle and kInUse around the Receive and Send calls. Close shuts an idle handle itself, but
 * otherwise leaves kCloseAsked behind, and the thread that is opening or using the socket then
 * does the closing.
 */
#include "modules/trackers/platform/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace strumvex
{
namespace
{
sockaddr_in socketAddress (uint32_t address, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (address);
    return a;
}
} // namespace

UdpSocket::~UdpSocket()
{
    Close();
    // Nobody uses the socket any more: whatever state a Close left, the handle goes now.
    closeHandle();
}

bool UdpSocket::Open (uint32_t address, int port, std::string& error)
{
    int expected = kClosed;
    if (! state.compare_exchange_strong (expected, kOpening))
    {
        error = "the socket is already open";
        return false;
    }
    const int h = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (h < 0)
    {
        error = std::strerror (errno);
        state.store (kClosed);
        return false;
    }
    const sockaddr_in a = socketAddress (address, port);
    if (::bind (h, reinterpret_cast<const sockaddr*> (&a), sizeof (a)) != 0)
    {
        // Saved first, because building the text below may change errno.
        const int e = errno;
        error = e == EADDRINUSE ? "UDP port " + std::to_string (port) + " on " + AddressText (address)
                                      + " is taken by another program"
                                : "UDP port " + std::to_string (port) + " on " + AddressText (address) + ": "
                                      + std::strerror (e);
        ::close (h);
        state.store (kClosed);
        return false;
    }
    sockaddr_in bound {};
    socklen_t length = sizeof (bound);
    ::getsockname (h, reinterpret_cast<sockaddr*> (&bound), &length);
    boundPort.store (ntohs (bound.sin_port));
    // The handle must be stored before the state becomes kIdle, since from then on BeginUse can
    // succeed on another thread, which reads it.
    handle.store (h);
    expected = kOpening;
    // Fails when a Close has replaced kOpening with kCloseAsked; that Close has already returned,
    // so the new handle must be closed here.
    if (! state.compare_exchange_strong (expected, kIdle))
    {
        // Closed while opening.
        closeHandle();
        state.store (kClosed);
        error = "the socket was closed while it opened";
        return false;
    }
    return true;
}

void UdpSocket::closeHandle()
{
    // Swapping in -1 lets one caller at most get the handle, so a repeated call closes nothing
    // twice.
    const int h = handle.exchange (-1);
    if (h >= 0)
        ::close (h);
    boundPort.store (0);
}

void UdpSocket::Close()
{
    int s = state.load();
    for (;;)
    {
        if (s == kIdle)
        {
            // A failed exchange reloads s, so the loop decides again from the current state.
            // kClosing keeps Open out until handle and port are cleared; with kClosed set earlier,
            // this cleanup could wipe a newly opened socket.
            if (state.compare_exchange_weak (s, kClosing))
            {
                closeHandle();
                state.store (kClosed);
                return;
            }
        }
        else if (s == kInUse || s == kOpening)
        {
            if (state.compare_exchange_weak (s, kCloseAsked))
                return;
        }
        else
            return;
    }
}

bool UdpSocket::IsOpen() const
{
    const int s = state.load();
    return s == kIdle || s == kInUse;
}

bool UdpSocket::BeginUse()
{
    int expected = kIdle;
    return state.compare_exchange_strong (expected, kInUse);
}

void UdpSocket::EndUse()
{
    int expected = kInUse;
    if (state.compare_exchange_strong (expected, kIdle))
        return;
    // The failed exchange put the actual state into expected. A Close during use left the handle
    // to this call.
    if (expected == kCloseAsked)
    {
        closeHandle();
        state.store (kClosed);
    }
}

int UdpSocket::Receive (uint8_t* buffer, int capacity, uint32_t& from, int& fromPort)
{
    sockaddr_in source {};
    socklen_t length = sizeof (source);
    const ssize_t n = ::recvfrom (handle.load (std::memory_order_relaxed), buffer, (size_t) capacity, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*> (&source), &length);
    // Any receive error gives -1, not just an empty queue, and leaves from and fromPort untouched.
    if (n < 0)
        return -1;
    const bool inet = source.sin_family == AF_INET;
    from = inet ? ntohl (source.sin_addr.s_addr) : 0;
    fromPort = inet ? (int) ntohs (source.sin_port) : 0;
    return (int) n;
}

bool UdpSocket::Send (const uint8_t* bytes, int length, uint32_t address, int port)
{
    if (length <= 0)
        return false;
    const sockaddr_in to = socketAddress (address, port);
    return ::sendto (handle.load (std::memory_order_relaxed), bytes, (size_t) length, MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*> (&to), sizeof (to))
           == (ssize_t) length;
}

bool UdpSocket::ParseAddress (const std::string& text, uint32_t& address)
{
    uint32_t result = 0;
    int parts = 0, digits = 0, value = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        // A dot is imagined after the last character, so the fourth number is finished by the same
        // branch as the others.
        const char c = i < text.size() ? text[i] : '.';
        if (c >= '0' && c <= '9')
        {
            value = value * 10 + (c - '0');
            if (++digits > 3 || value > 255)
                return false;
        }
        else if (c == '.' && digits > 0 && parts < 4)
        {
            result = (result << 8) | (uint32_t) value;
            ++parts;
            digits = value = 0;
        }
        else
            return false;
    }
    if (parts != 4)
        return false;
    // Written only on success, so a refused text leaves the caller's value alone.
    address = result;
    return true;
}

std::string UdpSocket::AddressText (uint32_t a)
{
    return std::to_string (a >> 24) + "." + std::to_string ((a >> 16) & 255) + "." + std::to_string ((a >> 8) & 255) + "."
           + std::to_string (a & 255);
}
} // namespace strumvex
