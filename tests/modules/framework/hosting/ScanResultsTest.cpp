/*
 * Checks how result files of a plugin scan are read back. Descriptions are written as XML into a
 * temporary folder, and the reader must reject incomplete ones, pick and order the rest, and stay
 * out of linked folders. A separate check covers the word match that keeps own products off the
 * list.
 */
#include "modules/framework/hosting/ScanResults.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
std::string resultText (const juce::String& name, const juce::String& format, const juce::String& file)
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = format;
    description.fileOrIdentifier = file;
    description.manufacturerName = "Maker";
    description.uniqueId = 7;
    return description.createXml()->toString().toStdString();
}
} // namespace

TEST (ScanResults, OnlyACompleteDescriptionCounts)
{
    test::TempFolder folder;
    struct Case
    {
        const char* name;
        std::string content;
        bool valid;
    };
    // Being well-formed is not enough: "short" and "other element" both parse as XML but hold no
    // plugin description.
    const Case cases[] = {
        { "empty", "", false },
        { "short", "<a/>", false },
        { "broken", "<?xml version=\"1.0\"?>\n<PLUGIN name=\"x\"", false },
        { "other element", "<?xml version=\"1.0\"?>\n<SOMETHING name=\"x\"/>", false },
        { "valid", resultText ("Synth", "VST3", "/p/Synth.vst3"), true },
    };
    for (const auto& c : cases)
    {
        auto description = ReadScanResultFile (folder.write (juce::String (c.name) + ".txt", c.content));
        EXPECT_EQ (description.has_value(), c.valid) << c.name;
        if (description)
            EXPECT_EQ (description->name, "Synth");
    }
}

TEST (ScanResults, ListsValidatedPluginsVst3FirstWithoutOwnProducts)
{
    test::TempFolder folder;
    folder.write ("VST_Old.txt", resultText ("Old", "VST", "/p/Old.so"));
    folder.write ("VST3_B.txt", resultText ("B", "VST3", "/p/B.vst3"));
    folder.write ("sub/VST3_A.txt", resultText ("A", "VST3", "/p/A.vst3"));
    folder.write ("VST3_Failed.txt", "");
    folder.write ("VST3_Own.txt", resultText ("Mine", "VST3", "/p/Strumvex 3.vst3"));
    folder.write ("screening.txt", "VST3_B\n/p/B.vst3\n");
    // This is a complete VST3 description, so its file name alone keeps it out: the names that
    // count here begin with the plugin format.
    folder.write ("Other_C.txt", resultText ("C", "VST3", "/p/C.vst3"));

    juce::StringArray names;
    for (const auto& description : ReadScanResults (folder.file()))
        names.add (description.name);
    // B comes before A, so the list is not sorted by name: B's file lies in the folder itself, A's
    // in a subfolder. Old is last because its format is VST.
    EXPECT_EQ (names.joinIntoString (","), "B,A,Old");
}

TEST (ScanResults, LinkedFoldersAreNotEntered)
{
    test::TempFolder folder;
    folder.write ("results/VST3_A.txt", resultText ("A", "VST3", "/p/A.vst3"));
    folder.write ("elsewhere/VST3_Far.txt", resultText ("Far", "VST3", "/p/Far.vst3"));
    const auto results = folder.child ("results");
    // The link points back at the folder that holds it; following it would find A again at every
    // turn.
    ASSERT_TRUE (results.createSymbolicLink (results.getChildFile ("loop"), true));
    ASSERT_TRUE (folder.child ("elsewhere").createSymbolicLink (results.getChildFile ("linked"), true));

    const auto found = ReadScanResults (results);
    // An assert, because the next line reads the first element.
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].name, "A");
}

TEST (ScanResults, OwnProductsAreRecognisedByTheirWordWithCase)
{
    // The word counts anywhere in the text: in a folder name, after other words or with a digit
    // right behind it.
    for (auto* text : { "/x/Strumvex 3.vst3", "/Lowvane/x.vst3", "Arcvane", "my Bowvane", "Farvane2" })
        EXPECT_TRUE (IsOwnProductPlugin (text)) << text;
    for (auto* text : { "/x/strumvex.vst3", "LOWVANE", "/p/Synth.vst3", "" })
        EXPECT_FALSE (IsOwnProductPlugin (text)) << text;
}
} // namespace strumvex
