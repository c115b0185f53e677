// The looper's state lines and its take file in a real patch folder below the test data folder.
#include "modules/looper/LooperTestRig.h"

#include "modules/HostedModuleSupport.h"

#include "settings/FileTree.h"
#include "settings/MotherFileTree.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/resource.h>

namespace strumvex::test
{
namespace
{
using L = LooperModule;

// Returns the saved text and passes the success flag out through the optional pointer, which
// callers leave null if they only need the text.
std::string Save (LooperModule& looper, FileTree* folder, bool* result = nullptr)
{
    ByteBuffer text;
    const bool ok = looper.Save (text, folder);
    if (result != nullptr)
        *result = ok;
    return text.ToText();
}

// Tests pass different names, because the take file is called "looper 7.bin" in each folder and
// would otherwise be overwritten by another test.
std::unique_ptr<FileTree> PatchFolder (const std::string& name)
{
    return OpenFileTree (("Patches/" + name).c_str(), false, true);
}

juce::File FileIn (FileTree& folder, const std::string& name)
{
    return juce::File (folder.GetFullPath()).getChildFile (name);
}

// A file that cannot be loaded gives an empty block, so the round trip test first asserts that the
// file exists before it compares contents.
juce::MemoryBlock Bytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (LooperState, AnEmptyTakeSavesOnlyThePlainKeysAndNoFile)
{
    LooperRig rig;
    auto folder = PatchFolder ("Empty");
    bool ok = false;
    const auto lines = Lines (Save (*rig.looper, folder.get(), &ok));
    EXPECT_TRUE (ok);
    // The whole list is compared, so a stray notes line would fail here. An empty take names no
    // file and, as checked below, writes none.
    EXPECT_EQ (lines, (std::vector<std::string> { "length : 0", "samplerate : 44100", "bpm : 120.00", "buffersize : 128" }));
    EXPECT_FALSE (FileIn (*folder, "looper 7.bin").exists());

    ByteBuffer none;
    // Without a folder the save fails before any text is written, even though an empty take would
    // need no file.
    EXPECT_FALSE (rig.looper->Save (none, nullptr));
    EXPECT_EQ (none.size, 0);
}

TEST (LooperState, ARecordedTakeWritesItsFileAndComesBackByteForByte)
{
    LooperRig rig;
    recordTwoBars (rig);
    auto folder = PatchFolder ("Loop");
    const std::string text = Save (*rig.looper, folder.get());
    const auto lines = Lines (text);
    // The four plain keys and the notes line, which appears only because there is a take to store.
    ASSERT_EQ (lines.size(), 5u);
    EXPECT_EQ (lines[0], "length : 1378");
    EXPECT_EQ (lines[4], "notes : \"looper 7.bin\"");
    const juce::File file = FileIn (*folder, "looper 7.bin");
    ASSERT_TRUE (file.existsAsFile());

    // A second looper is built from nothing but the saved text and the folder, so all it knows
    // about the take comes from these two.
    LooperRig again (text, folder.get());
    EXPECT_EQ (again.looper->GetNoteCount(), 3);
    EXPECT_EQ (again.looper->GetLength(), 1378);
    // Saving into another folder keeps the first file intact for the comparison. Equal text and
    // equal bytes show that a load followed by a save loses nothing more.
    auto other = PatchFolder ("Again");
    EXPECT_EQ (Save (*again.looper, other.get()), text);
    EXPECT_EQ (Bytes (FileIn (*other, "looper 7.bin")), Bytes (file));
    // And it plays the same loop.
    addVoice (again.in, 99, 30);
    // The live voice has pitch 30, so hearing 64 shows that the loop is playing and the input is
    // not just passed through.
    EXPECT_EQ ((int) std::lround (again.block (18.5)->voices[0].GetPitch()), 64);
}

TEST (LooperState, CablesOfTheSwitchesAndInputsAreSavedAndLoaded)
{
    // Only the record switch and one input have cables. The playback switch has none, so its key
    // must be missing from the saved text.
    const std::string text = "length : 0\nrecord : Cable\n{\nhost : 3\nparameter : 2\n}\ninputA : Cable\n{\nhost : 4\nparameter : 1\n}\n";
    LooperRig rig (text);
    EXPECT_EQ (rig.host.drawingRow()[L::kRecord].kind, ModulationDesc::SOURCED);
    auto folder = PatchFolder ("Cables");
    const auto lines = Lines (Save (*rig.looper, folder.get()));
    // Joins the lines with a bar so that one search covers them all and a failure prints the
    // complete text.
    const std::string joined = [&] { std::string j; for (const auto& l : lines) j += l + "|"; return j; }();
    EXPECT_NE (joined.find ("record : Cable"), std::string::npos) << joined;
    EXPECT_NE (joined.find ("inputA : Cable"), std::string::npos) << joined;
    EXPECT_EQ (joined.find ("playback"), std::string::npos) << joined;
}

TEST (LooperState, LoadReadsItsKeysAsWritten)
{
    struct Case
    {
        const char* text;
        int length;
        double bpm;
    };
    // The length is taken as written and not converted for the 48000 Hz rate. A negative length
    // becomes 0, and a bpm of 0 or a missing bpm line reads as 10.
    const Case cases[] = {
        { "length : 96\nsamplerate : 48000\nbpm : 93.50\n", 96, 93.5 },
        { "length : -5\nbpm : 0\n", 0, 10.0 },
        { "length : 12\n", 12, 10.0 },
    };
    for (const auto& c : cases)
    {
        LooperRig rig (c.text);
        EXPECT_EQ (rig.looper->GetLength(), c.length) << c.text;
        EXPECT_DOUBLE_EQ (rig.looper->GetBpm(), c.bpm) << c.text;
    }
}

TEST (LooperState, TakeFilesThatCannotBeReadAreReportedAndTheRestLoads)
{
    auto folder = PatchFolder ("Broken");
    LooperRig source;
    recordTwoBars (source);
    const std::string text = Save (*source.looper, folder.get());
    const juce::File file = FileIn (*folder, "looper 7.bin");
    const juce::MemoryBlock good = Bytes (file);

    struct Case
    {
        const char* what;
        size_t cut;       // 0: keep the length
        uint32_t version; // 0: keep
        bool remove;
    };
    // 40 bytes end inside the first note: 8 for the file header, 8 for the note header and 24 of
    // its entry data. Three bytes less than the whole ends inside the second lane.
    const Case cases[] = { { "missing", 0, 0, true }, { "cut short", 40, 0, false }, { "cut in a lane", good.getSize() - 3, 0, false } };
    for (const auto& c : cases)
    {
        // Each case is made from the good bytes, not from what the case before left behind, so the
        // deleted file simply comes back for the next one.
        if (c.remove)
            file.deleteFile();
        else
            file.replaceWithData (good.getData(), c.cut);
        LooperRig rig (text, folder.get());
        EXPECT_EQ (rig.looper->GetNoteCount(), 0) << c.what;
        // The failure is shown in place of the patch name and does not stop the load: the length
        // line still takes effect.
        EXPECT_EQ (rig.host.api.GetPatchName(), "Cannot load file: looper 7.bin") << c.what;
        EXPECT_EQ (rig.looper->GetLength(), 1378) << c.what;
    }
}

TEST (LooperState, AnotherVersionRefusesTheWholeState)
{
    auto folder = PatchFolder ("Version");
    LooperRig source;
    recordTwoBars (source);
    const std::string text = Save (*source.looper, folder.get());
    juce::MemoryBlock bytes = Bytes (FileIn (*folder, "looper 7.bin"));
    // The version is stored low byte first at the start of the file, so this turns it into version
    // 2 and leaves all the rest valid.
    static_cast<uint8_t*> (bytes.getData())[0] = 2;
    FileIn (*folder, "looper 7.bin").replaceWithData (bytes.getData(), bytes.getSize());

    LooperRig rig;
    const auto tree = parseSlotSettings (text);
    LoadData load;
    load.settings = tree.get();
    load.resources = folder.get();
    // Load is called directly because its result matters here. A damaged file is only reported,
    // but another version makes the whole load fail.
    EXPECT_FALSE (rig.looper->Load (load));
}

TEST (LooperState, NotesLinesThatNameNoTakeFileAreIgnored)
{
    auto folder = PatchFolder ("Names");
    LooperRig source;
    recordTwoBars (source);
    Save (*source.looper, folder.get());
    // In turn: a name without quotes, another extension, an extension with no name, and a path
    // that leaves the folder. A valid take file is present, so the unquoted line fails by its form
    // and not for lack of a file.
    for (const char* line : { "notes : looper 7.bin", "notes : \"looper 7.txt\"", "notes : \".bin\"", "notes : \"../looper 7.bin\"" })
    {
        LooperRig rig (std::string ("length : 1378\n") + line + "\n", folder.get());
        EXPECT_EQ (rig.looper->GetNoteCount(), 0) << line;
    }
}

TEST (LooperState, ASaveThatCannotBeWrittenKeepsTheOldFileAndNamesNoFile)
{
    auto folder = PatchFolder ("Full");
    LooperRig rig;
    recordTwoBars (rig);
    Save (*rig.looper, folder.get());
    const juce::File file = FileIn (*folder, "looper 7.bin");
    const juce::MemoryBlock before = Bytes (file);
    recordTwoBars (rig); // a new take of the same notes, then one more note
    rig.set (L::kRecord, 1.0f);
    // The take in memory now differs from the one on disk, so unchanged bytes after the save can
    // only mean that the old file was left alone.
    const double end = playNotes (rig, 23.9, 32.0, { { 71, 48, 24.5, 30.0 } });
    rig.set (L::kRecord, 0.0f);
    rig.block (end);

    // The file system refuses more than 16 bytes per file, as a full disk would.
    // clang-format off
    struct rlimit old {};
    // clang-format on
    getrlimit (RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the save can handle.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16;
    setrlimit (RLIMIT_FSIZE, &small);
    const std::string text = Save (*rig.looper, folder.get());
    // The limit holds for the whole process, so it is lifted before the checks and before later
    // tests write files of their own. The signal handler goes back only after that.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (text.find ("notes"), std::string::npos);
    EXPECT_EQ (Bytes (file), before);
    juce::Array<juce::File> left;
    juce::File (folder->GetFullPath()).findChildFiles (left, juce::File::findFiles, false, "*");
    // Only the old take file may remain. A partly written temporary file would be counted as a
    // second one.
    EXPECT_EQ (left.size(), 1);
}
} // namespace strumvex::test
