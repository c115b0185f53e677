// The engine's ring of outgoing MIDI events: order and bytes kept, long events in their own area,
// refused when that area is full and counted, and the area free again after each flush.
#include "engine/MidiEventRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace strumvex
{
namespace
{
// The size is the whole event, with the start and end bytes that overwrite the first and last fill
// bytes. It must be at least 1.
std::vector<uint8_t> Sysex (int size, uint8_t fill)
{
    std::vector<uint8_t> bytes ((size_t) size, fill);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

std::vector<std::vector<uint8_t>> Events (const juce::MidiBuffer& buffer)
{
    std::vector<std::vector<uint8_t>> events;
    for (const auto event : buffer)
    {
        // The ring keeps no timing, so a flush puts every event at sample 0.
        EXPECT_EQ (event.samplePosition, 0);
        events.emplace_back (event.data, event.data + event.numBytes);
    }
    return events;
}

TEST (MidiEventRing, ShortAndLongEventsLeaveInOrderWithTheirBytes)
{
    // Room is given as a number of events and as bytes for the long ones.
    MidiEventRing ring (8, 1000);
    // clang-format off
    const std::vector<std::vector<uint8_t>> sent { { 0x90, 60, 100 }, Sysex (300, 0x11), { 0xD1, 0 },
                                                   Sysex (21, 0x22), Sysex (20, 0x33), { 0x80, 60, 0 } };
    // clang-format on
    for (const auto& e : sent)
        EXPECT_TRUE (ring.Push (e.data(), (int) e.size()));
    juce::MidiBuffer out;
    ring.FlushTo (out);
    // Comparing whole byte vectors checks order, content and length at once, including the
    // two-byte event.
    EXPECT_EQ (Events (out), sent);
    EXPECT_EQ (ring.GetNumReady(), 0);
}

TEST (MidiEventRing, LongEventsBeyondTheirAreaAreRefusedUntilTheNextFlush)
{
    MidiEventRing ring (8, 700);
    const auto big = Sysex (300, 0x44);
    const uint8_t note[] = { 0x90, 61, 1 };
    EXPECT_TRUE (ring.Push (big.data(), 300));
    EXPECT_TRUE (ring.Push (big.data(), 300));
    // Two events use 600 of the 700 bytes, and a third would need 900.
    EXPECT_FALSE (ring.Push (big.data(), 300));
    EXPECT_TRUE (ring.Push (note, 3)); // short events still fit
    // An empty event is refused and counted as well, which makes the refused count 2.
    EXPECT_FALSE (ring.Push (note, 0));
    EXPECT_EQ (ring.GetRefusedCount(), 2);
    juce::MidiBuffer out;
    ring.FlushTo (out);
    EXPECT_EQ (out.getNumEvents(), 3);

    // The flush has given the whole area back, so both big events fit again.
    EXPECT_TRUE (ring.Push (big.data(), 300));
    EXPECT_TRUE (ring.Push (big.data(), 300));
    juce::MidiBuffer again;
    ring.FlushTo (again);
    EXPECT_EQ (Events (again), (std::vector<std::vector<uint8_t>> { big, big }));
}

TEST (MidiEventRing, FullRingDropsItsOldestEvents)
{
    MidiEventRing ring (4, 100);
    for (uint8_t i = 0; i < 6; ++i)
    {
        const uint8_t cc[] = { 0xB0, 7, i };
        ring.Push (cc, 3);
    }
    // A ring made with 4 holds 3 unread events. Of the values 0 to 5, the first three are dropped
    // and 3, 4 and 5 remain.
    EXPECT_EQ (ring.GetDroppedCount(), 3);
    juce::MidiBuffer out;
    ring.FlushTo (out);
    std::vector<int> values;
    for (const auto event : out)
        values.push_back (event.data[2]);
    EXPECT_EQ (values, (std::vector<int> { 3, 4, 5 }));
}
} // namespace
} // namespace strumvex
