#pragma once
#include <cstdint>

namespace strumvex
{
// The number of a host slot of the player, 0 to 99.
using PluginHostID = int32_t;
} // namespace strumvex
