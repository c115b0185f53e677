/*
 * Passes MIDI messages between two ends through preallocated slots, with juce::AbstractFifo
 * keeping the positions. Write and Read copy up to two ranges and publish them afterwards;
 * PushDropOldest settles what a full ring loses and then goes through Write.
 */
#include "engine/MidiMessageFifo.h"

namespace strumvex
{
MidiMessageFifo::MidiMessageFifo (int slotCount, Threads sharing)
    : fifo (slotCount), slots ((size_t) slotCount), threads (sharing)
{
}

int MidiMessageFifo::Write (const juce::MidiMessage* source, int count)
{
    if (count <= 0)
        return 0;
    int start1, size1, start2, size2;
    // The sizes are cut to the free space, so 10 messages offered to 3 free slots store the first
    // 3 and return 3.
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        slots[(size_t) (start1 + i)] = source[i];
    for (int i = 0; i < size2; ++i)
        slots[(size_t) (start2 + i)] = source[size1 + i];
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int MidiMessageFifo::Read (juce::MidiMessage* destination, int count)
{
    if (count <= 0)
        return 0;
    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        destination[i] = slots[(size_t) (start1 + i)];
    for (int i = 0; i < size2; ++i)
        destination[size1 + i] = slots[(size_t) (start2 + i)];
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

bool MidiMessageFifo::PushDropOldest (const juce::MidiMessage& message)
{
    if (fifo.getFreeSpace() == 0)
    {
        // Either way one message is lost, so the count rises before the modes part.
        dropped.fetch_add (1, std::memory_order_relaxed);
        if (threads == Threads::separate)
            return false;
        // Same thread on both ends: no read can be in progress, so the oldest can go.
        fifo.finishedRead (1);
    }
    // A slot is free by now: a reader on another thread can only add free space, never take it.
    return Write (&message, 1) == 1;
}
} // namespace strumvex
