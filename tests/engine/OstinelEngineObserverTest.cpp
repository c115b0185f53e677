/*
 * Registers recording observers with an engine, starts and stops its transport, and reads from a
 * shared log who was called and in what order. The engine is declared before the observers in
 * these tests, so it outlives them, and it still calls its observers when it is destroyed. That is
 * why each test takes its observers out of the engine before it ends, except those bound to the
 * engine, which leave by their own destructor.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace strumvex::test
{
namespace
{
// Returns the observers' names in the order they heard the start: "a starting" gives "a", while "a
// started" fails the suffix test. The name ends at the first space, so an observer's name must not
// contain one.
std::vector<std::string> startOrder (OstinelEngine& engine, std::vector<std::string>& log)
{
    log.clear();
    engine.StartTransport();
    std::vector<std::string> starting;
    for (const auto& line : log)
        if (line.ends_with (" starting"))
            starting.push_back (line.substr (0, line.find (' ')));
    return starting;
}
} // namespace

TEST (OstinelEngineObserver, AddedAndRemovedInAnyOrderTheRestKeepTheirOrder)
{
    struct Case
    {
        std::vector<int> removals; // indexes into a, b, c
        std::vector<std::string> remaining;
    };
    // Removing index 0 twice expects the same result as removing it once, so taking out an absent
    // observer has to be harmless.
    const Case cases[] = {
        { { 0 }, { "b", "c" } },
        { { 1 }, { "a", "c" } },
        { { 2 }, { "a", "b" } },
        { { 2, 0 }, { "b" } },
        { { 1, 2, 0 }, {} },
        { { 0, 0 }, { "b", "c" } },
    };
    for (const auto& c : cases)
    {
        KeepingLogger logger;
        OstinelEngine engine (logger);
        std::vector<std::string> log;
        RecordingObserver a ("a", &log), b ("b", &log), c3 ("c", &log);
        RecordingObserver* all[] = { &a, &b, &c3 };
        for (auto* observer : all)
            engine.AddObserver (observer);
        for (int index : c.removals)
            engine.RemoveObserver (all[index]);
        EXPECT_EQ (startOrder (engine, log), c.remaining);
        EXPECT_EQ (engine.GetNumObservers(), (int) c.remaining.size());
        for (auto* observer : all)
            engine.RemoveObserver (observer);
    }
}

TEST (OstinelEngineObserver, EveryObserverHearsStartingBeforeAnyHearsStarted)
{
    KeepingLogger logger;
    OstinelEngine engine (logger);
    std::vector<std::string> log;
    RecordingObserver a ("a", &log), b ("b", &log);
    OstinelEngineObserver silent; // overrides nothing
    engine.AddObserver (&a);
    engine.AddObserver (&silent);
    engine.AddObserver (&b);
    engine.StartTransport();
    engine.Stop();
    EXPECT_EQ (log, (std::vector<std::string> { "a starting", "b starting", "a started", "b started", "a stopping",
                                                "b stopping", "a stopped", "b stopped" }));
    engine.BroadcastMessage (0, "hello");
    EXPECT_EQ (a.messages.back(), "hello");
    EXPECT_EQ (b.levels.back(), 0);
    engine.RemoveObserver (&a);
    engine.RemoveObserver (&silent);
    engine.RemoveObserver (&b);
}

TEST (OstinelEngineObserver, ObserverAddedTwiceIsRemovedEntirely)
{
    KeepingLogger logger;
    OstinelEngine engine (logger);
    std::vector<std::string> log;
    RecordingObserver a ("a", &log), b ("b", &log);
    engine.AddObserver (&a);
    engine.AddObserver (&b);
    engine.AddObserver (&a);
    // Each registration counts by itself, so a hears the start twice, but one removal then drops
    // both of its entries.
    EXPECT_EQ (startOrder (engine, log), (std::vector<std::string> { "a", "b", "a" }));
    engine.RemoveObserver (&a);
    EXPECT_EQ (startOrder (engine, log), (std::vector<std::string> { "b" }));
    RecordingObserver stranger ("x");
    engine.RemoveObserver (&stranger);
    EXPECT_EQ (engine.GetNumObservers(), 1);
    engine.RemoveObserver (&b);
}

TEST (OstinelEngineObserver, BoundObserverLeavesTheEngineWhenDestroyed)
{
    KeepingLogger logger;
    OstinelEngine engine (logger);
    std::vector<std::string> log;
    RecordingObserver kept ("kept", &log);
    engine.AddObserver (&kept);
    for (int i = 0; i < 100; ++i)
    {
        // Each bound observer dies at the end of its iteration. Should they stay registered, the
        // count below would be 102 instead of 2.
        auto bound = std::make_unique<OstinelEngineObserver> (&engine);
        engine.AddObserver (bound.get());
    }
    {
        OstinelEngineObserver bound (&engine);
        engine.AddObserver (&bound);
        EXPECT_EQ (engine.GetNumObservers(), 2);
    }
    EXPECT_EQ (engine.GetNumObservers(), 1);
    EXPECT_EQ (startOrder (engine, log), (std::vector<std::string> { "kept" }));
    engine.RemoveObserver (&kept);
}
} // namespace strumvex::test
