#pragma once
// A pair of lock-free float rings that modules use to move audio between the audio thread, a
// dedicated input callback and their worker thread. Each ring has one writer thread and one reader
// thread; no operation allocates or waits, so both sides may run on the audio thread.

namespace strumvex
{
class AudioBus;
struct HexAudioBlock;

class OstinelQueue
{
public:
    virtual ~OstinelQueue() = default;
    virtual bool Write (const float* source, int count) = 0;
    virtual bool Read (float* destination, int count) = 0;
    virtual bool Write2 (const float* source, int count) = 0;
    virtual bool Read2 (float* destination, int count) = 0;
    virtual int GetNumReady() = 0;
    virtual int GetNumReady2() = 0;
    virtual int GetFreeSpace() = 0;
    virtual int GetFreeSpace2() = 0;
    // How many audio channels its users interleave block by block (at least 1).
    virtual int GetNumChannels() = 0;

    // Reads one block of queued audio into a host bus (the queue's first ring holds each channel's block
    // in turn). A mono queue makes the bus mono and reads its sample count; then, while 2^shift more
    // blocks wait, reads again over the same buffer so that fewer than 2^shift blocks stay queued. A queue
    // of 6 to 8 channels reads a strings block; 2 to 5 channels read nothing. False (bus silent) when
    // nothing could be read.
    bool ReadBlock (AudioBus& bus, int shift);
    // False and a cleared block when fewer than a whole block of every channel waits.
    bool ReadStringBlock (HexAudioBlock& block, int shift);
};
} // namespace strumvex
