#pragma once
// The engine's free-running beat clock that modulation sources are evaluated against.
// Writer: the engine, once per 128-sample block on the audio thread. Readers: modulation evaluation on
// any thread. Lock-free and allocation-free on both sides.

namespace strumvex
{
void PublishEngineBeatClock (double beats) noexcept;
double GetEngineBeatClock() noexcept;
} // namespace strumvex
