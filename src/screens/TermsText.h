#pragma once
// The licence agreement the terms screen shows: plain text in the characters " " to "z", one line per
// paragraph, paragraphs separated by empty lines.
namespace strumvex
{
extern const char* const termsText;
} // namespace strumvex
