// The "Neural Amp" module with its real worker loop on a thread of its own: silence and the underflow
// line without a model, one block of latency per side, the tone-stack choice, the state text and
// bookmarked models.
#include "modules/effects/NAMModule.h"

#include "common/TestSupport.h"
#include "engine/JuceOstinelQueue.h"
#include "modules/HostedModuleSupport.h"
#include "settings/AppDataFolder.h"
#include "ui/SlotMachineSelectorView.h"
#include "modules/midi/ViewTestKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cmath>
#include <thread>

namespace strumvex
{
namespace
{
const std::string kIdentity = "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":1,\"bias\":false},"
                              "\"weights\":[1],\"sample_rate\":48000}";

// A Neural Amp in a fake host with real queues and model files in its data folder, its worker loop
// running on a thread of its own while the object lives.
// Set while the hosted module is made, so it comes before it.
struct QueueHolder
{
    JuceOstinelQueue* queue = nullptr;
};

struct NamRig : QueueHolder, test::HostedModule<NAMModule>
{
    explicit NamRig (const std::string& text = "", const std::function<void (test::TestHost&)>& before = {})
        : test::HostedModule<NAMModule> (text, nullptr, [&] (test::TestHost& host) {
              host.services.engine.makeQueue = [this] (int32_t channels) -> OstinelQueue* {
                  queue = new JuceOstinelQueue (channels);
                  return queue;
              };
              WriteModel ("identity.nam", kIdentity);
              if (before)
                  before (host);
          })
    {
        Render()[NAMModule::kEnable].SetValue (1.0f);
        Sync();
        worker = std::thread ([this] { module->RunWorker (&running); });
    }
    ~NamRig()
    {
        running = false;
        worker.join();
    }

    static std::string WriteModel (const std::string& name, const std::string& text)
    {
        const juce::File f = GetAppDataFolderFile ({}).getChildFile (name);
        f.replaceWithText (text);
        return f.getFullPathName().toStdString();
    }

    // One block through the module; afterwards waits until the worker has answered it.
    std::vector<float> Block (AudioBus::Layout layout, const std::vector<float>& left, const std::vector<float>& right = {})
    {
        AudioBus bus;
        const int n = (int) left.size();
        bus.sampleCount = n;
        if (layout == AudioBus::kMono)
        {
            MonoBlock& m = bus.MakeMono();
            m.count = n;
            std::copy (left.begin(), left.end(), m.samples);
        }
        else
        {
            StereoBlock& s = bus.MakeStereo();
            s.count = n;
            std::copy (left.begin(), left.end(), s.left);
            std::copy (right.begin(), right.end(), s.right);
        }
        OstinelFrame frame;
        module->Process (bus, &frame, nullptr);
        WaitForWorker (2 * n);
        if (layout == AudioBus::kMono)
            return std::vector<float> (bus.mono->samples, bus.mono->samples + n);
        std::vector<float> out (bus.stereo->left, bus.stereo->left + n);
        out.insert (out.end(), bus.stereo->right, bus.stereo->right + n);
        return out;
    }

