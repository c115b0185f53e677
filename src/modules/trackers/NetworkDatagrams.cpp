/*
 * Packs voice frames and audio blocks into byte datagrams and unpacks them again. Each datagram is
 * a header of kind or channel count, marks and a 32-bit sender time or counter, followed by
 * fixed-size records or 16-bit samples. The encoders return the length written, or 0 without
 * touching the buffer. The decoders check length and header before reading the body. Both
 * directions share the small put and get helpers, so a layout change must be made on both sides.
 */
#include "modules/trackers/NetworkDatagrams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex::datagram
{
namespace
{
constexpr uint8_t kMark = 42;
// Shares the first byte with the audio channel count, so it must differ from 1, 2 and 6.
constexpr uint8_t kNoteKind = 8;

// Least significant byte first whatever the host's own order: 0x01020304 goes out as 04 03 02 01.
void put32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
    p[2] = (uint8_t) (v >> 16);
    p[3] = (uint8_t) (v >> 24);
}
void putFloat (uint8_t* p, float f)
{
    uint32_t v;
    std::memcpy (&v, &f, 4);
    put32 (p, v);
}
void put16 (uint8_t* p, int16_t s)
{
    const auto v = (uint16_t) s;
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
}
uint32_t get32 (const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // would not fit.
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
float getFloat (const uint8_t* p)
{
    const uint32_t v = get32 (p);
    float f;
    std::memcpy (&f, &v, 4);
    return f;
}
int16_t get16 (const uint8_t* p) { return (int16_t) (uint16_t) ((uint16_t) p[0] | ((uint16_t) p[1] << 8)); }
} // namespace

// The length alone tells the channel count; any length other than that of 6, 2 or 1 channels gives
// 0.
int AudioChannelsOfLength (int length)
{
    for (int c : { 6, 2, 1 })
        if (length == AudioLength (c))
            return c;
    return 0;
}

int16_t EncodeSample (float x)
{
    // Clamped before the conversion: a sample far beyond full scale (or NaN) has no int value.
    const float scaled = x * kSampleScale;
    // Only NaN differs from itself, and clamping would not remove it.
    if (! (scaled == scaled))
        return 0;
    // Truncation goes toward zero, so scaled values of 0.9 and -0.9 both become 0.
    return (int16_t) std::trunc (std::clamp (scaled, -kSampleScale, kSampleScale));
}

int EncodeNoteDatagram (const OstinelFrame& frame, uint32_t senderTime, uint8_t* out, int capacity)
{
    // Voices beyond kMaxVoices are left out, which also keeps the count within what
    // DecodeNoteDatagram accepts.
    const int n = std::clamp ((int) frame.numVoices, 0, kMaxVoices);
    const int length = kHeader + kVoiceRecord * n;
    if (out == nullptr || capacity < length)
        return 0;
    out[0] = kNoteKind;
    out[1] = out[2] = kMark;
    out[3] = (uint8_t) n;
    put32 (out + 4, senderTime);
    for (int v = 0; v < n; ++v)
    {
        const OstinelFrame::Voice& voice = frame.voices[v];
        uint8_t* r = out + kHeader + kVoiceRecord * v;
        put32 (r, (uint32_t) voice.id);
        put32 (r + 4, (uint32_t) voice.age);
        put32 (r + 8, (uint32_t) voice.stringIndex);
        putFloat (r + 12, voice.GetPitch());
        // Levels below 1 are sent as 1.
        putFloat (r + 16, std::max (voice.GetNewestLevel(), 1.0f));
        putFloat (r + 20, voice.GetNewestBrightness());
        for (int j = 0; j < kNumPartials; ++j)
        {
            // Partials follow the 24 fixed bytes, eight bytes each: partial 2 has its frequency at
            // 40 and its amplitude at 44.
            putFloat (r + 24 + 8 * j, (float) voice.partials[j].frequency);
            putFloat (r + 28 + 8 * j, voice.partials[j].amplitude);
        }
    }
    return length;
}

int EncodeAudioDatagram (const AudioBus& bus, int32_t counter, uint8_t* out, int capacity)
{
    const float* channels[6] {};
    int count = 0;
    if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
    {
        count = 6;
        for (int c = 0; c < 6; ++c)
            channels[c] = bus.strings->Channel (c);
    }
    else if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
    {
        count = 2;
        channels[0] = bus.stereo->left;
        channels[1] = bus.stereo->right;
    }
    else if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
    {
        count = 1;
        channels[0] = bus.mono->samples;
    }
    const int length = AudioLength (count);
    // A block shorter than kSamples is refused; of a longer one only the first kSamples per
    // channel are sent.
    if (count == 0 || bus.sampleCount < kSamples || out == nullptr || capacity < length)
        return 0;
    out[0] = (uint8_t) count;
    out[1] = out[2] = out[3] = kMark;
    put32 (out + 4, (uint32_t) counter);
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < kSamples; ++i)
            put16 (out + kHeader + 2 * (kSamples * c + i), EncodeSample (channels[c][i]));
    return length;
}

bool DecodeNoteDatagram (const uint8_t* data, int size, Notes& out)
{
    // Cleared before the checks, so a rejected datagram leaves no records behind.
    out.count = 0;
    if (data == nullptr || size < kHeader || (size - kHeader) % kVoiceRecord != 0)
        return false;
    const int n = (size - kHeader) / kVoiceRecord;
    // The count in the header must agree with the one derived from the length.
    if (n > kMaxVoices || data[0] != kNoteKind || data[1] != kMark || data[2] != kMark || data[3] != n)
        return false;
    out.senderTime = get32 (data + 4);
    for (int v = 0; v < n; ++v)
    {
        const uint8_t* r = data + kHeader + kVoiceRecord * v;
        NoteRecord record;
        record.id = (int32_t) get32 (r);
        record.age = (int32_t) get32 (r + 4);
        record.stringIndex = (int32_t) get32 (r + 8);
        record.pitch = getFloat (r + 12);
        record.level = getFloat (r + 16);
        record.brightness = getFloat (r + 20);
        // A bad record is skipped without rejecting the rest, so out.count can end up below n. A
        // string index of -1 is accepted. The partials are not read.
        if (! std::isfinite (record.pitch) || ! std::isfinite (record.level) || ! std::isfinite (record.brightness)
            || record.stringIndex < -1 || record.stringIndex > 5)
            continue;
        out.records[out.count++] = record;
    }
    return true;
}

// Returns the channel count, or 0 with the array untouched. Channels are stored one after another,
// not interleaved, and rows from the count upward keep their earlier contents.
int DecodeAudioDatagram (const uint8_t* data, int size, float (&channels)[6][kSamples])
{
    const int count = AudioChannelsOfLength (size);
    if (count == 0 || data == nullptr || data[0] != count || data[1] != kMark || data[2] != kMark || data[3] != kMark)
        return 0;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < kSamples; ++i)
            channels[c][i] = (float) get16 (data + kHeader + 2 * (kSamples * c + i)) / kSampleScale;
    return count;
}
} // namespace strumvex::datagram
