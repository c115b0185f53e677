#include "modules/midi/Vst2StateCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace strumvex
{
namespace
{
// Offsets of the block layouts JUCE's VST 2 host reads.
constexpr size_t kFxHeader = 28; // magic, byte size, kind, version, id, id version, count
constexpr size_t kFxCountAt = 24;
constexpr size_t kFxNameBytes = 28;
constexpr size_t kFxProgramHead = kFxHeader + kFxNameBytes; // a program's parameter values follow
constexpr size_t kFxBankHead = kFxHeader + 128;             // reserved bytes, then the programs
constexpr size_t kFxBankChunkAt = kFxBankHead;              // a bank chunk: its size, then its bytes
constexpr size_t kFxProgramChunkAt = kFxProgramHead;        // a program chunk: its size, then its bytes

int32_t ReadFxInt (const uint8_t* at)
{
    return (int32_t) ((uint32_t) at[0] << 24 | (uint32_t) at[1] << 16 | (uint32_t) at[2] << 8 | (uint32_t) at[3]);
}

// Magic words count in either byte order, as the reader takes them.
bool IsFxMagic (const uint8_t* at, const char* name)
{
    return std::memcmp (at, name, 4) == 0
           || (at[0] == (uint8_t) name[3] && at[1] == (uint8_t) name[2] && at[2] == (uint8_t) name[1] && at[3] == (uint8_t) name[0]);
}

// The reader takes a program name as a C string.
bool FxNameEnds (const uint8_t* name)
{
    return std::memchr (name, 0, kFxNameBytes) != nullptr;
}

void WriteFxInt (uint8_t* at, int32_t value)
{
    for (int k = 0; k < 4; ++k)
        at[k] = (uint8_t) ((uint32_t) value >> (24 - 8 * k));
}

// Cuts a terminated name field so that it takes at most kVst2ProgramNameBytes in UTF-8 with its
// terminator; the rest of the field becomes zeros.
void FitFxName (uint8_t* name)
{
    size_t kept = 0, utf8 = 0;
    while (kept < kFxNameBytes && name[kept] != 0)
    {
        const size_t width = name[kept] > 127 ? 2 : 1;
        if (utf8 + width > kVst2ProgramNameBytes - 1)
            break;
        utf8 += width;
        ++kept;
    }
    std::memset (name + kept, 0, kFxNameBytes - kept);
}

// A program's name and parameter values, its whole length known to be there.
std::string FitFxProgram (uint8_t* program, const char* which)
{
    FitFxName (program + kFxHeader);
    const int32_t parameters = ReadFxInt (program + kFxCountAt);
    for (int32_t k = 0; k < parameters; ++k)
    {
        uint8_t* at = program + kFxProgramHead + 4 * (size_t) k;
        const int32_t bits = ReadFxInt (at);
        float value = 0.0f;
        std::memcpy (&value, &bits, 4);
        if (! std::isfinite (value))
            return std::string (which) + " holds a parameter value that is no finite number (parameter " + std::to_string (k) + ")";
        if (value >= 0.0f && value <= 1.0f)
            continue;
        value = std::clamp (value, 0.0f, 1.0f);
        int32_t clamped = 0;
        std::memcpy (&clamped, &value, 4);
        WriteFxInt (at, clamped);
    }
    return {};
}

std::string FxCounted (int64_t count, const char* what)
{
    return std::to_string (count) + " " + what;
}

// A program of parameters with available bytes from its start, at least its head.
std::string CheckFxProgram (const uint8_t* program, size_t available, const char* which)
{
    if (! IsFxMagic (program, "CcnK") || ! IsFxMagic (program + 8, "FxCk"))
        return std::string (which) + " is no FxCk program";
    if (! FxNameEnds (program + kFxHeader))
        return std::string (which) + " has an unterminated name";
    const int32_t parameters = ReadFxInt (program + kFxCountAt);
    if (parameters < 0)
        return std::string (which) + " declares " + FxCounted (parameters, "parameters");
    if ((uint64_t) parameters * 4 > available - kFxProgramHead)
        return std::string (which) + " is too short for its " + FxCounted (parameters, "parameters");
    return {};
}

std::string CheckFxBank (const uint8_t* bytes, size_t size, int currentProgram)
{
    const int32_t programs = ReadFxInt (bytes + kFxCountAt);
    if (programs < 0)
        return "the bank declares " + FxCounted (programs, "programs");
    if (currentProgram < 0)
        return "the plug-in's program is " + std::to_string (currentProgram) + ", which no bank holds";
    if (size < kFxBankHead + kFxProgramHead)
        return "the bank holds no program";
    // Every program is as long as the first says.
    const int32_t parameters = ReadFxInt (bytes + kFxBankHead + kFxCountAt);
    if (parameters < 0)
        return "the bank's programs declare " + FxCounted (parameters, "parameters");
    const uint64_t programBytes = kFxProgramHead + (uint64_t) parameters * 4;
    // The reader restores programs 0 to the count less one, and the plug-in's own.
    const uint64_t read = std::max<uint64_t> ((uint64_t) programs, (uint64_t) currentProgram + 1);
    if ((size - kFxBankHead) / programBytes < read)
        return "the bank is too short for " + FxCounted ((int64_t) read, "programs") + " of " + FxCounted (parameters, "parameters");
    for (uint64_t i = 0; i < read; ++i)
    {
        const uint8_t* program = bytes + kFxBankHead + i * programBytes;
        const std::string which = "program " + std::to_string (i) + " of the bank";
        if (auto refused = CheckFxProgram (program, (size_t) programBytes, which.c_str()); ! refused.empty())
            return refused;
        if (ReadFxInt (program + kFxCountAt) != parameters)
            return which + " declares another parameter count than the first";
    }
    return {};
}

// A chunk's size at sizeAt, its bytes after it.
std::string CheckFxChunk (const uint8_t* bytes, size_t size, size_t sizeAt)
{
    if (size < sizeAt + 4)
        return "the chunk block ends before its size";
    const int32_t chunk = ReadFxInt (bytes + sizeAt);
    if (chunk < 0)
        return "the chunk declares " + FxCounted (chunk, "bytes");
    if ((uint64_t) chunk > size - sizeAt - 4)
        return "the chunk declares " + FxCounted (chunk, "bytes") + ", " + FxCounted ((int64_t) (size - sizeAt - 4), "are there");
    return {};
}
} // namespace

std::string CheckVst2State (const void* data, size_t size, int currentProgram)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr || size < kFxHeader)
        return "the state is shorter than an fxp/fxb header";
    if (! IsFxMagic (bytes, "CcnK"))
        return "the state is no fxp/fxb block";
    if (const int32_t version = ReadFxInt (bytes + 12); version > 1)
        return "the block's version " + std::to_string (version) + " is unknown";
    // Zero when JUCE wrote the block; other writers give the bytes after the size field.
    if (const uint32_t declared = (uint32_t) ReadFxInt (bytes + 4); declared != 0 && declared > size - 8)
        return "the block declares " + FxCounted (declared, "bytes") + ", " + FxCounted ((int64_t) (size - 8), "are there");

    const uint8_t* kind = bytes + 8;
    if (IsFxMagic (kind, "FxCk"))
    {
        if (size < kFxProgramHead)
            return "the program block ends within its name";
        return CheckFxProgram (bytes, size, "the program block");
    }
    if (IsFxMagic (kind, "FxBk"))
        return CheckFxBank (bytes, size, currentProgram);
    if (IsFxMagic (kind, "FBCh"))
        return CheckFxChunk (bytes, size, kFxBankChunkAt);
    if (IsFxMagic (kind, "FPCh"))
    {
        if (size < kFxProgramHead)
            return "the program chunk block ends within its name";
        if (! FxNameEnds (bytes + kFxHeader))
            return "the program chunk block has an unterminated name";
        return CheckFxChunk (bytes, size, kFxProgramChunkAt);
    }
    return "the block's kind is unknown";
}

