#pragma once
// One voice the resynthesis equaliser follows: a copy of the voice and its harmonic profiles.
#include "modules/framework/voice/OstinelFrame.h"

#include <array>
#include <cstdint>

namespace strumvex
{
struct VoiceTrack
{
    static constexpr int kHarmonics = 128; // entry k is harmonic k; entry 0 stays 0

    bool matched = false; // the voice is in the current frame
    OstinelFrame::Voice voice;
    int32_t releasedBlocks = 0; // blocks since the voice left the frame
    bool alive = true;          // false: dropped at the next block
    std::array<float, kHarmonics> profile {};
    std::array<float, kHarmonics> previousProfile {};
    std::array<float, kHarmonics> heldProfile {};     // unshaped profile of the previous block
    std::array<float, kHarmonics> smoothedProfile {}; // final profile of the previous block
};
} // namespace strumvex
