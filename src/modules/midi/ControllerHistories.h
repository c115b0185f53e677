#pragma once
// The last 64 block values of every MIDI controller (0-1, newest last), and beside each the last 64
// states of its latch, which flips on every press above the middle. Controller rows read one of the
// two histories through their data pointer. Audio thread; fixed arrays, no allocation.
#include "modules/framework/modulation/ModulationDesc.h"

#include <array>
#include <cstring>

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
            auto& h = plain[c];
            std::memmove (h.data(), h.data() + 1, sizeof (float) * (kHistory - 1));
            h[kHistory - 1] = values[c];
            auto& l = latched[c];
            std::memmove (l.data(), l.data() + 1, sizeof (float) * (kHistory - 1));
            if (h[kHistory - 1] > 0.5f && h[kHistory - 2] <= 0.5f)
                l[kHistory - 1] = l[kHistory - 2] >= 0.5f ? 0.0f : 1.0f;
        }
    }

private:
    std::array<std::array<float, kHistory>, 128> plain {};
    std::array<std::array<float, kHistory>, 128> latched {};
};
} // namespace strumvex
