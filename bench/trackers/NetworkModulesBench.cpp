// The network modules' block work at 48 kHz over 127.0.0.1: the receiver draining and playing three
// datagrams (a note datagram of six voices and two mono audio blocks), and the sender encoding and
// sending a block's two datagrams. "core_share" is the time spent as a share of the 128-sample block
// (2.67 ms); the aim is below 0.02 for each, and for the receiver under a flood below 0.1.
#include "modules/trackers/network/NetworkRig.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace strumvex;

constexpr double kBlockSeconds = 128.0 / 48000.0;

void ReceiverThreeDatagrams (benchmark::State& state)
{
    test::ReceiverRig rig;
    OstinelFrame frame;
    for (int v = 0; v < 6; ++v)
        frame.voices[frame.numVoices++] = test::OneVoice (100 + v, 3, 40.0f + 5.0f * (float) v, v).voices[0];
    const auto note = test::NoteBytes (frame);
    const auto audio = test::AudioBytes (1, 0.25f);
    for (auto _ : state)
    {
        state.PauseTiming();
        test::SendTo (FarvaneModule::kPort, note);
        test::SendTo (FarvaneModule::kPort, audio);
        test::SendTo (FarvaneModule::kPort, audio);
        state.ResumeTiming();
        benchmark::DoNotOptimize (rig.receiver.Process (rig.bus, &rig.incoming, nullptr));
    }
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A flood: twice as many six-string audio datagrams arrive per block as the receiver reads, so the
// kernel's queue stays full and every block reads its bound.
void ReceiverUnderAFlood (benchmark::State& state)
{
    test::ReceiverRig rig;
    const auto audio = test::AudioBytes (6, 0.25f);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 2 * FarvaneModule::kMaxDatagramsPerBlock; ++i)
            test::SendTo (FarvaneModule::kPort, audio);
        state.ResumeTiming();
        benchmark::DoNotOptimize (rig.receiver.Process (rig.bus, &rig.incoming, nullptr));
    }
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SenderBlock (benchmark::State& state)
{
    juce::DatagramSocket listener (false);
    listener.bindToPort (NetworkModule::kRemotePort);
    test::NetworkApi api;
    NetworkModule sender (api.moduleApi);
    OstinelFrame frame;
    for (int v = 0; v < 6; ++v)
        frame.voices[frame.numVoices++] = test::OneVoice (100 + v, 3, 40.0f + 5.0f * (float) v, v).voices[0];
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeStrings();
    sender.ObserveFrame (&frame);
    uint8_t drain[2048];
    int blocks = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (sender.Process (bus, &frame, nullptr));
        if (++blocks % 64 == 0)
        {
            state.PauseTiming();
            while (listener.read (drain, (int) sizeof (drain), false) > 0)
            {
            }
            state.ResumeTiming();
        }
    }
    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (ReceiverThreeDatagrams)->Unit (benchmark::kMicrosecond);
BENCHMARK (ReceiverUnderAFlood)->Unit (benchmark::kMicrosecond);
BENCHMARK (SenderBlock)->Unit (benchmark::kMicrosecond);
