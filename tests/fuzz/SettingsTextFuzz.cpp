// Settings text: parses the bytes and runs every value reader over every node of the tree.
#include "settings/TextTreeParser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void readEverything (const strumvex::TextTreeNode& node)
{
    std::vector<int32_t> numbers;
    (void) node.GetText (true);
    (void) node.GetFloat();
    // The readers look a child up by its key from the parent, while the recursion takes the child
    // itself, so nodes whose siblings share their key are still walked.
    for (const auto& child : node.children)
    {
        (void) node.GetChildText (child->key, true);
        (void) node.GetChildInt (child->key, 0);
        (void) node.GetNumber (child->key, 0.0);
        (void) node.FindChild (child->key);
        numbers.clear();
        (void) node.GetIntArray (child->key, numbers);
        readEverything (*child);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The parser takes its length as an int: 2147483647 bytes still pass, one more would turn
    // negative in the cast.
    if (size > (size_t) INT32_MAX)
        return 0;
    strumvex::TextTreeParser parser (data, (int) size);
    if (auto root = parser.ParseNode())
        readEverything (*root);
    return 0;
}
