// Tuning imports run on the browse-resource worker while the audio thread keeps processing frames:
// every frame must see one whole table, old or new, and a replaced table must stay alive while a
// frame uses it. The thread sanitizer build runs this area.
#include "modules/machines/RetuningModule.h"

#include "modules/common/MachineTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace strumvex::test
{
namespace
{
std::string importFixtureText (const std::string& name)
{
    std::ifstream file (std::string (STRUMVEX_FIXTURES_DIR) + "/tunings/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
} // namespace

TEST (RetuningImportThread, FramesSeeWholeTablesWhileImportsSwapThem)
{
    MachineHost host;
    TempFolder folder;
    // Under the first mapping key 60 is unmapped (110 Hz, pitch 45); under the second it is itself.
    const std::string unmapped = folder.write ("unmapped.kbm", importFixtureText ("unmapped-key.kbm")).getFullPathName().toStdString();
    const std::string linear = folder.write ("linear.kbm", importFixtureText ("linear.kbm")).getFullPathName().toStdString();
    RetuningModule retuning (host.api, LoadData());
    ASSERT_EQ (retuning.LoadResource (linear.c_str()), "");

    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };
    std::thread importer ([&] {
        for (int i = 0; i < 200; ++i)
            if (! retuning.LoadResource ((i % 2 == 0 ? unmapped : linear).c_str()).empty())
                failures.fetch_add (1);
        done.store (true);
    });

    OstinelFrame in;
    for (int k = 0; k < 8; ++k)
        addVoice (in, 10 + k, 56 + k, 100.0f, k % 6);
    int frames = 0;
    while (! done.load() || frames < 100)
    {
        const OstinelFrame& out = *retuning.ProcessFrame (&in);
        for (int v = 0; v < out.numVoices; ++v)
            if (out.voices[v].note == 45 || out.voices[v].note == 60)
                ASSERT_TRUE (std::abs (out.voices[v].GetPitch() - (float) out.voices[v].note) < 1e-3f) << frames;
        stepVoices (in);
        ++frames;
    }
    importer.join();
    EXPECT_EQ (failures.load(), 0);
}
} // namespace strumvex::test
