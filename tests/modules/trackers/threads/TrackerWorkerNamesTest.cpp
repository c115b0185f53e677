// The tracker modules' worker threads carry names that say what they do, as the system's thread list
// (and a host's) shows them, even when the thread that starts them, the patch loader for one, has a name
// of its own.
#include "modules/trackers/BowedTrackerRig.h"
#include "modules/trackers/ExternalTrackerRig.h"
#include "modules/trackers/HexTrackerRig.h"
#include "modules/trackers/ResonatorTrackerRig.h"
#include "modules/trackers/TrackerRig.h"

#include "modules/trackers/Lowvane3Module.h"
#include "modules/trackers/Strumvex31Module.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

namespace strumvex
{
namespace
{
// Prepares the module (which starts its worker) on a thread named as the patch loader's is, and reads
// the worker's name back from the system.
std::string workerThreadNameStartedByTheLoader (ThreadedOstinelModule& module)
{
    std::thread loader ([&] {
        pthread_setname_np (pthread_self(), "loadpatchthread");
        module.Prepare (false, 48000, 128);
    });
    loader.join();
    char name[16] = {};
    for (int tries = 0; tries < 200 && ! module.isThreadRunning(); ++tries)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // A new thread carries its starter's name until its own first steps name it: read until it has.
    for (int tries = 0; tries < 200; ++tries)
    {
        if (const auto id = (pthread_t) module.getThreadId(); module.isThreadRunning() && id != pthread_t {})
            pthread_getname_np (id, name, sizeof (name));
        if (std::string (name) != "loadpatchthread" && name[0] != 0)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    module.Stop();
    return name;
}
} // namespace

TEST (TrackerWorkerNames, EachTrackerNamesItsWorkerAfterWhatItTracks)
{
    test::TrackerRig guitar;
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*guitar.module), "guitar tracker");
    test::TrackerRig bass ({}, Strumvex2Module::kBass);
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*bass.module), "bass tracker");
    test::BowedTrackerRig bowed;
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*bowed.module), "bowed tracker");
    test::HexTrackerRig hex;
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*hex.module), "hex tracker");
    test::ExternalTrackerRig external;
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*external.module), "midi tracker");
    test::ResonatorTrackerRig<Strumvex31Module> bank;
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*bank.module), "bank tracker");
    test::ResonatorTrackerRig<Lowvane3Module> level1;
    EXPECT_EQ (workerThreadNameStartedByTheLoader (*level1.module), "level1 tracker");
}
} // namespace strumvex
