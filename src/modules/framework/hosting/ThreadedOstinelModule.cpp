/*
 * Moves a module's audio analysis off the thread that calls Process and hands the results back at
 * fixed stream positions. Process queues samples in rings; the worker takes them out in blocks of
 * 128 or 256 and pushes each resulting frame with the position where its block ends;
 * CollectWorkerFrames gives out frames whose end has been reached. Two counters on one scale tie
 * the sides together: queuedSamples for what went in, analysedSamples for what is finished. The
 * rings and the frame FIFO rely on one writing and one reading thread at a time.
 */
#include "modules/framework/hosting/ThreadedOstinelModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/WorkerBurstWait.h"
#include "modules/framework/hosting/WorkerThreadStop.h"
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace strumvex
{
namespace
{
// Controllers a frame may carry before copying it would have to grow the destination's list.
constexpr size_t kReservedControllers = 128;

void reserveControllers (OstinelFrame& frame) { frame.controllers.reserve (kReservedControllers); }
} // namespace

//==============================================================================
ThreadedOstinelModule::FrameFifo::FrameFifo()
{
    for (auto& slot : slots)
        reserveControllers (slot);
}

// Copies as many frames as fit, in two runs because the free space may wrap round the end of the
// slots, and returns that number. An end of 0 makes a frame due at once, since ReadDue holds back
// only ends above its position.
int ThreadedOstinelModule::FrameFifo::Write (const OstinelFrame* frames, int n)
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
    {
        slots[(size_t) (start1 + i)].AssignLiveVoices (frames[i]);
        ends[(size_t) (start1 + i)] = 0;
    }
    for (int i = 0; i < size2; ++i)
    {
        slots[(size_t) (start2 + i)].AssignLiveVoices (frames[size1 + i]);
        ends[(size_t) (start2 + i)] = 0;
    }
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int ThreadedOstinelModule::FrameFifo::Read (OstinelFrame* frames, int n)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        frames[i].AssignLiveVoices (slots[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        frames[size1 + i].AssignLiveVoices (slots[(size_t) (start2 + i)]);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

// Adds one frame stamped with the stream position its block ends at. A full FIFO drops the new
// frame and answers false. A single free slot is reported in the first range, so the second needs
// no look.
bool ThreadedOstinelModule::FrameFifo::Push (const OstinelFrame& frame, int64_t end)
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 != 1)
        return false;
    slots[(size_t) start1].AssignLiveVoices (frame);
    ends[(size_t) start1] = end;
    fifo.finishedWrite (1);
    return true;
}

// Looks at the oldest frame without removing it: finishedRead is called only when its end has been
// reached. With due at 512, a frame ending at 512 is taken and one ending at 768 stays for a later
// call.
bool ThreadedOstinelModule::FrameFifo::ReadDue (OstinelFrame& frame, int64_t due)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (1, start1, size1, start2, size2);
    if (size1 != 1 || ends[(size_t) start1] > due)
        return false;
    frame.AssignLiveVoices (slots[(size_t) start1]);
    fifo.finishedRead (1);
    return true;
}

//==============================================================================
int ThreadedOstinelModule::SampleRing::Write (const float* source, int count)
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (std::max (0, count), start1, size1, start2, size2);
    if (size1 > 0)
        std::memcpy (samples.data() + start1, source, sizeof (float) * (size_t) size1);
    if (size2 > 0)
        std::memcpy (samples.data() + start2, source + size1, sizeof (float) * (size_t) size2);
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int ThreadedOstinelModule::SampleRing::Read (float* destination, int count)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (std::max (0, count), start1, size1, start2, size2);
    if (size1 > 0)
        std::memcpy (destination, samples.data() + start1, sizeof (float) * (size_t) size1);
    if (size2 > 0)
        std::memcpy (destination + size1, samples.data() + start2, sizeof (float) * (size_t) size2);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

//==============================================================================
ThreadedOstinelModule::ThreadedOstinelModule (ModuleAPI& moduleApi, int moduleKind, int channelCount, bool startThreaded,
                                              const char* workerName)
    : OstinelModule (moduleApi, moduleKind),
      juce::Thread (workerName),
      channels (channelCount),
      threaded (startThreaded)
{
    labelTexture = api->CreateTexture (1);
    reserveControllers (outputFrame);
    // The worker's buses get their buffers now, so the analysis loop never allocates.
    workerBus128.sampleCount = 128;
    workerBus128.MakeMono();
    workerBus256.sampleCount = 256;
    workerBus256.MakeMono();
    workerStrings.sampleCount = 256;
    workerStrings.MakeStrings();
}

ThreadedOstinelModule::~ThreadedOstinelModule()
{
    stopped.exchange (true);
    StopWorker();
}

