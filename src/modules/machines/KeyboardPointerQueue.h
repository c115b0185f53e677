#pragma once
// The pointer events that the keyboard's piano views play, on their way to the audio thread: a ring
// of 100 slots (99 waiting events) with one writer (the interface thread) and one reader (Process),
// and a one-event box behind it. The writer never touches the read side: when the ring is full, or
// while the box still holds an event the reader has not taken, the event goes into the box and
// replaces what was there. The reader takes the ring's events first and then the box's, so events
// arrive in the order they were written, and the newest event (a final release) is never lost;
// only events that a newer one replaced in the box are dropped.
// Neither side waits, locks or allocates.
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace strumvex
{
struct KeyboardPointerEvent
{
    int32_t note = 0;
    float noteValue = 0.0f;  // the note as a float, carried along
    float level = 0.0f;      // 0 releases; else 128 x the pointer's height within the key
    float brightness = 0.0f; // 1 - the pointer's height within the key
};

class KeyboardPointerQueue
{
public:
    static constexpr int kSlots = 100;

    // Interface thread.
    void Push (const KeyboardPointerEvent& event);

    // Audio thread: every waiting event, oldest first.
    template <typename Handler>
    void Drain (Handler&& handle)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            handle (ring[(size_t) (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            handle (ring[(size_t) (start2 + i)]);
        fifo.finishedRead (size1 + size2);

        // Once the box is seen holding an event, the writer adds nothing to the ring until the box is
        // taken, so the ring is tested after the box: an event that reached the ring after the read
        // above is older than the box's, and the box waits for the next block then.
        if ((box.load (std::memory_order_acquire) & kFresh) != 0 && fifo.getNumReady() == 0)
        {
            boxReadIndex = (uint8_t) (box.exchange (boxReadIndex, std::memory_order_acq_rel) & kIndexMask);
            handle (boxSlots[boxReadIndex]);
        }
    }

private:
    static constexpr uint8_t kFresh = 4;
    static constexpr uint8_t kIndexMask = 3;

    juce::AbstractFifo fifo { kSlots };
    std::array<KeyboardPointerEvent, kSlots> ring {};

    // A triple buffer: the writer fills its own slot and swaps it into the middle, marked fresh; the
    // reader swaps its own slot for a fresh middle one.
    std::array<KeyboardPointerEvent, 3> boxSlots {};
    std::atomic<uint8_t> box { 1 };
    uint8_t boxWriteIndex = 0; // writer only
    uint8_t boxReadIndex = 2;  // reader only
};
} // namespace strumvex
