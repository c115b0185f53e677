/*
 * Checks the table of 100 hosts by 100 parameters that stores descriptors and the cables between
 * them. Connect and SetModulation may change an entry only if the links stay free of cycles; after
 * a refusal the entry must hold the same bytes as before. The tests also cover cutting a cable
 * while keeping its level, looking up the source of a cable, storing from several threads, and
 * publishing a copy whose links no longer lead into the original table. Cables are pointers to
 * entries, so a later change to a source shows through them without reconnecting.
 */
#include "modules/framework/modulation/EngineBeatClock.h"
#include "modules/framework/modulation/ModulationTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

namespace strumvex
{
namespace
{
// Compares the raw bytes, including link pointers, so two descriptors with equal levels but
// different links count as different. It suits entries that were copied whole, not ones that were
// filled field by field.
bool SameBytes (const ModulationDesc& a, const ModulationDesc& b)
{
    return std::memcmp (&a, &b, sizeof (ModulationDesc)) == 0;
}

ModulationDesc Plain (float value)
{
    ModulationDesc d (ModulationDesc::ZERO);
    d.scale = value;
    return d;
}

// Steps of one case run on the same table, so a later step can close a loop that an earlier one
// prepared. Each case starts with a fresh table.
TEST (ModulationTables, ConnectAcceptsAndRefuses)
{
    struct Step
    {
        // Normally a, b is the source and c, d the target. With host 32 in c the direction turns
        // round: 5, 2, 32, 7 makes entry 5, 2 follow entry 32, 7.
        int a, b, c, d;
        bool accepted;
        // For a refused step these only name an entry to compare before and after, and the source
        // pair is not read. A target outside the table, such as parameter 100, cannot be
        // inspected, so its nearest valid neighbour is watched instead.
        int targetHost, targetParameter, sourceHost, sourceParameter;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "mixer parameter above 3 never follows a mixer parameter", { { 26, 0, 26, 4, false, 26, 4, 0, 0 } } },
        { "mixer parameter 3 may", { { 26, 0, 26, 3, true, 26, 3, 26, 0 } } },
        { "from the MIDI control host", { { 5, 2, 32, 7, true, 5, 2, 32, 7 } } },
        { "negative source host", { { -1, 0, 5, 0, false, 5, 0, 0, 0 } } },
        { "negative MIDI control parameter", { { 5, 0, 32, -1, false, 5, 0, 0, 0 } } },
        { "source host above 99", { { 100, 0, 5, 0, false, 5, 0, 0, 0 } } },
        { "target parameter above 99", { { 5, 0, 6, 100, false, 6, 99, 0, 0 } } },
        { "MIDI control parameter above 99", { { 5, 0, 32, 100, false, 5, 0, 0, 0 } } },
        { "target host above 99", { { 1, 1, 250, 3, false, 99, 3, 0, 0 } } },
        { "a plain cable", { { 5, 0, 6, 0, true, 6, 0, 5, 0 } } },
        { "a loop of two is refused and rolled back",
          { { 5, 0, 6, 0, true, 6, 0, 5, 0 }, { 6, 0, 5, 0, false, 5, 0, 0, 0 } } },
        // clang-format off
        { "a loop of three", { { 1, 0, 2, 0, true, 2, 0, 1, 0 }, { 2, 0, 3, 0, true, 3, 0, 2, 0 },
                                { 3, 0, 1, 0, false, 1, 0, 0, 0 } } },
        // clang-format on
        { "a cable onto itself", { { 7, 7, 7, 7, false, 7, 7, 0, 0 } } },
        { "a second cable to the same target replaces the first",
          { { 5, 0, 6, 0, true, 6, 0, 5, 0 }, { 4, 1, 6, 0, true, 6, 0, 4, 1 } } },
        { "a chain is fine", { { 1, 0, 2, 0, true, 2, 0, 1, 0 }, { 2, 0, 3, 0, true, 3, 0, 2, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationTables tables;
        for (const auto& step : c.steps)
        {
            // Has to be a copy: a reference would show the entry after the call and the comparison
            // could never fail.
            const ModulationDesc before = tables.GetRow (step.targetHost)[step.targetParameter];
            EXPECT_EQ (tables.Connect (step.a, step.b, step.c, step.d), step.accepted)
                << step.a << " " << step.b << " " << step.c << " " << step.d;
            const ModulationDesc& after = tables.GetRow (step.targetHost)[step.targetParameter];
            if (! step.accepted)
            {
                EXPECT_TRUE (SameBytes (before, after));
                continue;
            }
            EXPECT_EQ (after.kind, ModulationDesc::SOURCED);
            // The source is recorded twice, as a pointer that evaluation follows and as host and
            // parameter numbers. Both must name the same entry.
            EXPECT_EQ (after.source, &tables.GetRow (step.sourceHost)[step.sourceParameter]);
            EXPECT_EQ (after.sourceHost, step.sourceHost);
            EXPECT_EQ (after.sourceParameter, step.sourceParameter);
            // A new cable starts from the generic levels, whatever the entry held before.
            EXPECT_EQ (after.scale, 1.0f);
            EXPECT_EQ (after.low, 0.5f);
            EXPECT_EQ (after.high, 1.0f);
            EXPECT_EQ (after.curve, 0.15f);
            EXPECT_EQ (after.attackTime, 0.25f);
        }
        EXPECT_TRUE (tables.IsModulationAcyclic());
    }
}

// The table is shared by all cases, so their order matters: the first stores a plain value in row
// 4, and a later case links to that entry. The links in the case list are taken before anything is
// stored, which relies on entries keeping their addresses.
TEST (ModulationTables, SetModulationRefusesCyclesAndRollsBack)
{
    ModulationTables tables;
    ModulationDesc* row = tables.GetRow (4);
    ModulationDesc shared (ModulationDesc::SINE);

    struct Case
    {
        const char* name;
        int host, parameter;
        ModulationDesc desc;
        bool stored;
    };
    // Two links to one descriptor form no loop, yet they are refused like one: reaching the same
    // descriptor twice is enough. Links to two different descriptors pass.
    auto withInputs = [] (ModulationDesc* scaleIn, ModulationDesc* lowIn) {
        ModulationDesc d (ModulationDesc::MUX);
        d.scaleInput = scaleIn;
        d.lowInput = lowIn;
        return d;
    };
    const Case cases[] = {
        { "a plain value", 4, 0, Plain (0.3f), true },
        { "two inputs on one descriptor count as a cycle", 4, 1, withInputs (&shared, &shared), false },
        { "two inputs on different descriptors", 4, 1, withInputs (&shared, &row[0]), true },
        { "an input that points back at its own entry", 4, 2, withInputs (&row[2], nullptr), false },
        { "host above 99", 100, 0, Plain (0.3f), false },
        { "parameter above 99", 3, 100, Plain (0.3f), false },
        { "negative host", -1, 0, Plain (0.3f), false },
        { "negative parameter", 3, -1, Plain (0.3f), false },
        { "the last entry", 99, 99, Plain (0.6f), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ModulationDesc* target = tables.GetRow (c.host);
        // Positions outside the table have no entry to compare, so the guard avoids indexing past
        // a row or through a null row, and an unused default takes the place of the old value.
        const ModulationDesc before = target != nullptr && c.parameter >= 0 && c.parameter < 100
                                          ? target[c.parameter]
                                          : ModulationDesc();
        EXPECT_EQ (tables.SetModulation (c.host, c.parameter, c.desc), c.stored);
        if (target != nullptr && c.parameter >= 0 && c.parameter < 100)
            EXPECT_TRUE (SameBytes (target[c.parameter], c.stored ? c.desc : before));
        EXPECT_TRUE (tables.IsModulationAcyclic());
    }

    // Storing an entry of the table over another entry copies it whole.
    ASSERT_TRUE (tables.SetModulation (5, 5, tables.GetRow (4)[0]));
    EXPECT_EQ (tables.GetRow (5)[5].scale, 0.3f);
}

// Cutting a cable must not make the parameter jump. The last value of the source is kept in the
// field that matters for the new kind: scale and high for kind 0, low for kind 27, the attack time
// for kind 26. The other levels return to the generic defaults.
TEST (ModulationTables, DisconnectKeepsTheLevel)
{
    struct Case
    {
        const char* name;
        float sourceValue;
        int host, parameter, kind;
        int expectedKind;
        float scale, low, high, attack;
    };
    const Case cases[] = {
        { "kind 0 keeps the value as a plain value", 0.3f, 6, 0, 0, 0, 0.3f, 0.5f, 0.3f, 0.25f },
        { "kind 27 keeps it in low", 0.3f, 6, 0, 27, 27, 1.0f, 0.3f, 1.0f, 0.25f },
        { "kind 26 keeps it in the attack time", 0.3f, 6, 0, 26, 26, 1.0f, 0.5f, 1.0f, 0.3f },
        { "a controller keeps nothing", 0.3f, 6, 0, 110, 110, 1.0f, 0.5f, 1.0f, 0.25f },
        { "a negative value becomes 0", -0.4f, 6, 0, 0, 0, 0.0f, 0.5f, 0.0f, 0.25f },
        { "host 0 is left alone", 0.3f, 0, 0, 0, ModulationDesc::SOURCED, 1.0f, 0.5f, 1.0f, 0.25f },
        { "a negative parameter is ignored", 0.3f, 6, -1, 0, ModulationDesc::SOURCED, 1.0f, 0.5f, 1.0f, 0.25f },
        { "a host above 99 is ignored", 0.3f, 100, 0, 0, ModulationDesc::SOURCED, 1.0f, 0.5f, 1.0f, 0.25f },
        { "a parameter above 99 is ignored", 0.3f, 6, 100, 0, ModulationDesc::SOURCED, 1.0f, 0.5f, 1.0f, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulationTables tables;
        ASSERT_TRUE (tables.SetModulation (5, 0, Plain (c.sourceValue)));
        ASSERT_TRUE (tables.Connect (5, 0, 6, 0));
        // Gives host 0 a cable too, so that the case for host 0 shows the call leaving an existing
        // cable alone.
        ASSERT_TRUE (tables.Connect (5, 0, 0, 0));
        tables.Disconnect (c.host, c.parameter, c.kind);
        // Calls with an invalid position are judged by the cable at 6, 0, which must still be
        // there; only the case for host 0 looks at the other cable.
        const int host = c.host == 0 ? 0 : 6;
        const ModulationDesc& d = tables.GetRow (host)[0];
        EXPECT_EQ (d.kind, c.expectedKind);
        EXPECT_FLOAT_EQ (d.scale, c.scale);
        EXPECT_FLOAT_EQ (d.low, c.low);
        EXPECT_FLOAT_EQ (d.high, c.high);
        EXPECT_FLOAT_EQ (d.attackTime, c.attack);
        if (c.expectedKind != ModulationDesc::SOURCED)
        {
            // After the cut no trace of the source may remain, neither the pointer nor its host
            // number.
            EXPECT_EQ (d.source, nullptr);
            EXPECT_EQ (d.sourceHost, 0);
            EXPECT_EQ (d.data, nullptr);
        }
    }

    ModulationTables tables;
    ASSERT_TRUE (tables.SetModulation (6, 1, Plain (0.7f)));
    tables.Disconnect (6, 1, 0); // not a cable: nothing changes
    EXPECT_EQ (tables.GetRow (6)[1].scale, 0.7f);
    EXPECT_EQ (tables.GetRow (6)[1].high, 1.0f);
}

// Two lookups with different reach. FindModulationSource goes from a cable to the position of its
// source but covers only part of the table, while IsModulationSource asks whether some cable reads
// a given entry and also finds parameter 25.
TEST (ModulationTables, FindingSources)
{
    ModulationTables tables;
    ASSERT_TRUE (tables.Connect (3, 19, 7, 1));
    ASSERT_TRUE (tables.Connect (3, 25, 7, 2)); // beyond the searched parameters
    ASSERT_TRUE (tables.Connect (0, 4, 7, 3));  // host 0 is not searched
    ASSERT_TRUE (tables.Connect (7, 1, 8, 0));  // a cable to a cable

    struct Case
    {
        const char* name;
        ModulationDesc d;
        int host, parameter;
    };
    ModulationDesc outside = ModulationDesc::Generic (ModulationDesc::SOURCED);
    ModulationDesc elsewhere (ModulationDesc::ZERO);
    outside.source = &elsewhere;
    // Copied from the table after the cables were made. The lookup stops at the direct source, so
    // a cable to a cable reports 7, 1 and not the 3, 19 behind it. Anything that is not found
    // gives -1 for both numbers.
    const Case cases[] = {
        { "source on host 3 parameter 19", tables.GetRow (7)[1], 3, 19 },
        { "source on parameter 25", tables.GetRow (7)[2], -1, -1 },
        { "source on host 0", tables.GetRow (7)[3], -1, -1 },
        { "source is itself a cable", tables.GetRow (8)[0], 7, 1 },
        { "not a cable", tables.GetRow (3)[19], -1, -1 },
        { "source outside the table", outside, -1, -1 },
    };
    for (const auto& c : cases)
    {
        const ModulationSourcePosition p = tables.FindModulationSource (c.d);
        EXPECT_EQ (p.host, c.host) << c.name;
        EXPECT_EQ (p.parameter, c.parameter) << c.name;
    }

    EXPECT_TRUE (tables.IsModulationSource (&tables.GetRow (3)[19]));
    EXPECT_TRUE (tables.IsModulationSource (&tables.GetRow (3)[25])); // read by a cable on parameter 2
    EXPECT_TRUE (tables.IsModulationSource (&tables.GetRow (7)[1]));
    EXPECT_FALSE (tables.IsModulationSource (&tables.GetRow (8)[0]));
    EXPECT_FALSE (tables.IsModulationSource (&elsewhere));
}

TEST (ModulationTables, StoresFromSeveralThreadsNeverLeaveACycle)
{
    // Two threads keep trying to close the same loop from both ends, a third keeps reading the table.
    ModulationTables tables;
    std::atomic<bool> stop { false };
    std::atomic<int> loops { 0 };
    // The result of Connect is ignored because a refusal is normal while the other thread's cable
    // is in place. If the cycle check and the store were not one locked step, both threads could
    // pass the check and close the loop together.
    auto connector = [&] (int a, int c) {
        for (int i = 0; i < 200; ++i)
        {
            tables.Connect (a, 0, c, 0);
            tables.Disconnect (c, 0, 0);
        }
    };
    std::thread checker ([&] {
        while (! stop.load())
        {
            if (! tables.IsModulationAcyclic())
                loops.fetch_add (1);
            // A full check holds the table's lock for a while: leave the connectors room between checks.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    std::thread one (connector, 10, 11);
    std::thread two (connector, 11, 10);
    one.join();
    two.join();
    // Set only after both connectors have finished, so the checker runs for the whole time they
    // store. It must then be joined before the table it reads goes out of scope.
    stop.store (true);
    checker.join();
    EXPECT_EQ (loops.load(), 0);
    EXPECT_TRUE (tables.IsModulationAcyclic());
}

// A published copy has to stand on its own: links to table entries move to the same positions in
// the copy, while a link to a descriptor outside the table keeps its address.
TEST (ModulationTables, PublishRepointsLinksIntoTheCopy)
{
    ModulationTables tables;
    ModulationDesc external (ModulationDesc::SINE);
    ASSERT_TRUE (tables.SetModulation (2, 0, Plain (0.25f)));
    ASSERT_TRUE (tables.Connect (2, 0, 3, 0));
    ModulationDesc mux (ModulationDesc::MUX);
    mux.lowInput = &tables.GetRow (2)[0];
    mux.highInput = &external;
    ASSERT_TRUE (tables.SetModulation (4, 0, mux));

    // The destination needs room for the whole table. Entries lie host after host, 100 each, so
    // host 3 parameter 0 is index 300.
    std::vector<ModulationDesc> processing (ModulationTables::kNumEntries);
    tables.PublishTo (processing.data());
    EXPECT_EQ (processing[300].source, &processing[200]);
    EXPECT_EQ (processing[400].lowInput, &processing[200]);
    EXPECT_EQ (processing[400].highInput, &external);

    // The copy evaluates on its own: changing the drawing table does not reach it.
    ASSERT_TRUE (tables.SetModulation (2, 0, Plain (0.75f)));
    EXPECT_FLOAT_EQ (processing[300].Evaluate (0.0f), 0.25f);
    EXPECT_FLOAT_EQ (tables.GetRow (3)[0].Evaluate (0.0f), 0.75f);
}

// A frame built with AddVoice, evaluated through a cable to a Sine whose upper end follows the voice's
// Strike, and the other way round.
TEST (ModulationTables, VoiceThroughCableAndSine)
{
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (1, 0, 52, 95.25f, false));
    const OstinelFrame::Voice* voice = &frame.voices[0];

    ModulationTables tables;
    ModulationDesc* source = tables.GetRow (3);
    // The chain under test is cable 5, 2 to sine 3, 0, whose upper end is linked to the strike at
    // 3, 1. The voice therefore has to be passed through two links before it matters.
    ASSERT_TRUE (tables.SetModulation (3, 1, ModulationDesc (ModulationDesc::STRIKE)));
    ModulationDesc sine (ModulationDesc::SINE); // scale 0.5 by default: 16 cycles per 16 beats
    sine.scale = 0.0f;                          // one cycle per 16 beats
    sine.low = 0.1f;
    sine.highInput = &source[1];
    ASSERT_TRUE (tables.SetModulation (3, 0, sine));
    ASSERT_TRUE (tables.Connect (3, 0, 5, 2));

    // Strike: 2 x 95.25 / 127 = 1.5, mapped by low 0 and high 0.5 to 0.75.
    // Sine at beat 4: a quarter cycle, (sin(pi/2 - pi/2) + 1) / 2 = 0.5, so 0.1 + 0.5 x (0.75 - 0.1) = 0.425.
    const ModulationDesc& parameter = tables.GetRow (5)[2];
    // Neither a cable nor a sine needs a voice by itself; the answer comes from the strike at the
    // far end.
    EXPECT_TRUE (parameter.NeedsVoice());
    float out[128];
    // The beat is fixed for the whole block and a strike does not move with the samples, so all
    // 128 values must agree.
    ASSERT_TRUE (parameter.EvaluateVoice (voice, out, 128, 0, 44100.0f, 4.0f));
    for (float v : out)
        ASSERT_NEAR (v, 0.425, 1e-6);
    EXPECT_EQ (parameter.Evaluate (4.0f), 0.0f); // without a voice the tree has no value

    // At beat 8 the sine stands at its upper end: the Strike value itself.
    EXPECT_NEAR (parameter.VoiceValue (voice, 0, 44100.0f, 8.0f), 0.75, 1e-6);

    // The other way round: a Strike whose upper end follows a Sine through a cable.
    ModulationDesc plainSine (ModulationDesc::SINE);
    plainSine.scale = 0.0f;
    plainSine.low = 0.2f;
    plainSine.high = 0.6f;
    ASSERT_TRUE (tables.SetModulation (9, 0, plainSine));
    ASSERT_TRUE (tables.Connect (9, 0, 9, 1));
    ModulationDesc strike (ModulationDesc::STRIKE);
    // Points at the entry inside the table, not at a local descriptor, so the link is still good
    // after the strike has been stored. The path is strike 9, 2 to cable 9, 1 to sine 9, 0, all on
    // one host and still without a loop.
    strike.highInput = &tables.GetRow (9)[1];
    ASSERT_TRUE (tables.SetModulation (9, 2, strike));
    // Sine at beat 4: 0.2 + 0.5 x 0.4 = 0.4; Strike: 1.5 x (0.4 - 0) = 0.6.
    EXPECT_NEAR (tables.GetRow (9)[2].VoiceValue (voice, 0, 44100.0f, 4.0f), 0.6, 1e-6);
    EXPECT_TRUE (tables.IsModulationAcyclic());
}
} // namespace
} // namespace strumvex
