#pragma once
// A sender and a receiver of the network modules in one process over 127.0.0.1, and a plain socket
// that plays either side: it reads what the sender sends to port 2118, or sends hand-made datagrams
// to the receiver.
#include "modules/trackers/TrackerTestSupport.h"

#include "modules/trackers/FarvaneModule.h"
#include "modules/trackers/NetworkDatagrams.h"
#include "modules/trackers/NetworkModule.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>
#include <vector>

namespace strumvex::test
{
// Loopback datagrams are queued within the send; a moment's grace keeps the tests independent of that.
inline void LetDatagramsArrive() { std::this_thread::sleep_for (std::chrono::milliseconds (3)); }

// Every datagram waiting on a bound socket, in arrival order.
inline std::vector<std::vector<uint8_t>> ReadAll (juce::DatagramSocket& socket)
{
    LetDatagramsArrive();
    std::vector<std::vector<uint8_t>> all;
    uint8_t buffer[4096];
    for (int n; (n = socket.read (buffer, (int) sizeof (buffer), false)) > 0;)
        all.emplace_back (buffer, buffer + n);
    return all;
}

inline void SendTo (int port, const std::vector<uint8_t>& bytes)
{
    static juce::DatagramSocket out (false);
    out.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
}

inline std::vector<uint8_t> NoteBytes (const OstinelFrame& frame, uint32_t time = 0)
{
    std::vector<uint8_t> bytes (datagram::kMaxNoteBytes);
    bytes.resize ((size_t) datagram::EncodeNoteDatagram (frame, time, bytes.data(), (int) bytes.size()));
    return bytes;
}

inline std::vector<uint8_t> AudioBytes (int channels, float value)
{
    AudioBus bus;
    bus.sampleCount = 128;
    if (channels == 1)
        std::fill_n (bus.MakeMono().samples, 128, value);
    else if (channels == 2)
    {
        std::fill_n (bus.MakeStereo().left, 128, value);
        std::fill_n (bus.stereo->right, 128, value);
    }
    else
        for (int c = 0; c < 6; ++c)
            std::fill_n (bus.MakeStrings().Channel (c), 128, value);
    std::vector<uint8_t> bytes (datagram::kMaxAudioBytes);
    bytes.resize ((size_t) datagram::EncodeAudioDatagram (bus, 1, bytes.data(), (int) bytes.size()));
    return bytes;
}

inline OstinelFrame OneVoice (int id, int age, float pitch, int stringIndex)
{
    OstinelFrame frame;
    OstinelFrame::Voice voice (id, (int) std::lround (pitch), pitch, 50.0f, 0.5f, false, stringIndex);
    voice.age = age;
    frame.voices[frame.numVoices++] = voice;
    return frame;
}

struct ReceiverRig
{
    TrackerApi api;
    FarvaneModule receiver { api.moduleApi };
    AudioBus bus;
    OstinelFrame incoming;

    ReceiverRig()
    {
        bus.sampleCount = 128;
        bus.MakeMono();
        incoming.durationInMs = 2.9f;
    }
    OstinelFrame* Block()
    {
        LetDatagramsArrive();
        return receiver.Process (bus, &incoming, nullptr);
    }
};
} // namespace strumvex::test
