/*
 * Runs discovery passes over a temporary folder tree and checks which paths each list holds
 * afterwards. Tests create files through touch and folder, put the folder paths into Folders and
 * give RunPass a clock and a stop question of their own, so time limits and stops come at chosen
 * moments without any waiting. Get then hands out what a pass has published. Two tests call Walk
 * directly, and the last one runs passes on a second thread while the test's own thread reads.
 */
#include "modules/synths/sampler/DiscoveredResourceLists.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
using Lists = DiscoveredResourceLists;

class DiscoveredResourceListsTest : public ::testing::Test
{
protected:
    void SetUp() override { root.createDirectory(); }
    void TearDown() override { root.deleteRecursively(); }

    std::string touch (const char* relative)
    {
        const auto file = root.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file.getFullPathName().toStdString();
    }
    std::string folder (const char* relative)
    {
        const auto f = root.getChildFile (relative);
        f.createDirectory();
        return f.getFullPathName().toStdString();
    }
    std::vector<std::string> files (const Lists& lists, Lists::List list) { return *lists.Get (list); }

    // A clock that moves on by step seconds each time it is read.
    static std::function<double()> clockStepping (double step)
    {
        // The time sits behind a shared pointer because a std::function can be copied, and its
        // copies must advance one clock. A step of 0.5 reads 0.5, 1.0, 1.5; a step of 0 freezes
        // the clock at 0, so a pass cannot run out of time.
        auto now = std::make_shared<double> (0.0);
        return [now, step] { return *now += step; };
    }
    static bool never() { return false; }

    juce::TemporaryFile holder;
    // Initialised from holder, so it must stay declared after it.
    juce::File root { holder.getFile() };
};

TEST_F (DiscoveredResourceListsTest, SamplerListsTakeTheirPatternsRecursively)
{
    Lists lists;
    Lists::Folders folders;
    folders.samplebanks = folder ("banks");
    const auto sfz = touch ("banks/a/b.sfz");
    const auto open = touch ("banks/c.opensampler");
    touch ("banks/d.txt");
    lists.RunPass (folders, clockStepping (0.0), never);
    EXPECT_EQ (files (lists, Lists::SfzInstrumentFiles), std::vector<std::string> { sfz });
    EXPECT_EQ (files (lists, Lists::OpenSamplerInstrumentFiles), std::vector<std::string> { open });
    EXPECT_FALSE (lists.IsRunning());

    // A sample-bank folder that is gone empties both.
    folders.samplebanks = root.getChildFile ("gone").getFullPathName().toStdString();
    // A missing folder replaces the old paths with an empty list, whereas a timeout or a stop
    // keeps them.
    lists.RunPass (folders, clockStepping (0.0), never);
    EXPECT_TRUE (files (lists, Lists::SfzInstrumentFiles).empty());
    EXPECT_TRUE (files (lists, Lists::OpenSamplerInstrumentFiles).empty());
}

TEST_F (DiscoveredResourceListsTest, SecondPatternComesAfterTheFirst)
{
    Lists lists;
    Lists::Folders folders;
    folders.backingtracks = folder ("tracks");
    const auto wav = touch ("tracks/a.wav");
    const auto mp3 = touch ("tracks/z/b.mp3");
    folders.lua = folder ("lua");
    const auto script = touch ("lua/s.lua");
    const auto zip = touch ("lua/p.zip");
    touch ("lua/n.txt");
    lists.RunPass (folders, clockStepping (0.0), never);
    // z/b.mp3 is expected first although a.wav precedes it by name and lies higher in the tree:
    // the order follows the patterns.
    EXPECT_EQ (files (lists, Lists::BackingTrackFiles), (std::vector<std::string> { mp3, wav }));
    auto lua = files (lists, Lists::LuaScriptFiles);
    std::sort (lua.begin(), lua.end());
    EXPECT_EQ (lua, (std::vector<std::string> { zip, script }));
}

TEST_F (DiscoveredResourceListsTest, ListsPastTwoSecondsOrAStopKeepTheirContent)
{
    Lists lists;
    Lists::Folders folders;
    folders.samplebanks = folder ("banks");
    folders.tunings = folder ("tunings");
    touch ("banks/a.sfz");
    const auto scale = touch ("tunings/a.scl");
    lists.RunPass (folders, clockStepping (0.0), never);
    ASSERT_EQ (files (lists, Lists::TuningFiles).size(), 1u);

    touch ("tunings/b.scl");
    touch ("banks/b.sfz");
    // Each reading of the clock moves it 0.5 s: the first lists are walked, the later ones not.
    lists.RunPass (folders, clockStepping (0.5), never);
    EXPECT_EQ (files (lists, Lists::SfzInstrumentFiles).size(), 2u);
    // b.scl is on disk by now, so a second path here would mean the tuning folder was walked after
    // the time had run out.
    EXPECT_EQ (files (lists, Lists::TuningFiles), std::vector<std::string> { scale });

    lists.RunPass (folders, clockStepping (0.0), [] { return true; });
    EXPECT_EQ (files (lists, Lists::TuningFiles), std::vector<std::string> { scale });
}

