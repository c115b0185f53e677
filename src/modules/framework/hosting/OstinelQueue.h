#pragma once
// A pair of lock-free float rings that modules use to move audio between the audio thread, a
// dedicated input callback and their worker thread. Each ring has one writer thread and one reader
// thread; no operation allocates or waits, so both sides may run on the audio thread. A module's worker
// sleeps until ExchangeBus wakes it with a block, and wakes an exchange that waits for its answer.

#include "modules/framework/hosting/WorkerWake.h"

#include <atomic>
#include <chrono>
#include <cstdint>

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
    // Audio thread of a module whose worker processes the queue's channels block by block: sets the
    // active channel count from the bus layout (mono 1, stereo 2, strings 8, deep 1, else 0), writes
    // the bus's channels to the first ring and reads back into the bus the worker's answer to the block
    // of the previous call: always one block of latency, so the output depends on the input alone.
    // waitForWorker (a host rendering non-real-time) waits for that answer; otherwise, after waiting at
    // most realtimeWaitMs, an answer not yet there is missed (counted) and dropped when it comes. Mono and stereo buses on one- or two-channel
    // queues, mono buses on wider ones and string buses on six-channel queues are exchanged; false when
    // nothing came back (always on the first block), or for any other combination.
    bool ExchangeBus (AudioBus& bus, bool waitForWorker = false, double realtimeWaitMs = 0.0);
    // Audio thread: the blocks ExchangeBus has sent; the next block it sends has this index.
    int64_t GetSentBlocks() const { return sentBlocks; }
    // The channel count ExchangeBus last set (worker thread).
    int GetActiveChannels() const { return activeChannels.load (std::memory_order_acquire); }
    // Blocks whose answer was not there when ExchangeBus needed it (any thread).
    int64_t GetMissedBlocks() const { return missedBlocks.load (std::memory_order_relaxed); }

    // Worker thread: waits until ExchangeBus sends a block or the timeout passes; true when woken.
    bool WaitForSentBlock (std::chrono::milliseconds timeout) { return blockSent.WaitFor (timeout); }
    // Worker thread, after writing an answer to the second ring: wakes an exchange waiting for it.
    void AnswerWritten() { answerWritten.Signal(); }

    // How long a waiting exchange waits for the worker before it counts the block missed.
    static constexpr int kExchangeWaitMs = 2000;

private:
    // Reads the answer due now (set: floats per answer), dropping late answers to missed blocks first.
    template <typename ReadAnswer>
    bool takeDueAnswer (int set, double waitMs, bool sleep, ReadAnswer&& read);

    std::atomic<int> activeChannels { 0 };
    // Audio thread: blocks sent to the worker and answers taken out (read or dropped), in order.
    int64_t sentBlocks = 0, takenAnswers = 0;
    std::atomic<int64_t> missedBlocks { 0 };
    // Audio thread -> worker and back; neither side takes a lock to wake the other.
    WorkerWake blockSent, answerWritten;
};
} // namespace strumvex