std::string FitVst2State (void* data, size_t size, int currentProgram)
{
    if (auto refused = CheckVst2State (data, size, currentProgram); ! refused.empty())
        return refused;
    auto* bytes = static_cast<uint8_t*> (data);
    const uint8_t* kind = bytes + 8;
    if (IsFxMagic (kind, "FxCk"))
        return FitFxProgram (bytes, "the program block");
    if (IsFxMagic (kind, "FPCh"))
    {
        FitFxName (bytes + kFxHeader);
        return {};
    }
    if (! IsFxMagic (kind, "FxBk"))
        return {};
    // The programs the reader restores: 0 to the count less one, and the plug-in's own.
    const int32_t programs = ReadFxInt (bytes + kFxCountAt);
    const int32_t parameters = ReadFxInt (bytes + kFxBankHead + kFxCountAt);
    const uint64_t programBytes = kFxProgramHead + (uint64_t) parameters * 4;
    const uint64_t read = std::max<uint64_t> ((uint64_t) programs, (uint64_t) currentProgram + 1);
    for (uint64_t i = 0; i < read; ++i)
    {
        const std::string which = "program " + std::to_string (i) + " of the bank";
        if (auto refused = FitFxProgram (bytes + kFxBankHead + i * programBytes, which.c_str()); ! refused.empty())
            return refused;
    }
    return {};
}
} // namespace strumvex
