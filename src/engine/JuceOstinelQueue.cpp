/*
 * Moves float samples through two independent rings, each a juce::AbstractFifo that hands out
 * index ranges over a plain array. A transfer asks the fifo for up to two ranges, copies them, and
 * only then calls the finished method, so the other side never sees a slot before its copy is
 * done. The public methods only forward: plain names go to ring one, names ending in 2 to ring
 * two.
 */
#include "engine/JuceOstinelQueue.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
JuceOstinelQueue::JuceOstinelQueue (int channels) : channelCount (std::max (channels, 1)) {}

bool JuceOstinelQueue::Ring::write (const float* source, int count)
{
    // All or nothing: without this check prepareToWrite would cut the count to the free space and
    // store part of a block.
    if (count <= 0 || fifo.getFreeSpace() < count)
        return false;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    std::memcpy (buffer.data() + start1, source, sizeof (float) * (size_t) size1);
    // The second range is the wrap to slot 0: 512 floats starting at slot 8000 split into 192 and
    // 320.
    if (size2 > 0)
        std::memcpy (buffer.data() + start2, source + size1, sizeof (float) * (size_t) size2);
    fifo.finishedWrite (size1 + size2);
    return true;
}

bool JuceOstinelQueue::Ring::read (float* destination, int count)
{
    if (count <= 0)
        return false;
    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);
    // prepareToRead limits the sizes to what is ready, so 256 asked with 100 waiting copies 100,
    // and an empty ring copies nothing and returns false.
    if (size1 > 0)
        std::memcpy (destination, buffer.data() + start1, sizeof (float) * (size_t) size1);
    if (size2 > 0)
        std::memcpy (destination + size1, buffer.data() + start2, sizeof (float) * (size_t) size2);
    fifo.finishedRead (size1 + size2);
    return size1 + size2 > 0;
}

bool JuceOstinelQueue::Write (const float* source, int count) { return first.write (source, count); }
bool JuceOstinelQueue::Read (float* destination, int count) { return first.read (destination, count); }
bool JuceOstinelQueue::Write2 (const float* source, int count) { return second.write (source, count); }
bool JuceOstinelQueue::Read2 (float* destination, int count) { return second.read (destination, count); }
int JuceOstinelQueue::GetNumReady() { return first.fifo.getNumReady(); }
int JuceOstinelQueue::GetNumReady2() { return second.fifo.getNumReady(); }
int JuceOstinelQueue::GetFreeSpace() { return first.fifo.getFreeSpace(); }
int JuceOstinelQueue::GetFreeSpace2() { return second.fifo.getFreeSpace(); }
} // namespace strumvex
