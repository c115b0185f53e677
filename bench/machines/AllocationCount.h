#pragma once
// The machines benchmark replaces operator new once for all its files and counts every allocation,
// so that each benchmark can report how many of its blocks allocated (it must read 0).
namespace strumvex::bench
{
long AllocationCount();
} // namespace strumvex::bench