// Both callers set stopped first. ProcessQueuedInput checks only that flag between blocks, so the
// exit signal alone would let it work through its whole backlog before the thread ended.
void ThreadedOstinelModule::StopWorker()
{
    // A worker waiting for audio wakes at once rather than at the end of its wait.
    signalThreadShouldExit();
    wake.Signal();
    StopWorkerThread (*this, *api, kStopWarningMs, "Tracking worker is late to stop");
}

bool ThreadedOstinelModule::Stop()
{
    stopped.exchange (true);
    StopWorker();
    return true;
}

void ThreadedOstinelModule::SetFeed (Feed newFeed)
{
    // Stored before labelChanged, so a Draw that sees the flag renders the new feed's label.
    feed.store (newFeed);
    labelChanged.store (true);
}

void ThreadedOstinelModule::Prepare (bool, int sampleRate, int)
{
    PrepareWorker (sampleRate);
    if (threaded.load())
    {
        // Real-time scheduling needs rights the program may not have: a normal thread then does the work.
        if (! stopped.load() && ! isThreadRunning())
            if (! startRealtimeThread (juce::Thread::RealtimeOptions {}))
                startThread (juce::Thread::Priority::highest);
        SetFeed (api->IsStandalone() ? Feed::standalone : Feed::daw);
    }
    else
    {
        // No thread is started here: the first CollectWorkerFrames call does that.
        SetFeed (Feed::inThread);
    }
}

std::string ThreadedOstinelModule::GetFeedLabel() const
{
    switch (feed.load())
    {
        case Feed::daw: return "Input from DAW";
        case Feed::inThread: return "In-thread";
        default: return {};
    }
}

void ThreadedOstinelModule::RenderLabel()
{
    if (labelTexture == nullptr)
        return;
    const std::string label = GetFeedLabel();
    labelTexture->Clear();
    auto& colour = labelTexture->GetLayer (0);
    colour.SetColor (ColorGrey (Style().knobTextColor));
    colour.Text (label.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 3, 1);
    labelTexture->DrawLightRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.5f);
}

void ThreadedOstinelModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    if (labelChanged.exchange (false))
        RenderLabel();
    OstinelModule::Draw (sprite, mouse, render);
}

void ThreadedOstinelModule::RenderUnderrunFlame (const std::string& title)
{
    // A flame: the warning shown while the analysis misses blocks.
    static constexpr const char* flamePath = "M 12 0 C 13 6 20 9 20 16 C 20 21 16 24 12 24 C 8 24 4 21 4 16 C 4 12 7 10 8 6 "
                                             "C 9 9 10 10 11 11 C 12 8 11 4 12 0 Z";
    faceTitle = title;
    if (underrunWarningShown && faceTexture != nullptr)
        faceTexture->DrawSvg (flamePath, 0.05f, 0.05f, 0.08f, 0.31f);
}

void ThreadedOstinelModule::DrawUnderrunWarning (const Sprite& sprite, MouseState& mouse)
{
    const bool warning = GetUnderrunIndicator() != 0;
    if (warning != underrunWarningShown)
    {
        // Updated before RenderFace, because RenderUnderrunFlame reads it to decide whether the
        // flame is drawn.
        underrunWarningShown = warning;
        RenderFace (faceTitle);
    }
    if (warning && mouse.Over (api->MakeSprite (sprite, { 0.05f, 0.01f, 0.10f, 0.06f }, 0.0f)))
        api->SetInfoText (kUnderrunInfo, true);
}

OstinelFrame* ThreadedOstinelModule::Process (AudioBus& bus, OstinelFrame*, const uint8_t*)
{
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    const int blockSize = GetWorkerBlockSize();
    if (! phaseJoined)
        JoinStreamPhase();
    // Taken before this block is queued: only analysis blocks that ended by the start of this
    // block are due now. That gives the worker the time until the next call and ties a frame's
    // delivery to the stream position instead of the worker's speed.
    const int64_t due = queuedSamples;
    if (BlockParameters values {}; MirrorBlockParameters (values))
        parameterChanges.Send (queuedSamples, values);
    if (channels == kMaxChannels)
    {
        if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
        {
            std::array<const float*, kMaxChannels> strings {};
            for (int c = 0; c < kMaxChannels; ++c)
                strings[(size_t) c] = bus.strings->Channel (c);
            queuedSamples += WriteKeepingPhase (strings.data(), kMaxChannels, n);
        }
        // The last ring is filled last, so a full block there means the other rings hold one too.
        if (rings[kMaxChannels - 1].GetNumReady() >= blockSize)
            WakeWorker();
        RouteStringAudio (bus);
    }
    else
    {
        // Both stereo channels are added without halving, so 0.5 and 0.25 give 0.75. A bus with
        // neither mono nor stereo data is queued as silence, which keeps the sample count moving.
        float mono[kMaxBlockSamples];
        if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
            std::copy_n (bus.mono->samples, n, mono);
        else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
            for (int i = 0; i < n; ++i)
                mono[i] = bus.stereo->left[i] + bus.stereo->right[i];
        else
            std::fill_n (mono, n, 0.0f);
        const float* const channel[1] = { mono };
        queuedSamples += WriteKeepingPhase (channel, 1, n);
        if (rings[0].GetNumReady() >= blockSize)
            WakeWorker();
    }
    CollectWorkerFrames (n, due);
    return &outputFrame;
}

