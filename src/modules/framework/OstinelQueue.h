#pragma once
// A pair of lock-free float rings that modules use to move audio between the audio thread, a
// dedicated input callback and their worker thread. Each ring has one writer thread and one reader
// thread; no operation allocates or waits, so both sides may run on the audio thread.

namespace strumvex
{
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
};
} // namespace strumvex
