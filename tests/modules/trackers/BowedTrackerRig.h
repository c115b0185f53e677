#pragma once
// A base tracker in a test host, never prepared, so no worker runs: a test plays the audio thread
// (Process, PrepareWorker) and the worker (ProcessBlock256) itself, and collects the frames' notes.
#include "common/material/FrameNotes.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/trackers/BaseTrackerModule.h"
#include "modules/trackers/Bowvane1Module.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace strumvex::test
{
struct BowedTrackerRig
{
    static constexpr PluginHostID kHost = 1;

    // type 30 makes the bowed-string tracker; any other type a plain base tracker over 28..83.
    explicit BowedTrackerRig (int type = BaseTrackerModule::kBowed, int rate = 44100) : moduleApi (&host.api, kHost), rate (rate)
    {
        if (type == BaseTrackerModule::kBowed)
            module = std::make_unique<Bowvane1Module> (moduleApi, true);
        else
            module = std::make_unique<BaseTrackerModule> (moduleApi, type, 28, 83, true);
        module->PrepareWorker (rate);
    }

    OstinelFrame* analyse (const float* samples, int count = 256)
    {
        bus.sampleCount = count;
        auto& mono = bus.MakeMono();
        mono.count = count;
        std::copy_n (samples, count, mono.samples);
        return module->ProcessBlock256 (bus);
    }

    // Runs the whole buffer block by block; each frame goes to `each` (block index, frame or null).
    void play (const std::vector<float>& x, const std::function<void (int, const OstinelFrame*)>& each)
    {
        for (size_t at = 0, block = 0; at + 256 <= x.size(); at += 256, ++block)
            each ((int) block, analyse (x.data() + at));
    }

    // The notes the tracker played over a buffer (each voice id one note).
    std::vector<NoteEvent> notesOf (const std::vector<float>& x)
    {
        FrameNotes notes;
        play (x, [&] (int block, const OstinelFrame* frame) {
            if (frame != nullptr)
                notes.Take (*frame, (double) (block + 1) * 256.0 / rate);
        });
        return notes.Finish();
    }

    TestHost host;
    SecretModuleAPI moduleApi;
    int rate;
    AudioBus bus;
    std::unique_ptr<BaseTrackerModule> module;
};
} // namespace strumvex::test
