#pragma once
// Values a worker's processing reads, sent from the audio thread beside the audio it hands over: each
// change carries the place in the audio where it begins (a sample position or a block index), and the
// worker takes it just before the audio from that place on, so a change lands at the same place in
// every take however late the worker runs. One writer (audio thread), one reader (worker); neither
// allocates nor waits.
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace strumvex
{
template <size_t N>
class BlockValueChanges
{
public:
    using Values = std::array<float, N>;
    static constexpr int kChanges = 31; // changes waiting at a time

    // Audio thread: queues the values as beginning at `start` when they differ from the last queued.
    // A full queue sends nothing: the next call with the same values tries again.
    void Send (int64_t start, const Values& values)
    {
        if (sent && values == last)
            return;
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 != 1)
            return;
        changes[(size_t) start1] = { start, values };
        fifo.finishedWrite (1);
        last = values;
        sent = true;
    }

    // Worker thread: hands apply the values of every queued change that begins before `end`, oldest first.
    template <typename Apply>
    void Take (int64_t end, Apply&& apply)
    {
        for (;;)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (1, start1, size1, start2, size2);
            if (size1 != 1 || changes[(size_t) start1].start >= end)
                return;
            const Values values = changes[(size_t) start1].values;
            fifo.finishedRead (1);
            apply (values);
        }
    }

private:
    struct Change
    {
        int64_t start = 0;
        Values values {};
    };

    juce::AbstractFifo fifo { kChanges + 1 };
    std::array<Change, kChanges + 1> changes {};
    // Audio thread only: the values last queued.
    Values last {};
    bool sent = false;
};
} // namespace strumvex