TEST_F (DiscoveredResourceListsTest, AStopInsideAWalkKeepsThatListWhole)
{
    Lists lists;
    Lists::Folders folders;
    folders.neuralampmodels = folder ("nam");
    const auto first = touch ("nam/first.nam");
    lists.RunPass (folders, clockStepping (0.0), never);
    ASSERT_EQ (files (lists, Lists::NeuralAmpModelFiles), std::vector<std::string> { first });

    for (int i = 0; i < 10; ++i)
        touch (("nam/m" + std::to_string (i) + ".nam").c_str());
    // The stop arrives while the amp models are walked: after the third question, well inside the
    // folder of eleven files.
    int asked = 0;
    lists.RunPass (folders, clockStepping (0.0), [&] { return ++asked > 3; });
    // Ten more models exist on disk, but the interrupted walk publishes none of those it had
    // already met.
    EXPECT_EQ (files (lists, Lists::NeuralAmpModelFiles), std::vector<std::string> { first });
    Lists::Files partial;
    // The pass has left the count above 3; without the reset, this walk would be stopped at its
    // first question.
    asked = 0;
    EXPECT_FALSE (Lists::Walk (
        folders.neuralampmodels, "*.nam", [&] { return ++asked > 3; }, partial));
    // Three questions answered no let three files through, and the fourth ends the walk: the
    // caller of Walk gets the partial result and a false return.
    EXPECT_EQ (partial.size(), 3u);
}

TEST_F (DiscoveredResourceListsTest, LinkCyclesEndTheWalk)
{
    const auto banks = folder ("banks");
    const auto sfz = touch ("banks/inner/a.sfz");
    // The link leads back to banks, so a.sfz can also be reached as inner/loop/inner/a.sfz, and so
    // on without end.
    ASSERT_EQ (symlink (banks.c_str(), (banks + "/inner/loop").c_str()), 0);
    const auto found = Lists::Walk (banks, "*.sfz");
    EXPECT_FALSE (found.empty());
    // The same file may turn up through the link a few times, up to three, but the walk has to
    // end.
    EXPECT_LT (found.size(), 4u);
}

TEST_F (DiscoveredResourceListsTest, ReadersKeepTheirSnapshotWhileAListIsReplaced)
{
    Lists lists;
    lists.Replace (Lists::CabinetImpulseFiles, { "/a.wav" });
    // The snapshot is held across the second Replace, which must publish a new vector rather than
    // edit this one.
    const auto snapshot = lists.Get (Lists::CabinetImpulseFiles);
    lists.Replace (Lists::CabinetImpulseFiles, { "/b.wav", "/c.wav" });
    EXPECT_EQ (*snapshot, std::vector<std::string> { "/a.wav" });
    EXPECT_EQ (lists.Get (Lists::CabinetImpulseFiles)->size(), 2u);
    EXPECT_TRUE (lists.Get (Lists::TuningFiles)->empty());
}
TEST_F (DiscoveredResourceListsTest, PassesWhileTheSelectorReads)
{
    Lists lists;
    Lists::Folders folders;
    folders.samplebanks = folder ("banks");
    for (const char* name : { "banks/a.sfz", "banks/b.sfz", "banks/c.opensampler" })
        touch (name);
    std::atomic<bool> done { false };
    std::thread discovery ([&] {
        for (int i = 0; i < 20; ++i)
            lists.RunPass (folders, clockStepping (0.0), never);
        done = true;
    });
    size_t seen = 0;
    while (! done)
    {
        // One snapshot serves both checks; a second Get could return the list of a later pass. Its
        // size is 0 before the first pass has published and 2 afterwards, while 1 would be a
        // half-filled list.
        const auto sfz = lists.Get (Lists::SfzInstrumentFiles);
        EXPECT_TRUE (sfz->empty() || sfz->size() == 2u);
        seen = std::max (seen, sfz->size());
    }
    // The thread uses lists and folders by reference, so it has to end before they go out of
    // scope.
    discovery.join();
    EXPECT_EQ (lists.Get (Lists::SfzInstrumentFiles)->size(), 2u);
}
} // namespace
} // namespace strumvex
