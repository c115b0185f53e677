// Cost of one 128-sample block at 48 kHz through the VST 2 plug-in's processReplacing (the built
// .so, loaded by the tests' small VST 2 host) next to the same processor's processBlock called
// directly, both playing the same patch. The wrapper should add next to nothing: compare the two
// times (a ratio under 1.05).
//
// Argument 0: the start patch "INTRODUCTION", whose tracker works on threads of its own, so what the
// audio thread has to play depends on their timing. Argument 1: a patch without a tracker (a chain
// and a gain), whose work is the same in every run: the wrapper's own cost shows there.
#include "app/Sv2AudioProcessor.h"
#include "app_hostile/HostileChunks.h"
#include "vst2/Vst2TestHost.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>

#if defined(STRUMVEX_VST2_BINARY)
namespace
{
constexpr int kBlock = 128;
constexpr double kRate = 48000.0;

// Keeps the log file and data folder out of the user's own home.
struct PrivateHome
{
    PrivateHome()
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~PrivateHome() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("strumvex-bench-vst2");
};

void fill (std::vector<float>& signal, long long& index)
{
    for (auto& s : signal)
        s = 0.4f * std::sin (0.0288f * (float) (index++ % 10000));
}

// The state chunk of the patch the argument names.
std::string patchChunk (int kind)
{
    if (kind == 0)
        return strumvex::test::StartPatchChunk();
    return strumvex::test::ArchiveChunk ("Pass.patch", "\"Pass\" : Patch\n{\n"
                                                       "   host 34 : Patch Settings\n   {\n   }\n"
                                                       "   host 5 : Chain\n   {\n   }\n"
                                                       "   host 6 : Gain\n   {\n   }\n"
                                                       "}");
}

// Lets the patch load: blocks of silence for three seconds while the message loop runs.
template <typename Block>
void settle (Block&& block)
{
    for (int i = 0; i < 300; ++i)
    {
        block();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

void ProcessBlockDirect (benchmark::State& state)
{
    PrivateHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    strumvex::Sv2AudioProcessor processor (1);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), 2), kBlock);
    juce::MidiBuffer midi;
    const auto chunk = patchChunk ((int) state.range (0));
    processor.setStateInformation (chunk.data(), (int) chunk.size());
    settle ([&] { buffer.clear(); processor.processBlock (buffer, midi); midi.clear(); });
    std::vector<float> signal (kBlock);
    long long index = 0;
    for (auto _ : state)
    {
        fill (signal, index);
        buffer.copyFrom (0, 0, signal.data(), kBlock);
        processor.processBlock (buffer, midi);
        midi.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    processor.releaseResources();
}

void ProcessReplacingVst2 (benchmark::State& state)
{
    PrivateHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    strumvex::test::Vst2TestHost host (STRUMVEX_VST2_BINARY);
    auto* effect = host.open (kRate, kBlock);
    if (effect == nullptr)
    {
        state.SkipWithError ("the VST 2 plug-in did not open");
        return;
    }
    std::vector<float> signal (kBlock), silence (kBlock, 0.0f), left (kBlock), right (kBlock);
    std::vector<float*> inputs ((size_t) effect->numInputs, silence.data());
    float* outputs[2] = { left.data(), right.data() };
    strumvex::test::Vst2TestHost::setChunk (effect, patchChunk ((int) state.range (0)));
    settle ([&] { effect->processReplacing (effect, inputs.data(), outputs, kBlock); });
    inputs[0] = signal.data();
    long long index = 0;
    for (auto _ : state)
    {
        fill (signal, index);
        effect->processReplacing (effect, inputs.data(), outputs, kBlock);
        host.received.clear(); // the host's own keeping of the MIDI it got is not the plug-in's cost
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    host.close (effect);
}
} // namespace

BENCHMARK (ProcessBlockDirect)->Arg (0)->Arg (1);
BENCHMARK (ProcessReplacingVst2)->Arg (0)->Arg (1);
#endif
