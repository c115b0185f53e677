/*
 * Checks the settings text in both directions: ByteBuffer collects written pieces and prints them
 * as indented text, and TextTreeParser turns such text into a tree of TextTreeNode. Parser cases
 * compare whole trees as strings through dump, reader cases ask a parsed tree for typed values,
 * and writer cases compare raw bytes before the printer cases look at layout. The first and last
 * tests join the two halves, so a change to the printed spacing has to leave the parsed tree as it
 * was. The tests share helpers but no state.
 */
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"
#include "settings/TextTreeParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace strumvex
{
using namespace std::string_literals;

namespace
{
// A compact picture of a tree: type, quoted key, "=type word", "@coordinates", "(children)".
std::string dump (const TextTreeNode* node)
{
    // Lets a text that yields no tree sit in the same tables as the others.
    if (node == nullptr)
        return "null";
    std::string out (1, node->type);
    out += "'" + node->key + "'";
    if (! node->value.empty())
        out += "=" + node->value;
    // The coordinates are characters, not numbers, so knob(3, 4) prints as @34. Zero in both means
    // the node has none.
    if (node->coordinates[0] != 0 || node->coordinates[1] != 0)
        out += std::string ("@") + node->coordinates[0] + node->coordinates[1];
    if (! node->children.empty())
    {
        out += "(";
        for (size_t i = 0; i < node->children.size(); ++i)
            out += (i > 0 ? " " : "") + dump (node->children[i].get());
        out += ")";
    }
    return out;
}

// The tree has to own its strings: callers go on reading it after the parser, and often the text
// passed in, are gone. ParseNode reads a single node, so anything after the root's value or block
// is ignored.
std::unique_ptr<TextTreeNode> parse (const std::string& text)
{
    TextTreeParser parser (text.data(), (int) text.size());
    return parser.ParseNode();
}

std::string parsedDump (const std::string& text)
{
    // The temporary tree lives until the whole expression ends, so the raw pointer stays good
    // while dump runs.
    return dump (parse (text).get());
}

// The preferences-style sequence of writes.
ByteBuffer workedExample()
{
    ByteBuffer b;
    b.WriteKeyText ("strumvex 3 : Strumvex 3", "", true);
    // A brace is written as a piece of its own, because the printer changes depth only for a brace
    // at the start of a piece.
    b.WriteKeyText ("{", "", true);
    b.WriteKeyInt ("input gain : ", 3, true);
    b.WriteKeyFloat ("gate : ", 0.5f, true);
    b.WriteKeyText ("}", "", true);
    return b;
}
} // namespace

TEST (SettingsText, WorkedExamplePrintsAndParsesBack)
{
    const auto buffer = workedExample();
    // Key and value share one piece, and the line end asked for by the last argument is a second
    // piece with its own NUL. The s suffix keeps the literal from ending at its first NUL.
    EXPECT_EQ (buffer.ToStdString(), "strumvex 3 : Strumvex 3\0\n\0{\0\n\0input gain : 3\0\n\0gate : 0.50\0\n\0}\0\n\0"s);

    const auto text = buffer.ToText();
    // Three blanks per level go before each piece, the line end pieces included. That is why
    // blanks trail the text: after the opening brace the depth is 1, so its line end prints as
    // three blanks and a newline. A closing brace lowers the depth before its own indent.
    EXPECT_EQ (text, "strumvex 3 : Strumvex 3\n"
                     "{   \n"
                     "   input gain : 3   \n"
                     "   gate : 0.50   \n"
                     "}\n");

    const auto root = parse (text);
    // The word after the colon is the block's type, kept in value, while a plain value such as 3
    // becomes a child node.
    EXPECT_EQ (dump (root.get()), "s'strumvex 3'=Strumvex 3(s'input gain'(#'3') s'gate'(#'0.50'))");
    EXPECT_EQ (root->GetChildInt ("input gain", -1), 3);
    EXPECT_DOUBLE_EQ (root->GetNumber ("gate", -1.0), 0.5);
}

TEST (SettingsText, GrammarCases)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* tree;
    };
    // In the pictures s is a keyed node, # a number, i a word, a a list and c a call. A sum takes
    // two terms, so in 1 + 2 + 3 the second plus and the 3 become keys of the block. A call reads
    // two arguments whatever it finds, so f(1) takes the closing bracket as its second, and an
    // empty list takes its own in the same way. A number starts with a digit: -5 and .5 are words.
    const Case cases[] = {
        { "keyed number", "r : { a : 1 }", "s'r'(s'a'(#'1'))" },
        { "words keep inner spaces", "r : { input gain : big value }", "s'r'(s'input gain'(i'big value'))" },
        { "typed block", "p : Patch { host 5 : Mixer { gain : 0.5 } }", "s'p'=Patch(s'host 5'=Mixer(s'gain'(#'0.5')))" },
        { "untyped block value", "r : { a : { b : c } }", "s'r'(s'a'(s'b'(i'c')))" },
        { "query block", "r : { q ? { a : x } }", "s'r'(?'q'(s'a'(i'x')))" },
        { "comma ends a key, line ends separate keys", "r : { a,\n b\n c }", "s'r'(s'a' s'b' s'c')" },
        { "sum", "r : { s : a + 2 }", "s'r'(s's'(+''(i'a' #'2')))" },
        { "second plus starts a node", "r : { s : 1 + 2 + 3 }", "s'r'(s's'(+''(#'1' #'2')) s'+' s'3')" },
        { "list", "r : { l : [1, x, \"q\"] }", "s'r'(s'l'(a''(#'1' i'x' i'\"q\"')))" },
        { "nested list", "r : { l : [[1, 2], [3]] }", "s'r'(s'l'(a''(a''(#'1' #'2') a''(#'3'))))" },
        { "empty list holds the closing bracket", "r : { l : [] }", "s'r'(s'l'(a''(i']')))" },
        { "call", "r : { c : f(1, x) }", "s'r'(s'c'(c'f'(#'1' i'x')))" },
        { "call with one argument", "r : { c : f(1) }", "s'r'(s'c'(c'f'(#'1' i')')))" },
        { "call cut by the end keeps two arguments", "r : { c : f(", "s'r'(s'c'(c'f'(i'' i'')))" },
        { "coordinates", "r : { knob(3, 4) : 1 }", "s'r'(s'knob'@34(#'1'))" },
        { "negative number is a word", "r : { n : -5 }", "s'r'(s'n'(i'-5'))" },
        { "leading point is a word", "r : { n : .5 }", "s'r'(s'n'(i'.5'))" },
        { "minus ends a word", "r : { a : 1-2 }", "s'r'(s'a'(#'1') s'-2')" },
        { "quoted key, braces inside quotes", "\"my patch\" : Patch { name : \"a {b} c\" }",
          "s'\"my patch\"'=Patch(s'name'(i'\"a {b} c\"'))" },
        { "term before a brace is refused", "r : { s : 1 + x {} }", "s'r'(s's'(+''(#'1')) s'{')" },
        { "only the root is read", "a : 1\nb : 2", "s'a'(#'1')" },
        { "truncated text keeps open blocks", "r : { a : 1\n b : { c : 2", "s'r'(s'a'(#'1') s'b'(s'c'(#'2')))" },
        { "damage ends the text", "r : { a : 1\n b : $ \n c : 3 }", "s'r'(s'a'(#'1') s'b')" },
        { "empty text", "", "null" },
        { "only blanks", " \r\n\t ", "null" },
        { "closing brace", "}", "null" },
        { "unusable first byte", "#a : 1", "null" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parsedDump (c.text), c.tree);
    }
}

