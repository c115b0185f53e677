#pragma once
// Small WAV (RIFF, RF64, BW64), WAVE64 and AIFF images made at test time: well-formed ones in each
// layout, and hostile ones whose metadata once kept JUCE's readers looping, recursing, allocating
// gigabytes or working for seconds, or whose samples they cannot decode. Every audio sample is
// CraftedSample (i) of 16 bits, so a read can be checked. FinishesWithin runs work in a child
// process and gives up on it after a deadline, so a reader that never returns fails a test instead
// of holding the run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace strumvex::test
{
inline int16_t CraftedSample (int i) { return (int16_t) ((i * 1237) % 20000 - 10000); }

inline std::string Le (uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back (char ((v >> (8 * i)) & 0xFF));
    return s;
}

inline std::string Be (uint64_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back (char ((v >> (8 * i)) & 0xFF));
    return s;
}

// A little-endian chunk, padded to an even length; `declared` replaces the size field when given.
inline std::string WavChunk (const char* id, const std::string& payload, int64_t declared = -1)
{
    std::string c = std::string (id, 4) + Le (declared >= 0 ? (uint64_t) declared : payload.size(), 4) + payload;
    if (payload.size() % 2 != 0 && declared < 0)
        c.push_back ('\0');
    return c;
}

inline std::string BigChunk (const char* id, const std::string& payload, int64_t declared = -1)
{
    std::string c = std::string (id, 4) + Be (declared >= 0 ? (uint64_t) declared : payload.size(), 4) + payload;
    if (payload.size() % 2 != 0 && declared < 0)
        c.push_back ('\0');
    return c;
}

inline std::string Pcm16Frames (int frames, int channels = 1, bool bigEndian = false)
{
    std::string s;
    for (int i = 0; i < frames * channels; ++i)
        s += bigEndian ? Be ((uint16_t) CraftedSample (i), 2) : Le ((uint16_t) CraftedSample (i), 2);
    return s;
}

inline std::string WavFormat (int channels = 1, uint32_t rate = 44100, int bits = 16, uint16_t tag = 1)
{
    const uint32_t block = (uint32_t) (channels * ((bits + 7) / 8));
    return Le (tag, 2) + Le ((uint32_t) channels, 2) + Le (rate, 4) + Le (rate * block, 4) + Le (block, 2) + Le ((uint32_t) bits, 2);
}

inline std::string Riff (const std::string& chunks) { return "RIFF" + Le (4 + chunks.size(), 4) + "WAVE" + chunks; }

// An RF64 (or BW64) image: "ds64" states the outer and data sizes, the data chunk's own field 0xFFFFFFFF.
inline std::string Rf64 (const std::string& format, const std::string& audio, const std::string& after,
                         const char* outer = "RF64")
{
    const std::string data = "data" + Le (0xFFFFFFFFu, 4) + audio + (audio.size() % 2 != 0 ? std::string (1, '\0') : "");
    const std::string rest = WavChunk ("fmt ", format) + data + after;
    const std::string ds64 = WavChunk ("ds64", Le (4 + 36 + rest.size(), 8) + Le (audio.size(), 8) + Le (audio.size() / 2, 8) + Le (0, 4));
    return std::string (outer) + Le (0xFFFFFFFFu, 4) + "WAVE" + ds64 + rest;
}

// A mono 16-bit 44.1 kHz RF64 of 500 samples whose LIST chunk declares a megabyte: 1,092 bytes.
inline std::string Rf64WithListPastTheEnd()
{
    return Rf64 (WavFormat(), Pcm16Frames (500), "LIST" + Le (1u << 20, 4) + "adtl");
}

// The same samples followed by an iXML chunk of `depth` nested elements (60,000: about 188 KB).
inline std::string NestedIxml (int depth)
{
    std::string xml = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    return WavChunk ("iXML", xml);
}

inline std::string Rf64WithNestedIxml() { return Rf64 (WavFormat(), Pcm16Frames (500), NestedIxml (60000)); }

// 100 samples and a cue chunk that declares almost 4 GB: 320 bytes.
inline std::string Rf64WithHugeCue()
{
    return Rf64 (WavFormat(), Pcm16Frames (100), "cue " + Le (0xFFFFFFF0u, 4) + Le (0xFFFFFFu, 4) + std::string (28, '\0'));
}

// 500 samples and an associated-data list of labelled regions without text (28 bytes each), about
// `bytes` long.
inline std::string Rf64WithLabels (size_t bytes)
{
    std::string list = "adtl";
    for (uint32_t id = 1; list.size() < bytes; ++id)
        list += WavChunk ("ltxt", Le (id, 4) + Le (100, 4) + "rgn " + std::string (8, '\0'));
    return Rf64 (WavFormat(), Pcm16Frames (500), WavChunk ("LIST", list));
}

// Plain RIFF images with the same metadata: 1,016 bytes, and about 188 KB.
inline std::string WavWithListPastTheEnd()
{
    return Riff (WavChunk ("fmt ", WavFormat()) + WavChunk ("data", Pcm16Frames (480)) + "LIST" + Le (1u << 20, 4) + "adtl");
}

inline std::string WavWithNestedIxml()
{
    return Riff (WavChunk ("fmt ", WavFormat()) + WavChunk ("data", Pcm16Frames (500)) + NestedIxml (60000));
}

// A valid 16-bit mono WAV of `frames` samples at the given rate and width (12-bit samples as 16-bit
// containers, the way writers store them).
inline std::string PlainWav (int frames, uint32_t rate = 44100, int bits = 16, int channels = 1)
{
    return Riff (WavChunk ("fmt ", WavFormat (channels, rate, bits)) + WavChunk ("data", Pcm16Frames (frames, channels)));
}

// An 80-bit extended float holding a whole number.
inline std::string Extended (uint32_t value)
{
    int exponent = 0;
    while ((value >> exponent) > 1)
        ++exponent;
    return Be ((uint64_t) (16383 + exponent), 2) + Be ((uint64_t) value << (63 - exponent), 8);
}

// A mono AIFF (or AIFC with the given compression) of `frames` samples at 44.1 kHz.
inline std::string Aiff (int frames, int bits = 16, const char* compression = nullptr, const std::string& samples = {})
{
    std::string common = Be (1, 2) + Be ((uint32_t) frames, 4) + Be ((uint32_t) bits, 2) + Extended (44100);
    if (compression != nullptr)
        common += std::string (compression, 4) + std::string ("\0\0", 2);
    const std::string audio = samples.empty() ? Pcm16Frames (frames, 1, true) : samples;
    const std::string body = std::string (compression != nullptr ? "AIFC" : "AIFF") + BigChunk ("COMM", common)
                             + BigChunk ("SSND", Be (0, 8) + audio) + BigChunk ("MARK", Be (0xFFFF, 2));
    return "FORM" + Be (body.size(), 4) + body;
}

// The start of a WAVE64 image: its "riff" and "wave" GUIDs, then a format chunk.
inline std::string Wave64()
{
    const std::string riffGuid ("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
    const std::string waveGuid ("wave\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
    const std::string fmtGuid ("fmt \xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
    const std::string dataGuid ("data\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
    const std::string audio = Pcm16Frames (600);
    const std::string body = waveGuid + fmtGuid + Le (24 + 16, 8) + WavFormat() + dataGuid + Le (24 + audio.size(), 8) + audio;
    return riffGuid + Le (16 + 8 + body.size(), 8) + body;
}

// Runs work in a child process: its result (0 to 255), or -1 when it had not finished after the
// given seconds (it is then killed) or ended by a signal.
inline int FinishesWithin (double seconds, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child == 0)
        _exit (work() & 0xFF);
    if (child < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    int status = 0;
    while (waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
} // namespace strumvex::test
