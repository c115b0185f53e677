#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// libstdc++ 12's std::atomic<std::shared_ptr> ends a load by clearing its lock bit with a relaxed
// store, so the thread sanitizer cannot see that a later exchange is ordered after the load read the
// pointer, and reports the pair as a race inside the library. The slot processors and the player's
// output stage are swapped through that type while blocks run.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:std::_Sp_atomic\n";
}
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