    void WaitForWorker (int samples)
    {
        if (module->GetActiveSet() == nullptr && module->GetPendingSet() == nullptr)
            return;
        for (int i = 0; i < 2000 && queue->GetNumReady2() < samples; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::atomic<bool> running { true };
    std::thread worker;
};

std::vector<float> NamSine (int block, float frequency, float amplitude = 0.5f)
{
    std::vector<float> x (128);
    for (int i = 0; i < 128; ++i)
        x[(size_t) i] = amplitude * std::sin (frequency * (float) (block * 128 + i));
    return x;
}

int Count (const std::vector<std::string>& lines, const std::string& line)
{
    return (int) std::count (lines.begin(), lines.end(), line);
}

TEST (NAMModuleTest, WithoutModelEnabledIsSilentAndLogsDisabledPasses)
{
    NamRig r;
    EXPECT_EQ (nullptr, r.module->GetActiveSet());
    const auto out = r.Block (AudioBus::kStereo, NamSine (0, 0.1f), NamSine (0, 0.2f));
    for (float v : out)
        ASSERT_EQ (0.0f, v);
    EXPECT_EQ (1, Count (test::readLogLines (r.processor.GetModuleAPI()), "Neural Amp underflow"));
    r.Render()[NAMModule::kEnable].SetValue (0.0f);
    r.Sync();
    const auto left = NamSine (1, 0.1f);
    const auto passed = r.Block (AudioBus::kStereo, left, left);
    EXPECT_EQ (left, std::vector<float> (passed.begin(), passed.begin() + 128));
}

// The WaveNet fixture with every weight 3e38: finite, but its network overflows.
std::string OverflowingModel()
{
    nlohmann::json model = nlohmann::json::parse (test::readFixture ("nam/wavenet.nam"));
    for (auto& w : model["weights"])
        w = 3e38;
    return model.dump();
}

bool LogHas (const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of (lines.begin(), lines.end(), [&] (const std::string& l) { return l.find (text) != std::string::npos; });
}

// A model whose output is not finite is refused where the module loads it, from the patch and when
// chosen on the face, and the log says why; the module plays on without it.
TEST (NAMModuleTest, AModelWhoseOutputIsNotFiniteIsRefusedWithTheReason)
{
    const std::string overflowing = OverflowingModel();
    const auto writeIt = [&] (test::TestHost&) { NamRig::WriteModel ("overflowing.nam", overflowing); };
    const std::string refusal = "Neural Amp: could not load the model ";
    const std::string reason = ": Model output is not a finite number";
    {
        NamRig r ("model : \"overflowing.nam\"\n", writeIt);
        const auto set = r.module->GetActiveSet();
        ASSERT_NE (nullptr, set);
        EXPECT_FALSE (set->loaded);
        const auto lines = test::readLogLines (r.processor.GetModuleAPI());
        EXPECT_TRUE (LogHas (lines, refusal));
        EXPECT_TRUE (LogHas (lines, reason));
        for (int b = 0; b < 4; ++b)
            for (float v : r.Block (AudioBus::kStereo, NamSine (b, 0.1f, 1.0f), NamSine (b, 0.2f, 1.0f)))
                ASSERT_TRUE (std::isfinite (v)) << b;
    }
    NamRig r ("model : \"identity.nam\"\n", writeIt);
    const auto playing = r.module->GetActiveSet();
    ASSERT_TRUE (playing != nullptr && playing->loaded);
    const std::string modelPath = r.module->GetModelPath();
    r.module->SelectEntry (GetAppDataFolderFile ({}).getChildFile ("overflowing.nam").getFullPathName().toStdString());
    EXPECT_EQ (nullptr, r.module->GetPendingSet());
    EXPECT_EQ (playing, r.module->GetActiveSet());
    EXPECT_EQ (modelPath, r.module->GetModelPath());
    EXPECT_TRUE (LogHas (test::readLogLines (r.processor.GetModuleAPI()), reason));
}

TEST (NAMModuleTest, IdentityModelReturnsThePreviousBlockPerSide)
{
    NamRig r ("model : \"identity.nam\"\n");
    ASSERT_NE (nullptr, r.module->GetActiveSet());
    ASSERT_TRUE (r.module->GetActiveSet()->loaded);
    std::vector<float> previousLeft, previousRight;
    for (int b = 0; b < 40; ++b)
    {
        const auto left = NamSine (b, 0.05f), right = NamSine (b, 0.13f, 0.3f);
        const auto out = r.Block (AudioBus::kStereo, left, right);
        if (b >= 20)
            for (int i = 0; i < 128; ++i)
            {
                ASSERT_NEAR (previousLeft[(size_t) i], out[(size_t) i], 1e-4) << b;
                ASSERT_NEAR (previousRight[(size_t) i], out[128 + (size_t) i], 1e-4) << b;
            }
        previousLeft = left;
        previousRight = right;
    }
    // A mono bus: lane 0's result.
    std::vector<float> previous;
    for (int b = 0; b < 20; ++b)
    {
        const auto x = NamSine (b, 0.07f);
        const auto out = r.Block (AudioBus::kMono, x);
        if (b >= 2)
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR (previous[(size_t) i], out[(size_t) i], 1e-4) << b;
        previous = x;
    }
    // The gate's threshold from NOISE GATE at its construction value.
    EXPECT_EQ ("-80dB", NAMModule::ValueText (NAMModule::kNoiseGate, 0.195));
    EXPECT_NEAR (-80.5f, r.module->GetActiveSet()->lanes[0].gateThresholdDb.load(), 1e-4);
}

TEST (NAMModuleTest, ToneStackChoiceSwitchesAtTheNextWorkerBlock)
{
    NamRig r ("model : \"identity.nam\"\n");
    ASSERT_NE (nullptr, r.module->GetActiveSet());
    r.Block (AudioBus::kStereo, NamSine (0, 0.1f), NamSine (0, 0.1f));
    EXPECT_EQ (1, r.module->GetAppliedToneStack());
    EXPECT_NE (nullptr, dynamic_cast<BasicNamToneStack*> (r.module->GetActiveSet()->toneStacks[0].get()));
    r.module->SetToneStackChoice (4); // "TWIN"
    r.Block (AudioBus::kStereo, NamSine (1, 0.1f), NamSine (1, 0.1f));
    EXPECT_EQ (4, r.module->GetAppliedToneStack());
    EXPECT_NE (nullptr, dynamic_cast<ToneStack*> (r.module->GetActiveSet()->toneStacks[0].get()));
    EXPECT_NE (nullptr, dynamic_cast<ToneStack*> (r.module->GetActiveSet()->toneStacks[1].get()));
    r.module->SetToneStackChoice (0);
    r.Block (AudioBus::kStereo, NamSine (2, 0.1f), NamSine (2, 0.1f));
    EXPECT_EQ (nullptr, r.module->GetActiveSet()->toneStacks[0].get());
}

TEST (NAMModuleTest, StateRoundTripAndToneStackLabels)
{
    NamRig r ("model : \"identity.nam\"\ninput : 0.70\ntonestack : WARSHALL\nbass : 0.25\n");
    const std::string path = GetAppDataFolderFile ({}).getChildFile ("identity.nam").getFullPathName().toStdString();
    EXPECT_EQ (6, r.module->GetToneStackChoice());
    const auto lines = test::Lines (r.Saved());
    ASSERT_EQ (9u, lines.size());
    EXPECT_EQ ("model : \"" + path + "\"", lines[0]);
    EXPECT_EQ ("input : 0.70", lines[2]);
    EXPECT_EQ ("noisegate : 0.19", lines[3]); // 0.195 as a float lies just below
    EXPECT_EQ ("tonestack : WARSHALL", lines[5]);
    EXPECT_EQ ("bass : 0.25", lines[6]);

    NamRig unknown ("tonestack : MARSHMALLOW\nmodel : unquoted.nam\n");
    EXPECT_EQ (1, unknown.module->GetToneStackChoice());
    EXPECT_EQ ("", unknown.module->GetModelPath());
}

TEST (NAMModuleTest, BookmarkedModelLoadsThroughACopyInTemp)
{
    NamRig r;
    const std::string bookmark = NamRig::WriteModel ("a.nam.bookmark", kIdentity);
    r.module->SelectEntry (bookmark); // before Prepare: no rate yet, ignored
    EXPECT_EQ (nullptr, r.module->GetPendingSet());
    r.module->Prepare (false, 48000, 128);
    r.module->SelectEntry (bookmark);
    const auto pending = r.module->GetPendingSet();
    ASSERT_NE (nullptr, pending);
    EXPECT_TRUE (pending->loaded);
    const juce::File copy (juce::String::fromUTF8 (pending->loadedPath.c_str()));
    EXPECT_EQ ("a.nam.nam", copy.getFileName());
    EXPECT_EQ ("Temp", copy.getParentDirectory().getFileName());
    EXPECT_FALSE (copy.exists()); // removed once every lane had read it
    EXPECT_EQ (bookmark, r.module->GetModelPath());

    // An unreadable choice keeps the playing set and file.
    const std::string bad = NamRig::WriteModel ("bad.nam", "not a model");
    r.module->SelectEntry (bad);
    EXPECT_EQ (pending, r.module->GetPendingSet());
    EXPECT_EQ (bookmark, r.module->GetModelPath());
}

// The drawing thread chooses files and turns the tone-stack selector while blocks run: run under the
// thread build.
TEST (NAMModuleTest, SelectionsOnTheDrawingThreadWhileBlocksRun)
{
    NamRig r ("model : \"identity.nam\"\n");
    const std::string second = NamRig::WriteModel ("second.nam", kIdentity);
    std::atomic<bool> done { false };
    std::thread drawing ([&] {
        for (int i = 0; i < 6 && ! done; ++i)
        {
            r.module->SelectEntry (second);
            r.module->SetToneStackChoice (i % 13);
            if (auto set = r.module->GetActiveSet())
                set->lanes[0].GetNAMProcessor().SetParameter (1, -3.0f);
        }
    });
    for (int b = 0; b < 200; ++b)
        r.Block (AudioBus::kStereo, NamSine (b, 0.1f), NamSine (b, 0.2f));
    done = true;
    drawing.join();
    for (int b = 0; b < 5; ++b)
        r.Block (AudioBus::kStereo, NamSine (b, 0.1f), NamSine (b, 0.2f));
    EXPECT_EQ (nullptr, r.module->GetPendingSet());
}

TEST (NAMModuleTest, AClickOnTheToneStackSelectorOpensTheListOfThirteen)
{
    NamRig r;
    r.host.services.ppi = test::kViewPpi;
    test::KeepingRender render;
    // The tone-stack selector of a 400 x 400 face spans x 0 to 132, y 320 to 364.
    MouseState click = test::ClickAt (60, 342);
    r.module->Draw (Sprite (400, 400), click, &render);
    ASSERT_EQ (render.views.size(), 1u);
    auto& list = dynamic_cast<SlotMachineSelectorView&> (*render.views[0]);
    EXPECT_EQ (list.GetNumItems (0), 13);
}

// The knobs go to the worker with the blocks: a turn lands on the block it was made at, whether the
// worker answers each block before the next comes (rendered non-real-time) or takes them all late.
TEST (NAMModuleTest, AKnobTurnLandsOnTheBlockItWasMadeAtHoweverLateTheWorker)
{
    constexpr int blocks = 12;
    const auto play = [] (bool late) {
        NamRig r ("model : \"identity.nam\"\n", [late] (test::TestHost& host) { host.services.engine.nonRealtime = ! late; });
        if (late)
        {
            // The worker comes only after every block was sent.
            r.running = false;
            r.worker.join();
        }
        std::vector<std::vector<float>> answers;
        AudioBus bus;
        bus.sampleCount = 128;
        OstinelFrame frame;
        for (int b = 0; b < blocks; ++b)
        {
            r.Render()[NAMModule::kInput].SetValue (b < 5 ? 0.5f : 0.9f);
            r.Render()[NAMModule::kOutput].SetValue (b < 8 ? 0.5f : 0.2f);
            r.Sync();
            MonoBlock& mono = bus.MakeMono();
            mono.count = 128;
            const auto x = NamSine (b, 0.05f);
            std::copy (x.begin(), x.end(), mono.samples);
            r.module->Process (bus, &frame, nullptr);
            if (! late && b > 0)
                answers.emplace_back (bus.mono->samples, bus.mono->samples + 128);
        }
        if (late)
        {
            r.running = true;
            r.worker = std::thread ([&r] { r.module->RunWorker (&r.running); });
            r.WaitForWorker (blocks * 256);
            // Each answer: the block on both channels of the queue.
            for (int b = 0; b + 1 < blocks; ++b)
            {
                std::vector<float> answer (256);
                r.queue->Read2 (answer.data(), 256);
                answers.emplace_back (answer.begin(), answer.begin() + 128);
            }
        }
        return answers;
    };
    const auto prompt = play (false), late = play (true);
    ASSERT_EQ (prompt.size(), (size_t) blocks - 1);
    EXPECT_EQ (prompt, late);
}

// One take of a guitar line through a new Neural Amp playing the WaveNet fixture, block after block at
// real-time pace or as fast as possible with the host rendering non-real-time; the output and the
// blocks whose answer the worker missed.
struct NamTake
{
    std::vector<float> output;
    int64_t missed = 0;
};

NamTake PlayNamTake (const std::vector<float>& x, bool nonRealtime)
{
    NamRig r ("model : \"wavenet.nam\"\n", [&] (test::TestHost& host) {
        test::fixture ("nam/wavenet.nam").copyFileTo (GetAppDataFolderFile ({}).getChildFile ("wavenet.nam"));
        host.services.engine.nonRealtime = nonRealtime;
    });
    NamTake take;
    if (r.module->GetActiveSet() == nullptr || ! r.module->GetActiveSet()->loaded)
    {
        ADD_FAILURE() << "the model did not load";
        return take;
    }
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    auto due = std::chrono::steady_clock::now();
    const auto period = std::chrono::nanoseconds ((int64_t) (1e9 * 128 / 48000));
    for (size_t at = 0; at + 128 <= x.size(); at += 128)
    {
        MonoBlock& mono = bus.MakeMono();
        mono.count = 128;
        std::copy_n (x.data() + at, 128, mono.samples);
        r.module->Process (bus, &frame, nullptr);
        take.output.insert (take.output.end(), bus.mono->samples, bus.mono->samples + 128);
        if (! nonRealtime)
        {
            due = std::max (due + period, std::chrono::steady_clock::now());
            std::this_thread::sleep_until (due);
        }
    }
    take.missed = r.queue->GetMissedBlocks();
    return take;
}

TEST (NAMModuleTest, RealTimeTakesSoundLikeTheNonRealtimeRenderToTheSample)
{
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.4f * std::sin (0.03f * (float) i) * std::exp (-3.0f * (float) (i % 12000) / 48000.0f);
    const NamTake rendered = PlayNamTake (x, true);
    EXPECT_EQ (0, rendered.missed);
    float peak = 0.0f;
    for (float v : rendered.output)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f) << "the amp plays";
    for (int t = 0; t < 2; ++t)
    {
        const NamTake live = PlayNamTake (x, false);
        // A worker that fell behind made the take miss a block, which the module logged and silenced.
        if (live.missed == 0)
            EXPECT_TRUE (live.output == rendered.output) << "real-time take " << t + 1;
        else
            std::cout << "real-time take " << t + 1 << " missed " << live.missed << " blocks" << std::endl;
    }
}
} // namespace
} // namespace strumvex
