#pragma once
// A resonator-bank tracker module (Module: constructed from a module API and an engine) in a test host,
// without a dedicated input device and never prepared, so no worker runs: a test plays the audio thread
// (PrepareWorker, Process) and the worker (ProcessBlock128) itself. Also the test signals these trackers
// share.
#include "modules/trackers/TrackerRig.h"

#include "common/material/Phrase.h"
#include "common/material/PluckedStringRenderer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace strumvex::test
{
template <typename Module, typename Api = SecretModuleAPI>
struct ResonatorTrackerRig
{
    static constexpr PluginHostID kHost = 1;

    ResonatorTrackerRig() : moduleApi (&host.api, kHost), module (std::make_unique<Module> (moduleApi, source)) {}

    ModulationDesc* renderRow() { return host.services.player.GetRenderModulations (kHost); }
    ModulationDesc* processRow() { return host.services.player.GetProcessModulations (kHost); }
    // What the player does after an edit: the processing row takes the drawing row's plain values.
    void publish()
    {
        for (int p = 0; p < 100; ++p)
            processRow()[p] = renderRow()[p];
    }
    // One host block of silence through the audio-thread side.
    void hostBlock()
    {
        hostBus.sampleCount = 128;
        hostBus.MakeMono();
        module->Process (hostBus, nullptr, nullptr);
    }
    // One analysis block on a mono bus, as the worker hands it over.
    OstinelFrame* analyse (const float* samples, int count = 128)
    {
        workerBus.sampleCount = count;
        MonoBlock& mono = workerBus.MakeMono();
        mono.count = std::min (count, 256);
        std::copy_n (samples, std::min (count, 256), mono.samples);
        return module->ProcessBlock128 (workerBus);
    }

    AudioBus hostBus, workerBus;
    TestHost host;
    NoDedicatedInput source;
    Api moduleApi;
    std::unique_ptr<Module> module;
};

// A steady tone of partials 1..8 with amplitudes 1/k, peak about `amplitude`.
inline std::vector<float> HarmonicTone (double frequency, double rate, double seconds, double amplitude = 0.3)
{
    std::vector<float> x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin (2.0 * M_PI * k * frequency * (double) i / rate) / k;
        x[i] = (float) (amplitude * s / 2.7);
    }
    return x;
}

// One note of `seconds` after a quarter second of silence, and half a second of silence after it.
inline Phrase OneNotePhrase (int note, double seconds)
{
    Phrase phrase;
    phrase.notes.push_back ({ 0.25, 0.25 + seconds, note, 0.8f, -1, {} });
    phrase.duration = 0.25 + seconds + 0.5;
    return phrase;
}

// The phrase as steady harmonic tones (synthetic) or plucked strings rendered with the seed.
inline std::vector<float> RenderPhrase (const Phrase& phrase, bool synthetic, int rate, uint64_t seed)
{
    if (! synthetic)
        return PluckedStringRenderer (seed).render (phrase, rate);
    std::vector<float> x (samplesIn (phrase.duration, rate), 0.0f);
    for (const auto& n : phrase.notes)
    {
        const auto tone = HarmonicTone (noteFrequency (n.note), rate, n.offset - n.onset);
        const size_t start = samplesIn (n.onset, rate);
        for (size_t i = 0; i < tone.size() && start + i < x.size(); ++i)
            x[start + i] += tone[i];
    }
    return x;
}
} // namespace strumvex::test
