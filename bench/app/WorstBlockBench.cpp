// The worst block: each factory patch through the audio processor at real-time pace (48 kHz,
// 128-sample host blocks) while other cores are kept busy. Reports the longest and the 99.9th-
// percentile block time, each as a share of the block's duration.
#include "app/PatchService.h"
#include "app/Sv2AudioProcessor.h"
#include "screens/FactoryPatches.h"
#include "settings/AppDataFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double worstRate = 48000.0;
constexpr int worstBlock = 128;
constexpr int playedBlocks = 2000; // about 5.3 s of audio
constexpr int busyThreads = 3;

juce::File factoryFolder() { return juce::File (juce::String (strumvex::GetPatchesFolder())).getChildFile ("Factory"); }

void WorstBlock (benchmark::State& state, const juce::File& patch)
{
    juce::ScopedJuceInitialiser_GUI gui;
    strumvex::Sv2AudioProcessor processor (1);
    juce::String error;
    if (! processor.GetInterface().GetPatchService().LoadPatch (patch.getFullPathName().toStdString(), error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    processor.prepareToPlay (worstRate, worstBlock);
    juce::AudioBuffer<float> buffer (2, worstBlock);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (worstBlock / worstRate);

    std::atomic<bool> busy { true };
    std::vector<std::thread> load;
    for (int i = 0; i < busyThreads; ++i)
        load.emplace_back ([&busy] {
            volatile double x = 1.0;
            while (busy.load (std::memory_order_relaxed))
                x = std::sqrt (x + 1.0);
        });

    std::vector<double> times;
    times.reserve (playedBlocks);
    long long position = 0;
    for (auto _ : state)
    {
        auto deadline = std::chrono::steady_clock::now();
        for (int b = 0; b < playedBlocks; ++b)
        {
            for (int s = 0; s < worstBlock; ++s, ++position)
                buffer.setSample (0, s, 0.3f * (float) std::sin (0.0412 * (double) position) * ((position / 24000) % 2 == 0 ? 1.0f : 0.1f));
            buffer.clear (1, 0, worstBlock);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start) / period);
            midi.clear();
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (deadline);
        }
    }
    busy = false;
    for (auto& t : load)
        t.join();
    processor.releaseResources();

    std::sort (times.begin(), times.end());
    state.counters["longest"] = times.back();
    state.counters["p99.9"] = times[(size_t) std::min<double> ((double) times.size() - 1, std::ceil (0.999 * (double) times.size()) - 1)];
}

// One benchmark per factory patch, unpacked into a private data folder.
const bool registered = [] {
    const auto home = juce::File::createTempFile ("strumvex-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    strumvex::SetAppDataFolderRoot (home);
    strumvex::UnpackFactoryPatches (juce::File (juce::String (strumvex::GetPatchesFolder())));
    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, true, "*.patch"))
        benchmark::RegisterBenchmark (("WorstBlock/" + file.getFileNameWithoutExtension()).toRawUTF8(),
                                      [file] (benchmark::State& state) { WorstBlock (state, file); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
