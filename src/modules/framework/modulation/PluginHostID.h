#pragma once
// The number of a host slot of the player, 0 to 99. Cables and descriptors address hosts by it, so it
// lives in the modulation room, below the module API and the hosting room that also use it.
#include <cstdint>

namespace strumvex
{
// The number of a host slot of the player, 0 to 99.
using PluginHostID = int32_t;

inline constexpr int32_t kNumPluginHosts = 100;

// Host numbers reach us from patch text and commands: everything that indexes the slots checks them.
constexpr bool IsValidPluginHost (int64_t host)
{
    return host >= 0 && host < kNumPluginHosts;
}
} // namespace strumvex
