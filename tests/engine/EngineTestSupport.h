/*
 * Lets tests run a real OstinelEngine and look at both of its ends. Blocks go in through runBlocks
 * or a test's own calls to Process, the engine passes them to a RecordingActor, and the test then
 * reads the stored arguments and the 1.0 left in the output. Messages and log lines gather in
 * plain containers in the same way. Apart from the atomic block count, these records have no
 * locking, so read them on the thread that drives the engine or after joining it.
 */
#pragma once
// Shared pieces of the engine tests: an actor that records what each block brings, an observer that
// records what it is told, a logger that keeps its lines, and a host play head with fixed answers.
#include "engine/OstinelActor.h"
#include "engine/OstinelEngine.h"
#include "engine/OstinelEngineObserver.h"
#include "modules/framework/voice/AudioBus.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <string>
#include <vector>

namespace strumvex::test
{
class RecordingActor : public OstinelActor
{
public:
    struct Call
    {
        int32_t layout = 0;
        int32_t sampleCount = 0;
        float firstSample = 0.0f;
        // Index 104 is where a loop of 1000 frames wraps in its eighth block: the block starts at
        // frame 896, and 896 + 104 = 1000.
        float sampleAt104 = 0.0f;
        int programChange = 0;
        ControllerChanges controllers;
        // Kept as a bare pointer for comparing identity. The play head may be gone by the time a
        // test reads the record.
        juce::AudioPlayHead* playHead = nullptr;
        int blockIndex = 0;
        int sampleRate = 0;
        int64_t filePosition = 0;
        int64_t fileLength = 0;
        int regionKey = 0;
    };

    std::string GetName() override { return "recorder"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    void PrepareProcessing (int rate) override { preparedRate = rate; }
    // Counted and not just flagged, so that a test can tell one suspension from a repeated one.
    void SuspendProcessing() override { ++suspensions; }

    int ProcessBlock (const AudioBus& input, StereoBlock& output, int programChange, const ControllerChanges& controllerChanges,
                      juce::AudioPlayHead* playHead, int blockIndex, int rate, int64_t filePosition, int64_t fileLength,
                      int regionKey) override
    {
        Call call;
        call.layout = input.layout;
        call.sampleCount = input.sampleCount;
        // The mono samples are read only under the mono layout; for other layouts both sample
        // fields stay 0.
        if (input.layout == AudioBus::kMono)
        {
            call.firstSample = input.mono->samples[0];
            call.sampleAt104 = input.mono->samples[104];
        }
        call.programChange = programChange;
        // This takes a copy, so the record stays valid when the caller reuses its list for the
        // next block.
        call.controllers = controllerChanges;
        call.playHead = playHead;
        call.blockIndex = blockIndex;
        call.sampleRate = rate;
        call.filePosition = filePosition;
        call.fileLength = fileLength;
        call.regionKey = regionKey;
        if (recordCalls)
            calls.push_back (std::move (call));
        // Counted even when recordCalls is off, so long threaded runs can check their number of
        // blocks.
        ++blocks;
        // Sound that shows whether the block reached the actor.
        std::fill (std::begin (output.left), std::end (output.left), 1.0f);
        return 0;
    }

    // Turn this off for runs of thousands of blocks, where the stored calls would keep growing and
    // allocating.
    bool recordCalls = true;
    std::vector<Call> calls;
    // Atomic so that another thread may read it while blocks run.
    std::atomic<int> blocks { 0 };
    int preparedRate = 0;
    int suspensions = 0;
};

class RecordingObserver : public OstinelEngineObserver
{
public:
    // Observers that share one log show their order relative to each other, with entries such as
    // "o stopping". Without a log those notes are dropped, while messages are still kept.
    explicit RecordingObserver (std::string observerName, std::vector<std::string>* sharedLog = nullptr)
        : name (std::move (observerName)), log (sharedLog)
    {
    }

    void OnStopping() override { note ("stopping"); }
    void OnStopped() override { note ("stopped"); }
    void OnStarting() override { note ("starting"); }
    void OnStarted() override { note ("started"); }
    void OnMessage (int level, const juce::String& text) override
    {
        // Text and level are pushed together, so equal indices in the two vectors belong to the
        // same message.
        messages.push_back (text.toStdString());
        levels.push_back (level);
    }

    void note (const std::string& what)
    {
        if (log != nullptr)
            log->push_back (name + " " + what);
    }

    std::string name;
    std::vector<std::string>* log;
    std::vector<std::string> messages;
    std::vector<int> levels;
};

class KeepingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& text) override { lines.add (text); }
    juce::StringArray lines;
};

class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// A bus of `samples` mono samples and an output block of `outputCount`.
struct EngineBlock
{
    explicit EngineBlock (int samples = 128, int outputCount = 128)
    {
        // MakeMono has to come first, because bus.mono is written through two steps later. The
        // sample count is then set on the bus and on its mono block alike.
        bus.MakeMono();
        bus.sampleCount = samples;
        bus.mono->count = samples;
        output.count = outputCount;
    }

    AudioBus bus;
    StereoBlock output;
    ControllerChanges controllers;
};

// The four -1 arguments mean no program change and no input file. One EngineBlock serves all
// calls, so the output carries over from block to block unless the engine clears it.
inline void runBlocks (OstinelEngine& engine, int count, juce::AudioPlayHead* hostPlayHead = nullptr)
{
    EngineBlock block;
    for (int i = 0; i < count; ++i)
        engine.Process (block.bus, block.output, -1, block.controllers, hostPlayHead, -1, -1, -1);
}
} // namespace strumvex::test
