#include "modules/framework/modulation/EngineBeatClock.h"

#include <atomic>

namespace strumvex
{
namespace
{
// Written by the engine's block callback, read by every evaluation of a modulation source.
std::atomic<double> beatClock { 0.0 };
static_assert (std::atomic<double>::is_always_lock_free);
} // namespace

void PublishEngineBeatClock (double beats) noexcept
{
    beatClock.store (beats, std::memory_order_relaxed);
}

double GetEngineBeatClock() noexcept
{
    return beatClock.load (std::memory_order_relaxed);
}
} // namespace strumvex
