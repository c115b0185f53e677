#pragma once
// The last 64 block values of every MIDI controller (0-1, newest last), and beside each the last 64
// states of its latch, which flips on every press above the middle. Controller rows read one of the
// two histories through their data pointer. Audio thread; fixed arrays, no allocation. A history whose
// 64 values and new value are all alike is not moved (most controllers never change), and is not even
// read: the newest values are kept once more side by side, so that a block of untouched controllers
// reads four small arrays rather than one cache line of each of the 256 histories.
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/voice/BlockHistory.h"

#include <array>
#include <bit>
#include <cstdint>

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
    void Newest (Values& values) const { values = plainNewest; }

    // One block: every history moves on by one and takes its controller's value; a latch flips when
    // its controller rises above 0.5 from at most 0.5.
    void Push (const Values& values)
    {
        for (size_t c = 0; c < 128; ++c)
        {
            const float before = plainNewest[c];
            push (plain[c], plainNewest[c], plainSteady[c], values[c]);
            const float latch = latchedNewest[c];
            const float next = values[c] > 0.5f && before <= 0.5f ? (latch >= 0.5f ? 0.0f : 1.0f) : latch;
            push (latched[c], latchedNewest[c], latchedSteady[c], next);
        }
    }

private:
    // PushBlockHistory for one value, which leaves the history untouched when it is steady and the
    // value is its newest one bit for bit; newest follows the history's last value.
    static void push (std::array<float, kHistory>& history, float& newest, int& steady, float value)
    {
        if (steady >= kHistory && std::bit_cast<uint32_t> (value) == std::bit_cast<uint32_t> (newest))
            return;
        PushBlockHistory (history.data(), kHistory, &value, 1, steady);
        newest = value;
    }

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
    // The last value of each history above.
    Values plainNewest {};
    Values latchedNewest {};
};
} // namespace strumvex
