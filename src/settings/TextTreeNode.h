#pragma once
// One node of a parsed settings text, and the readers callers use to take values out of a tree.
// A node owns its children; whoever receives the root owns the tree.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace strumvex
{
class TextTreeNode
{
public:
    // Node kinds.
    static constexpr char keyed = 's';  // key, optionally ": value" or ": Type { ... }"
    static constexpr char query = '?';  // key ? { ... }
    static constexpr char sum = '+';    // term + term
    static constexpr char list = 'a';   // [ a, b, ... ]
    static constexpr char word = 'i';   // a word, a quoted text or a lone punctuation token
    static constexpr char number = '#'; // a word starting with a digit
    static constexpr char call = 'c';   // name ( a, b )

    TextTreeNode() = default;
    TextTreeNode (char type, std::string key);
    TextTreeNode (const TextTreeNode&) = delete;
    TextTreeNode& operator= (const TextTreeNode&) = delete;

    int childCount() const { return (int) children.size(); }
    void addChild (std::unique_ptr<TextTreeNode> child);

    // The key; with strip, one pair of surrounding double quotes removed.
    std::string GetText (bool strip) const;
    // The single value of the first child with this key that has exactly one child; empty if none.
    std::string GetChildText (std::string_view key, bool strip) const;
    // The number value of the first child with this key holding a single number; fallback if none
    // or if the number does not fit 32 bits.
    int GetChildInt (std::string_view key, int fallback) const;
    // The first child with this key, compared byte for byte, or null.
    const TextTreeNode* FindChild (std::string_view key) const;
    // The leading number of this node's own key; 0 when it has none or it does not fit a float.
    float GetFloat() const;
    // As GetChildInt, as a double with its fractional part.
    double GetNumber (std::string_view key, double fallback) const;
    // Appends the elements of the first child with this key that holds a single list, each as a
    // decimal integer (0 for an element that is not one or does not fit). False when there is no
    // such child; an empty key reads nothing and answers true.
    bool GetIntArray (std::string_view key, std::vector<int32_t>& out) const;

    char type = keyed;
    std::string key;
    std::vector<std::unique_ptr<TextTreeNode>> children; // never holds null
    std::string value;                                   // the type word of a typed block
    char coordinates[3] = { 0, 0, 0 };                   // first characters of a "(x, y)" suffix

private:
    const TextTreeNode* findSingleNumber (std::string_view key) const;
};

// Removes one pair of surrounding double quotes; false and unchanged when there is none.
bool StripQuotes (std::string& text);
} // namespace strumvex
