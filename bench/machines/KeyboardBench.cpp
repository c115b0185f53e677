// One block of the keyboard module in its SCALES view with eight sounding voices: Process (with the
// chord naming and the trails) and ObserveFrame (string lines and trail lines). A 128-sample block
// lasts 2.67 ms at 48 kHz; this should stay far below 1% of it. The allocation counter must read 0.
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/KeyboardModule.h"

#include <benchmark/benchmark.h>

#include "CountingNew.h"

namespace strumvex
{
namespace
{
void KeyboardScalesBlock (benchmark::State& state)
{
    MotherModuleAPI host { nullptr, "bench", 6 };
    SecretModuleAPI api { &host, 33 };
    KeyboardModule keyboard { api, LoadData() };
    keyboard.SetType (KeyboardModule::scalesView);

    OstinelFrame in;
    const int notes[8] = { 40, 47, 52, 56, 59, 64, 67, 71 };
    for (int i = 0; i < 8; ++i)
    {
        in.voices[i] = OstinelFrame::Voice (1 + i, notes[i], (float) notes[i], 200.0f, 0.5f, false, i % 6);
        in.voices[i].Update (0.0f, (float) notes[i] + 0.1f, 180.0f, 0.4f);
    }
    in.numVoices = 8;
    in.durationInMs = 128.0f / 48.0f;
    AudioBus bus;
    keyboard.PushNoteOn (60, 0.5f);
    keyboard.ObserveFrame (keyboard.Process (bus, &in, nullptr));

    const long before = AllocationsSoFar();
    for (auto _ : state)
    {
        for (int i = 0; i < 8; ++i)
            in.voices[i].Update (0.0f, in.voices[i].GetPitch(), 180.0f, 0.4f);
        auto* out = keyboard.Process (bus, &in, nullptr);
        keyboard.ObserveFrame (out);
        benchmark::DoNotOptimize (out);
    }
    state.counters["allocations"] = (double) (AllocationsSoFar() - before);
}
BENCHMARK (KeyboardScalesBlock);
} // namespace
} // namespace strumvex
