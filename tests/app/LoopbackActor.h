#pragma once
// An actor that stands in for the player in the application tests: it sends its input bus back out
// (mono on both sides, stereo as it is, strings 0 and 1 on the left and right), keeps what each block
// brought, and queues MIDI for the host on the blocks it is told to.
#include "engine/OstinelActor.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>
#include <map>
#include <vector>

namespace strumvex::test
{
class LoopbackActor : public OstinelActor
{
public:
    explicit LoopbackActor (OstinelEngine& owner) : engine (owner) {}

    std::string GetName() override { return "loopback"; }
    int GetNumPrograms() override { return 0; }
    std::string GetProgramName (int) override { return {}; }
    void SetCurrentProgram (int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName (int) override { return {}; }
    double GetParameter (int) override { return 0.0; }
    void SetParameter (int, double) override {}
    void PrepareProcessing (int rate) override { preparedRate = rate; }

    int ProcessBlock (const AudioBus& input, StereoBlock& output, int programChange, const ControllerChanges& controllerChanges,
                      juce::AudioPlayHead*, int blockIndex, int rate, int64_t, int64_t, int) override
    {
        const int n = std::min (input.sampleCount, output.count);
        const float* left = nullptr;
        const float* right = nullptr;
        if (input.layout == AudioBus::kMono)
            left = right = input.mono->samples;
        else if (input.layout == AudioBus::kStereo)
            left = input.stereo->left, right = input.stereo->right;
        else if (input.layout == AudioBus::kStrings)
            left = input.strings->Channel (0), right = input.strings->Channel (1);
        if (left != nullptr)
        {
            std::copy (left, left + n, output.left);
            std::copy (right, right + n, output.right);
        }
        blockIndexes.push_back (blockIndex);
        rates.push_back (rate);
        controllers.insert (controllers.end(), controllerChanges.begin(), controllerChanges.end());
        controllerBlocks.insert (controllerBlocks.end(), controllerChanges.size(), blockIndexes.size() - 1);
        if (programChange >= 0)
            programs.push_back (programChange);
        if (auto due = midiToSend.find (blockIndex); due != midiToSend.end())
            engine.QueueMidiOutput (due->second);
        return 0;
    }

    OstinelEngine& engine;
    int preparedRate = 0;
    std::vector<int> blockIndexes, rates, programs;
    ControllerChanges controllers;
    // For each controller change: how many blocks came before the block that brought it.
    std::vector<size_t> controllerBlocks;
    // Block index -> MIDI the actor queues for the host in that block.
    std::map<int, juce::MidiBuffer> midiToSend;
};
} // namespace strumvex::test
