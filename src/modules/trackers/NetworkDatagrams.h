#pragma once
// The two datagrams one instance sends another over UDP after every 128-sample block: the voices of
// the block's frame (NoteDatagram) and the block's audio (AudioDatagram). Little-endian fields, IEEE
// single floats, samples as int16 scaled by 32000.
//
//   AudioDatagram: kind (6 strings, 2 stereo, 1 mono), 42, 42, 42, int32 block counter, then c channels
//                  of 128 int16 samples, channel after channel: 1544, 520 or 264 bytes.
//   NoteDatagram:  8, 42, 42, n, uint32 sender time (ms, low 32 bits), then n voice records of 112 bytes
//                  (int32 id, age, string; float pitch, level, brightness; 11 x (float Hz, float amplitude)).
//
// A pure codec: bytes in, bytes out, no allocation, any thread. A datagram from the network is outside
// input: the decoders take only what agrees with these layouts and never read past the given size.
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"

#include <cstdint>

namespace strumvex
{
namespace datagram
{
inline constexpr int kSamples = 128;
inline constexpr int kHeader = 8;
inline constexpr int kVoiceRecord = 112;
inline constexpr int kMaxVoices = OstinelFrame::kMaxVoices;
inline constexpr int kMaxNoteBytes = kHeader + kMaxVoices * kVoiceRecord; // 1800
inline constexpr int kMaxAudioBytes = kHeader + 6 * 2 * kSamples;         // 1544
inline constexpr int kMaxBytes = kMaxNoteBytes;
inline constexpr float kSampleScale = 32000.0f;

// The audio kinds by channel count; the length of each.
inline constexpr int AudioLength (int channels) { return kHeader + 2 * kSamples * channels; }
// 6, 2 or 1 for a length of 1544, 520 or 264 bytes; 0 for any other length.
int AudioChannelsOfLength (int length);

// One sample: x 32000, clamped to -32000..32000, truncated toward zero; NaN gives 0.
int16_t EncodeSample (float x);

// Writes the frame's first 16 voices; returns the length (8 + 112 n), 0 when out holds fewer bytes.
int EncodeNoteDatagram (const OstinelFrame& frame, uint32_t senderTime, uint8_t* out, int capacity);
// Writes the first 128 samples of a strings (channels 0..5), stereo or mono bus; 0 for any other
// layout, a bus of fewer than 128 samples or too small an out.
int EncodeAudioDatagram (const AudioBus& bus, int32_t counter, uint8_t* out, int capacity);

struct NoteRecord
{
    int32_t id = 0;
    int32_t age = 0;
    int32_t stringIndex = -1;
    float pitch = 0.0f;
    float level = 0.0f;
    float brightness = 0.0f;
};

struct Notes
{
    uint32_t senderTime = 0;
    int32_t count = 0; // records taken
    NoteRecord records[kMaxVoices];
};

// A NoteDatagram of exactly 8 + 112 n bytes (n <= 16) opening 8, 42, 42, n. Records whose pitch, level
// or brightness is not finite, or whose string is outside -1..5, are left out. False for anything else.
bool DecodeNoteDatagram (const uint8_t* data, int size, Notes& out);

// An AudioDatagram whose length, kind byte and three 42s agree: its channel count (6, 2 or 1) and the
// samples (channels[c][i] = s / 32000); 0 for anything else.
int DecodeAudioDatagram (const uint8_t* data, int size, float (&channels)[6][kSamples]);
} // namespace datagram
} // namespace strumvex
