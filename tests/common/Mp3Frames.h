#pragma once
// MPEG-1 layer III frames made at test time: 44.1 kHz, 128 kbit/s, joint stereo with intensity
// stereo, whose side information and main data are arbitrary bytes from a seed (417 bytes, 1152
// samples each). They decode, to noise, without error.
#include <cstdint>
#include <string>

namespace strumvex::test
{
inline std::string ArbitraryMp3Frames (int frames, uint32_t seed)
{
    std::string out;
    for (int f = 0; f < frames; ++f)
    {
        out += std::string ("\xFF\xFB\x90\x74", 4); // no CRC, no padding, mode extension: intensity and M/S
        for (int i = 0; i < 413; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            out.push_back (char (seed >> 24));
        }
    }
    return out;
}
} // namespace strumvex::test
