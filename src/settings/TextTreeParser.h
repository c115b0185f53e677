#pragma once
// Reads brace-structured settings text into a tree of TextTreeNodes.
//
// The parser never reports an error: an unusable byte, a missing closing brace or a truncated text
// ends the reading and the tree read so far is returned. One parser is used by one thread at a time.
// Its token buffer grows with the longest token read (up to tokenBufferSize), so a parser costs what
// its text costs; it allocates, so it is not for the audio thread.
#include "settings/TextTreeNode.h"

#include <cstdint>
#include <memory>

namespace strumvex
{
class TextTreeParser
{
public:
    // Quoted texts keep at most this many characters between their quotes; longer words are cut
    // to the same length. The rest of an overlong token is passed over.
    static constexpr int maxTokenCharacters = 999999;
    // Room for the longest quoted token, its two quotes and the terminating NUL.
    static constexpr int tokenBufferSize = maxTokenCharacters + 3;
    // Blocks, lists and calls nested deeper than this end the text, so hostile input cannot
    // exhaust the stack. Real settings nest a handful of levels.
    static constexpr int maxNesting = 200;

    // The bytes are not copied and must outlive the parser.
    TextTreeParser (const char* bytes, int length);
    TextTreeParser (const uint8_t* bytes, int length);
    ~TextTreeParser();
    TextTreeParser (const TextTreeParser&) = delete;
    TextTreeParser& operator= (const TextTreeParser&) = delete;

    // A parser for looking ahead: it starts at this parser's position and shares its text and
    // token buffer without owning the buffer, so it must not outlive this parser. Reading from it
    // leaves this parser's position alone; like any read, it ends the life of a token returned before.
    TextTreeParser lookAhead() const;

    // Reads one node (a whole text is one root node); null when no node starts here.
    std::unique_ptr<TextTreeNode> ParseNode();

    // The next token, NUL-terminated in the token buffer (valid until the next read), or null.
    // A quoted token may hold NUL bytes; tokenLength() gives its whole length.
    const char* NextToken();
    int tokenLength() const { return currentTokenLength; }
    // Consumes the next token when it equals text; otherwise leaves the position unchanged.
    bool AcceptToken (const char* text);

    // Reads "{" nodes "}" into node's children; false when the block does not start or end here.
    bool ParseBlock (TextTreeNode& node);
    // Passes over a whole "{ ... }" block, nested braces included.
    bool SkipBlock();

    bool ParseCoordinates (TextTreeNode& node);
    // True when the next token is a word followed by the character c; consumes nothing.
    bool IsTypedBlock (char c);
    std::unique_ptr<TextTreeNode> ParseExpression();
    std::unique_ptr<TextTreeNode> ParseTerm();
    void ParseList (TextTreeNode& node);

    int position() const { return pos; }
    void setPosition (int newPosition) { pos = newPosition; }

private:
    enum class TokenKind
    {
        none,
        word,
        quoted,
        single
    };

    TextTreeParser (const TextTreeParser& owner, int position);

    // Enough for the words and numbers of usual settings text.
    static constexpr int initialTokenBufferSize = 64;

    // The token buffer, owned by the first parser and grown (never shrunk) by it and its look-aheads.
    struct TokenBuffer
    {
        std::unique_ptr<char[]> bytes;
        int capacity = 0;
    };

    TokenKind readToken();
    int peekCharacter() const; // the next non-blank byte, or -1 at the end
    bool enterNesting();
    // Makes room for a token of byteCount bytes, its NUL included; returns the buffer.
    char* tokenRoom (int byteCount);
    char* tokenBuffer() const { return tokens->bytes.get(); }

    const uint8_t* text;
    int length;
    int pos = 0;
    TokenBuffer ownTokens; // empty in a look-ahead parser
    TokenBuffer* tokens;
    int currentTokenLength = 0;
    int nesting = 0;
};
} // namespace strumvex
