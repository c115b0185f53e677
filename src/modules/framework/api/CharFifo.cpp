#include "modules/framework/api/CharFifo.h"

#include <algorithm>

namespace strumvex
{
CharFifo::CharFifo() : slots (new std::atomic<uint64_t>[places])
{
    for (int i = 0; i < places; ++i)
        slots[(size_t) i].store (0, std::memory_order_relaxed);
}

void CharFifo::store (uint64_t position, char c) noexcept
{
    const uint64_t stamp = position + 1;
    const uint64_t value = (stamp << 8) | (uint8_t) c;
    auto& slot = slots[(size_t) (position % places)];
    // A writer that has wrapped round the ring may have got here first with a later position:
    // never replace a later character by an earlier one.
    uint64_t old = slot.load (std::memory_order_relaxed);
    while ((old >> 8) < stamp && ! slot.compare_exchange_weak (old, value, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void CharFifo::push (const char* bytes, size_t count, bool newline) noexcept
{
    if (bytes == nullptr)
        count = 0;
    const size_t total = count + (newline ? 1 : 0);
    if (total == 0)
        return;
    const uint64_t start = head.fetch_add (total, std::memory_order_acq_rel);
    for (size_t i = 0; i < count; ++i)
        store (start + i, bytes[i]);
    if (newline)
        store (start + count, '\n');
}

bool CharFifo::Pop (char& c) noexcept
{
    for (;;)
    {
        uint64_t t = tail.load (std::memory_order_acquire);
        const uint64_t h = head.load (std::memory_order_acquire);
        if (t >= h)
            return false;
        if (h - t > (uint64_t) capacity)
        {
            // The oldest characters were dropped while nobody read them.
            tail.compare_exchange_weak (t, h - capacity, std::memory_order_acq_rel);
            continue;
        }
        const uint64_t value = slots[(size_t) (t % places)].load (std::memory_order_acquire);
        const uint64_t stamp = value >> 8;
        if (stamp < t + 1)
            return false; // claimed, not written yet
        if (stamp > t + 1)
        {
            // Overwritten since head was read: head has moved on, so the next round skips ahead.
            continue;
        }
        if (tail.compare_exchange_strong (t, t + 1, std::memory_order_acq_rel))
        {
            c = (char) (value & 0xff);
            return true;
        }
    }
}

int CharFifo::GetNumReady() const noexcept
{
    const uint64_t t = tail.load (std::memory_order_acquire);
    const uint64_t h = head.load (std::memory_order_acquire);
    return h > t ? (int) std::min<uint64_t> (h - t, capacity) : 0;
}
} // namespace strumvex
