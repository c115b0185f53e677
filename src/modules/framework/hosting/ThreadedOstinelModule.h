#pragma once
// The base of the tracker modules whose analysis runs in fixed blocks of 128 or 256 samples on a worker
// thread of the module. The audio thread only copies each incoming block into per-channel sample rings
// and takes the newest finished voice frame out of a small frame FIFO; the worker cuts the rings into
// analysis blocks, runs the module's block analysis and pushes the frames. "Tracking underrun" goes to
// the module API's log when no frame came for 256 samples of host audio, "Tracking Overrun" when the
// worker had to process more than one block in one pass; neither is ever thrown.
//
// Phase. The analysis blocks are cut at multiples of kPhaseSamples of the engine's stream position,
// whenever the module went live, so a module that joins later analyses the same blocks. A ring that is
// full (the worker fell kRingSamples behind) drops the samples that do not fit, and then as many more as
// make the samples dropped a whole number of kPhaseSamples, so the blocks after it keep that phase.
//
// Fixed delay. Each frame carries the input position where its analysis block ended; a Process call
// hands on exactly the frames of the blocks that ended by the time its own input began (the worker has
// from the call that completed a block to the next call), so with a worker that keeps up the output
// depends on the input alone. When the host renders non-real-time the call waits
// for the worker's due blocks; at real time a due block the worker has not finished is counted as
// missed (and reported as an underrun; within a host block of several calls a call first waits briefly,
// WorkerBurstWaitMs), and its frame is handed on late, with the first call that
// finds it ready. The values a subclass's analysis reads travel with the samples the same way
// (MirrorBlockParameters), so they change at the same block in every take.
//
// Threads. Audio thread: Prepare (once), Process, CollectWorkerFrames; they write the rings and read the
// frame FIFO and neither allocate nor wait (the mono mix is on the stack) except non-real-time, when
// Process waits for the worker's due blocks. Worker thread: run,
// ProcessQueuedInput and the block analysis; it reads the rings and writes the frame FIFO. Each ring and
// the FIFO have exactly one writer and one reader. Stop and destruction (not on the audio thread) stop
// the worker cooperatively and join it. The face (frame thread) reads the overrun flag and the underrun
// indicator, draws the label that says how the module is fed and, on a tracker's face, the underrun flame.
//
// A subclass whose analysis state dies before this base part must stop the module first (its host
// does: built-in modules are stopped before they are deleted).
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/BlockValueChanges.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/hosting/WorkerWake.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace strumvex
{
class OstinelQueue;

class ThreadedOstinelModule : public OstinelModule, public juce::Thread
{
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kRingSamples = 8192;   // samples one channel's ring holds at a time
    static constexpr int kFrameSlots = 8;       // at most 7 frames wait at a time
    static constexpr int kUnderrunBlocks = 100; // blocks the underrun indicator stays non-zero
    static constexpr int kStopWarningMs = 2000;
    static constexpr const char* kDefaultWorkerName = "tracker";
    // How long a non-real-time Process waits for the worker's due blocks before it counts them missed.
    static constexpr int kNonRealtimeWaitMs = 2000;
    // The analysis blocks keep this phase to the engine's stream (a multiple of every analysis size).
    static constexpr int kPhaseSamples = 256;
    // Values the analysis reads, sent beside the samples.
    static constexpr int kBlockParameters = 8;
    using BlockParameters = BlockValueChanges<kBlockParameters>::Values;

    // How the module is fed, as the label on its face shows it.
    enum class Feed : int
    {
        none = 0,
        daw,
        standalone,
        inThread,
        dedicatedDevice
    };

    // channels: 1 for a mono tracker, 8 for a string (hexaphonic) tracker. threaded: start the worker
    // when prepared; otherwise the first Process starts it and that block gives no frame. workerName
    // names the worker thread after what it does, as thread lists show it (at most 15 characters, the
    // longest name the system keeps; an unnamed thread would carry the name of the thread that started it).
    ThreadedOstinelModule (ModuleAPI& api, int kind, int channels, bool threaded, const char* workerName = kDefaultWorkerName);
    ~ThreadedOstinelModule() override;

    // 33: the analysis block size; only 128 and 256 are processed.
    virtual int GetWorkerBlockSize() { return 256; }
    // 34: prepares the analysis for a sample rate (audio thread, once).
    virtual void PrepareWorker (int sampleRate) = 0;
    // 35, 36: one analysis block on a mono bus of 128 or 256 samples (or a strings bus of 256); the
    // frame returned stays the module's until its next call; null for none.
    virtual OstinelFrame* ProcessBlock128 (AudioBus& block) { return nullptr; }
    virtual OstinelFrame* ProcessBlock256 (AudioBus& block) { return nullptr; }
    // 37: string modules may rewrite the bus they hand on; called on every Process after queueing.
    virtual bool RouteStringAudio (AudioBus& bus) { return false; }
    // 38: queues a block of dedicated-input device audio (DirectInputThreadedOstinelModule).
    virtual bool PushDedicatedInput (const float* const* channels, int numChannels, int numSamples, OstinelQueue* queue)
    {
        return false;
    }

    // Audio thread, at the start of every Process: the values the analysis of this call's samples is to
    // use; false (the default) sends none. When they changed, the base queues them with the input
    // position where they begin, and the worker hands them to ApplyBlockParameters before it analyses
    // the block that holds that position: a change lands on the same block in every take, however
    // late the worker runs. A full queue sends them with a later call.
    virtual bool MirrorBlockParameters (BlockParameters& values) { return false; }
    // Worker thread: the values for the analysis blocks from the next one on.
    virtual void ApplyBlockParameters (const BlockParameters& values) {}

    // Sets the stop flag and joins the worker; true once the worker has ended.
    bool Stop() override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    // Draws the feed label when it changed, then the face.
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;

    int GetChannels() const { return channels; }
    bool IsOverrun() const { return overrun.load(); }
    // -100..0 after an underrun, back to 0 over 100 blocks.
    int GetUnderrunIndicator() const { return underrunIndicator.load(); }
    // Analysis blocks whose frame was due at real time before the worker had finished it.
    int64_t GetMissedBlocks() const { return missedBlocks.load (std::memory_order_relaxed); }
    Feed GetFeed() const { return feed.load(); }
    Texture* GetLabelTexture() const { return labelTexture; }
    // The label text for the current feed; the device name for a dedicated device.
    virtual std::string GetFeedLabel() const;
    // Draws the feed label into the label texture (frame thread).
    void RenderLabel();
    // Whether the face shows the underrun flame (frame thread).
    bool IsUnderrunWarningShown() const { return underrunWarningShown; }

    // What a face says of the warning under the mouse.
    static constexpr const char* kUnderrunInfo = "Strumvex is missing some buffers which may cause degraded tracking "
                                                 "quality, either due to DPC Latency or a deficient CPU.";

protected:
    // Single-producer single-consumer queue of whole frames: the worker (or the dedicated device's
    // callback) writes, the audio thread reads.
    class FrameFifo
    {
    public:
        FrameFifo();
        // Frames go in and out with their voices in use alone (OstinelFrame::AssignLiveVoices).
        // Copies the frame in with the input position where its block ended (0: due at once); false
        // (frame dropped) when 7 frames already wait. Only the reader ever moves the read position, so a
        // full FIFO keeps its waiting frames rather than racing the reader.
        bool Push (const OstinelFrame& frame, int64_t end = 0);
        // Copies up to n frames out, oldest first; returns how many.
        int Read (OstinelFrame* frames, int n);
        int Write (const OstinelFrame* frames, int n);
        // Copies the oldest frame out when its block ended at or before `due`.
        bool ReadDue (OstinelFrame& frame, int64_t due);
        int GetNumReady() const { return fifo.getNumReady(); }

    private:
        juce::AbstractFifo fifo { kFrameSlots };
        std::array<OstinelFrame, kFrameSlots> slots;
        std::array<int64_t, kFrameSlots> ends {};
    };

    // One channel's samples: the audio thread writes, the worker reads.
    struct SampleRing
    {
        juce::AbstractFifo fifo { kRingSamples + 1 };
        std::array<float, kRingSamples + 1> samples {};

        // Writes what fits of count samples; the rest are dropped. Returns the number written.
        int Write (const float* source, int count);
        int Read (float* destination, int count);
        int GetNumReady() const { return fifo.getNumReady(); }
    };

    // Audio thread: takes the frames of the blocks that ended at or before `due` (keeping the newest in
    // the output frame), waiting for them when the host renders non-real-time and counting
    // the ones the worker has not finished at real time, and reports an underrun when a block was missed
    // or no frame came for 256 samples of host audio. n: the host block's sample count; due: the input
    // position where this call's input began.
    void CollectWorkerFrames (int n, int64_t due);
    // Takes every waiting frame into the output frame; returns how many.
    int TakeWaitingFrames();
    // Worker thread: processes every whole analysis block waiting in the rings.
    void ProcessQueuedInput();
    void run() override;
    // Joins the worker (cooperative stop, never a kill).
    void StopWorker();
    void SetFeed (Feed newFeed);
    // Frame thread, for a tracker face. From RenderFace, after the face is drawn: keeps the title and
    // draws the flame while the warning is shown. From Draw: re-renders the face once when the underrun
    // indicator turns on or off, and explains the flame under the mouse.
    void RenderUnderrunFlame (const std::string& title);
    void DrawUnderrunWarning (const Sprite& sprite, MouseState& mouse);

    const int channels;
    std::atomic<bool> threaded;
    Texture* labelTexture = nullptr;
    int frameCountHistory[3] {};
    int underrunCountdown = 0;
    FrameFifo frameFifo;
    std::array<SampleRing, kMaxChannels> rings;
    OstinelFrame outputFrame;
    std::atomic<bool> overrun { false };
    std::atomic<int> underrunIndicator { 0 };
    // Audio thread only: input samples queued for analysis (ring 0, or ring 7 of a string module) and
    // the end of the last block counted as missed.
    int64_t queuedSamples = 0;
    int64_t missedUpTo = 0;
    // Worker -> audio thread: the input position where the last analysed block ended, stored after its
    // frame was pushed; blockDone is signalled after each block.
    std::atomic<int64_t> analysedSamples { 0 };
    juce::WaitableEvent blockDone;
    // Audio thread -> face.
    std::atomic<int64_t> missedBlocks { 0 };

private:
    // Audio thread, at the first Process: queues the silence that puts the analysis blocks in phase
    // with the stream.
    void JoinStreamPhase();
    bool phaseJoined = false;
    // Audio thread: writes samples [0, n) of each of the first ringCount channels into its ring, less the
    // samples still to drop for the phase (phaseDebt); returns the samples written.
    int WriteKeepingPhase (const float* const* channelSamples, int ringCount, int n);
    int64_t droppedSamples = 0; // input samples the rings did not take, and those dropped after them
    int phaseDebt = 0;          // samples still to drop to make droppedSamples whole kPhaseSamples
    // Audio thread: whether the worker has finished every block that ended at or before `due`.
    bool workerHasAnalysed (int64_t due);
    // Audio thread: waits (non-real-time) for those blocks, or counts the unfinished ones as missed;
    // true when a block was newly missed.
    bool awaitDueBlocks (int64_t due, int n);

    // Audio thread: wakes the worker when a whole analysis block waits (takes no lock).
    void WakeWorker() { wake.Signal(); }

    // Audio thread signals, the worker waits: at most kWakeWaitMs at a time, since every block it is to
    // analyse comes with a signal and every wake-up costs; stopping signals too.
    static constexpr int kWakeWaitMs = 10;
    WorkerWake wake;
    // Audio thread -> worker: the analysis values, starting at input positions.
    BlockValueChanges<kBlockParameters> parameterChanges;
    // Taken by the worker from the rings (mono 128/256 and strings 256); made at construction.
    AudioBus workerBus128, workerBus256, workerStrings;
    // Set by Prepare (audio thread), read by the face when it draws the label.
    std::atomic<Feed> feed { Feed::none };
    std::atomic<bool> labelChanged { false };
    // Frame thread only.
    bool underrunWarningShown = false;
    std::string faceTitle;
};
} // namespace strumvex
