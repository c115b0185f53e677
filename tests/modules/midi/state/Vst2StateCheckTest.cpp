// The check a hosted VST 2 plug-in's state passes before JUCE's fxp/fxb reader sees it: truncated and
// malformed blocks are refused, blocks as JUCE writes them pass.
#include "modules/midi/Vst2StateCheck.h"
#include "modules/midi/FxBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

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
    const size_t size = block.bytes.size();
    auto exact = std::make_unique<uint8_t[]> (size == 0 ? 1 : size);
    std::copy (block.bytes.begin(), block.bytes.end(), exact.get());
    return CheckVst2State (exact.get(), size, currentProgram);
}

FxBlock Truncated (FxBlock block, size_t size)
{
    block.bytes.resize (size);
    return block;
}

TEST (Vst2StateCheck, TruncatedAndMalformedBlocksAreRefusedWellFormedOnesPass)
{
    const FxBlock program = FxProgram ({ 0.25f, 0.5f, 1.0f });
    const FxBlock bank = FxBank ({ program, FxProgram ({ 0.1f, 0.2f, 0.3f }, "Second") });
    FxBlock reversedMagic = program;
    std::reverse (reversedMagic.bytes.begin(), reversedMagic.bytes.begin() + 4);
    std::reverse (reversedMagic.bytes.begin() + 8, reversedMagic.bytes.begin() + 12);
    // The second program of the bank with one parameter less, and one that is no program.
    FxBlock unevenBank = FxBank ({ program, FxProgram ({ 0.1f, 0.2f }) });
    unevenBank.Zeros (4);
    FxBlock foreignProgram = bank;
    std::memcpy (foreignProgram.bytes.data() + 156 + 68 + 8, "FBCh", 4);

    struct Case
    {
        const char* what;
        FxBlock block;
        int currentProgram;
        bool passes;
    };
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
} // namespace
} // namespace strumvex
