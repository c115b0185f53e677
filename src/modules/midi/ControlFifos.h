#pragma once
// Small fixed rings of records that the MIDI input modules hand between their processing steps:
// timed events (patch steps, program changes) and learned controller rows. Both ends of each ring run
// on the audio thread, so a full ring makes room by dropping its oldest record. No allocation.
#include "modules/framework/modulation/ModulationDesc.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace strumvex
{
template <typename Record, int Slots>
class DropOldestFifo
{
public:
    // Writes up to n records; when one does not fit, the oldest is dropped and it is tried once more.
    int Write (const Record* records, int n)
    {
        int written = 0;
        for (int i = 0; i < n; ++i)
        {
            if (! writeOne (records[i]))
            {
                Record dropped;
                Read (&dropped, 1);
                if (! writeOne (records[i]))
                    break;
            }
            ++written;
        }
        return written;
    }
    // Moves up to n of the oldest records out; returns how many.
    int Read (Record* records, int n)
    {
        const auto scope = fifo.read (n);
        int k = 0;
        for (int i = 0; i < scope.blockSize1; ++i)
            records[k++] = slots[(size_t) (scope.startIndex1 + i)];
        for (int i = 0; i < scope.blockSize2; ++i)
            records[k++] = slots[(size_t) (scope.startIndex2 + i)];
        return k;
    }
    int GetNumReady() const { return fifo.getNumReady(); }

private:
    bool writeOne (const Record& record)
    {
        if (fifo.getFreeSpace() < 1)
            return false;
        const auto scope = fifo.write (1);
        slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = record;
        return true;
    }

    juce::AbstractFifo fifo { Slots }; // keeps one slot free
    std::array<Record, (size_t) Slots> slots {};
};

struct TimedValue
{
    int32_t value = 0;
    int64_t time = 0; // milliseconds since 1970
};

struct LearnedRow
{
    int32_t row = 0;
    ModulationDesc desc;
};

using TimedValueFifo = DropOldestFifo<TimedValue, 10>;
using LearnedRowFifo = DropOldestFifo<LearnedRow, 10>;
} // namespace strumvex
