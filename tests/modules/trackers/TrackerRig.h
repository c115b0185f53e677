#pragma once
// A guitar tracker in a test host: the fake host side, the module's own side of the module API (which
// hands out textures), no dedicated input device, and the player's publication of the drawing row into
// the processing row done by hand. The module is never prepared here, so no worker runs: a test plays
// the audio thread (Process, PrepareWorker) and the worker (ProcessBlock256) itself.
#include "modules/common/ModuleHostFakes.h"
#include "modules/common/RecordingModuleAPI.h"
#include "modules/framework/api/LoadData.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/hosting/DedicatedInput.h"
#include "modules/trackers/Strumvex2Module.h"

#include <algorithm>
#include <memory>

namespace strumvex::test
{
class NoDedicatedInput : public DedicatedInputSource
{
public:
    int GetDedicatedInputRate() const override { return 0; }
    bool HasDedicatedInputDevice() const override { return false; }
    juce::String GetDedicatedInputDeviceName() const override { return {}; }
    int GetSampleRate() const override { return 48000; }
    void SetDedicatedInputConsumer (DedicatedInput*) override {}
    bool TrySetDedicatedInputConsumer (DedicatedInput*) override { return false; }
    void ReleaseDedicatedInputConsumer (DedicatedInput*) override {}
};

// Api: the module's side of the module API, SecretModuleAPI or a recording subclass of it.
template <typename Api>
struct TrackerRigWith
{
    static constexpr PluginHostID kHost = 1;

    explicit TrackerRigWith (const LoadData& load = {}, int instrumentType = Strumvex2Module::kGuitar, bool threaded = true)
        : moduleApi (&host.api, kHost),
          module (std::make_unique<Strumvex2Module> (moduleApi, source, instrumentType, threaded, load))
    {
        publish();
    }

    ModulationDesc* renderRow() { return host.services.player.GetRenderModulations (kHost); }
    ModulationDesc* processRow() { return host.services.player.GetProcessModulations (kHost); }
    // What the player does after an edit: the processing row takes the drawing row's plain values.
    void publish()
    {
        for (int p = 0; p < 100; ++p)
            processRow()[p] = renderRow()[p];
    }
    void setModel (float v)
    {
        renderRow()[Strumvex2Module::kModel].SetValue (v);
        publish();
    }

    // One host block of silence through the audio-thread side: it notes the wanted model and tuning.
    void hostBlock()
    {
        hostBus.sampleCount = 128;
        hostBus.MakeMono();
        module->Process (hostBus, nullptr, nullptr);
    }
    // One analysis block as the worker hands it over (the module may scale it in place).
    OstinelFrame* analyse (const float* samples, int count = 256)
    {
        workerBus.sampleCount = count;
        std::copy_n (samples, count, workerBus.MakeMono().samples);
        return module->ProcessBlock256 (workerBus);
    }

    AudioBus hostBus, workerBus;
    TestHost host;
    NoDedicatedInput source;
    Api moduleApi;
    std::unique_ptr<Strumvex2Module> module;
};
using TrackerRig = TrackerRigWith<SecretModuleAPI>;
} // namespace strumvex::test
