#pragma once
// A fixed ring of preallocated MIDI messages, one writer thread and one reader thread, lock-free.
// Messages of up to 8 bytes live inside their slot, so pushing and reading them never allocates:
// safe on the audio thread.
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <vector>

namespace strumvex
{
class MidiMessageFifo
{
public:
    // Who uses the ring. With one thread on both ends a full ring makes room by dropping its oldest
    // message; with different threads the writer must never move the reader's position, so a full
    // ring refuses the newest message instead and counts it.
    enum class Threads
    {
        same,
        separate
    };

    // slots: ring size; at most slots - 1 messages wait at a time.
    explicit MidiMessageFifo (int slots, Threads threads = Threads::separate);

    // Writes as many of the messages as fit, from the first; returns how many were written.
    int Write (const juce::MidiMessage* source, int count);
    // Moves up to `count` of the oldest messages out, in order; returns how many.
    int Read (juce::MidiMessage* destination, int count);
    // Writes one message, making room as described above when the ring is full. True when the
    // message is in the ring.
    bool PushDropOldest (const juce::MidiMessage& message);

    int GetNumReady() const { return fifo.getNumReady(); }
    // Messages lost to a full ring so far (dropped oldest or refused newest).
    int64_t GetDroppedCount() const { return dropped.load (std::memory_order_relaxed); }

private:
    juce::AbstractFifo fifo;
    std::vector<juce::MidiMessage> slots;
    const Threads threads;
    // Written by the writer thread, read by anyone.
    std::atomic<int64_t> dropped { 0 };
};
} // namespace strumvex
