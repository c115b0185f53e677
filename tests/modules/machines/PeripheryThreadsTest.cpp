// The XY pad dragged and the modulators edited on an interface thread while an audio thread runs
// blocks, with the host's hand-over as the player does it: the interface draws under the drawing lock
// and then publishes the drawing table under the hand-over lock; the audio thread takes the published
// table over with a try-lock, processes, evaluates the pad's and modulators' parameters for a voice and
// observes the frame when the drawing lock is free. The thread sanitizer build runs this area.
#include "modules/machines/ModulatorsModule.h"
#include "modules/machines/XYPadModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace strumvex::test
{
namespace
{
struct HandOverRig
{
    // One interface frame: draw under the drawing lock, then publish.
    template <typename DrawFrame>
    void frame (DrawFrame&& draw)
    {
        {
            const std::lock_guard<std::mutex> lock (drawing);
            draw();
        }
        const std::lock_guard<std::mutex> lock (handOver);
        host.host.services.player.tables.PublishTo (published.data());
        fresh = true;
    }

    // One audio block: take a newly published table over when the lock is free, process, evaluate,
    // observe. (Copying the whole table under the lock on every block would keep the lock held
    // nearly all the time and starve the drawing thread.)
    float block (OstinelModule& module, OstinelFrame& in)
    {
        if (handOver.try_lock())
        {
            if (fresh)
                ModulationTables::CopyTable (published.data(), host.host.services.player.processing.data());
            fresh = false;
            handOver.unlock();
        }
        OstinelFrame* out = module.ProcessFrame (&in);
        float sum = 0.0f;
        const ModulationDesc* row = host.processingRow();
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < in.numVoices; ++i)
                sum += row[p].VoiceValue (&in.voices[i], in.voices[i].age * 128, 48000.0f, 1.0f);
        if (drawing.try_lock())
        {
            module.ObserveFrame (out);
            drawing.unlock();
        }
        stepVoices (in);
        // Relaxed: counting blocks adds no ordering between the threads that could hide a race.
        blocks.fetch_add (1, std::memory_order_relaxed);
        return sum;
    }

    // Waits (briefly: the audio loop never waits) until two more blocks have begun and ended, so
    // the last published record has been taken by the audio side. Never needs the drawing lock.
    void awaitTwoBlocks() const
    {
        const int from = blocks.load (std::memory_order_relaxed);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (blocks.load (std::memory_order_relaxed) < from + 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

    MachineHost host;
    std::mutex drawing, handOver;
    bool fresh = false; // a table was published since the audio side last took one (under handOver)
    std::atomic<int> blocks { 0 };
    std::vector<ModulationDesc> published = std::vector<ModulationDesc> (ModulationTables::kNumEntries);
};

template <typename Module, typename DrawFrame>
void runTogether (HandOverRig& rig, Module& module, int frames, DrawFrame&& drawFrame)
{
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        OstinelFrame in;
        in.durationInMs = 128.0f / 48.0f;
        addVoice (in, 1, 60);
        addVoice (in, 2, 67, 80.0f);
        float total = 0.0f;
        for (int b = 0; running.load(); ++b)
        {
            total += rig.block (module, in);
            if (b % 50 == 49)
            {
                const int32_t id = in.voices[0].id;
                releaseVoice (in, id);
                addVoice (in, id + 2, 55 + b % 12);
            }
        }
        EXPECT_FALSE (std::isnan (total));
    });
    for (int f = 0; f < frames; ++f)
        rig.frame ([&] { drawFrame (f); });
    running.store (false);
    audio.join();
}

TEST (PeripheryThreads, XYPadDragsWhileBlocksRun)
{
    HandOverRig rig;
    auto pad = makeMachine<XYPadModule> (rig.host);
    const Sprite face (300, 400);
    const Sprite square = XYPadModule::PadSprite (face);
    std::pair<int32_t, int32_t> start;
    runTogether (rig, *pad, 1500, [&] (int f) {
        MouseState m;
        const int step = f % 30;
        const double a = 2.0 * M_PI * step / 24.0;
        const auto x = (int32_t) (square.x + square.ww * (0.5 + 0.3 * std::cos (a)));
        const auto y = (int32_t) (square.y + square.hh * (0.5 + 0.3 * std::sin (a)));
        if (step == 0)
        {
            start = { x, y };
            m.justPressed = 1;
        }
        m.mx = start.first;
        m.my = start.second;
        // A loaded machine can starve the audio thread for several gestures, and a release finds no
        // free trail buffer until the audio side has taken a record published after the last one.
        if (step == 25)
            rig.awaitTwoBlocks();
        if (step < 25)
        {
            m.pressed = 1;
            m.dragging = step > 0 ? 1 : 0;
            m.dx = x - start.first;
            m.dy = y - start.second;
        }
        pad->Draw (face, m, nullptr);
    });
    EXPECT_EQ (rig.host.drawingRow()[0].kind, ModulationDesc::TRAIL_X);
}

TEST (PeripheryThreads, ModulatorEditsWhileBlocksRun)
{
    HandOverRig rig;
    auto modulators = makeMachine<ModulatorsModule> (rig.host);
    const Sprite face (300, 500);
    runTogether (rig, *modulators, 600, [&] (int f) {
        const int i = f % 4;
        if (f % 7 == 0)
            modulators->GetSelector (i).DoAction ((f / 7) % 12);
        if (f % 11 == 0)
            rig.host.api.Connect (9, 0, rig.host.hostId, modulators->InputParameter (i, f % 4));
        ModulationDesc& d = rig.host.drawingRow()[i];
        ModulatorsModule::SetModulatorPoint (d, d.kind, f % 4, (float) (f % 10) / 10.0f, (float) (f % 7) / 7.0f);
        MouseState m;
        m.mx = (int32_t) (face.ww * 0.3f);
        m.my = (int32_t) (face.hh * (0.3f + 0.05f * (float) (f % 10)));
        m.pressed = f % 3 != 0 ? 1 : 0;
        m.justPressed = f % 3 == 1 ? 1 : 0;
        modulators->Draw (face, m, nullptr);
    });
    EXPECT_TRUE (rig.host.api.IsModulationAcyclic());
}
} // namespace
} // namespace strumvex::test
