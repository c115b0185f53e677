#pragma once
// Two single-producer single-consumer float rings of 8192 slots (8191 usable each). The buffers live
// inside the object, so reads and writes never allocate and never wait: safe on the audio thread.
#include "modules/framework/hosting/OstinelQueue.h"

#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>

namespace strumvex
{
class JuceOstinelQueue final : public OstinelQueue
{
public:
    static constexpr int ringSlots = 8192;

    // channels: how many audio channels the queue's users put into it (at least 1). The queue
    // itself does not look at it.
    explicit JuceOstinelQueue (int channels);

    // Writes all `count` floats or, when they do not fit, nothing. True when count > 0 was written.
    bool Write (const float* source, int count) override;
    // Reads the oldest min(count, ready) floats; the rest of the destination is left untouched.
    bool Read (float* destination, int count) override;
    bool Write2 (const float* source, int count) override;
    bool Read2 (float* destination, int count) override;
    int GetNumReady() override;
    int GetNumReady2() override;
    int GetFreeSpace() override;
    int GetFreeSpace2() override;
    int GetNumChannels() override { return channelCount; }

    int32_t channelCount;
    int32_t secondField = 1;

private:
    struct Ring
    {
        juce::AbstractFifo fifo { ringSlots };
        std::array<float, ringSlots> buffer {};

        bool write (const float* source, int count);
        bool read (float* destination, int count);
    };

    // Ring one and ring two: each written by one thread and read by one other (or the same) thread.
    Ring first, second;
};
} // namespace strumvex
