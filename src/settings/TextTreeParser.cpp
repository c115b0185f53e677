/*
 * Builds a tree from settings text by recursive descent. ParseNode reads a key and looks at what
 * follows it: ParseBlock calls it back for the nodes between braces, while ParseExpression,
 * ParseTerm and ParseList read values and call one another. Tokens come from readToken, which
 * leaves them in one shared buffer that the next read overwrites, so each is copied into its node
 * first. Failure shows as null or false, and nodes already added stay.
 */
#include "settings/TextTreeParser.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
namespace
{
bool isBlank (int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (int c)
{
    return c >= '0' && c <= '9';
}

bool isLetter (int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A space counts, so "Patch Settings" is one word; a tab, a line end or a minus stops it.
bool isWordCharacter (int c)
{
    return isLetter (c) || isDigit (c) || c == ' ' || c == '.' || c == '_';
}

bool isSingleToken (int c)
{
    // strchr also finds the terminating NUL of its list, so a zero byte has to be ruled out first.
    return c != 0 && std::strchr ("()+,:=?[]{}", c) != nullptr;
}

// Leaves the nesting level on every way out of a recursive grammar step.
struct NestingExit
{
    int& level;
    ~NestingExit() { --level; }
};
} // namespace

// A null pointer or a count of zero or less gives an empty text. tokens points into this same
// object, so a parser cannot simply be copied member by member.
TextTreeParser::TextTreeParser (const char* bytes, int byteCount)
    : text (reinterpret_cast<const uint8_t*> (bytes)),
      length (bytes != nullptr && byteCount > 0 ? byteCount : 0),
      tokens (&ownTokens)
{
    tokenRoom (initialTokenBufferSize);
}

TextTreeParser::TextTreeParser (const uint8_t* bytes, int byteCount)
    : TextTreeParser (reinterpret_cast<const char*> (bytes), byteCount)
{
}

// Carries on the owner's nesting count, so the depth limit still holds. length is a separate copy:
// when enterNesting cuts it here, the owner's text stays whole.
TextTreeParser::TextTreeParser (const TextTreeParser& owner, int position)
    : text (owner.text),
      length (owner.length),
      pos (position),
      tokens (owner.tokens),
      nesting (owner.nesting)
{
}

TextTreeParser::~TextTreeParser() = default;

// A request for 100 bytes at capacity 64 gives 128. The cap never cuts a request short, because
// readToken asks for at most maxTokenCharacters + 3. Growing frees the old block, so pointers
// taken earlier become invalid.
char* TextTreeParser::tokenRoom (int byteCount)
{
    if (byteCount > tokens->capacity)
    {
        // Doubling keeps a text of many growing tokens linear; the old token is not kept.
        const int capacity = std::min (std::max (byteCount, 2 * tokens->capacity), tokenBufferSize);
        tokens->bytes = std::make_unique_for_overwrite<char[]> ((size_t) capacity);
        tokens->capacity = capacity;
    }
    return tokens->bytes.get();
}

TextTreeParser TextTreeParser::lookAhead() const
{
    return TextTreeParser (*this, pos);
}

int TextTreeParser::peekCharacter() const
{
    for (int i = pos; i < length; ++i)
        if (! isBlank (text[i]))
            return text[i];
    return -1;
}

TextTreeParser::TokenKind TextTreeParser::readToken()
{
    while (pos < length && isBlank (text[pos]))
        ++pos;
    currentTokenLength = 0;
    tokenBuffer()[0] = 0;
    if (pos >= length)
        return TokenKind::none;

    const int first = text[pos];
    int n = 0;
    auto kind = TokenKind::none;
    char* out = nullptr;

    if (first == '"')
    {
        // Every byte up to the closing quote belongs to the text, NULs and line ends included.
        const uint8_t* inside = text + pos + 1;
        const auto* close = static_cast<const uint8_t*> (std::memchr (inside, '"', (size_t) (length - pos - 1)));
        // With "a b" at pos 0, insideLength is 3, pos moves to 4, the closing quote, and then to
        // 5; the token keeps both quotes.
        const int insideLength = (int) ((close != nullptr ? close : text + length) - inside);
        const int stored = std::min (insideLength, maxTokenCharacters);
        out = tokenRoom (stored + 3);
        out[n++] = '"';
        std::memcpy (out + n, inside, (size_t) stored);
        n += stored;
        pos += 1 + insideLength;
        // At length there was no closing quote: the token gets none either, so GetText and
        // StripQuotes leave its opening quote in place.
        if (pos < length)
        {
            out[n++] = '"';
            ++pos;
        }
        else
        {
            while (n > 1 && out[n - 1] == ' ')
                --n;
        }
        kind = TokenKind::quoted;
    }
    else if (isLetter (first) || isDigit (first) || first == '.' || first == '_'
             || (first == '-' && pos + 1 < length && isDigit (text[pos + 1])))
    {
        // Words run over inner spaces; a word too long for the buffer is cut and its tail skipped.
        int end = pos + 1;
        while (end < length && isWordCharacter (text[end]))
            ++end;
        n = std::min (end - pos, maxTokenCharacters);
        out = tokenRoom (n + 1);
        std::memcpy (out, text + pos, (size_t) n);
        pos = end;
        while (n > 1 && out[n - 1] == ' ')
            --n;
        kind = TokenKind::word;
    }
    else if (isSingleToken (first))
    {
        out = tokenBuffer();
        out[n++] = (char) first;
        ++pos;
        kind = TokenKind::single;
    }
    else
    {
        // Any other byte ends the text for the parser: the position stays on it.
        return TokenKind::none;
    }

    out[n] = 0;
    currentTokenLength = n;
    return kind;
}

const char* TextTreeParser::NextToken()
{
    return readToken() == TokenKind::none ? nullptr : tokenBuffer();
}

// Lengths are compared first, since a quoted token may hold NULs. A quoted comma never passes for
// the separator, because its quotes belong to the token. Failure restores the position but not the
// buffer.
bool TextTreeParser::AcceptToken (const char* expected)
{
    const int start = pos;
    if (NextToken() != nullptr && (size_t) currentTokenLength == std::strlen (expected)
        && std::memcmp (tokenBuffer(), expected, (size_t) currentTokenLength) == 0)
        return true;
    pos = start;
    return false;
}

bool TextTreeParser::enterNesting()
{
    if (++nesting <= maxNesting)
        return true;
    // Too deep to be real settings: the text ends here, and everything read so far is kept.
    length = pos;
    return false;
}

std::unique_ptr<TextTreeNode> TextTreeParser::ParseNode()
{
    // Set up before enterNesting, which counts up even when it refuses, so the count is right
    // again on every return.
    const NestingExit exit { nesting };
    // The brace is left unread for ParseBlock, which needs it to tell a closed block from a
    // truncated one.
    if (! enterNesting() || peekCharacter() == '}')
        return nullptr;
    if (readToken() == TokenKind::none)
        return nullptr;
    auto node = std::make_unique<TextTreeNode> (TextTreeNode::keyed, std::string (tokenBuffer(), (size_t) currentTokenLength));

    if (peekCharacter() == '(')
        ParseCoordinates (*node);

    const int afterKey = pos;
    // Without this the comma would become the key of the next node, since any token can be a key.
    if (AcceptToken (","))
        return node;
    if (AcceptToken (":"))
    {
        // Has to be tried before ParseExpression, where ParseTerm turns down a word followed by a
        // brace. "Chain: Mixer { ... }" gives key "Chain" and value "Mixer", with the block's
        // nodes as children.
        if (IsTypedBlock ('{'))
        {
            readToken();
            node->value.assign (tokenBuffer(), (size_t) currentTokenLength);
            ParseBlock (*node);
        }
        else if (peekCharacter() == '{')
        {
            ParseBlock (*node);
        }
        else
        {
            node->addChild (ParseExpression());
        }
        return node;
    }
    if (AcceptToken ("?"))
    {
        node->type = TextTreeNode::query;
        ParseBlock (*node);
        return node;
    }
    pos = afterKey;
    return node;
}

bool TextTreeParser::ParseCoordinates (TextTreeNode& node)
{
    if (! AcceptToken ("("))
        return false;
    if (NextToken() != nullptr)
        node.coordinates[0] = tokenBuffer()[0];
    AcceptToken (",");
    if (NextToken() != nullptr)
        node.coordinates[1] = tokenBuffer()[0];
    AcceptToken (")");
    return true;
}

bool TextTreeParser::IsTypedBlock (char c)
{
    const int start = pos;
    const bool typed = readToken() == TokenKind::word && peekCharacter() == (uint8_t) c;
    pos = start;
    return typed;
}

bool TextTreeParser::ParseBlock (TextTreeNode& node)
{
    if (! AcceptToken ("{"))
        return false;
    for (;;)
    {
        auto child = ParseNode();
        // Null means a closing brace, the end of the text, an unusable byte or too much nesting;
        // AcceptToken tells the first from the others.
        if (child == nullptr)
            return AcceptToken ("}");
        node.addChild (std::move (child));
    }
}

bool TextTreeParser::SkipBlock()
{
    if (! AcceptToken ("{"))
        return false;
    for (int depth = 1; depth > 0;)
    {
        // The look-ahead has its own currentTokenLength, so the token is read again below. For "{
        // a { b } }" depth runs 1, 2, 1, 0; a quoted brace does not count, its token being longer
        // than one byte.
        if (lookAhead().NextToken() == nullptr)
            return false;
        readToken();
        if (currentTokenLength == 1 && tokenBuffer()[0] == '{')
            ++depth;
        else if (currentTokenLength == 1 && tokenBuffer()[0] == '}')
            --depth;
    }
    return true;
}

std::unique_ptr<TextTreeNode> TextTreeParser::ParseExpression()
{
    auto term = ParseTerm();
    // At most one "+" is taken. addChild drops a null, so a sum whose right side is missing has a
    // single child.
    if (term == nullptr || ! AcceptToken ("+"))
        return term;
    auto sum = std::make_unique<TextTreeNode> (TextTreeNode::sum, std::string());
    sum->addChild (std::move (term));
    sum->addChild (ParseTerm());
    return sum;
}

std::unique_ptr<TextTreeNode> TextTreeParser::ParseTerm()
{
    const NestingExit exit { nesting };
    if (! enterNesting())
        return nullptr;
    if (peekCharacter() == '[')
    {
        auto list = std::make_unique<TextTreeNode> (TextTreeNode::list, std::string());
        ParseList (*list);
        return list;
    }
    if (readToken() == TokenKind::none)
        return nullptr;
    // The first byte decides: "0.5" is a number, while "-5" and a quoted "5" are words, which
    // GetChildInt and GetNumber do not accept.
    auto node = std::make_unique<TextTreeNode> (isDigit ((uint8_t) tokenBuffer()[0]) ? TextTreeNode::number : TextTreeNode::word,
                                                std::string (tokenBuffer(), (size_t) currentTokenLength));
    const int next = peekCharacter();
    if (next == '{')
        return nullptr;
    if (next == '(')
    {
        // A call always has two arguments; one the text does not hold is an empty word.
        node->type = TextTreeNode::call;
        AcceptToken ("(");
        auto first = ParseExpression();
        AcceptToken (",");
        auto second = ParseExpression();
        AcceptToken (")");
        for (auto* argument : { &first, &second })
            node->addChild (*argument != nullptr ? std::move (*argument)
                                                 : std::make_unique<TextTreeNode> (TextTreeNode::word, std::string()));
    }
    return node;
}

void TextTreeParser::ParseList (TextTreeNode& node)
{
    if (! AcceptToken ("["))
        return;
    // "[1, 2, 3]" gives three number children; the first element with no comma after it ends the
    // loop.
    while (auto element = ParseExpression())
    {
        node.addChild (std::move (element));
        if (! AcceptToken (","))
            break;
    }
    AcceptToken ("]");
}
} // namespace strumvex
