#pragma once
// What a fuzz target uses besides libFuzzer's entry point: a check that ends the run as a finding.
#include <cstdio>
#include <cstdlib>

// Reports the broken expectation and aborts, which libFuzzer records as a crash with its input.
#define FUZZ_CHECK(condition)                                                                         \
    do                                                                                                \
    {                                                                                                 \
        if (! (condition))                                                                            \
        {                                                                                             \
            std::fprintf (stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)