TEST (SettingsText, OddBytes)
{
    // The limit is 999,999 characters between the quotes: maximal just fits, and huge is six over.
    const std::string huge (1'000'005, 'x');
    const std::string maximal (999'999, 'y');
    struct Case
    {
        const char* name;
        std::string text;
        std::string tree;
    };
    // A stray byte outside quotes ends the whole text, so x is lost in the first row but read in
    // the second. A token over the limit loses only its surplus: reading resumes after its real
    // end, and b still follows. The closing quote survives the cut, but an unterminated quote
    // gains none. Rows holding a NUL need the s suffix, or the text would stop there before
    // reaching the parser.
    const Case cases[] = {
        { "byte 0x80+ ends an unquoted word", "r : { name : caf\xC3\xA9\n x : 1 }", "s'r'(s'name'(i'caf'))" },
        { "byte 0x80+ kept inside quotes", "r : { name : \"caf\xC3\xA9\"\n x : 1 }", "s'r'(s'name'(i'\"caf\xC3\xA9\"') s'x'(#'1'))" },
        { "NUL ends the text", "r : { a : 1\n\0 b : 2 }"s, "s'r'(s'a'(#'1'))" },
        { "NUL kept inside quotes", "r : { q : \"a\0b\"\n x : 1 }"s, "s'r'(s'q'(i'\"a\0b\"') s'x'(#'1'))"s },
        { "lone minus", "r : { a : -\n b : 1 }", "s'r'(s'a')" },
        { "minus before a letter", "r : { a : -b }", "s'r'(s'a')" },
        { "unterminated quote runs to the end", "r : { a : \"abc {  ", "s'r'(s'a'(i'\"abc {'))" },
        { "maximal quoted token", "r : { a : \"" + maximal + "\"\n b : 1 }", "s'r'(s'a'(i'\"" + maximal + "\"') s'b'(#'1'))" },
        { "huge quoted token is cut", "r : { a : \"" + huge + "\"\n b : 1 }", "s'r'(s'a'(i'\"" + huge.substr (0, 999'999) + "\"') s'b'(#'1'))" },
        { "huge unterminated quote is cut", "r : { a : \"" + huge, "s'r'(s'a'(i'\"" + huge.substr (0, 999'999) + "'))" },
        { "huge word is cut", "r : { a : " + huge + "\n b : 1 }", "s'r'(s'a'(i'" + huge.substr (0, 999'999) + "') s'b'(#'1'))" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, a million
        // characters each, on a failure. The message is built only when the check fails, and shows
        // the tree only for short rows.
        EXPECT_TRUE (parsedDump (c.text) == c.tree) << (c.tree.size() < 200 ? parsedDump (c.text) : "(long)");
    }
}

TEST (SettingsText, DeepNestingEndsTheTextInsteadOfTheStack)
{
    struct Case
    {
        const char* name;
        const char* opening;
    };
    // Each opening starts a level that is never closed, so a parser without a limit would recurse
    // 100,000 deep.
    const Case cases[] = { { "blocks", "{ a : " }, { "lists", "[ " }, { "calls", "f(" }, { "query blocks", "{ q ? " } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string text = "r : ";
        for (int i = 0; i < 100'000; ++i)
            text += c.opening;
        const auto root = parse (text);
        // Reaching the limit still returns the tree read so far, not null.
        ASSERT_NE (root, nullptr);
        int depth = 0;
        // Each level holds the next as its first child, so following the first child measures the
        // full depth.
        for (auto* node = root.get(); ! node->children.empty(); node = node->children.front().get())
            ++depth;
        // The lower bound catches a parser that gives up at once; the upper one allows two tree
        // levels for each level of nesting.
        EXPECT_GT (depth, 10);
        EXPECT_LE (depth, 2 * TextTreeParser::maxNesting);
    }
}

TEST (SettingsText, TokensAndBlocks)
{
    const std::string text = "  name : \"a } b\" { x : { } } tail ) ";
    TextTreeParser parser (text.data(), (int) text.size());
    EXPECT_STREQ (parser.NextToken(), "name");
    // A refused token is not consumed, so the colon is still there for the next call.
    EXPECT_FALSE (parser.AcceptToken ("?"));
    EXPECT_TRUE (parser.AcceptToken (":"));
    // The next token is quoted text, not an opening brace, so nothing is skipped and the text can
    // still be read below.
    EXPECT_FALSE (parser.SkipBlock());
    EXPECT_STREQ (parser.NextToken(), "\"a } b\"");
    {
        // The look-ahead has its own position: it reads the brace, and the parser still stands
        // before it.
        auto ahead = parser.lookAhead();
        EXPECT_STREQ (ahead.NextToken(), "{");
    }
    // The inner pair of braces is counted, so the skip ends after the second closing brace and
    // tail comes next.
    EXPECT_TRUE (parser.SkipBlock());
    EXPECT_STREQ (parser.NextToken(), "tail");
    EXPECT_STREQ (parser.NextToken(), ")");
    EXPECT_EQ (parser.NextToken(), nullptr);
    EXPECT_EQ (parser.NextToken(), nullptr);

    const std::string open = "{ a { b } ";
    TextTreeParser unclosed (open.data(), (int) open.size());
    // Two braces open and one closes, so the end of the text comes before the end of the block.
    EXPECT_FALSE (unclosed.SkipBlock());

    const std::string block = "{ a : 1\n b }";
    TextTreeParser blockParser (block.data(), (int) block.size());
    TextTreeNode node;
    // ParseBlock fills a node the caller owns, which keeps its empty key.
    EXPECT_TRUE (blockParser.ParseBlock (node));
    EXPECT_EQ (dump (&node), "s''(s'a'(#'1') s'b')");
}

// The token buffer grows as longer tokens come; a look-ahead that grows it leaves its owner
// reading from the grown buffer.
TEST (SettingsText, TokensLongerThanAnyBeforeAreReadWhole)
{
    const std::string quoted = "\"" + std::string (5000, 'q') + "\"";
    const std::string word = "w" + std::string (70'000, 'x');
    const std::string text = "a " + quoted + " , " + word + " ]";
    TextTreeParser parser (text.data(), (int) text.size());
    // Copies the token at once, since a later call may reuse or move the buffer behind the
    // pointer.
    const auto next = [] (TextTreeParser& p) {
        const char* token = p.NextToken();
        return token != nullptr ? std::string (token, (size_t) p.tokenLength()) : std::string ("(none)");
    };
    EXPECT_EQ (next (parser), "a");
    {
        auto ahead = parser.lookAhead();
        EXPECT_TRUE (next (ahead) == quoted);
        EXPECT_EQ (next (ahead), ",");
        EXPECT_TRUE (next (ahead) == word);
    }
    // The owner reads from its own place again, so it meets the same long tokens the look-ahead
    // has passed.
    EXPECT_TRUE (next (parser) == quoted);
    EXPECT_EQ (next (parser), ",");
    EXPECT_TRUE (next (parser) == word);
    EXPECT_EQ (next (parser), "]");
    EXPECT_EQ (next (parser), "(none)");
}

TEST (SettingsText, Readers)
{
    const auto root = parse ("r : {\n"
                             " count : 7\n count : 8\n half : 1.5\n neg : -5\n big : 99999999999\n huge : 1e999\n"
                             " apples : 12 apples\n name : \"quoted\"\n empty : \"\"\n bare\n sum : 1 + 2\n}");
    ASSERT_NE (root, nullptr);

    struct IntCase
    {
        const char* key;
        int expected;
    };
    // With a key written twice the first counts, so count is 7. A fraction is cut to 1, and 12
    // apples gives its leading 12. The fallback -1 comes back for a value too big for an int, a
    // quoted text, a sum, a key without a value and a key in other case. It does for neg too, as
    // -5 is stored as a word.
    for (const auto& c : { IntCase { "count", 7 }, IntCase { "half", 1 }, IntCase { "neg", -1 }, IntCase { "big", -1 },
                           IntCase { "apples", 12 }, IntCase { "name", -1 }, IntCase { "bare", -1 }, IntCase { "sum", -1 },
                           IntCase { "missing", -1 }, IntCase { "Count", -1 } })
        EXPECT_EQ (root->GetChildInt (c.key, -1), c.expected) << c.key;

    struct NumberCase
    {
        const char* key;
        double expected;
    };
    // A double has room for big, but 1e999 overflows even that and gives the fallback.
    for (const auto& c : { NumberCase { "half", 1.5 }, NumberCase { "count", 7.0 }, NumberCase { "big", 99999999999.0 },
                           NumberCase { "huge", -1.0 }, NumberCase { "neg", -1.0 }, NumberCase { "name", -1.0 } })
        EXPECT_DOUBLE_EQ (root->GetNumber (c.key, -1.0), c.expected) << c.key;

    struct TextCase
    {
        const char* key;
        bool strip;
        const char* expected;
    };
    for (const auto& c : { TextCase { "name", true, "quoted" }, TextCase { "name", false, "\"quoted\"" },
                           TextCase { "empty", true, "" }, TextCase { "neg", true, "-5" }, TextCase { "count", true, "7" },
                           TextCase { "bare", true, "" }, TextCase { "", true, "" }, TextCase { "missing", false, "" } })
        EXPECT_EQ (root->GetChildText (c.key, c.strip), c.expected) << c.key;

    ASSERT_NE (root->FindChild ("count"), nullptr);
    EXPECT_EQ (dump (root->FindChild ("count")), "s'count'(#'7')");
    EXPECT_EQ (dump (root->FindChild ("bare")), "s'bare'");
    // The whole key must match; a prefix finds nothing.
    EXPECT_EQ (root->FindChild ("cou"), nullptr);

    struct FloatCase
    {
        const char* key;
        float expected;
    };
    // GetFloat reads the node's own key and, unlike GetNumber, accepts a sign. It skips leading
    // blanks and stops at the first character that does not fit, so "  -2.5abc" gives -2.5. What
    // cannot be read or exceeds a float gives 0.
    for (const auto& c : { FloatCase { "2.5", 2.5f }, FloatCase { "  -2.5abc", -2.5f }, FloatCase { "+4", 4.0f },
                           FloatCase { "abc", 0.0f }, FloatCase { "\"4\"", 0.0f }, FloatCase { "1e99", 0.0f },
                           FloatCase { "--1", 0.0f }, FloatCase { "", 0.0f } })
        EXPECT_FLOAT_EQ (TextTreeNode (TextTreeNode::word, c.key).GetFloat(), c.expected) << c.key;
}

TEST (SettingsText, IntArrayReadsTheFirstListUnderItsKey)
{
    const auto root = parse ("r :\n{\nnotes : 3\nnotes : [ 1, x, 99999999999, -4 ]\nnotes : [ 7 ]\n}\n");
    ASSERT_NE (root, nullptr);
    // Starts with one entry to show that the list is appended, not put in place of what is there.
    std::vector<int32_t> out { 5 };
    EXPECT_TRUE (root->GetIntArray ("notes", out));
    // The first notes holds no list and is passed over, and the third is not reached. An item that
    // is no number, or too big for 32 bits, becomes 0 and so keeps the later items in position.
    EXPECT_EQ (out, (std::vector<int32_t> { 5, 1, 0, 0, -4 }));
    EXPECT_FALSE (root->GetIntArray ("missing", out));
    // An empty key succeeds but adds nothing: the size stays at the five entries from before.
    EXPECT_TRUE (root->GetIntArray ("", out));
    EXPECT_EQ (out.size(), 5u);
}

TEST (SettingsText, StripQuotes)
{
    struct Case
    {
        std::string text;
        bool stripped;
        std::string result;
    };
    // Only one outer pair goes, and it needs two separate quotes: a lone quote is both first and
    // last character and stays.
    const Case cases[] = {
        { "\"a b\"", true, "a b" },
        { "\"\"", true, "" },
        { "\"\"x\"\"", true, "\"x\"" },
        { "\"", false, "\"" },
        { "a\"", false, "a\"" },
        { "\"a", false, "\"a" },
        { "", false, "" },
    };
    for (const auto& c : cases)
    {
        auto text = c.text;
        EXPECT_EQ (StripQuotes (text), c.stripped) << c.text;
        EXPECT_EQ (text, c.result) << c.text;
        EXPECT_EQ (TextTreeNode (TextTreeNode::word, c.text).GetText (true), c.result) << c.text;
    }
}

TEST (SettingsText, WritersAppendPieces)
{
    struct Case
    {
        const char* name;
        std::function<void (ByteBuffer&)> write;
        std::string bytes;
    };
    // Nothing is put between key and value, so the key must bring its own colon and blanks: k and
    // 1 give k1. Earlier pieces keep their NUL, and the joined key and value start a new piece
    // after it.
    const Case cases[] = {
        { "string", [] (ByteBuffer& b) { b.WriteString ("ab"); }, "ab\0"s },
        { "int", [] (ByteBuffer& b) { b.WriteIntString (-12); }, "-12\0"s },
        { "float rounds to two places", [] (ByteBuffer& b) { b.WriteFloatString (1234.567f, false); }, "1234.57\0"s },
        { "float negative", [] (ByteBuffer& b) { b.WriteFloatString (-0.5f, false); }, "-0.50\0"s },
        { "float with line end", [] (ByteBuffer& b) { b.WriteFloatString (0.5f, true); }, "0.50\0\n\0"s },
        { "key int", [] (ByteBuffer& b) { b.WriteKeyInt ("gate : ", 3, false); }, "gate : 3\0"s },
        { "key float", [] (ByteBuffer& b) { b.WriteKeyFloat ("gate : ", 0.25f, true); }, "gate : 0.25\0\n\0"s },
        { "key text", [] (ByteBuffer& b) { b.WriteKeyText ("name : ", "\"x\"", true); }, "name : \"x\"\0\n\0"s },
        { "empty key on an empty buffer", [] (ByteBuffer& b) { b.WriteKeyInt ("", 3, false); }, "3\0"s },
        { "key after earlier pieces", [] (ByteBuffer& b) { b.WriteString ("a"); b.WriteKeyInt ("k", 1, false); }, "a\0k1\0"s },
        { "block pieces", [] (ByteBuffer& b) { b.WriteKeyText ("{", "", true); b.WriteKeyText ("}", "", false); }, "{\0\n\0}\0"s },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ByteBuffer b;
        c.write (b);
        EXPECT_EQ (b.ToStdString(), c.bytes);
    }
}

TEST (SettingsText, PrinterIndentsBlocks)
{
    struct Case
    {
        const char* name;
        std::function<void (ByteBuffer&)> write;
        int startDepth;
        std::string text;
        int endDepth;
    };
    // The two ways of writing a block differ in layout. A brace and line end in one string leave
    // no trailing blanks, while WriteKeyText makes the line end a piece that gets an indent.
    // Starting at depth 2 puts six blanks before a : 1 and six before its line end. Closing at
    // depth 0 goes down to -1, which prints no indent.
    const Case cases[] = {
        { "empty buffer", [] (ByteBuffer&) {}, 3, "", 3 },
        { "module block written as strings",
          [] (ByteBuffer& b) { b.WriteString ("chainA :\n"); b.WriteString ("{\n"); b.WriteKeyFloat ("gain : ", 0.5f, true); b.WriteString ("}\n"); },
          0, "chainA :\n{\n   gain : 0.50   \n}\n", 0 },
        { "nested blocks", [] (ByteBuffer& b) {
              b.WriteKeyText ("a : Cable", "", true); b.WriteKeyText ("{", "", true);
              b.WriteKeyText ("b :", "", true); b.WriteKeyText ("{", "", true);
              b.WriteKeyInt ("host : ", 2, true);
              b.WriteKeyText ("}", "", true); b.WriteKeyText ("}", "", true); },
          0, "a : Cable\n{   \n   b :   \n   {      \n      host : 2      \n   }   \n}\n", 0 },
        { "starting two levels in", [] (ByteBuffer& b) { b.WriteKeyInt ("a : ", 1, true); }, 2, "      a : 1      \n", 2 },
        { "brace inside a value is text", [] (ByteBuffer& b) {
              b.WriteKeyText ("{", "", true); b.WriteKeyText ("name : ", "\"a { b\"", true);
              b.WriteKeyText ("tail : ", "x}", true); b.WriteKeyText ("}", "", true); },
          0, "{   \n   name : \"a { b\"   \n   tail : x}   \n}\n", 0 },
        { "no NULs", [] (ByteBuffer& b) { b.WriteText ("a{b}"); }, 0, "a{b}", 0 },
        { "lone brace without NUL", [] (ByteBuffer& b) { b.WriteText ("{"); }, 0, "{", 1 },
        { "close at the start", [] (ByteBuffer& b) { b.WriteString ("}"); b.WriteString ("x"); }, 0, "}x", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ByteBuffer b;
        c.write (b);
        // ToIndentedText changes the depth it is given, so a caller can print several buffers as
        // one running text. The row itself is const, hence the copy.
        int depth = c.startDepth;
        EXPECT_EQ (b.ToIndentedText (depth), c.text);
        EXPECT_EQ (depth, c.endDepth);
    }
}

TEST (SettingsText, WrittenValuesSurviveARoundTrip)
{
    ByteBuffer b;
    // The key carries its own quotes, without which the parser would take the brace inside it as
    // the end of a block.
    b.WriteKeyText ("\"odd } name\" : Patch", "", true);
    b.WriteKeyText ("{", "", true);
    b.WriteKeyText ("title : ", "\"x { y\"", true);
    b.WriteKeyFloat ("level : ", -0.25f, true);
    b.WriteKeyInt ("count : ", 42, true);
    b.WriteString ("inner :\n");
    b.WriteString ("{\n");
    b.WriteKeyText ("list : ", "[1, 2]", true);
    b.WriteString ("}\n");
    b.WriteKeyText ("}", "", true);

    const auto text = b.ToText();
    EXPECT_EQ (text, "\"odd } name\" : Patch\n{   \n   title : \"x { y\"   \n   level : -0.25   \n   count : 42   \n"
                     "   inner :\n   {\n      list : [1, 2]      \n   }\n}\n");
    // The level comes back as the word -0.25, so GetFloat can read it but GetNumber would give its
    // fallback. The indent blanks leave no trace in the tree.
    EXPECT_EQ (parsedDump (text), "s'\"odd } name\"'=Patch(s'title'(i'\"x { y\"') s'level'(i'-0.25') s'count'(#'42') "
                                  "s'inner'(s'list'(a''(#'1' #'2'))))");
}
} // namespace strumvex
