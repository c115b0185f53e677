// The receiver's reading of a network datagram: any bytes go to both decoders, which must take only what
// agrees with the layouts and never read past the datagram. The input's first byte also asks for the
// bytes to be laid over a valid note or audio datagram, so that the record checks are reached without
// seeds.
#include "FuzzCheck.h"
#include "modules/trackers/NetworkDatagrams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace strumvex;

namespace
{
void decode (const uint8_t* data, int size)
{
    datagram::Notes notes;
    if (datagram::DecodeNoteDatagram (data, size, notes))
    {
        FUZZ_CHECK (size == datagram::kHeader + datagram::kVoiceRecord * data[3]);
        FUZZ_CHECK (notes.count <= data[3]);
        for (int r = 0; r < notes.count; ++r)
        {
            FUZZ_CHECK (std::isfinite (notes.records[r].pitch) && std::isfinite (notes.records[r].level));
            FUZZ_CHECK (notes.records[r].stringIndex >= -1 && notes.records[r].stringIndex <= 5);
        }
    }
    else
        FUZZ_CHECK (notes.count == 0);
    float audio[6][datagram::kSamples];
    const int channels = datagram::DecodeAudioDatagram (data, size, audio);
    if (channels > 0)
    {
        FUZZ_CHECK (size == datagram::AudioLength (channels));
        for (int c = 0; c < channels; ++c)
            for (float s : audio[c])
                FUZZ_CHECK (s >= -1.024f && s <= 1.024f);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // The datagram exactly as received: a copy of its own length, so that reading past it is caught.
    std::vector<uint8_t> bytes (data, data + size);
    decode (bytes.data(), (int) bytes.size());
    if (size < 2)
        return 0;

    const int mode = data[0] % 3;
    std::vector<uint8_t> laid;
    if (mode == 1)
    {
        OstinelFrame frame;
        const int voices = data[1] % 17;
        for (int v = 0; v < voices && v < OstinelFrame::kMaxVoices; ++v)
            frame.voices[frame.numVoices++] = OstinelFrame::Voice (v + 1, 40, 40.0f, 10.0f, 0.5f, false, v % 6);
        laid.resize (datagram::kMaxNoteBytes);
        laid.resize ((size_t) datagram::EncodeNoteDatagram (frame, 1, laid.data(), (int) laid.size()));
    }
    else if (mode == 2)
    {
        AudioBus bus;
        bus.sampleCount = 128;
        if (data[1] % 3 == 0)
            bus.MakeMono();
        else if (data[1] % 3 == 1)
            bus.MakeStereo();
        else
            bus.MakeStrings();
        laid.resize (datagram::kMaxAudioBytes);
        laid.resize ((size_t) datagram::EncodeAudioDatagram (bus, 1, laid.data(), (int) laid.size()));
    }
    else
        return 0;
    // The rest of the input overwrites the valid datagram from byte 4 on (its kind and count stay).
    for (size_t i = 2; i < size && i + 2 < laid.size(); ++i)
        laid[i + 2] = data[i];
    decode (laid.data(), (int) laid.size());
    return 0;
}
