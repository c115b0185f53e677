#pragma once
// Decoder for .xz resource files: one stream of blocks that each hold a single LZMA2 filter with the
// default literal settings (lc 3, lp 0, pb 2). Every header, size and index record of the stream is
// checked, and so is the stream's check of the decoded data (CRC32, CRC64 or SHA-256).
// All working state lives in the call, so several threads may decode at once.
#include <cstdint>

namespace strumvex
{
// Largest decoded size accepted, whatever the stream claims: resource files are far smaller.
constexpr uint32_t kXzMaxDecodedSize = 1u << 30;

// Decodes a whole .xz file held in memory.
// With output null, length receives the decoded size (the sum of the chunk sizes) and nothing is
// decoded; with an output block, length is its capacity on entry and the count written on return.
// On failure, length is the count reached: the completed chunks' sizes (decoding) or the sizes of
// the chunk headers read (sizing).
bool decodeXz (const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& length);
} // namespace strumvex
