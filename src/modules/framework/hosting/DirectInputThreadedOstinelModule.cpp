/*
 * Feeds a tracker from the dedicated input device while that device runs, and leaves the work to
 * the base class otherwise. Prepare sets enabled and tries to attach; from then on the device
 * thread calls ProcessDedicatedInput, which analyses the blocks it accepts, pushes finished frames
 * into frameFifo and writes the raw audio to inputQueue. Process, on the audio thread, retries a
 * failed attach, takes the waiting frames and reads the queue back into the bus. Both threads
 * check enabled first, and Stop clears it before detaching.
 */
#include "modules/framework/hosting/DirectInputThreadedOstinelModule.h"

#include "modules/framework/hosting/OstinelQueue.h"

#include <algorithm>

namespace strumvex
{
namespace
{
// Read in place of a missing or null device channel, so the copy loops need no special case.
const float silence[kMaxBlockSamples] {};

const float* channelOrSilence (const float* const* channels, int numChannels, int c)
{
    return channels != nullptr && c < numChannels && channels[c] != nullptr ? channels[c] : silence;
}
} // namespace

DirectInputThreadedOstinelModule::DirectInputThreadedOstinelModule (ModuleAPI& moduleApi, DedicatedInputSource& source,
                                                                    int moduleKind, int channelCount, bool startThreaded,
                                                                    const char* workerName)
    : ThreadedOstinelModule (moduleApi, moduleKind, channelCount, startThreaded, workerName), engine (source)
{
    bus128.sampleCount = 128;
    bus256.sampleCount = 256;
    // Both layouts get their buffers now, so a device block is analysed without allocation.
    bus128.MakeMono();
    bus256.MakeStrings();
    bus256.MakeMono();
    // The queue held so far is replaced by one created for channelCount channels.
    delete inputQueue;
    inputQueue = api->CreateQueue (channelCount);
}

DirectInputThreadedOstinelModule::~DirectInputThreadedOstinelModule()
{
    // The engine must not call into a module that is going away.
    enabled.store (false);
    engine.ReleaseDedicatedInputConsumer (this);
}

bool DirectInputThreadedOstinelModule::Stop()
{
    // Clearing `enabled` before the detach makes a late retry of the attach (audio thread) give up.
    enabled.store (false);
    engine.ReleaseDedicatedInputConsumer (this);
    attached.store (false);
    // The base stops last, once the device can no longer call in and push frames.
    return ThreadedOstinelModule::Stop();
}

void DirectInputThreadedOstinelModule::Prepare (bool mode, int sampleRate, int blockSize)
{
    const int rate = engine.GetDedicatedInputRate();
    if (rate > 0 && engine.HasDedicatedInputDevice() && ! stopped.load())
    {
        // The worker is set up for the device's rate, not the sampleRate passed in, since the
        // analysed blocks come from the device.
        PrepareWorker (rate);
        // Set before the attach, because WantsDedicatedInput returns this flag and must already
        // answer true when the engine asks.
        enabled.store (true);
        // A false result is no error here; Process tries again with its next block.
        attached.store (engine.TrySetDedicatedInputConsumer (this));
        SetFeed (Feed::dedicatedDevice);
        return;
    }
    ThreadedOstinelModule::Prepare (mode, sampleRate, blockSize);
}

std::string DirectInputThreadedOstinelModule::GetFeedLabel() const
{
    if (GetFeed() == Feed::dedicatedDevice)
        return engine.GetDedicatedInputDeviceName().toStdString();
    return ThreadedOstinelModule::GetFeedLabel();
}

OstinelFrame* DirectInputThreadedOstinelModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    if (! enabled.load())
        return ThreadedOstinelModule::Process (bus, frame, chainStatus);
    if (! attached.load())
        attached.store (engine.TrySetDedicatedInputConsumer (this));
    TakeWaitingFrames();
    // Device audio goes into the bus only at equal rates, as nothing here resamples. An empty or
    // missing queue is logged and the frame is still returned.
    if (engine.GetDedicatedInputRate() == engine.GetSampleRate())
        if (inputQueue == nullptr || ! inputQueue->ReadBlock (bus, 1))
            api->Log ("Dedicated input device underflow", true);
    return &outputFrame;
}

