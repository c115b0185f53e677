#pragma once
// "MIDI Instrument" fed on its worker's side: messages go in as the MIDI callback puts them, each
// block is a 256-sample mono bus of silence.
#include "TrackerTestSupport.h"

#include "common/TestSupport.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/api/LoadData.h"
#include "modules/trackers/ExternalTrackerModule.h"

#include <memory>
#include <vector>

namespace strumvex::test
{
struct ExternalTrackerRig
{
    explicit ExternalTrackerRig (const LoadData& load = LoadData {})
    {
        module = std::make_unique<ExternalTrackerModule> (api.moduleApi, engine, load);
        module->PrepareWorker (44100);
        FillMonoBus (bus, std::vector<float> (256, 0.0f), 0);
    }
    OstinelFrame* Block (const std::vector<juce::MidiMessage>& messages = {})
    {
        for (const auto& m : messages)
            module->QueueMessage (m);
        return module->ProcessBlock256 (bus);
    }

    TrackerApi api;
    QuietLogger logger;
    OstinelEngine engine { logger };
    std::unique_ptr<ExternalTrackerModule> module;
    AudioBus bus;
};
} // namespace strumvex::test
