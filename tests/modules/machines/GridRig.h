#pragma once
// Drives a grid machine block by block on the scripted transport: 128-sample blocks at 48 kHz, the
// rows published before each block and ObserveFrame after it, as the host processor does. Each block
// is recorded with the sixteenth the transport stood on and the voices that came out.
#include "modules/common/MachineTestKit.h"

#include <cmath>
#include <memory>
#include <vector>

namespace strumvex::test
{
struct GridBlock
{
    long long sixteenth; // the step clock's sixteenth at the block
    bool passedInput;    // the module returned the input frame
    std::vector<OstinelFrame::Voice> voices;
};

template <typename Module>
struct GridRig
{
    explicit GridRig (const std::string& settings = {}, int tempo = 120, bool playing = true)
    {
        host.setTransport (tempo, playing, 0.0);
        module = makeMachine<Module> (host, settings);
        module->SeedRandom (7);
        in.durationInMs = 128.0f / 48.0f;
        module->ObserveFrame (&in); // the cells as set so far become the played ones
    }

    GridBlock block()
    {
        host.publishRows();
        OstinelFrame* out = module->ProcessFrame (&in);
        module->ObserveFrame (out);
        GridBlock b { sixteenth(), out == &in, {} };
        for (int i = 0; i < out->numVoices; ++i)
            b.voices.push_back (out->voices[i]);
        host.advanceBlock();
        stepVoices (in);
        return b;
    }

    // The sixteenth as the machines' step clock sees it: the position x 4 rounded to a float.
    long long sixteenth() const
    {
        return (long long) std::floor ((float) (host.host.services.engine.transport.ppqPosition * 4.0));
    }

    // Blocks until the transport reaches the given sixteenth (counted from the start).
    std::vector<GridBlock> runUntil (long long sixteenth)
    {
        std::vector<GridBlock> blocks;
        while (this->sixteenth() < sixteenth)
            blocks.push_back (block());
        return blocks;
    }

    // One entry per sixteenth: the voices of the first block of that sixteenth.
    static std::vector<GridBlock> firstOfEachStep (const std::vector<GridBlock>& blocks)
    {
        std::vector<GridBlock> steps;
        for (const auto& b : blocks)
            if (steps.empty() || steps.back().sixteenth != b.sixteenth)
                steps.push_back (b);
        return steps;
    }

    MachineHost host;
    std::unique_ptr<Module> module;
    OstinelFrame in;
};
} // namespace strumvex::test
