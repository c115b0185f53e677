// One 128-sample block through a full-size WaveNet amp model (two arrays of ten layers, kernel 3,
// dilations 1..512, 16 and 8 channels): the bare model, the model through the rate converters (a
// 48 kHz model in a 44.1 kHz engine), and a whole lane with its gate and tone stack. A block lasts
// 2.67 ms at 48 kHz.
#include "dsp/nam/NamActivations.h"
#include "dsp/nam/NamModelLoader.h"
#include "dsp/nam/NamToneStacks.h"
#include "dsp/nam/NamWaveNet.h"
#include "dsp/nam/ResamplingNAM.h"
#include "modules/effects/NamLaneProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// Times a WaveNet model with random weights in three settings: called directly, inside a rate
// converter, and inside a lane followed by a tone stack. StandardModel describes the model as
// JSON, which the first two benchmarks load from memory and the lane loads from a temporary file.
// Each loop then feeds 128-sample blocks of a sine from Input, cycling through 64 of them. The
// first two call Process and then CompleteBlock for every block.
nlohmann::json StandardModel()
{
    using nlohmann::json;
    // With kernel 3 each layer looks back twice its dilation, so one array reaches 2 * 1023 = 2046
    // samples back and the two together 4092, about 85 ms at 48 kHz.
    const json dilations = json::array ({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    auto array = [&] (int input, int channels, int head, bool headBias) {
        // clang-format off
        return json { { "input_size", input }, { "condition_size", 1 }, { "head_size", head }, { "channels", channels },
                      { "kernel_size", 3 }, { "dilations", dilations }, { "activation", "Tanh" }, { "gated", false },
                      { "head_bias", headBias } };
        // clang-format on
    };
    // The sizes must chain: the second array's input of 16 is the first one's channel count, and
    // its 8 channels match the first one's head size of 8.
    json layers = json::array ({ array (1, 16, 8, false), array (16, 8, 1, true) });
    // These repeat the JSON layers just to count the weights. The count depends on the number of
    // layers and not on their dilations, so ten zeros do. A size changed in one place must change
    // in the other, or the weight list no longer fits.
    std::vector<nam::wavenet::LayerArrayParams> params (2);
    params[0] = { 1, 1, 8, 16, 3, std::vector<int> (10), nullptr, false, false };
    params[1] = { 16, 1, 1, 8, 3, std::vector<int> (10), nullptr, false, true };
    const size_t count = nam::wavenet::WaveNet::WeightCount (params);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> weight (-0.15f, 0.15f);
    std::vector<float> weights (count);
    for (float& w : weights)
        w = weight (random);
    // clang-format off
    return json { { "version", "0.5.4" }, { "architecture", "WaveNet" }, { "sample_rate", 48000 },
                  { "config", { { "layers", layers }, { "head", nullptr }, { "head_scale", 0.02 } } }, { "weights", weights } };
    // clang-format on
}

// The phase runs on across block numbers, so block 1 starts at sample 128, or 6.4 radians, where
// block 0 stopped.
std::vector<float> Input (int block)
{
    std::vector<float> x (128);
    for (int i = 0; i < 128; ++i)
        x[(size_t) i] = 0.3f * std::sin (0.05f * (float) (block * 128 + i));
    return x;
}

void BM_WaveNetDirect (benchmark::State& state)
{
    nam::activations::Activation::UseFastTanh();
    auto model = nam::LoadModelJson (StandardModel());
    std::vector<float> y (128);
    int b = 0;
    for (auto _ : state)
    {
        // The mask keeps the block number in 0 to 63, after which the sine starts again. Building
        // the input is part of the measured time.
        auto x = Input (b++ & 63);
        model->Process (x.data(), y.data(), 128);
        model->CompleteBlock (128);
        benchmark::DoNotOptimize (y.data());
    }
}
BENCHMARK (BM_WaveNetDirect)->Unit (benchmark::kMicrosecond);

void BM_WaveNetResampled (benchmark::State& state)
{
    nam::activations::Activation::UseFastTanh();
    ResamplingNAM model (nam::LoadModelJson (StandardModel()), 44100.0);
    // At these rates a 128-sample engine block corresponds to about 128 * 48000 / 44100 = 139.3
    // model samples on average, so the model itself has more to compute than in the direct case.
    model.Reset (44100.0, 128);
    std::vector<float> y (128);
    int b = 0;
    for (auto _ : state)
    {
        auto x = Input (b++ & 63);
        model.Process (x.data(), y.data(), 128);
        model.CompleteBlock (128);
        benchmark::DoNotOptimize (y.data());
    }
}
BENCHMARK (BM_WaveNetResampled)->Unit (benchmark::kMicrosecond);

void BM_NeuralAmpLane (benchmark::State& state)
{
    const juce::File file = juce::File::createTempFile (".nam");
    file.replaceWithText (StandardModel().dump());
    strumvex::Processor lane;
    lane.prepareToPlay (48000.0, 128);
    lane.LoadModel (file);
    file.deleteFile();
    ToneStack tone (5, 48000.0);
    juce::AudioBuffer<float> buffer (1, 128);
    juce::MidiBuffer midi;
    int b = 0;
    for (auto _ : state)
    {
        const auto x = Input (b++ & 63);
        // The lane and the tone stack both overwrite the buffer, so each block needs its input
        // copied in again.
        std::copy (x.begin(), x.end(), buffer.getWritePointer (0));
        lane.UpdateControls (0.6f, 0.195f, 0.5f);
        lane.processBlock (buffer, midi);
        tone.SetParams (0.5f, 0.5f, 0.5f);
        tone.Process (buffer.getWritePointer (0), 128);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_NeuralAmpLane)->Unit (benchmark::kMicrosecond);
} // namespace
