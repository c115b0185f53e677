#pragma once
// A fixed ring of raw MIDI events written and read on one thread (the audio thread). Events of up to
// 20 bytes live inside their slot; longer ones (system exclusive) are copied into a fixed area that
// empties whenever the ring is flushed. Nothing allocates after construction.
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace strumvex
{
class MidiEventRing
{
public:
    static constexpr int kInlineBytes = 20;

    // slots: ring size, at most slots - 1 events wait at a time; longEventBytes: room for the bytes of
    // longer events between two flushes.
    MidiEventRing (int slots, int longEventBytes);

    // Appends one event. A full ring makes room by dropping its oldest event (counted as dropped);
    // an empty event, or a long one that no longer fits its area, is refused and counted.
    bool Push (const uint8_t* data, int size);
    // Appends every waiting event, oldest first, at the sample position and empties the ring.
    void FlushTo (juce::MidiBuffer& destination, int samplePosition = 0);

    int GetNumReady() const { return count; }
    // Any thread.
    int64_t GetDroppedCount() const { return dropped.load (std::memory_order_relaxed); }
    int64_t GetRefusedCount() const { return refused.load (std::memory_order_relaxed); }

private:
    struct Entry
    {
        int32_t size = 0;
        union
        {
            uint8_t bytes[kInlineBytes];
            int32_t offset; // into the long-event area, for events longer than kInlineBytes
        };
    };
    static_assert (sizeof (Entry) == 24);

    std::vector<Entry> entries;
    int head = 0, count = 0;
    std::vector<uint8_t> longArea;
    int longUsed = 0;
    std::atomic<int64_t> dropped { 0 }, refused { 0 };
};
} // namespace strumvex
