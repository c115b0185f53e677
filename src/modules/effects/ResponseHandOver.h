#pragma once
// Hands convolver processors from the thread that builds them (the drawing thread) to the audio
// thread, and the ones the audio thread let go of back for destruction, so no processor ever dies on
// the audio thread (its destruction joins two background threads).
//
// pending: written by the drawing thread (Publish, one atomic exchange), taken by the audio thread
// (Take, one atomic exchange). A record carries the processor and the seed of its response together.
// retired: a lock-free single-writer ring; the audio thread pushes the record it replaced, the drawing
// thread (Collect, Publish) deletes what it finds there. Take leaves a record pending while the ring
// is full, so the audio thread never frees one itself.
#include "modules/effects/ConvolverProcessor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace strumvex
{
class ResponseHandOver
{
public:
    struct Record
    {
        std::unique_ptr<ConvolverProcessor> processor;
        uint64_t seed = 0;
    };

    ResponseHandOver() = default;
    /** Deletes every record: the audio thread must have stopped using this hand-over. */
    ~ResponseHandOver();
    ResponseHandOver (const ResponseHandOver&) = delete;
    ResponseHandOver& operator= (const ResponseHandOver&) = delete;

    // Drawing thread.
    /** Makes the processor the next one; a record not yet taken is deleted here. */
    void Publish (std::unique_ptr<ConvolverProcessor> processor, uint64_t seed);
    /** Deletes the records the audio thread has retired. */
    void Collect();
    bool HasPending() const { return pending.load (std::memory_order_acquire) != nullptr; }

    // Audio thread.
    /** Takes a pending record: true with its seed; the replaced one goes to the retired ring. */
    bool Take (uint64_t& seed);
    ConvolverProcessor* Active() const { return active != nullptr ? active->processor.get() : nullptr; }

private:
    static constexpr int kRetiredSlots = 8;
    std::atomic<Record*> pending { nullptr };
    Record* active = nullptr; // audio thread (and the destructor)
    juce::AbstractFifo retiredFifo { kRetiredSlots };
    std::array<Record*, kRetiredSlots> retired {};
};
} // namespace strumvex
