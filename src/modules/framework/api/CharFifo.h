#pragma once
// The log ring that modules and the console read back: 100,000 places of which at most 99,999 hold
// characters; when it is full the oldest characters are dropped to make room.
//
// Audio thread: Push and Pop may run there. Any number of threads may push and pop at once; neither
// side allocates, takes a lock or waits for another thread. Each pushed run of characters claims its
// places in one step, so the characters of one log line stay together. A reader meets a place that a
// writer has claimed but not yet filled as the end of the ring for the moment (Pop returns false and
// the characters arrive on a later call).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace strumvex
{
class CharFifo
{
public:
    static constexpr int places = 100000;
    static constexpr int capacity = places - 1;

    CharFifo();
    CharFifo (const CharFifo&) = delete;
    CharFifo& operator= (const CharFifo&) = delete;

    void Push (char c) noexcept { Push (&c, 1); }
    void Push (const char* bytes, size_t count) noexcept { push (bytes, count, false); }
    // The bytes and a newline, in places claimed together.
    void PushLine (const char* bytes, size_t count) noexcept { push (bytes, count, true); }
    // Takes the oldest character; false when there is none.
    bool Pop (char& c) noexcept;
    // Characters waiting (those still being written included).
    int GetNumReady() const noexcept;

private:
    void push (const char* bytes, size_t count, bool newline) noexcept;
    void store (uint64_t position, char c) noexcept;

    // Every place holds (position + 1) << 8 | byte of the last character written there; 0 when
    // nothing was. The position tells a reader whether the place still holds the character it wants.
    std::unique_ptr<std::atomic<uint64_t>[]> slots;
    std::atomic<uint64_t> head { 0 }; // next position a writer claims
    std::atomic<uint64_t> tail { 0 }; // next position to read
};
} // namespace strumvex
