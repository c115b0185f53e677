// Resource specs: the forms a slot's text can take and the paths a patch may name.
#include "settings/ResourceSpec.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

namespace strumvex
{
namespace
{
// The tree printed back as nested keys, to compare trees built and parsed.
std::string describe (const TextTreeNode& node)
{
    // The type character comes first, so a number and a word with the same characters still
    // differ. The text { a : 1 } prints as s{sa{#1;};}. Children print in their stored order, so
    // order counts in a comparison.
    std::string out = std::string (1, node.type) + node.key;
    if (! node.children.empty())
    {
        out += "{";
        for (const auto& child : node.children)
            out += describe (*child) + ";";
        out += "}";
    }
    return out;
}

// Runs the text through the real parser, so expected trees follow its own rules. A failed parse is
// reported and the function goes on: it returns a string, and gtest's ASSERT macros need a
// function returning void.
std::string parsedBlock (const std::string& text)
{
    TextTreeParser parser (text.data(), (int) text.size());
    TextTreeNode root;
    EXPECT_TRUE (parser.ParseBlock (root)) << text;
    return describe (root);
}

TEST (ResourceSpecTest, FormsAsTheLoaderReadsThem)
{
    struct Case
    {
        std::string text;
        ResourceForm form;
        std::string format, identifier, name, recordName;
        bool instrument;
    };
    // What follows the bank file stays out of the identifier, and .SFZ comes out in lower case:
    // Piano.SFZ/Soft gives Piano.sfz. The bracketed pair loses leading zeros, so 1_0099 becomes
    // 1_99, while a zero first number or a word such as (new) leaves the whole text as a catalogue
    // name. Prefixes are case-sensitive, so reverb: is not Reverb:.
    for (const auto& c : std::vector<Case> {
             { "C:\\Banks\\Piano.SFZ/Soft", ResourceForm::sampleBank, "SFZ", "C:\\Banks\\Piano.sfz", "", "", true },
             { "/banks/Strings.exs", ResourceForm::sampleBank, "SFZ", "/banks/Strings.exs", "", "", true },
             { "Kit.opensampler", ResourceForm::sampleBank, "SFZ", "Kit.opensampler", "", "", true },
             { "Room.Stereo", ResourceForm::stereo, "DARA", "Room.Stereo", "", "", false },
             { "Reverb:/ir/hall.wav", ResourceForm::reverb, "Built-in", "Reverb", "", "Reverb:/ir/hall.wav", false },
             { "Cabinet:/ir/4x12.wav", ResourceForm::cabinet, "Built-in", "Cabinet", "", "Cabinet:/ir/4x12.wav", false },
             { "Tuning:/t/just.scl", ResourceForm::tuning, "Built-in", "Retuning", "", "Tuning:/t/just.scl", false },
             { "Backing:/songs/a.wav", ResourceForm::backingTrack, "Built-in", "Backing Track", "", "Backing:/songs/a.wav", false },
             { "Lua:/code/x.lua", ResourceForm::script, "Lua", "/code/x.lua", "", "Lua:/code/x.lua", false },
             { "Delay (12_34)", ResourceForm::numbered, "Built-in", "12_34", "Delay", "Delay", false },
             { "Cab (1_0099)", ResourceForm::numbered, "Built-in", "1_99", "Cab", "Cab", false },
             { "Delay (0_34)", ResourceForm::catalogue, "", "Delay (0_34)", "", "", false },
             { "Delay (new)", ResourceForm::catalogue, "", "Delay (new)", "", "", false },
             { "reverb:/x.wav", ResourceForm::catalogue, "", "reverb:/x.wav", "", "", false },
             { "Chain", ResourceForm::catalogue, "", "Chain", "", "", false },
             { "", ResourceForm::empty, "", "", "", "", false },
         })
    {
        const auto spec = ParseResourceSpec (c.text);
        EXPECT_EQ (spec.form, c.form) << c.text;
        EXPECT_EQ (spec.formatName, c.format) << c.text;
        EXPECT_EQ (spec.fileOrIdentifier, c.identifier) << c.text;
        EXPECT_EQ (spec.name, c.name) << c.text;
        EXPECT_EQ (spec.recordName, c.recordName) << c.text;
        EXPECT_EQ (spec.isInstrument, c.instrument) << c.text;
        // A catalogue name or an empty slot counts as no failure.
        EXPECT_TRUE (spec.failure.empty()) << c.text;
    }
    // Without its leading slash the file is refused, where /songs/a.wav in the table passes.
    EXPECT_EQ (ParseResourceSpec ("Backing:songs/a.wav").failure, "Backing track loading with no file!");
}

TEST (ResourceSpecTest, SettingsAreTheTreesTheSettingsTextWouldGive)
{
    auto bank = ParseResourceSpec ("/b/Piano.sfz/Soft Pedal");
    ASSERT_NE (bank.settings, nullptr);
    // The part after the bank file lands two blocks down. The parser keeps the quotes of a value,
    // so the built node must hold them too for the strings to match.
    EXPECT_EQ (describe (*bank.settings), parsedBlock ("{ layer0 : { group : \"Soft Pedal\" } }"));

    auto backing = ParseResourceSpec ("Backing:/songs/set 1/a.wav");
    ASSERT_NE (backing.settings, nullptr);
    // The folder is the file's path up to its last slash, and it must come after file because
    // describe keeps child order.
    EXPECT_EQ (describe (*backing.settings), parsedBlock ("{ file : \"/songs/set 1/a.wav\"\n folder : \"/songs/set 1\"}"));

    auto reverb = ParseResourceSpec ("Reverb:/ir/hall.wav");
    EXPECT_EQ (describe (*reverb.settings), parsedBlock ("{ file : \"/ir/hall.wav\" }"));
    // A stereo spec has a null pointer here, not an empty tree, so a reader must test it first.
    EXPECT_EQ (ParseResourceSpec ("Room.stereo").settings, nullptr);
}

TEST (ResourceSpecTest, AQuoteInAPathStaysInsideThePath)
{
    // Pasted into settings text this would add a key of its own.
    auto spec = ParseResourceSpec ("Cabinet:/ir/a\" evil : \"1.wav");
    ASSERT_NE (spec.settings, nullptr);
    // One child shows that the text after the inner quote became no key.
    ASSERT_EQ (spec.settings->childCount(), 1);
    EXPECT_EQ (spec.settings->GetChildText ("file", true), "/ir/a\" evil : \"1.wav");
    EXPECT_EQ (spec.settings->FindChild ("evil"), nullptr);

    auto bank = ParseResourceSpec ("/b/x.sfz/g\" } } hack : { \"");
    EXPECT_EQ (bank.settings->childCount(), 1);
    // The steps down are layer0, group and the word under it.
    EXPECT_EQ (bank.settings->children[0]->children[0]->children[0]->GetText (true), "g\" } } hack : { \"");
}

TEST (ResourceSpecTest, PathsAreToldFromPlugInNames)
{
    EXPECT_TRUE (LooksLikePath ("/usr/lib/vst3/Evil.vst3"));
    EXPECT_TRUE (LooksLikePath ("Plugins/Evil.vst3"));
    EXPECT_TRUE (LooksLikePath ("..\\Evil.vst3"));
    EXPECT_FALSE (LooksLikePath ("Test Synth"));
    EXPECT_EQ (ParseResourceSpec ("/banks/Piano.sfz").path, "/banks/Piano.sfz");
    EXPECT_EQ (ParseResourceSpec ("Chain").path, "");
}

// Bytes that are no UTF-8 in a spec read from a patch: the path checks take them as text with
// U+FFFD in their place and read nothing past the resource text.
TEST (ResourceSpecTest, BytesThatAreNoTextStayInsideTheSpec)
{
    // Joined to the rows with + at run time: inside one literal, the first A would be taken as
    // another hex digit of \x80. The NUL needs a counted string, since a plain literal would end
    // before it.
    const std::string tail = std::string (100, 'A') + std::string (1, '\0');
    struct Case
    {
        std::string text;
        bool path, looksLikePath;
        const char* failure;
    };
    // Having a path and looking like one are separate answers: Cabinet: with stray bytes names a
    // path but holds no slash. The two Backing: rows differ in the slash after the colon, and only
    // the one without it fails.
    for (const auto& c : std::vector<Case> {
             { "\x80" + tail, false, false, "" },
             { "Backing:\x80" + tail, true, false, "Backing track loading with no file!" },
             { "Backing:/\xc0\x80" + tail, true, true, "" },
             { "Cabinet:\xe2\x82", true, false, "" },
             { "/x/\xed\xa0\x80" + tail, true, true, "" },
         })
    {
        const auto spec = ParseResourceSpec (c.text);
        EXPECT_EQ (! spec.path.empty(), c.path) << c.text;
        EXPECT_EQ (spec.failure, c.failure) << c.text;
        EXPECT_EQ (LooksLikePath (c.text), c.looksLikePath) << c.text;
    }
}
} // namespace
} // namespace strumvex
