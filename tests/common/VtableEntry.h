#pragma once
// Where a virtual operation sits in its class's table of virtual operations. On this ABI a pointer to a
// virtual member holds 1 + the byte offset of its entry, and the destructor takes two entries (complete and
// deleting), so slot s (s >= 1) is entry s + 1.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace strumvex::test
{

/** The table entry of a pointer to a virtual member, -1 for a member that is not virtual. */
template <typename Member>
int vtableEntry (Member member)
{
    static_assert (sizeof (Member) == 2 * sizeof (void*));
    struct
    {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    std::memcpy (&raw, &member, sizeof raw);
    if ((raw.pointer & 1) == 0)
        return -1;
    return (int) ((raw.pointer - 1) / sizeof (void*));
}

} // namespace strumvex::test
