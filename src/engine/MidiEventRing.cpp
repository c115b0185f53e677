/*
 * Collects raw MIDI events through the audio block and hands them to a MidiBuffer in one go. Push
 * fills slots behind the oldest event, FlushTo walks from the oldest and then frees the long-event
 * area as a whole.
 */
#include "engine/MidiEventRing.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
MidiEventRing::MidiEventRing (int slots, int longEventBytes)
    : entries ((size_t) std::max (slots, 2)), longArea ((size_t) std::max (longEventBytes, 0))
{
}

bool MidiEventRing::Push (const uint8_t* data, int size)
{
    const bool isLong = size > kInlineBytes;
    // Checked before any slot is touched, so a refused event never costs a waiting one.
    if (data == nullptr || size <= 0 || (isLong && size > (int) longArea.size() - longUsed))
    {
        refused.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    // With 4 slots, a fourth waiting event pushes out the first. The long bytes of a dropped event
    // stay taken until the next flush.
    if (count == (int) entries.size() - 1)
    {
        head = (head + 1) % (int) entries.size();
        --count;
        dropped.fetch_add (1, std::memory_order_relaxed);
    }
    Entry& e = entries[(size_t) ((head + count) % (int) entries.size())];
    e.size = size;
    if (isLong)
    {
        e.offset = longUsed;
        std::memcpy (longArea.data() + longUsed, data, (size_t) size);
        longUsed += size;
    }
    else
        std::memcpy (e.bytes, data, (size_t) size);
    ++count;
    return true;
}

void MidiEventRing::FlushTo (juce::MidiBuffer& destination, int samplePosition)
{
    for (; count > 0; --count)
    {
        const Entry& e = entries[(size_t) head];
        // The size alone selects the union member: 20 bytes are inline, 21 are in the long area.
        const uint8_t* bytes = e.size > kInlineBytes ? longArea.data() + e.offset : e.bytes;
        destination.addEvent (bytes, e.size, samplePosition);
        head = (head + 1) % (int) entries.size();
    }
    longUsed = 0;
}
} // namespace strumvex
