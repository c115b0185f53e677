// The knobs a tracker's analysis reads change at the block of the audio stream where they changed, however
// late the analysis runs: the audio thread plays two analysis blocks' worth of input with the knob at one
// value and two with it at another, and only then does the worker analyse. Each block must see what a
// run with the knob held at its block's value sees.
#include "common/TestSupport.h"
#include "engine/OstinelEngine.h"
#include "modules/trackers/Bowvane1Module.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/ExternalTrackerModule.h"
#include "modules/trackers/FinalTracker3Module.h"
#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/TrackerRig.h"
#include "modules/trackers/TrackerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
constexpr int kHostBlock = 128;
constexpr double kRate = 48000.0;

// The module with what its analysis read after each block noted, and the worker's pass played by the test.
template <typename Module>
class Probe : public Module
{
public:
    template <typename... Args>
    explicit Probe (std::function<float (Probe&)> readOut, Args&&... args) : Module (std::forward<Args> (args)...), read (std::move (readOut))
    {
    }
    ~Probe() override { this->Stop(); }

    OstinelFrame* ProcessBlock128 (AudioBus& block) override { return note (Module::ProcessBlock128 (block)); }
    OstinelFrame* ProcessBlock256 (AudioBus& block) override { return note (Module::ProcessBlock256 (block)); }
    void AnalyseQueued() { this->ProcessQueuedInput(); }

    std::vector<float> seen;

private:
    OstinelFrame* note (OstinelFrame* frame)
    {
        seen.push_back (read (*this));
        return frame;
    }

    std::function<float (Probe&)> read;
};

// One tracker in a test host: its rows, the audio side and the worker's pass.
struct Tracker
{
    virtual ~Tracker() = default;
    virtual ThreadedOstinelModule& Get() = 0;
    virtual void AnalyseQueued() = 0;
    virtual const std::vector<float>& Seen() = 0;
};

template <typename M>
struct TrackerOf : Tracker
{
    ThreadedOstinelModule& Get() override { return *probe; }
    void AnalyseQueued() override { probe->AnalyseQueued(); }
    const std::vector<float>& Seen() override { return probe->seen; }
    std::unique_ptr<Probe<M>> probe;
};

struct Host
{
    test::TestHost host;
    test::NoDedicatedInput source;
    SecretModuleAPI moduleApi { &host.api, 1 };
    test::QuietLogger logger;
    OstinelEngine engine { logger };
    ModulationDesc* processRow() { return host.services.player.GetProcessModulations (1); }
};

struct Case
{
    const char* name;
    int knob; // the parameter index
    float values[2];
    std::function<std::unique_ptr<Tracker> (Host&)> make;
};

template <typename M, typename... Args>
std::unique_ptr<TrackerOf<M>> probeOf (std::function<float (Probe<M>&)> read, Args&&... args)
{
    auto t = std::make_unique<TrackerOf<M>>();
    t->probe = std::make_unique<Probe<M>> (std::move (read), std::forward<Args> (args)...);
    return t;
}

// The knob at values[first] for the first two analysis blocks, at values[second] for the next two;
// what each block's analysis read.
std::vector<float> play (const Case& c, int first, int second)
{
    Host host;
    auto tracker = c.make (host);
    auto& module = tracker->Get();
    module.PrepareWorker ((int) kRate);
    const int analysisBlock = module.GetWorkerBlockSize();
    const int calls = 2 * analysisBlock / kHostBlock;
    AudioBus bus;
    int at = 0;
    for (int half = 0; half < 2; ++half)
    {
        host.processRow()[c.knob].SetValue (c.values[half == 0 ? first : second]);
        for (int call = 0; call < calls; ++call, at += kHostBlock)
        {
            bus.sampleCount = kHostBlock;
            MonoBlock& mono = bus.MakeMono();
            mono.count = kHostBlock;
            for (int i = 0; i < kHostBlock; ++i)
                mono.samples[i] = 0.1f * (float) std::sin (2.0 * M_PI * 220.0 * (at + i) / kRate);
            module.Process (bus, nullptr, nullptr);
        }
    }
    // The worker comes only now, after the knob has turned.
    tracker->AnalyseQueued();
    return tracker->Seen();
}
} // namespace

TEST (TrackerKnobTiming, EachAnalysisBlockTakesTheKnobAsItWasWhenItsSamplesCame)
{
    const Case cases[] = {
        { "guitar tracker input gain", Strumvex2Module::kInputGain, { 0.0f, 0.5f }, [] (Host& h) -> std::unique_ptr<Tracker> {
             return probeOf<Strumvex2Module> ([] (Probe<Strumvex2Module>& m) { return m.GetInputLevel(); }, h.moduleApi, h.source,
                                              Strumvex2Module::kGuitar, true, LoadData {});
         } },
        { "level-1 tracker input gain", Lowvane3Module::kInputGain, { 0.0f, 0.5f }, [] (Host& h) -> std::unique_ptr<Tracker> {
             return probeOf<Lowvane3Module> ([] (Probe<Lowvane3Module>& m) { return m.GetInputLevel(); }, h.moduleApi, h.source);
         } },
        { "bowed-string tracker noise floor", BaseTrackerModule::kNoiseFloor, { 0.2f, 0.9f }, [] (Host& h) -> std::unique_ptr<Tracker> {
             return probeOf<Bowvane1Module> ([] (Probe<Bowvane1Module>& m) { return (float) m.GetSpectralFrontEnd().noiseFloor; },
                                             h.moduleApi, true);
         } },
        { "bowed-string tracker gate", BaseTrackerModule::kGate, { 0.1f, 0.7f }, [] (Host& h) -> std::unique_ptr<Tracker> {
             return probeOf<Bowvane1Module> ([] (Probe<Bowvane1Module>& m) { return m.GetFinalStage3()->GetGate(); }, h.moduleApi, true);
         } },
        { "external tracker noise floor", ExternalTrackerModule::kNoiseFloor, { 0.2f, 0.9f }, [] (Host& h) -> std::unique_ptr<Tracker> {
             auto t = probeOf<ExternalTrackerModule> (
                 [] (Probe<ExternalTrackerModule>& m) { return (float) m.GetSpectralFrontEnd().noiseFloor; }, h.moduleApi, h.engine,
                 LoadData {});
             // The audio refines the MIDI voices only with "Strumvex" chosen.
             t->probe->GetTrackingSelector().DoAction (1);
             return t;
         } },
    };
    for (const auto& c : cases)
    {
        const auto held0 = play (c, 0, 0);
        const auto held1 = play (c, 1, 1);
        const auto turned = play (c, 0, 1);
        ASSERT_EQ (turned.size(), held0.size()) << c.name;
        ASSERT_EQ (turned.size(), held1.size()) << c.name;
        ASSERT_FALSE (turned.empty()) << c.name;
        const size_t half = turned.size() / 2;
        EXPECT_NE (held0[half - 1], held1[half - 1]) << c.name << ": the knob changes what the analysis reads";
        for (size_t b = 0; b < turned.size(); ++b)
            EXPECT_EQ (turned[b], b < half ? held0[b] : held1[b]) << c.name << ", analysis block " << b;
    }
}
} // namespace strumvex