// The two offsets let a 256-sample device block be split into two short ones, or two short blocks
// be joined into a long one.
void DirectInputThreadedOstinelModule::CopyMono (AudioBus& bus, const float* source, int from, int offset, int count)
{
    MonoBlock& block = bus.MakeMono();
    std::copy_n (source + from, count, block.samples + offset);
}

void DirectInputThreadedOstinelModule::Analyse (AudioBus& bus, bool use256)
{
    if (OstinelFrame* f = use256 ? ProcessBlock256 (bus) : ProcessBlock128 (bus))
        frameFifo.Push (*f);
}

// Strings are always analysed 256 samples at a time. Of two 128-sample device blocks the first
// fills samples 0 to 127 and returns; the second fills 128 to 255 and triggers the analysis.
void DirectInputThreadedOstinelModule::AnalyseStrings (const float* const* input, int numChannels, int numSamples)
{
    HexAudioBlock& block = bus256.MakeStrings();
    int offset = 0;
    if (numSamples == 128)
    {
        const bool first = half;
        half = ! half;
        offset = first ? 0 : 128;
        for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
            std::copy_n (channelOrSilence (input, numChannels, c), 128, block.Channel (c) + offset);
        if (first)
            return;
    }
    else
    {
        for (int c = 0; c < HexAudioBlock::kNumChannels; ++c)
            std::copy_n (channelOrSilence (input, numChannels, c), 256, block.Channel (c));
    }
    Analyse (bus256, true);
}

void DirectInputThreadedOstinelModule::AnalyseMono (const float* channel, int numSamples)
{
    // Device and worker block sizes can differ, so a long block may be cut in two and short ones
    // paired through half.
    const int blockSize = GetWorkerBlockSize();
    if (numSamples == 256 && blockSize == 128)
    {
        CopyMono (bus128, channel, 0, 0, 128);
        Analyse (bus128, false);
        CopyMono (bus128, channel, 128, 0, 128);
        Analyse (bus128, false);
    }
    else if (numSamples == 256 && blockSize == 256)
    {
        CopyMono (bus256, channel, 0, 0, 256);
        Analyse (bus256, true);
    }
    else if (numSamples == 128 && blockSize == 128)
    {
        CopyMono (bus128, channel, 0, 0, 128);
        Analyse (bus128, false);
    }
    else if (numSamples == 128 && blockSize == 256)
    {
        const bool first = half;
        half = ! half;
        CopyMono (bus256, channel, 0, first ? 0 : 128, 128);
        if (! first)
            Analyse (bus256, true);
    }
}

void DirectInputThreadedOstinelModule::ProcessDedicatedInput (int sampleRate, const float* const* input, int numChannels,
                                                              int numSamples)
{
    // Other block sizes must be dropped here, because AnalyseStrings takes anything but 128
    // samples as 256.
    if (! enabled.load() || (sampleRate != 44100 && sampleRate != 48000) || (numSamples != 128 && numSamples != 256))
        return;
    api->StartCpuTimer();
    // Other channel counts skip the analysis, but their audio still reaches the queue.
    if (numChannels == HexAudioBlock::kNumChannels)
        AnalyseStrings (input, numChannels, numSamples);
    else if (numChannels == 1)
        AnalyseMono (channelOrSilence (input, numChannels, 0), numSamples);
    if (numChannels > 0)
        PushDedicatedInput (input, numChannels, numSamples, inputQueue);
    api->StopCpuTimer();
}

bool DirectInputThreadedOstinelModule::PushDedicatedInput (const float* const* input, int numChannels, int numSamples,
                                                           OstinelQueue* queue)
{
    if (queue == nullptr)
        return false;
    const int k = queue->GetNumChannels();
    // Space is checked for all channels together, so a block is not begun when only some channels
    // would fit: 128 samples for 6 channels need 768 free.
    if (queue->GetFreeSpace() < numSamples * k)
    {
        api->Log ("Dedicated input device overflow", true);
        return false;
    }
    // Queue channels beyond the device's repeat its channel 0; a null channel within range becomes
    // silence.
    for (int i = 0; i < k; ++i)
        if (! queue->Write (channelOrSilence (input, numChannels, i < numChannels ? i : 0), numSamples))
            api->Log ("Dedicated input device overflow", true);
    return true;
}
} // namespace strumvex
