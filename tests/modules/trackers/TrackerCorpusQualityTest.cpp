// Note-level quality of the trackers on the corpus's quality subset, rendered at test time by
// scripts/make-tracker-corpus --subset quality from both halves: sox and freepats guitar singles, freepats
// strums and runs, freepats bass lines and bowed detache. Each file, in each tracker its instrument has, holds
// F at 50 ms against the notes' audible onsets and its median delay at what the trackers reach today, less
// a small margin (the monophonic model is held on single lines only); a change that moves a figure past its row
// shows the file and the tracker.
#include "TrackerCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>

namespace strumvex
{
namespace
{
// What a file may lose against today's figures before the test fails.
constexpr double kFMargin = 0.05;
constexpr double kDelayMarginMs = 5.0;
constexpr int kRenderTimeoutMs = 300000;

struct Row
{
    const char* file;
    const char* tracker;
    double f;        // reached today
    double medianMs; // reached today
};

// clang-format off
const Row kRows[] = {
    // development half
    { "sox-singles-44100-s0",          "monophonic", 1.00, 18 },
    { "sox-singles-44100-s0",          "nobends",    1.00, 18 },
    { "sox-singles-44100-s0",          "expressive", 1.00, 18 },
    { "fp-nylon-singles-48000-s0",     "monophonic", 0.70, 28 },
    { "fp-nylon-singles-48000-s0",     "nobends",    0.76, 25 },
    { "fp-nylon-singles-48000-s0",     "expressive", 0.74, 25 },
    { "fp-nylon-runs-44100-s0",        "monophonic", 0.79, 31 },
    { "fp-nylon-runs-44100-s0",        "nobends",    0.67, 32 },
    { "fp-nylon-runs-44100-s0",        "expressive", 0.67, 36 },
    { "fp-steel-strums-44100-s0",      "nobends",    0.86, 33 },
    { "fp-steel-strums-44100-s0",      "expressive", 0.87, 32 },
    { "fp-finger-bass-lines-44100-s0", "bass",       0.75, 33 },
    { "fp-cello-detache-44100-s0",     "bowed",      0.52, 44 },
    // held-out half
    { "sox-singles-48000-s3",          "monophonic", 0.97, 15 },
    { "sox-singles-48000-s3",          "nobends",    0.96, 20 },
    { "sox-singles-48000-s3",          "expressive", 1.00, 15 },
    { "fp-steel-singles-44100-s1",     "monophonic", 0.85, 27 },
    { "fp-steel-singles-44100-s1",     "nobends",    0.88, 24 },
    { "fp-steel-singles-44100-s1",     "expressive", 0.90, 27 },
    { "fp-jazz-runs-48000-s1",         "monophonic", 0.94, 25 },
    { "fp-jazz-runs-48000-s1",         "nobends",    0.94, 27 },
    { "fp-jazz-runs-48000-s1",         "expressive", 0.94, 27 },
    { "fp-clean-strums-48000-s1",      "nobends",    0.67, 35 },
    { "fp-clean-strums-48000-s1",      "expressive", 0.64, 35 },
    { "fp-pick-bass-lines-48000-s1",   "bass",       0.76, 33 },
    { "fp-violin-detache-48000-s1",    "bowed",      0.88, 8 },
};
// clang-format on

juce::File renderQualitySubset (const juce::File& folder)
{
    juce::ChildProcess script;
    const juce::StringArray command { juce::String (STRUMVEX_SOURCE_DIR) + "/scripts/make-tracker-corpus", "--out",
                                      folder.getFullPathName(), "--subset", "quality", "--jobs", "2" };
    EXPECT_TRUE (script.start (command, juce::ChildProcess::wantStdErr)) << "cannot run the corpus script";
    const juce::String errors = script.readAllProcessOutput();
    EXPECT_TRUE (script.waitForProcessToFinish (kRenderTimeoutMs));
    EXPECT_EQ (script.getExitCode(), 0u) << errors;
    return folder;
}

TEST (TrackerCorpusQuality, QualitySubsetOfBothHalvesHoldsEachFileAndTrackerAtTodaysFigures)
{
    // The rendered subset goes with the test, whether it passes or not.
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("corpus");
        ~Folder() { file.deleteRecursively(); }
    } temporary;
    const juce::File& folder = temporary.file;
    ASSERT_TRUE (folder.createDirectory());
    renderQualitySubset (folder);
    const auto entries = test::readCorpusIndex (folder);
    ASSERT_FALSE (entries.empty());

    std::set<std::string> halves;
    for (const Row& row : kRows)
    {
        const auto entry = std::find_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.name == row.file; });
        ASSERT_NE (entry, entries.end()) << row.file << " is not in the quality subset";
        halves.insert (entry->half);
        const auto reference = test::corpusReference (*entry);
        ASSERT_FALSE (reference.empty()) << row.file;
        test::CorpusFigures figures;
        figures.add (reference, test::trackCorpusFile (row.tracker, *entry));
        std::cout << row.tracker << " " << entry->half << " " << row.file << ": " << figures.toString() << std::endl;
        EXPECT_GE (figures.f(), row.f - kFMargin) << row.file << " in " << row.tracker;
        EXPECT_LE (figures.delayQuantileMs (0.5), row.medianMs + kDelayMarginMs) << row.file << " in " << row.tracker;
    }
    EXPECT_EQ (halves, (std::set<std::string> { "development", "heldout" }));
}
} // namespace
} // namespace strumvex