// Writes a block and steers the total of lost samples to a multiple of kPhaseSamples, so analysis
// blocks stay aligned with the stream after a full ring. Taking kPhaseSamples as 256 for example:
// 100 lost samples leave a debt of 156; the next 128 are all skipped, leaving 28; the block after
// that skips 28 and writes 100, and the debt is zero. The result counts only samples that entered
// the rings, which is what queuedSamples adds up.
int ThreadedOstinelModule::WriteKeepingPhase (const float* const* channelSamples, int ringCount, int n)
{
    const int skip = std::min (phaseDebt, n);
    // Every ring is written alike, so each holds as many samples as the last one.
    int written = 0;
    for (int c = 0; c < ringCount; ++c)
        written = rings[(size_t) c].Write (channelSamples[c] + skip, n - skip);
    droppedSamples += n - written;
    phaseDebt = (int) ((kPhaseSamples - droppedSamples % kPhaseSamples) % kPhaseSamples);
    return written;
}

void ThreadedOstinelModule::JoinStreamPhase()
{
    phaseJoined = true;
    // The analysis blocks start where they would have had the module been live from the stream's start:
    // the part of a block the stream has already passed is taken as silence.
    const int64_t stream = std::max<int64_t> (0, api->GetStreamPosition());
    // For a stream at 1000 and a kPhaseSamples of 256, say, the lead is 232 samples of silence, so
    // the first block of 256 is complete after 24 real samples.
    int lead = (int) (stream % kPhaseSamples);
    const float silence[kMaxBlockSamples] {};
    while (lead > 0)
    {
        const int chunk = std::min (lead, kMaxBlockSamples);
        for (int c = 0; c < (channels == kMaxChannels ? kMaxChannels : 1); ++c)
            rings[(size_t) c].Write (silence, chunk);
        queuedSamples += chunk;
        lead -= chunk;
    }
}

int ThreadedOstinelModule::TakeWaitingFrames()
{
    int taken = 0;
    while (frameFifo.Read (&outputFrame, 1) == 1)
        ++taken;
    return taken;
}

// Tells whether no block ending by due is still open. With blocks of 256 and 512 samples analysed,
// a due of 700 is met, as the next block ends at 768, but a due of 768 is not. The acquire load
// pairs with the release store in finishBlock, so a frame pushed before that store can be read
// afterwards. With other block sizes there is nothing to wait for.
bool ThreadedOstinelModule::workerHasAnalysed (int64_t due)
{
    const int b = channels == kMaxChannels ? 256 : GetWorkerBlockSize();
    // Blocks are contiguous: the next unfinished one ends b samples after the last finished one.
    return (b != 128 && b != 256) || analysedSamples.load (std::memory_order_acquire) + b > due;
}

// Waits a bounded time for the worker to finish what is due, and returns true only when blocks
// newly count as missed.
bool ThreadedOstinelModule::awaitDueBlocks (int64_t due, int n)
{
    if (workerHasAnalysed (due))
        return false;
    const bool nonRealtime = api->IsNonRealtime();
    const double waitMs = nonRealtime ? (double) kNonRealtimeWaitMs : WorkerBurstWaitMs (*api, n);
    if (waitMs > 0.0 && ! stopped.load() && isThreadRunning())
    {
        WakeWorker();
        const double deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
        while (! workerHasAnalysed (due) && ! stopped.load())
        {
            const double left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0)
                break;
            // At real time only the atomics are watched: no lock, no sleep.
            if (nonRealtime)
                blockDone.wait (std::min (left, 10.0));
        }
        if (workerHasAnalysed (due))
            return false;
    }
    const int b = channels == kMaxChannels ? 256 : GetWorkerBlockSize();
    int64_t missed = 0;
    // missedUpTo keeps a late block from being counted again in the next call. With blocks of 256,
    // 256 samples analysed and a due of 800, the ends 512 and 768 are counted; at a due of 928 the
    // next end is 1024, so nothing is added.
    for (int64_t end = std::max (missedUpTo, analysedSamples.load (std::memory_order_acquire)) + b; end <= due; end += b)
    {
        ++missed;
        missedUpTo = end;
    }
    missedBlocks.fetch_add (missed, std::memory_order_relaxed);
    return missed > 0;
}

