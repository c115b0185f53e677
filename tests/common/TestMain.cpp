#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Mesa's software rasteriser draws on the calling thread. With its own rasteriser threads, a
    // plug-in editor test under parallel load crashed now and then inside one of them, in shader
    // code that was no longer mapped; on the calling thread it never did. A value set by the caller
    // stays.
    setenv ("LP_NUM_THREADS", "0", 0);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
