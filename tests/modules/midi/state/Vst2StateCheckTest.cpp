// The check a hosted VST 2 plug-in's state passes before JUCE's fxp/fxb reader sees it: truncated and
// malformed blocks are refused, blocks as JUCE writes them pass.
#include "modules/midi/Vst2StateCheck.h"
#include "modules/midi/FxBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
using test::FxBank;
using test::FxBlock;
using test::FxChunk;
using test::FxHeader;
using test::FxProgram;

// The block in memory of exactly its size, so a read past its end is one the address build catches.
std::string Check (const FxBlock& block, int currentProgram)
{
    // An empty block still gets one byte of storage, so there is a real address to pass, while the
    // size handed on stays 0 and must be refused by itself.
    const size_t size = block.bytes.size();
    auto exact = std::make_unique<uint8_t[]> (size == 0 ? 1 : size);
    std::copy (block.bytes.begin(), block.bytes.end(), exact.get());
    return CheckVst2State (exact.get(), size, currentProgram);
}

// Works on its own copy, so the shared program and bank stay whole. The counts in the header still
// declare the full contents.
FxBlock Truncated (FxBlock block, size_t size)
{
    block.bytes.resize (size);
    return block;
}

// Each row pairs a block with the program index the plug-in reports. CheckVst2State returns the
// reason for a refusal, so an empty string means the block passed.
TEST (Vst2StateCheck, TruncatedAndMalformedBlocksAreRefusedWellFormedOnesPass)
{
    // Three values make a program of 68 bytes: 28 of header, 28 of name and 3 * 4 of values. The
    // bank puts 156 bytes before its first program, so this one is 156 + 2 * 68 = 292 bytes long.
    // The offsets used below rest on these sizes.
    const FxBlock program = FxProgram ({ 0.25f, 0.5f, 1.0f });
    const FxBlock bank = FxBank ({ program, FxProgram ({ 0.1f, 0.2f, 0.3f }, "Second") });
    FxBlock reversedMagic = program;
    // Only the words at 0 and 8 are turned round, the opening magic and the kind; version, count
    // and values keep their order.
    std::reverse (reversedMagic.bytes.begin(), reversedMagic.bytes.begin() + 4);
    std::reverse (reversedMagic.bytes.begin() + 8, reversedMagic.bytes.begin() + 12);
    // The second program of the bank with one parameter less, and one that is no program.
    FxBlock unevenBank = FxBank ({ program, FxProgram ({ 0.1f, 0.2f }) });
    // Programs of 68 and 64 bytes leave the bank 4 bytes short of two equal ones. The padding
    // brings it to 292, so the refusal has to come from the counts and not from running out of
    // bytes.
    unevenBank.Zeros (4);
    FxBlock foreignProgram = bank;
    // Byte 232 is the kind word of the second program: 156 bytes of bank head, 68 of the first
    // program, then 8 in. The first program stays valid, so the check has to reach the second.
    std::memcpy (foreignProgram.bytes.data() + 156 + 68 + 8, "FBCh", 4);

    struct Case
    {
        const char* what;
        FxBlock block;
        // Decides some of the bank rows: with two programs, 0 and 1 pass while 2 and -1 are
        // refused.
        int currentProgram;
        bool passes;
    };
    // Set writes a word at a byte offset: 4 is the byte size, which leaves out the first 8 bytes
    // (68 - 8 = 60 fits, 61 is one too many), 12 the version, 24 the count of values or programs.
    // A chunk's size is at 56 in a program and at 156 in a bank. The count -14 gives 56 + 4 * -14
    // = 0, a length that would not move a walk forward. With 2^31-1 values, 4 * count wraps to -4
    // in 32 bits and the length to 52, which would seem to fit.
    const Case cases[] = {
        { "a program", program, 0, true },
        { "a program of no parameters", FxProgram ({}), 0, true },
        { "a program, magic words in the other byte order", reversedMagic, 0, true },
        { "a program whose byte size is given", FxBlock (program).Set (4, (int32_t) program.bytes.size() - 8), 0, true },
        { "a bank, first program current", bank, 0, true },
        { "a bank, last program current", bank, 1, true },
        { "a bank of no programs holding the current one", FxBank ({ program }).Set (24, 0), 0, true },
        { "a bank chunk", FxChunk ("FBCh", 10), 0, true },
        { "an empty bank chunk", FxChunk ("FBCh", 0), 0, true },
        { "a program chunk", FxChunk ("FPCh", 10), 0, true },

        // The bare 28-byte headers of each kind.
        { "a program header", FxHeader ("FxCk", 3), 0, false },
        { "a program chunk header", FxHeader ("FPCh", 1), 0, false },
        { "a bank header", FxHeader ("FxBk", 2), 0, false },
        { "a bank chunk header", FxHeader ("FBCh", 1), 0, false },

        { "nothing", FxBlock(), 0, false },
        { "less than a header", Truncated (program, 27), 0, false },
        { "no CcnK", FxBlock (program).Set (0, 0x43636e4c), 0, false },
        { "version 2", FxBlock (program).Set (12, 2), 0, false },
        { "an unknown kind", FxHeader ("FxCh", 1).Zeros (200), 0, false },
        { "a byte size past the end", FxBlock (program).Set (4, (int32_t) program.bytes.size() - 7), 0, false },
        { "a byte size of -1", FxBlock (program).Set (4, -1), 0, false },

        { "a program cut within its name", Truncated (program, 40), 0, false },
        { "a program cut within its values", Truncated (program, program.bytes.size() - 1), 0, false },
        { "a program of one value more than there", FxBlock (program).Set (24, 4), 0, false },
        { "a program of -1 values", FxBlock (program).Set (24, -1), 0, false },
        { "a program of 2^31-1 values", FxBlock (program).Set (24, 0x7fffffff), 0, false },
        { "a program whose name fills its field", FxProgram ({ 0.5f }, std::string (28, 'N')), 0, false },

        { "a bank cut within its second program", Truncated (bank, bank.bytes.size() - 1), 0, false },
        { "a bank cut before its first program's count", Truncated (bank, 156 + 20), 0, false },
        { "a bank of one program more than there", FxBlock (bank).Set (24, 3), 0, false },
        { "a bank of -1 programs", FxBlock (bank).Set (24, -1), 0, false },
        { "a bank of 2^31-1 programs", FxBlock (bank).Set (24, 0x7fffffff), 0, false },
        { "a bank whose current program is past its programs", bank, 2, false },
        { "a bank while the plug-in reports program -1", bank, -1, false },
        { "a bank whose programs declare -14 values (no length)", FxBlock (bank).Set (156 + 24, -14), 0, false },
        { "a bank whose programs declare more values than there", FxBlock (bank).Set (156 + 24, 4), 0, false },
        { "a bank of programs of uneven counts", unevenBank, 0, false },
        { "a bank holding something else than a program", foreignProgram, 0, false },
        { "a bank program name filling its field", FxBank ({ FxProgram ({ 0.5f }, std::string (28, 'N')) }), 0, false },

        { "a bank chunk cut within its reserved bytes", Truncated (FxChunk ("FBCh", 10), 100), 0, false },
        { "a bank chunk of one byte more than there", FxBlock (FxChunk ("FBCh", 10)).Set (156, 11), 0, false },
        { "a bank chunk of -1 bytes", FxBlock (FxChunk ("FBCh", 10)).Set (156, -1), 0, false },
        { "a bank chunk of 2^31-1 bytes", FxBlock (FxChunk ("FBCh", 10)).Set (156, 0x7fffffff), 0, false },
        { "a program chunk cut before its size", Truncated (FxChunk ("FPCh", 10), 58), 0, false },
        { "a program chunk of one byte more than there", FxBlock (FxChunk ("FPCh", 10)).Set (56, 11), 0, false },
        { "a program chunk whose name fills its field",
          FxHeader ("FPCh", 1).Name (std::string (28, 'N')).Int (1).Zeros (1), 0, false },
    };
    for (const auto& c : cases)
    {
        const std::string refused = Check (c.block, c.currentProgram);
        EXPECT_EQ (refused.empty(), c.passes) << c.what << ": " << refused;
    }
}

