#pragma once
// The IPv4 UDP sockets this process holds, read from its open file descriptors: what tests check to
// know whether code under test opened a network socket.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace strumvex::test
{
struct UdpBinding
{
    uint32_t address = 0; // host order
    int port = 0;
};

inline std::vector<UdpBinding> OpenUdpSockets()
{
    std::vector<UdpBinding> found;
    DIR* folder = ::opendir ("/proc/self/fd");
    if (folder == nullptr)
        return found;
    const int own = ::dirfd (folder);
    while (const dirent* entry = ::readdir (folder))
    {
        const int fd = std::atoi (entry->d_name);
        if (entry->d_name[0] == '.' || fd == own)
            continue;
        int type = 0;
        socklen_t typeLength = sizeof (type);
        sockaddr_in address {};
        socklen_t length = sizeof (address);
        if (::getsockopt (fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0 && address.sin_family == AF_INET
            && address.sin_port != 0)
            found.push_back ({ ntohl (address.sin_addr.s_addr), ntohs (address.sin_port) });
    }
    ::closedir (folder);
    return found;
}

// The bound sockets of this process on the port.
inline std::vector<UdpBinding> UdpSocketsOnPort (int port)
{
    std::vector<UdpBinding> on;
    for (const auto& b : OpenUdpSockets())
        if (b.port == port)
            on.push_back (b);
    return on;
}
} // namespace strumvex::test
