// The built VST 2 plug-in, loaded the way a VST 2 host loads it: its export, the identity the host
// reads, its parameters and its state chunk.
#include "Vst2TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace strumvex::test
{
namespace
{
// Every test runs with a private home folder, so the plug-in's data folder, log and preferences land
// in a temporary place.
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/strumvex-vst2-XXXXXX";
        if (::mkdtemp (pattern) != nullptr)
        {
            folder = pattern;
            ::setenv ("HOME", pattern, 1);
            ::unsetenv ("XDG_CONFIG_HOME");
        }
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

private:
    std::string folder;
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment (new PrivateHome);

constexpr int fourCharacters (const char (&c)[5])
{
    return (int) (((unsigned) (unsigned char) c[0] << 24) | ((unsigned) (unsigned char) c[1] << 16)
                  | ((unsigned) (unsigned char) c[2] << 8) | (unsigned) (unsigned char) c[3]);
}

std::string settledChunk (vst2::AEffect* effect)
{
    return Vst2TestHost::settledChunk (effect, [] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); });
}

bool isZstdFrame (const std::string& bytes)
{
    return bytes.size() > 4 && bytes.compare (0, 4, "\x28\xB5\x2F\xFD") == 0;
}

class Vst2Plugin : public ::testing::Test
{
protected:
    Vst2TestHost host { STRUMVEX_VST2_BINARY };
};
} // namespace

TEST_F (Vst2Plugin, ExportsItsEntry)
{
    ASSERT_NE (host.library(), nullptr) << host.error();
    EXPECT_TRUE (host.exports ("VSTPluginMain"));
}

TEST_F (Vst2Plugin, PresentsItsIdentity)
{
    auto* effect = host.open();
    ASSERT_NE (effect, nullptr) << host.error();
    EXPECT_EQ (effect->magic, vst2::kEffectMagic);
    EXPECT_EQ (effect->magic, fourCharacters ("VstP"));
    EXPECT_EQ (effect->uniqueID, fourCharacters ("SV30"));
    EXPECT_EQ (effect->version, 0x30044);
    // The widest input the engine takes: the eight channels of a hexaphonic pickup.
    EXPECT_EQ (effect->numInputs, 8);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numParams, 9);
    EXPECT_EQ (effect->numPrograms, 1);
    EXPECT_NE (effect->flags & vst2::effFlagsHasEditor, 0);
    EXPECT_NE (effect->flags & vst2::effFlagsCanReplacing, 0);
    EXPECT_NE (effect->flags & vst2::effFlagsProgramChunks, 0);
    EXPECT_NE (effect->flags & vst2::effFlagsNoSoundInStop, 0);
    EXPECT_EQ (effect->flags & vst2::effFlagsIsSynth, 0);
    EXPECT_NE (effect->processReplacing, nullptr);

    EXPECT_EQ (Vst2TestHost::text (effect, vst2::effGetEffectName), "Strumvex 3");
    EXPECT_EQ (Vst2TestHost::text (effect, vst2::effGetVendorString), "Velmora");
    EXPECT_EQ (Vst2TestHost::dispatch (effect, vst2::effGetPlugCategory), vst2::kPlugCategEffect);
    EXPECT_EQ (Vst2TestHost::dispatch (effect, vst2::effGetTailSize), 0) << "no sound when stopped";

    const struct
    {
        const char* what;
        int answer;
    } canDo[] = {
        { "MPE", 1 },
        { "receiveVstEvents", 1 },
        { "receiveVstMidiEvent", 1 },
        { "sendVstEvents", 1 },
        { "sendVstMidiEvent", 1 },
    };
    for (const auto& c : canDo)
        EXPECT_EQ (Vst2TestHost::dispatch (effect, vst2::effCanDo, 0, 0, (void*) c.what), c.answer) << c.what;

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (Vst2TestHost::text (effect, vst2::effGetParamName, i), "param " + std::to_string (i + 1));
    EXPECT_EQ (Vst2TestHost::text (effect, vst2::effGetProgramName), "Strumvex 3") << "no nameless program in the host's list";

    effect->setParameter (effect, 2, 0.5f);
    EXPECT_FLOAT_EQ (effect->getParameter (effect, 2), 0.5f);
    host.close (effect);
}