// The name field at offset: its text up to the terminator, and whether only zeros follow it.
std::string NameAt (const std::vector<uint8_t>& bytes, size_t offset, bool& zerosAfter)
{
    const auto* field = bytes.data() + offset;
    // The search stops after the field's 28 bytes, so a name without terminator comes back 28
    // long, with zerosAfter true because no byte is left to test.
    const size_t length = (size_t) (std::find (field, field + 28, 0) - field);
    zerosAfter = std::all_of (field + length, field + 28, [] (uint8_t b) { return b == 0; });
    return std::string (field, field + length);
}

// Reads count floats stored most significant byte first. The caller keeps offset + 4 * count
// within bytes.
std::vector<float> ValuesAt (const std::vector<uint8_t>& bytes, size_t offset, size_t count)
{
    std::vector<float> values;
    for (size_t k = 0; k < count; ++k)
    {
        const uint8_t* at = bytes.data() + offset + 4 * k;
        // Built by shifts, so the result does not depend on the machine's byte order: 3f 00 00 00
        // becomes 0x3f000000, which is 0.5.
        const uint32_t bits = (uint32_t) at[0] << 24 | (uint32_t) at[1] << 16 | (uint32_t) at[2] << 8 | at[3];
        float v = 0.0f;
        std::memcpy (&v, &bits, 4);
        values.push_back (v);
    }
    return values;
}