void ThreadedOstinelModule::CollectWorkerFrames (int n, int64_t due)
{
    // The first call of a module that began without a thread only starts the worker; frames are
    // collected from the next call on.
    if (! threaded.exchange (true))
    {
        if (! stopped.load())
            startThread (juce::Thread::Priority::highest);
        return;
    }
    const bool missed = awaitDueBlocks (due, n);
    int k = 0;
    // Later frames overwrite earlier ones, so the newest due frame remains. When none is due,
    // outputFrame keeps the last one and Process returns it again.
    while (frameFifo.ReadDue (outputFrame, due))
        ++k;

    bool underrun = missed;
    // One frame is expected in every 256 samples: one call of 256, two of 128 or four of 64. The
    // earlier calls are looked up in frameCountHistory, whose last entry is the previous call.
    // Other sizes rely on the missed blocks alone.
    switch (n)
    {
        case 128: underrun = underrun || (k == 0 && frameCountHistory[2] == 0); break;
        case 256: underrun = underrun || k == 0; break;
        case 64: underrun = underrun || (k == 0 && frameCountHistory[0] == 0 && frameCountHistory[1] == 0 && frameCountHistory[2] == 0); break;
        default: break;
    }
    if (underrun)
    {
        underrunCountdown = -kUnderrunBlocks;
        api->Log ("Tracking underrun", true);
    }
    frameCountHistory[0] = frameCountHistory[1];
    frameCountHistory[1] = frameCountHistory[2];
    frameCountHistory[2] = k;

    if (underrunCountdown > 0)
        --underrunCountdown;
    else if (underrunCountdown < 0)
        ++underrunCountdown;
    underrunIndicator.exchange (underrunCountdown);
}

void ThreadedOstinelModule::ProcessQueuedInput()
{
    api->StartCpuTimer();
    int frames = 0;
    int64_t position = analysedSamples.load (std::memory_order_relaxed);
    // Publishes the end of a block once its frame (if any) waits in the FIFO.
    const auto applyParameters = [this] (const BlockParameters& values) { ApplyBlockParameters (values); };
    const auto finishBlock = [&] (int size) {
        position += size;
        analysedSamples.store (position, std::memory_order_release);
        blockDone.signal();
    };
    if (channels == kMaxChannels)
    {
        while (! stopped.load() && rings[kMaxChannels - 1].GetNumReady() >= 256)
        {
            HexAudioBlock& block = workerStrings.MakeStrings();
            block.Clear();
            int most = 0;
            for (int c = 0; c < kMaxChannels; ++c)
                most = std::max (most, rings[(size_t) c].Read (block.Channel (c), 256));
            parameterChanges.Take (position + 256, applyParameters);
            if (most == 256)
                if (OstinelFrame* f = ProcessBlock256 (workerStrings))
                {
                    frameFifo.Push (*f, position + 256);
                    ++frames;
                }
            // Also done when no frame came out, so awaitDueBlocks does not wait for a result that
            // will not come.
            finishBlock (256);
        }
    }
    else
    {
        int b = GetWorkerBlockSize();
        // Only 128 and 256 are analysis sizes; any other size reads nothing until the module changes it.
        while (! stopped.load() && (b == 128 || b == 256) && rings[0].GetNumReady() >= b)
        {
            AudioBus& bus = b == 256 ? workerBus256 : workerBus128;
            MonoBlock& block = bus.MakeMono();
            if (rings[0].Read (block.samples, b) == b)
            {
                parameterChanges.Take (position + b, applyParameters);
                OstinelFrame* f = b == 256 ? ProcessBlock256 (bus) : ProcessBlock128 (bus);
                if (f != nullptr)
                {
                    frameFifo.Push (*f, position + b);
                    ++frames;
                }
                finishBlock (b);
            }
            b = GetWorkerBlockSize();
        }
    }
    if (frames > 1)
        api->Log ("Tracking Overrun", true);
    api->StopCpuTimer();
}

void ThreadedOstinelModule::run()
{
    int b = GetWorkerBlockSize();
    while (! stopped.load() && ! threadShouldExit())
    {
        const int ready = rings[0].GetNumReady();
        if (ready >= b)
            ProcessQueuedInput();
        if (ready <= b)
            overrun.exchange (false);
        else if (ready > 128)
            overrun.exchange (true);
        // A block size other than 128 or 256 has to wait as well: in the single-ring case
        // ProcessQueuedInput leaves those samples in place, and the loop would spin.
        if (rings[0].GetNumReady() < b || (b != 128 && b != 256))
            wake.WaitFor (std::chrono::milliseconds (kWakeWaitMs));
        b = GetWorkerBlockSize();
    }
}
} // namespace strumvex
