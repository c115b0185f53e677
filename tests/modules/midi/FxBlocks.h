#pragma once
// VST 2 state blocks (fxp/fxb) laid out as JUCE's VST 2 host writes and reads them, for the tests of
// the hosted plug-in's state: a 28-byte "CcnK" header, then by kind a program's name and parameter
// values, 128 reserved bytes and a bank's programs, or a chunk's size and bytes. Numbers big-endian.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace strumvex::test
{
struct FxBlock
{
    FxBlock& Magic (const char* word)
    {
        bytes.insert (bytes.end(), word, word + 4);
        return *this;
    }
    FxBlock& Int (int32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back ((uint8_t) ((uint32_t) value >> shift));
        return *this;
    }
    FxBlock& Float (float value)
    {
        int32_t bits = 0;
        std::memcpy (&bits, &value, 4);
        return Int (bits);
    }
    FxBlock& Zeros (size_t count)
    {
        bytes.insert (bytes.end(), count, 0);
        return *this;
    }
    // A program name field: 28 bytes, the text and zeros after it (none when it fills the field).
    FxBlock& Name (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        return Zeros (28 - text.size());
    }
    FxBlock& Append (const FxBlock& other)
    {
        bytes.insert (bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
    FxBlock& Set (size_t at, int32_t value)
    {
        FxBlock word;
        word.Int (value);
        std::memcpy (bytes.data() + at, word.bytes.data(), 4);
        return *this;
    }

    std::vector<uint8_t> bytes;
};

// The 28-byte header alone: magic, byte size (0, as JUCE writes it), kind, version 1, plug-in id and
// version, and the count (parameters of a program, programs of a bank or chunk).
inline FxBlock FxHeader (const char* kind, int32_t count)
{
    return FxBlock().Magic ("CcnK").Int (0).Magic (kind).Int (1).Int (0x47456368).Int (1).Int (count);
}

// A program ("FxCk") holding the given parameter values.
inline FxBlock FxProgram (const std::vector<float>& values, const std::string& name = "Init")
{
    FxBlock block = FxHeader ("FxCk", (int32_t) values.size()).Name (name);
    for (const float v : values)
        block.Float (v);
    return block;
}

// A bank ("FxBk") of programs.
inline FxBlock FxBank (const std::vector<FxBlock>& programs)
{
    FxBlock block = FxHeader ("FxBk", (int32_t) programs.size()).Zeros (128);
    for (const auto& p : programs)
        block.Append (p);
    return block;
}

// A bank chunk ("FBCh") or program chunk ("FPCh") of chunkBytes bytes.
inline FxBlock FxChunk (const char* kind, size_t chunkBytes)
{
    FxBlock block = FxHeader (kind, 1);
    if (std::strcmp (kind, "FPCh") == 0)
        block.Name ("Init");
    else
        block.Zeros (128);
    block.Int ((int32_t) chunkBytes);
    for (size_t i = 0; i < chunkBytes; ++i)
        block.bytes.push_back ((uint8_t) (i * 13 + 5));
    return block;
}
} // namespace strumvex::test
