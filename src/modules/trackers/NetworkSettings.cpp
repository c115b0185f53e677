/*
 * Turns three text preferences into the settings that decide whether and where a socket may open.
 * Read collects them, leaving the first obstacle in problem, and Open refuses with that text
 * before it touches the socket.
 */
#include "modules/trackers/NetworkSettings.h"

#include "modules/framework/api/ModuleAPI.h"

namespace strumvex
{
namespace
{
// An address preference: its default when unset, else a dotted quad or a problem.
bool readAddress (ModuleAPI& api, const char* key, uint32_t& address, std::string& problem)
{
    const std::string text = api.GetPreference (key);
    // An unset preference leaves address as it was, which for Read is the loopback default.
    if (text.empty() || UdpSocket::ParseAddress (text, address))
        return true;
    problem = "the preference \"" + std::string (key) + "\" (\"" + text + "\") is not an IPv4 address";
    return false;
}
} // namespace

NetworkSettings NetworkSettings::Read (ModuleAPI& api)
{
    NetworkSettings s;
    const std::string networking = api.GetPreference ("networking");
    s.enabled = ! networking.empty() && networking != "disabled";
    // The peer is looked at only when the interface was readable, so problem holds a single
    // reason.
    if (! s.enabled)
        s.problem = "networking is switched off in the preferences";
    else if (readAddress (api, "networking interface", s.interfaceAddress, s.problem))
        readAddress (api, "networking peer", s.peerAddress, s.problem);
    return s;
}

bool NetworkSettings::Open (UdpSocket& socket, int port, std::string& why) const
{
    if (! problem.empty())
    {
        why = problem;
        return false;
    }
    return socket.Open (interfaceAddress, port, why);
}
} // namespace strumvex
