// The VST 2 plug-in and the VST3 plug-in built from the same tree, side by side in one host: given
// the same patch and the same input, the VST 2 plug-in's processReplacing returns what the VST3
// bundle returns.
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"
#if defined(STRUMVEX_VST2_BINARY)
#include "vst2/Vst2TestHost.h"
#endif

#include <gtest/gtest.h>

#if defined(STRUMVEX_VST3_BUNDLE) && defined(STRUMVEX_VST2_BINARY)
namespace strumvex
{
namespace
{
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 128;
const char* const kPassPatch = "\"Pass\" : Patch\n{\n"
                               "   host 34 : Patch Settings\n   {\n   }\n"
                               "   host 5 : Chain\n   {\n   }\n"
                               "   host 6 : Gain\n   {\n   }\n"
                               "}";

float input (long long index) { return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) index / kHostRate); }

std::string settledChunk (vst2::AEffect* effect)
{
    return test::Vst2TestHost::settledChunk (effect, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); });
}
} // namespace

TEST (Vst2Bundle, ProcessReplacingReturnsWhatTheVst3BundleReturns)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::Vst2TestHost host (STRUMVEX_VST2_BINARY);
    auto* effect = host.open (kHostRate, kHostBlock);
    ASSERT_NE (effect, nullptr) << host.error();
    // A patch whose sound does not depend on thread timing (no tracker), saved by the VST 2 plug-in
    // as the archive that the VST3 plug-in then takes.
    test::Vst2TestHost::setChunk (effect, test::ArchiveChunk ("Pass.patch", kPassPatch));
    const std::string chunk = settledChunk (effect);
    ASSERT_FALSE (chunk.empty());

    juce::VST3PluginFormat format;
    juce::String error;
    auto vst3 = test::CreateBuiltVst3 (format, kHostRate, kHostBlock, error);
    ASSERT_NE (vst3, nullptr) << error;
    vst3->prepareToPlay (kHostRate, kHostBlock);
    const std::string state = test::HostStateFor (chunk);
    vst3->setStateInformation (state.data(), (int) state.size());

    // The VST3 plug-in's interface timer loads it while blocks of silence run.
    juce::AudioBuffer<float> buffer (std::max (vst3->getTotalNumInputChannels(), vst3->getTotalNumOutputChannels()), kHostBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < 150; ++i)
    {
        buffer.clear();
        vst3->processBlock (buffer, midi);
        midi.clear();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    std::vector<float> signal (kHostBlock), silence (kHostBlock, 0.0f), left (kHostBlock), right (kHostBlock);
    std::vector<float*> inputs ((size_t) effect->numInputs, silence.data());
    inputs[0] = signal.data();
    float* outputs[2] = { left.data(), right.data() };
    double energy = 0.0;
    int mismatches = 0;
    for (long long block = 0; block < 200; ++block)
    {
        for (int s = 0; s < kHostBlock; ++s)
            signal[(size_t) s] = input (block * kHostBlock + s);
        effect->processReplacing (effect, inputs.data(), outputs, kHostBlock);

        buffer.clear();
        buffer.copyFrom (0, 0, signal.data(), kHostBlock);
        vst3->processBlock (buffer, midi);
        midi.clear();
        for (int s = 0; s < kHostBlock; ++s)
        {
            energy += (double) left[(size_t) s] * left[(size_t) s];
            if (std::abs (left[(size_t) s] - buffer.getSample (0, s)) > 1.0e-5f
                || std::abs (right[(size_t) s] - buffer.getSample (1, s)) > 1.0e-5f)
                ++mismatches;
        }
    }
    EXPECT_EQ (mismatches, 0) << "of " << 200 * kHostBlock << " samples; energy " << energy;
    EXPECT_GT (energy, 0.0) << "the patch passes the input to the output";
    vst3->releaseResources();
    host.close (effect);
}
} // namespace strumvex
#endif
