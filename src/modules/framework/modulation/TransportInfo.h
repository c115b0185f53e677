#pragma once
// The transport record of one engine block, as modules read it, and its process-wide copy.
// CurrentTransport is written by the engine on the audio thread and read anywhere (lock-free).
#include "modules/framework/modulation/SeqlockRecord.h"

#include <cstdint>

namespace strumvex
{
struct TransportInfo
{
    // The engine's block counter, or the input file's read position / 128 while a file plays.
    int32_t blockCounter = 0;
    int32_t tempo = 120;
    bool playing = false;
    int32_t recording = 0;
    int8_t numerator = 4;
    int8_t denominator = 4;
    double ppqPosition = 0.0;
    // Keeps running in beats while the transport is stopped; modulation sources follow it.
    double beatClock = 4.0;
};

// The last block's transport: the engine's audio thread writes it, modulation evaluation and any
// other thread read it.
extern SeqlockRecord<TransportInfo> CurrentTransport;
} // namespace strumvex