// What reaches the plug-in through JUCE's reader: each program name at most 23 bytes in UTF-8 before
// its terminator (the reader widens a byte above 127 to two), values within 0..1; a value that is no
// number refuses the block.
TEST (Vst2StateCheck, NamesAreCutToTheInterfaceValuesClampedAndNonFiniteValuesRefused)
{
    // A program of two values is 64 bytes, so the second one in a bank starts at 156 + 64 = 220
    // and its values at 276.
    constexpr size_t kName = 28, kValues = 56, kBank = 156, kProgramOf2 = 56 + 2 * 4;
    // 27 bytes is the longest name that still leaves a terminator in the 28-byte field, so both
    // names get past the check and reach the fitting. Of the bytes 0xe9, two each in UTF-8, 11
    // take 22 of the 23 allowed; a twelfth would make 24.
    const std::string long27 (27, 'N'), latin27 (27, '\xe9');
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Name
    {
        size_t at;
        std::string expected;
    };
    struct Case
    {
        const char* what;
        FxBlock block;
        int currentProgram;
        bool refused;
        std::vector<Name> names;
        size_t valuesAt = 0;
        // Left empty, the row says nothing about values and they are not compared.
        std::vector<float> values {};
    };
    // Some refused rows put the bad number behind a good one or in the second program, so stopping
    // at the first value would not do. A bank with count 0 still has the program behind its head
    // fitted: 9.0 becomes 1.0.
    const Case cases[] = {
        { "a 27-byte name", FxProgram ({ 0.5f }, long27), 0, false, { { kName, std::string (23, 'N') } }, kValues, { 0.5f } },
        { "a 23-byte name stays", FxProgram ({}, std::string (23, 'n')), 0, false, { { kName, std::string (23, 'n') } } },
        { "27 bytes above 127, two each in UTF-8", FxProgram ({}, latin27), 0, false, { { kName, std::string (11, '\xe9') } } },
        { "22 plain bytes and one above 127", FxProgram ({}, std::string (22, 'a') + "\xe9"), 0, false, { { kName, std::string (22, 'a') } } },
        { "values outside 0..1", FxProgram ({ -0.5f, 1.5f, 0.25f, 3.0e38f }), 0, false, {}, kValues, { 0.0f, 1.0f, 0.25f, 1.0f } },
        { "a program chunk's name", FxHeader ("FPCh", 1).Name (long27).Int (1).Zeros (1), 0, false, { { kName, std::string (23, 'N') } } },
        { "a bank's programs",
          FxBank ({ FxProgram ({ 2.0f, 0.5f }, long27), FxProgram ({ -1.0f, 0.75f }, latin27) }),
          1,
          false,
          { { kBank + kName, std::string (23, 'N') }, { kBank + kProgramOf2 + kName, std::string (11, '\xe9') } },
          // clang-format off
          kBank + kProgramOf2 + kValues, { 0.0f, 0.75f } },
        { "a bank of no programs, its current one fitted", FxBank ({ FxProgram ({ 9.0f }, long27) }).Set (24, 0), 0, false,
          { { kBank + kName, std::string (23, 'N') } }, kBank + kValues, { 1.0f } },
        // clang-format on
        { "a value not a number", FxProgram ({ 0.5f, nan }), 0, true, {} },
        { "an infinite value", FxProgram ({ inf }), 0, true, {} },
        { "a value of minus infinity", FxProgram ({ -inf, 0.5f }), 0, true, {} },
        { "a bank's second program not a number", FxBank ({ FxProgram ({ 0.5f }), FxProgram ({ nan }) }), 0, true, {} },
        { "a block the check refuses", FxHeader ("FxCk", 3), 0, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // FitVst2State edits in place, so it gets a copy and the row's block stays as it was.
        std::vector<uint8_t> bytes = c.block.bytes;
        const std::string refused = FitVst2State (bytes.data(), bytes.size(), c.currentProgram);
        EXPECT_EQ (! refused.empty(), c.refused) << refused;
        if (c.refused)
            continue;
        EXPECT_EQ (bytes.size(), c.block.bytes.size());
        for (const auto& name : c.names)
        {
            bool zerosAfter = false;
            EXPECT_EQ (NameAt (bytes, name.at, zerosAfter), name.expected) << "the name at " << name.at;
            EXPECT_TRUE (zerosAfter) << "the name at " << name.at;
        }
        if (! c.values.empty())
        {
            // Exact comparison works because the expected values, such as 0.25 and 0.75, are exact
            // in binary.
            EXPECT_EQ (ValuesAt (bytes, c.valuesAt, c.values.size()), c.values);
        }
        // Fitted once, it passes the check and fits again unchanged.
        EXPECT_EQ (CheckVst2State (bytes.data(), bytes.size(), c.currentProgram), "");
        std::vector<uint8_t> again = bytes;
        EXPECT_EQ (FitVst2State (again.data(), again.size(), c.currentProgram), "");
        EXPECT_EQ (again, bytes);
    }
}
} // namespace
} // namespace strumvex