// The name form of the chunk ("com.velmora.strumvex.patch : " and a patch name) loads a built-in
// start patch; the instance then saves that patch as its archive, which a fresh instance takes and
// saves again byte for byte. A save asked right after the restore, of the bank or of the program, is
// the patch restored, as the name or as its archive once loaded, never the patch that played before.
TEST_F (Vst2Plugin, ChunkCarriesThePatchIntoAFreshInstance)
{
    auto* saving = host.open();
    ASSERT_NE (saving, nullptr);
    const auto bare = settledChunk (saving);
    const auto name = std::string ("com.velmora.strumvex.patch : INTRODUCTION") + std::string (1, '\0');
    Vst2TestHost::setChunk (saving, name);
    const std::string early[] = { Vst2TestHost::chunk (saving), Vst2TestHost::chunk (saving, true) };
    const auto chunk = settledChunk (saving);
    host.close (saving);
    ASSERT_TRUE (isZstdFrame (chunk));
    EXPECT_FALSE (chunk == bare) << "the start patch was loaded";
    EXPECT_GT (chunk.size(), bare.size());
    for (const auto& e : early)
        EXPECT_TRUE (e == name || e == chunk) << "a save before the load is the patch restored";

    auto* restoring = host.open();
    ASSERT_NE (restoring, nullptr);
    EXPECT_FALSE (Vst2TestHost::chunk (restoring) == chunk);
    Vst2TestHost::setChunk (restoring, chunk);
    EXPECT_TRUE (settledChunk (restoring) == chunk) << "the same patch, saved again byte for byte";
    host.close (restoring);
}

// A chunk no longer than the name form's header (29 bytes) is ignored; an archive that cannot be
// opened is not loaded: the plug-in starts a new patch and goes on working, and still takes a good
// chunk afterwards.
TEST_F (Vst2Plugin, TruncatedAndGarbageChunksAreRefused)
{
    auto* effect = host.open();
    ASSERT_NE (effect, nullptr);
    const auto original = settledChunk (effect);
    ASSERT_TRUE (isZstdFrame (original));
    ASSERT_GT (original.size(), 64u);

    std::string garbage (original.size(), '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = (char) (i * 131 + 17);
    const struct
    {
        std::string bytes;
        bool ignored;
        const char* why;
    } cases[] = {
        { original.substr (0, 3), true, "three bytes" },
        { std::string (29, '\x28'), true, "as long as the header" },
        { original.substr (0, original.size() / 2), false, "truncated archive" },
        { garbage, false, "garbage" },
        { std::string ("\x28\xB5\x2F\xFD") + std::string (60, '\0'), false, "a zstd magic and nothing behind it" },
    };
    std::vector<float> input (128, 0.25f);
    std::vector<std::vector<float>> out ((size_t) effect->numOutputs, std::vector<float> (128));
    std::vector<float*> inputs ((size_t) effect->numInputs, input.data()), outputs;
    for (auto& o : out)
        outputs.push_back (o.data());
    for (const auto& c : cases)
    {
        const auto before = Vst2TestHost::chunk (effect);
        Vst2TestHost::setChunk (effect, c.bytes);
        const auto after = settledChunk (effect);
        if (c.ignored)
            EXPECT_TRUE (after == before) << c.why << ": ignored";
        EXPECT_TRUE (isZstdFrame (after)) << c.why << ": the plug-in still saves a patch";
        EXPECT_FALSE (after == c.bytes) << c.why;

        effect->processReplacing (effect, inputs.data(), outputs.data(), 128);
        bool finite = true;
        for (const auto& o : out)
            for (float v : o)
                finite = finite && std::isfinite (v);
        EXPECT_TRUE (finite) << c.why;
    }

    Vst2TestHost::setChunk (effect, original);
    EXPECT_TRUE (settledChunk (effect) == original) << "a good chunk is taken after the bad ones";
}
} // namespace strumvex::test
