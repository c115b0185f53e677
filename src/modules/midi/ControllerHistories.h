#pragma once
// The last 64 block values of every MIDI controller (0-1, newest last), and beside each the last 64
// states of its latch, which flips on every press above the middle. Controller rows read one of the
// two histories through their data pointer. Audio thread; fixed arrays, no allocation. A history whose
// 64 values and new value are all alike is not moved (most controllers never change).
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/voice/BlockHistory.h"

#include <array>

namespace strumvex
{
class ControllerHistories
{
public:
    static constexpr int kHistory = ModulationDesc::kControllerHistory;
    using Values = std::array<float, 128>;

    const float* Plain (int controller) const { return plain[(size_t) controller].data(); }
    const float* Latched (int controller) const { return latched[(size_t) controller].data(); }

    // The newest value of every controller.
    void Newest (Values& values) const
    {
        for (size_t c = 0; c < 128; ++c)
            values[c] = plain[c][kHistory - 1];
    }

    // One block: every history moves on by one and takes its controller's value; a latch flips when
    // its controller rises above 0.5 from at most 0.5.
    void Push (const Values& values)
    {
        for (size_t c = 0; c < 128; ++c)
        {
            const float before = plain[c][kHistory - 1];
            PushBlockHistory (plain[c].data(), kHistory, &values[c], 1, plainSteady[c]);
            const float latch = latched[c][kHistory - 1];
            const float next = values[c] > 0.5f && before <= 0.5f ? (latch >= 0.5f ? 0.0f : 1.0f) : latch;
            PushBlockHistory (latched[c].data(), kHistory, &next, 1, latchedSteady[c]);
        }
    }

private:
    static constexpr std::array<int, 128> filled (int v)
    {
        std::array<int, 128> a {};
        a.fill (v);
        return a;
    }

    std::array<std::array<float, kHistory>, 128> plain {};
    std::array<std::array<float, kHistory>, 128> latched {};
    // How many of each history's newest values are alike (all zeros at first).
    std::array<int, 128> plainSteady = filled (kHistory);
    std::array<int, 128> latchedSteady = filled (kHistory);
};
} // namespace strumvex
