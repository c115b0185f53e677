// The sender ("Farvane") and the receiver ("Strumvex Network") over 127.0.0.1: what the sender puts on
// the wire, voices and audio end to end, the receiver's queues, fade-in, timeout and latency, its refusal
// of foreign and garbled datagrams, and typing a destination.
#include "NetworkRig.h"

#include "common/TestSupport.h"
#include "engine/OstinelEngine.h"
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/BuiltInProcessors.h"
#include "modules/trackers/TrackerProcessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <limits>
#include <random>

namespace strumvex::test
{
// The holder takes the sender's usual port on every interface, so the sender's own bind fails and
// it has to settle on another port while still reporting the refusal.
TEST (NetworkModule, ATakenPortIsLoggedAndAnotherOneSends)
{
    // The sender has its port by the end of its constructor, so the holder must be declared first.
    PortHolder holder (NetworkModule::kLocalPort);
    ASSERT_TRUE (holder.bound);
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    EXPECT_GT (sender.GetBoundPort(), 0);
    EXPECT_NE (sender.GetBoundPort(), NetworkModule::kLocalPort);
    const auto lines = readLogLines (api.moduleApi);
    ASSERT_FALSE (lines.empty());
    // Just the newest log line is examined, so a message logged after the port warning would break
    // this check.
    EXPECT_NE (lines.back().find ("2117"), std::string::npos);
}

TEST (NetworkModules, NotConnectedUntilAClickBindsThePort)
{
    // The receiver first tries its port while the rig is being built, so the port has to be
    // occupied before that.
    PortHolder holder (FarvaneModule::kPort);
    ASSERT_TRUE (holder.bound);
    ReceiverRig rig;
    EXPECT_FALSE (rig.receiver.IsConnected());
    EXPECT_TRUE (rig.receiver.GetLabelTexture()->ContainsText ("NOT CONNECTED!"));
    EXPECT_TRUE (LogHas (rig.api.moduleApi, "UDP port 2118 on 127.0.0.1 is taken by another program"));
    rig.Block();
    EXPECT_EQ (rig.bus.mono->samples[0], 0.0f);

    const Sprite face (300, 300);
    MouseState click;
    // One click state serves both draws. The port is the only thing that changes between them, so
    // the second draw's success comes from the retry on the click and not from a different
    // position.
    click.mx = 150;
    click.my = 75;
    click.clicks = 1;
    rig.receiver.Draw (face, click, nullptr);
    EXPECT_FALSE (rig.receiver.IsConnected()) << "the port is still taken";
    holder.Release();
    rig.receiver.Draw (face, click, nullptr);
    EXPECT_TRUE (rig.receiver.IsConnected());
    EXPECT_FALSE (rig.receiver.GetLabelTexture()->ContainsText ("NOT CONNECTED!"));
    // The new socket reaches the audio thread with the next block.
    rig.Block();
    // This is sent after the block that picks up the socket. The voice has age 1, young enough to
    // enter the receiver's frame.
    SendTo (FarvaneModule::kPort, NoteBytes (OneVoice (31, 1, 50.0f, 0)));
    EXPECT_EQ (rig.Block()->numVoices, 1);
}

// The audio lengths follow from an 8-byte head and two bytes per sample: 8 + 128 * 2 * 1 = 264 for
// mono, 8 + 128 * 2 * 2 = 520 for stereo and 8 + 128 * 2 * 6 = 1544 for six strings.
TEST (NetworkModule, SendsFromTheSecondBlockNoteThenAudioByLayout)
{
    // The listener stands in for the receiver and must be bound before anything is sent, since UDP
    // does not keep datagrams for a port that nobody holds.
    juce::DatagramSocket listener (false);
    ASSERT_TRUE (listener.bindToPort (NetworkModule::kRemotePort));
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    EXPECT_EQ (sender.GetBoundPort(), NetworkModule::kLocalPort);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    OstinelFrame frame = OneVoice (77, 1, 40.0f, 0);

    sender.Process (bus, &frame, nullptr);
    EXPECT_TRUE (ReadAll (listener).empty()) << "nothing is sent before the first ObserveFrame";
    sender.ObserveFrame (&frame);

    const struct
    {
        int layout;
        size_t length;
    } layouts[] { { AudioBus::kMono, 264 }, { AudioBus::kStereo, 520 }, { AudioBus::kStrings, 1544 } };
    // Each block sends the current count and then moves it on. The three layouts carry 1, 2 and 3,
    // which leaves 4, and the block without audio below raises it to 5.
    int32_t counter = 1;
    for (const auto& l : layouts)
    {
        if (l.layout == AudioBus::kStereo)
            bus.MakeStereo();
        if (l.layout == AudioBus::kStrings)
            bus.MakeStrings();
        // The sender hands back the very frame it was given, so it can sit in a chain without
        // altering the voices.
        EXPECT_EQ (sender.Process (bus, &frame, nullptr), &frame);
        const auto got = ReadAll (listener);
        ASSERT_EQ (got.size(), 2u);
        EXPECT_EQ (got[0].size(), 8u + 112u);
        EXPECT_EQ (got[1].size(), l.length);
        int32_t sentCounter;
        // The counter occupies bytes 4 to 7 of the audio head. Copying it out avoids reading an
        // int through a byte pointer.
        std::memcpy (&sentCounter, got[1].data() + 4, 4);
        EXPECT_EQ (sentCounter, counter++);
    }
    // A layout without audio sends the note datagram alone.
    AudioBus none;
    none.sampleCount = 128;
    sender.Process (none, &frame, nullptr);
    EXPECT_EQ (ReadAll (listener).size(), 1u);
    EXPECT_EQ (sender.GetBlockCounter(), 5);
}

TEST (NetworkModule, TypingTheAddress)
{
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    const auto type = [&] (const std::string& keys) {
        for (char c : keys)
            sender.TypeKey ((unsigned char) c);
    };
    // Key 8 is backspace. The text holds at most 15 characters, so 20 presses empty it whatever it
    // held, and the surplus presses on an empty text must do nothing.
    const auto clear = [&] {
        for (int i = 0; i < 20; ++i)
            sender.TypeKey (8);
    };
    const struct
    {
        const char* keys;
        const char* text;
        // clang-format off
    } cases[] { { "10.0.0.1", "10.0.0.1" },       { "1..2", "1.2" },        { "1a2b.x3", "12.3" },
                { "1234567890123456", "123456789012345" }, { ".", "." },   { "", "" } };
    // clang-format on
    for (const auto& c : cases)
    {
        clear();
        type (c.keys);
        EXPECT_EQ (sender.GetTypedAddress(), c.text) << c.keys;
    }
    clear();
    type ("12.3");
    sender.TypeKey (8);
    EXPECT_EQ (sender.GetTypedAddress(), "12.");

    // Only a dotted quad is an address; "999.1.1.1" or a name is none.
    // clang-format off
    const std::pair<const char*, uint32_t> addresses[] { { "127.0.0.1", 0x7f000001u }, { "10.0.0.255", 0x0a0000ffu },
                                                         { "999.1.1.1", 0 },         { "1.2.34", 0 },
                                                         { "1.2.3.4.5", 0 },         { "localhost", 0 },
                                                         { "1..2.3", 0 },           { "", 0 } };
    // clang-format on
    for (const auto& [text, address] : addresses)
        EXPECT_EQ (NetworkModule::ParseDottedQuad (text), address) << text;
}

TEST (NetworkModule, TheTypedAddressIsTheDestinationOfTheSecondChoice)
{
    juce::DatagramSocket listener (false);
    ASSERT_TRUE (listener.bindToPort (NetworkModule::kRemotePort));
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    AudioBus bus;
    bus.sampleCount = 128;
    bus.MakeMono();
    OstinelFrame frame;
    const Sprite face (300, 300);
    // The text is in place before the second choice is selected. A draw without mouse or key input
    // follows, and ObserveFrame comes last, before the next block is sent. Going back to the first
    // choice further down needs no draw, just the selector and ObserveFrame.
    const auto chooseTyped = [&] (const std::string& text) {
        for (int i = 0; i < 20; ++i)
            sender.TypeKey (8);
        for (char c : text)
            sender.TypeKey ((unsigned char) c);
        sender.GetDestinationSelector().DoAction (1);
        MouseState away;
        KeyState keys;
        sender.DrawWithKeys (face, away, keys, nullptr);
        sender.ObserveFrame (&frame);
    };
    chooseTyped ("127.0.0.1");
    EXPECT_EQ (sender.GetChosenDestination(), "127.0.0.1");
    sender.Process (bus, &frame, nullptr);
    // The frame has no voices, yet two datagrams arrive: an empty note datagram is still sent
    // ahead of the audio.
    EXPECT_EQ (ReadAll (listener).size(), 2u);

    // Three numbers do not form an address, so the block goes nowhere instead of falling back to
    // the first choice. The counter advances all the same, so it counts processed blocks and not
    // sent ones.
    chooseTyped ("1.2.34");
    const int32_t before = sender.GetBlockCounter();
    sender.Process (bus, &frame, nullptr);
    EXPECT_TRUE (ReadAll (listener).empty());
    EXPECT_EQ (sender.GetBlockCounter(), before + 1);

    sender.GetDestinationSelector().DoAction (0);
    sender.ObserveFrame (&frame);
    sender.Process (bus, &frame, nullptr);
    EXPECT_EQ (ReadAll (listener).size(), 2u);
}

TEST (NetworkModules, VoicesAndAudioArriveEndToEnd)
{
    // The receiver comes before the sender so that its port is open when the first datagram
    // leaves.
    ReceiverRig rig;
    ASSERT_TRUE (rig.receiver.IsConnected());
    NetworkApi api;
    NetworkModule sender (api.moduleApi);
    AudioBus bus;
    bus.sampleCount = 128;
    std::fill_n (bus.MakeMono().samples, 128, 0.5f);
    OstinelFrame frame;
    // The two voices differ in age on purpose: 501 is new at age 1, while 502 is already at 5 when
    // the receiver first sees it.
    frame.voices[frame.numVoices++] = OneVoice (501, 1, 52.3f, 3).voices[0];
    frame.voices[frame.numVoices++] = OneVoice (502, 5, 47.0f, 1).voices[0];
    sender.ObserveFrame (&frame);
    sender.Process (bus, &frame, nullptr);

    OstinelFrame* out = rig.Block();
    ASSERT_EQ (out->numVoices, 1) << "a voice first seen at age 5 never enters";
    EXPECT_EQ (out->voices[0].id, 501);
    // Exact equality holds because the pitch travels as a four-byte float. The audio level 0.5
    // also survives its two-byte samples unchanged.
    EXPECT_EQ (out->voices[0].GetPitch(), 52.3f);
    EXPECT_EQ (out->voices[0].stringIndex, 3);
    ASSERT_EQ (rig.bus.layout, AudioBus::kMono);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (rig.bus.mono->samples[i], 0.5f) << i;

    // The next frames carry both voices, a step older: the one that was missed stays out.
    for (auto& v : frame.voices)
        ++v.age;
    // The ages are now 2 and 6. Voice 501 continues because the receiver already knows its id, and
    // 502 is still too old to be taken as new. No further ObserveFrame is needed before this
    // block.
    sender.Process (bus, &frame, nullptr);
    out = rig.Block();
    ASSERT_EQ (out->numVoices, 1);
    EXPECT_EQ (out->voices[0].id, 501);
    EXPECT_EQ (out->voices[0].age, 2);
    EXPECT_GT (rig.receiver.GetInputLevel(), 0.49f);
    EXPECT_EQ (rig.receiver.GetDisplay().count, 1);
}

// The limit applies to what remains after a block has been played. With three sent, block 1 plays
// and 2 and 3 wait. With four sent, block 1 is dropped, block 2 plays and 3 and 4 wait.
TEST (NetworkModules, AtMostTwoAudioBlocksStayQueued)
{
    for (const auto& [sent, played] : { std::pair { 3, 1 }, std::pair { 4, 2 } })
    {
        ReceiverRig rig;
        // Each block's level is its number times 0.125, so the sample that is played tells which
        // block was taken from the queue.
        for (int k = 1; k <= sent; ++k)
            SendTo (FarvaneModule::kPort, AudioBytes (2, 0.125f * (float) k));
        rig.Block();
        ASSERT_EQ (rig.bus.layout, AudioBus::kStereo);
        EXPECT_EQ (rig.bus.stereo->left[5], 0.125f * (float) played) << sent << " datagrams";
        EXPECT_EQ (rig.receiver.GetQueuedBlocks (2), 2) << sent << " datagrams";
    }
}

TEST (NetworkModules, AudioAfterAGapFadesInFromAFractionOfItsLevel)
{
    ReceiverRig rig;
    SendTo (FarvaneModule::kPort, AudioBytes (2, 0.5f));
    rig.Block();
    EXPECT_EQ (rig.bus.stereo->left[0], 0.5f) << "the first block after the start is not a gap";
    // Nothing was sent for this block. The empty queue gives silence and also marks the gap that
    // makes the next audio fade in.
    rig.Block();
    EXPECT_EQ (rig.bus.stereo->left[100], 0.0f) << "nothing queued: silence, and a gap";
    SendTo (FarvaneModule::kPort, AudioBytes (2, 0.5f));
    rig.Block();
    // The expected ends fit a gain of 10000 to the power (i / 128 - 1) at sample i. It starts at
    // 0.0001 and is about 0.93 at sample 127, so the right channel ends near 0.465. One more step
    // would reach 1, so the following block begins at full level without a jump.
    EXPECT_NEAR (rig.bus.stereo->left[0], 0.5f * 0.0001f, 1.0e-7f);
    EXPECT_NEAR (rig.bus.stereo->right[127], 0.5f * std::pow (10000.0f, -1.0f / 128.0f), 1.0e-3f);
    SendTo (FarvaneModule::kPort, AudioBytes (2, 0.5f));
    rig.Block();
    EXPECT_EQ (rig.bus.stereo->left[0], 0.5f);

    // Strings blocks come back on channels 0..5.
    SendTo (FarvaneModule::kPort, AudioBytes (6, 0.25f));
    rig.Block();
    ASSERT_EQ (rig.bus.layout, AudioBus::kStrings);
    // The full 0.25 this early in the block shows that going from stereo to strings does not count
    // as a gap. The sender fills six channels, so channel 6 has to be silent.
    EXPECT_EQ (rig.bus.strings->Channel (5)[3], 0.25f);
    EXPECT_EQ (rig.bus.strings->Channel (6)[3], 0.0f);
}

TEST (NetworkModules, VoicesLastNineteenBlocksWithoutNoteDatagramsAndEndAtTheTwentieth)
{
    ReceiverRig rig;
    SendTo (FarvaneModule::kPort, NoteBytes (OneVoice (9, 1, 60.0f, -1)));
    ASSERT_EQ (rig.Block()->numVoices, 1);
    // Process is called directly because nothing is due to arrive and the wait in Block would only
    // slow the test. The block that read the datagram is not counted: the voice lasts through
    // blocks 1 to 19 and is gone in the 20th.
    for (int block = 1; block <= 19; ++block)
        ASSERT_EQ (rig.receiver.Process (rig.bus, &rig.incoming, nullptr)->numVoices, 1) << block;
    EXPECT_EQ (rig.receiver.Process (rig.bus, &rig.incoming, nullptr)->numVoices, 0);

    // A note datagram without voices ends the voices and is traffic all the same.
    rig.receiver.Stop();
    // Both receivers use the same port, so the first is stopped before this one is built.
    ReceiverRig other;
    SendTo (FarvaneModule::kPort, NoteBytes (OneVoice (10, 1, 60.0f, -1)));
    ASSERT_EQ (other.Block()->numVoices, 1);
    SendTo (FarvaneModule::kPort, NoteBytes (OstinelFrame {}));
    // The empty note datagram ends the voice in this very block, without waiting for the
    // twenty-block timeout.
    EXPECT_EQ (other.Block()->numVoices, 0);
}

TEST (NetworkModules, ANoteDatagramStampedAheadShowsANegativeLatency)
{
    ReceiverRig rig;
    // The latency is the largest of the 30 newest figures: 30 datagrams, each stamped a second ahead
    // of the sender's clock when it was sent.
    const auto clock = [] { return (int64_t) (juce::Time::currentTimeMillis() & 0xffffffff); };
    const int64_t first = clock();
    for (int i = 0; i < 30; ++i)
        SendTo (FarvaneModule::kPort, NoteBytes (OstinelFrame {}, (uint32_t) (clock() + 1000)));
    // Read at once (loopback has queued them within the sends), over the two blocks that a bounded
    // read takes: each figure is the receiver's clock less the stamp, so the largest lies between
    // -1000 and -1000 plus the time the sends and the reads took (a busy machine can take several
    // milliseconds).
    static_assert (FarvaneModule::kMaxDatagramsPerBlock >= 15);
    rig.receiver.Process (rig.bus, &rig.incoming, nullptr);
    rig.receiver.Process (rig.bus, &rig.incoming, nullptr);
    // Taken after both reads, so it covers the longest time any datagram can have been under way.
    // One sent at T and read at T + 4 gives T + 4 - (T + 1000) = -996, which lies within the
    // bounds.
    const int64_t elapsed = clock() - first;
    const int latency = rig.receiver.GetLatency();
    EXPECT_GE (latency, -1000);
    EXPECT_LE (latency, -1000 + elapsed);
    MouseState mouse;
    rig.receiver.Draw (Sprite (300, 300), mouse, nullptr);
    EXPECT_TRUE (rig.receiver.GetLatencyTexture()->ContainsText (("+ " + std::to_string (latency) + " ms").c_str()));
    // The plus sign is fixed text in front of the number, so a negative latency reads like "+ -996
    // ms".
    EXPECT_EQ (rig.receiver.GetLatencyText().rfind ("+ -", 0), 0u);

    // A sender time from nowhere near this clock clamps the figure instead of overflowing it.
    rig.receiver.Stop();
    ReceiverRig far;
    // Half the 32-bit range is added, and the sum may wrap. The difference is therefore 2147483648
    // in either direction depending on the current time, which is why the magnitude is compared
    // and not the sign.
    const auto now = (uint32_t) (juce::Time::currentTimeMillis() & 0xffffffff);
    SendTo (FarvaneModule::kPort, NoteBytes (OstinelFrame {}, now + 0x80000000u));
    far.Block();
    EXPECT_GE (std::abs (far.receiver.GetLatency()), 1000000000 - 1);
}

TEST (NetworkModules, ForeignTruncatedAndGarbledDatagramsAreIgnored)
{
    ReceiverRig rig;
    auto note = NoteBytes (OneVoice (11, 1, 50.0f, 2));
    std::vector<std::vector<uint8_t>> hostile;
    // An empty UDP datagram is legal and reads as length 0, which must not be taken for the end of
    // the queue.
    hostile.push_back ({});                                                    // 0 bytes
    hostile.push_back (std::vector<uint8_t> (note.begin(), note.begin() + 5)); // cut inside the head
    auto wrongPrefix = note;
    wrongPrefix[0] = 7;
    hostile.push_back (wrongPrefix);
    auto countBeyond = note;
    // Only one voice of 112 bytes follows the head, so raising this byte to 5 makes the head
    // disagree with the length.
    countBeyond[3] = 5;
    hostile.push_back (countBeyond);
    auto nanPitch = note;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The pitch lies 12 bytes into the first voice, after the 8-byte head.
    std::memcpy (nanPitch.data() + 8 + 12, &nan, 4);
    hostile.push_back (nanPitch);
    auto hugePitch = note;
    // This value is finite, so a check for NaN alone would let it through; the pitch needs a range
    // check as well.
    const float huge = 1.0e30f;
    std::memcpy (hugePitch.data() + 8 + 12, &huge, 4);
    hostile.push_back (hugePitch);
    auto audioWrongKind = AudioBytes (1, 0.5f);
    audioWrongKind[0] = 2;
    hostile.push_back (audioWrongKind);
    // The fixed seed makes the same garbage on every run, so a failure can be repeated. Lengths
    // run from 0 to 1899, beyond the 1544 bytes of the longest audio block used here.
    std::mt19937 random (35);
    for (int i = 0; i < 40; ++i)
    {
        std::vector<uint8_t> garbage (random() % 1900);
        for (auto& b : garbage)
            b = (uint8_t) random();
        hostile.push_back (garbage);
    }
    for (const auto& bytes : hostile)
        SendTo (FarvaneModule::kPort, bytes);
    // A bounded number of them per block.
    for (size_t read = 0; read < hostile.size(); read += FarvaneModule::kMaxDatagramsPerBlock)
    {
        OstinelFrame* out = rig.Block();
        EXPECT_EQ (out->numVoices, 0);
        EXPECT_EQ (rig.bus.mono->samples[0], 0.0f);
    }
    // A valid datagram after all that still goes through.
    SendTo (FarvaneModule::kPort, note);
    EXPECT_EQ (rig.Block()->numVoices, 1);
}

TEST (NetworkModules, StoppedReceiverPassesItsInputOn)
{
    ReceiverRig rig;
    EXPECT_FALSE (rig.receiver.Stop());
    SendTo (FarvaneModule::kPort, NoteBytes (OneVoice (12, 1, 50.0f, 2)));
    // The pointers are compared: a stopped receiver returns the caller's own frame, not a copy or
    // its output frame, and the datagram just sent has no effect.
    EXPECT_EQ (rig.Block(), &rig.incoming);
}

// The names cross over: "Strumvex Network" makes the FarvaneProcessor, which receives, and
// "Farvane" makes the NetworkProcessor, which sends. Swapping them to match the class names would
// break this test.
TEST (NetworkModules, TheirNamesMakeTheirProcessors)
{
    RegisterTrackerProcessors();
    const struct
    {
        const char* name;
        bool receiver;
    } cases[] { { "Strumvex Network", true }, { "Farvane", false } };
    for (const auto& c : cases)
    {
        TestHost host;
        QuietLogger logger;
        OstinelEngine engine { logger };
        juce::PluginDescription description;
        juce::String error;
        // "Farvane" is one of the names the factory leaves to its later table.
        auto processor = CreateBuiltInProcessor (host.api, c.name, LoadData {}, engine, 1, description, error);
        // The later table is consulted only when the first lookup made nothing. A name found in
        // neither leaves the pointer null, and the assertion below then prints the error text.
        if (processor == nullptr)
            if (const BuiltInRow* row = FindBuiltInRow (GetLateBuiltInRows(), c.name))
                processor = CreateFromBuiltInRow (*row, host.api, c.name, LoadData {}, engine, 1, description, error);
        ASSERT_NE (processor, nullptr) << c.name << ": " << error;
        EXPECT_EQ (processor->GetName(), c.name);
        if (c.receiver)
            EXPECT_NE (dynamic_cast<FarvaneProcessor*> (processor.get()), nullptr);
        else
            EXPECT_NE (dynamic_cast<NetworkProcessor*> (processor.get()), nullptr);
    }
}
} // namespace strumvex::test
