#pragma once
// A small record published by one writer thread and copied by any number of reader threads without
// locks. The writer never waits; a reader retries while a write is under way, so it always gets a
// whole record of one write. Both sides are safe on the audio thread (no allocation, no lock).
// It lives in the modulation room beside TransportInfo, its first user, so that the transport record
// needs nothing from the hosting room; the engine uses it too.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace strumvex
{
template <typename Record>
class SeqlockRecord
{
    static_assert (std::is_trivially_copyable_v<Record>, "records are copied as bytes");

public:
    SeqlockRecord() { Store (Record {}); }
    explicit SeqlockRecord (const Record& initial) { Store (initial); }

    // One writer thread at a time.
    void Store (const Record& record) noexcept
    {
        std::array<uint64_t, wordCount> bytes {};
        std::memcpy (bytes.data(), &record, sizeof (Record));
        const auto start = sequence.load (std::memory_order_relaxed);
        sequence.store (start + 1, std::memory_order_relaxed);
        // Each word is released, so a reader that sees any new word also sees the odd sequence.
        for (size_t i = 0; i < wordCount; ++i)
            words[i].store (bytes[i], std::memory_order_release);
        sequence.store (start + 2, std::memory_order_release);
    }

    // Any thread.
    Record Load() const noexcept
    {
        std::array<uint64_t, wordCount> bytes {};
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1) == 0)
            {
                // Acquiring each word keeps the second sequence read after them.
                for (size_t i = 0; i < wordCount; ++i)
                    bytes[i] = words[i].load (std::memory_order_acquire);
                if (sequence.load (std::memory_order_relaxed) == before)
                    break;
            }
        }
        Record record;
        std::memcpy (static_cast<void*> (&record), bytes.data(), sizeof (Record));
        return record;
    }

private:
    static constexpr size_t wordCount = (sizeof (Record) + sizeof (uint64_t) - 1) / sizeof (uint64_t);
    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<uint64_t>, wordCount> words {};
};
} // namespace strumvex
