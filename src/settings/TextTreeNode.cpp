#include "settings/TextTreeNode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace strumvex
{
namespace
{
bool isQuoted (std::string_view text)
{
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading number of a text as the C library's string-to-number conversions read it (leading
// white space, an optional sign, the longest number prefix), but always with '.' as the decimal
// point whatever the process locale. False when there is no number or it is out of range.
template <typename Float>
bool leadingNumber (std::string_view text, Float& result)
{
    size_t i = 0;
    while (i < text.size() && isSpace (text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
        // from_chars takes a minus itself but no plus; a second sign is not a number.
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            return false;
    }
    Float value {};
    const auto* begin = text.data() + i;
    const auto parsed = std::from_chars (begin, text.data() + text.size(), value, std::chars_format::general);
    if (parsed.ec != std::errc())
        return false;
    result = negative ? -value : value;
    return true;
}
} // namespace

TextTreeNode::TextTreeNode (char nodeType, std::string nodeKey)
    : type (nodeType), key (std::move (nodeKey))
{
}

void TextTreeNode::addChild (std::unique_ptr<TextTreeNode> child)
{
    if (child != nullptr)
        children.push_back (std::move (child));
}

std::string TextTreeNode::GetText (bool strip) const
{
    if (strip && isQuoted (key))
        return key.substr (1, key.size() - 2);
    return key;
}

std::string TextTreeNode::GetChildText (std::string_view childKey, bool strip) const
{
    if (childKey.empty())
        return {};
    for (const auto& child : children)
        if (child->key == childKey && child->children.size() == 1)
            return child->children.front()->GetText (strip);
    return {};
}

const TextTreeNode* TextTreeNode::findSingleNumber (std::string_view childKey) const
{
    for (const auto& child : children)
        if (child->key == childKey && child->children.size() == 1 && child->children.front()->type == number)
            return child->children.front().get();
    return nullptr;
}

int TextTreeNode::GetChildInt (std::string_view childKey, int fallback) const
{
    const auto* found = findSingleNumber (childKey);
    if (found == nullptr)
        return fallback;
    // A number key starts with a digit, so its leading digits are the integer ("1.5" gives 1).
    int32_t result = 0;
    const auto& text = found->key;
    const auto parsed = std::from_chars (text.data(), text.data() + text.size(), result, 10);
    return parsed.ec == std::errc() ? result : fallback;
}

const TextTreeNode* TextTreeNode::FindChild (std::string_view childKey) const
{
    for (const auto& child : children)
        if (child->key == childKey)
            return child.get();
    return nullptr;
}

float TextTreeNode::GetFloat() const
{
    float result = 0.0f;
    return leadingNumber (key, result) ? result : 0.0f;
}

double TextTreeNode::GetNumber (std::string_view childKey, double fallback) const
{
    const auto* found = findSingleNumber (childKey);
    double result = 0.0;
    if (found == nullptr || ! leadingNumber (found->key, result))
        return fallback;
    return result;
}

bool TextTreeNode::GetIntArray (std::string_view childKey, std::vector<int32_t>& out) const
{
    if (childKey.empty())
        return true;
    for (const auto& child : children)
    {
        if (child->key != childKey || child->children.size() != 1 || child->children.front()->type != list)
            continue;
        for (const auto& element : child->children.front()->children)
        {
            int32_t v = 0;
            const auto& text = element->key;
            const auto parsed = std::from_chars (text.data(), text.data() + text.size(), v, 10);
            out.push_back (parsed.ec == std::errc() ? v : 0);
        }
        return true;
    }
    return false;
}

bool StripQuotes (std::string& text)
{
    if (! isQuoted (text))
        return false;
    text = text.substr (1, text.size() - 2);
    return true;
}
} // namespace strumvex
