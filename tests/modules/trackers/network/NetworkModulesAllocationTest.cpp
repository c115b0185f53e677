// The network modules' block processing runs on the audio thread: sending, and receiving and playing
// note and audio datagrams, neither allocate nor lock, not even the first time the receiver switches a
// bus that never held that layout. The checks run under the audio-thread guard, which holds for this
// whole test program (the network area).
#include "common/AudioThreadGuard.h"

#include "NetworkRig.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
TEST (NetworkModulesAudioThread, SendingAndReceivingAllocateNothing)
{
    ReceiverRig rig;
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeStrings();
    bus.MakeStereo();
    bus.MakeMono();
    AudioBus received; // holds no layout before the first block
    received.sampleCount = 128;
    OstinelFrame frame;
    for (int v = 0; v < 6; ++v)
        frame.voices[frame.numVoices++] = OneVoice (300 + v, 0, 40.0f + (float) v, v).voices[0];
    sender.ObserveFrame (&frame);

    for (int block = 0; block < 60; ++block)
    {
        for (auto& v : frame.voices)
            ++v.age;
        if (block % 3 == 0)
            bus.MakeMono();
        else if (block % 3 == 1)
            bus.MakeStereo();
        else
            bus.MakeStrings();
        int events = test::OnAudioThread ([&] { sender.Process (bus, &frame, nullptr); });
        ASSERT_EQ (events, 0) << "sending, block " << block << "\n"
                              << AudioThreadGuard::Report();
        LetDatagramsArrive();
        events = test::OnAudioThread ([&] { rig.receiver.Process (received, &rig.incoming, nullptr); });
        ASSERT_EQ (events, 0) << "receiving, block " << block << "\n"
                              << AudioThreadGuard::Report();
    }
    EXPECT_EQ (rig.receiver.GetOutputFrame().numVoices, 6);
}
} // namespace strumvex::test
