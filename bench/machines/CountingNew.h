#pragma once
// The machines' benchmarks count every allocation of the program (CountingNew.cpp replaces operator
// new), so each benchmark can report how many its timed loop made.
long AllocationsSoFar();
