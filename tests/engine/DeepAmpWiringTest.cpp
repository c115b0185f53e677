/*
 * Sends constant or sine blocks through the wiring stage and checks which fake modules ran, in
 * what order, on which bus layout, and what reached the output. A test registers modules by host
 * number, adds rows of nodes to the patch tree (a node's id is 1000 plus its host), runs block()
 * and reads player.calls and the output bus. Rows follow a placeholder at index 0: the first three
 * are chains that get summed, and a fourth is the mixer row, which receives the chains as pairs of
 * string channels. Two tests bypass the wiring and drive the pitch stage directly.
 */
#include "engine/DeepAmpWiring.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/api/SecretModuleAPI.h"

#include "OutputStageFakes.h"
#include "modules/common/ModuleHostFakes.h"
#include "common/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
using test::FakeStageModule;
using test::FakeStagePlayer;
using test::StageCall;

// A module that scales whatever mono or stereo audio it gets.
std::function<OstinelFrame*(AudioBus&, OstinelFrame*, const uint8_t*)> gain (float g)
{
    // g is captured by value because the lambda is stored in a module and runs long after gain()
    // has returned. String and deep layouts match neither branch and pass unchanged.
    return [g] (AudioBus& bus, OstinelFrame* frame, const uint8_t*) {
        if (bus.layout == AudioBus::kMono)
            for (auto& s : bus.mono->samples)
                s *= g;
        else if (bus.layout == AudioBus::kStereo)
            for (int i = 0; i < kMaxBlockSamples; ++i)
            {
                bus.stereo->left[i] *= g;
                bus.stereo->right[i] *= g;
            }
        return frame;
    };
}

// A module that turns its chain's bus deep, as the per-note modules do.
std::function<OstinelFrame*(AudioBus&, OstinelFrame*, const uint8_t*)> deepener (bool withVoices, float pitchShift = 0.0f)
{
    // MakeDeep may give no buffer, in which case the bus and the frame pass on as they were.
    return [=] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
        if (DeepBuffer* deep = bus.MakeDeep (status))
        {
            // The tests tell a buffer with voices from one without, since the two are rendered by
            // different routes at the chain's end.
            if (withVoices)
                deep->voices.push_back (7);
            // The shift is added rather than assigned, so requests already in the buffer are kept;
            // the flag is what marks a shift as pending.
            if (pitchShift != 0.0f)
            {
                deep->pitchShiftRequested = true;
                deep->pitchShift += pitchShift;
            }
        }
        return frame;
    };
}

// Holds a ready wiring stage, a player with an empty patch and one live voice. Tests add rows and
// modules, then call block(). The input stays mono at 0.5 unless a test switches it to strings.
struct OutputStageFixture : ::testing::Test
{
    OutputStageFixture()
    {
        // The same 48000 is passed to Process in block(), so no rate change takes place in these
        // tests.
        wiring.Prepare (48000.0);
        input.sampleCount = output.sampleCount = 128;
        // The whole buffer is filled, not just the 128 samples in use. A constant 0.5 makes sums
        // easy to read: three plain chains give 1.5.
        std::fill_n (input.MakeMono().samples, kMaxBlockSamples, 0.5f);
        live.AddVoice (1, 3, 52, 100.0f, false);
        // Chain rows start at child index 1. Tests that loop over cases therefore call resize (1),
        // which drops the old rows and keeps this entry.
        player.root.children.push_back (PatchGraphNode (1001)); // the tracker's place
    }

    void hexInput()
    {
        // Channel c holds 0.01 * (c + 1), so the eight channels add up to 0.01 * 36 = 0.36, and a
        // missing or doubled channel would change the sum.
        HexAudioBlock& strings = input.MakeStrings();
        for (int c = 0; c < 8; ++c)
            std::fill_n (strings.Channel (c), kMaxBlockSamples, 0.01f * (float) (c + 1));
    }

    void block()
    {
        // Clearing the layout and the call list first means that whatever a test sees afterwards
        // comes from this block. A block that writes no output leaves kNone.
        output.layout = AudioBus::kNone;
        player.calls.clear();
        wiring.Process (player, input, output, &live, 0, 48000);
    }

    std::vector<StageCall> chainCalls() const
    {
        // Hosts 32 to 35 are the global hosts, which run without a node in a row. Leaving them out
        // keeps the call indices tied to the rows.
        std::vector<StageCall> calls;
        for (const auto& c : player.calls)
            if (c.host < 32 || c.host > 35)
                calls.push_back (c);
        return calls;
    }

    // Reads the stereo buffer without looking at the layout, so the value has a meaning only after
    // a block that left stereo output.
    float outLeft (int i) const { return output.stereo->left[i]; }

    // Must stay declared before wiring, because members are initialised in declaration order and
    // wiring is built from host.api.
    test::TestHost host;
    DeepAmpWiring wiring { host.api };
    FakeStagePlayer player;
    AudioBus input, output;
    OstinelFrame live;
};

// Listed rows run left to right, except that pitch modules behind an instrument are moved to just
// before it. In the third case Synth 5, Delay 6, Vibrato 7, Transposer 8 becomes 7, 8, 5, 6: the
// two moved modules keep their mutual order, and so do the two left behind.
TEST_F (OutputStageFixture, InstrumentsRunAfterThePitchModulesOfTheirRow)
{
    struct Module
    {
        int host;
        const char* name;
        int kind;
    };
    struct Case
    {
        const char* name;
        std::vector<Module> row;
        std::vector<int> order;
    };
    constexpr int instrument = PluginSlotRecord::instrument;
    constexpr int effect = PluginSlotRecord::audioEffect;
    const Case cases[] = {
        { "Whammy pulled ahead of an instrument", { { 5, "Chain", 3 }, { 6, "Synth", instrument }, { 7, "Whammy", effect } }, { 5, 7, 6 } },
        { "Whammy before a plain module keeps its place", { { 5, "Chain", 3 }, { 6, "Whammy", effect }, { 7, "Delay", effect } }, { 5, 6, 7 } },
        { "pitch modules keep their row order ahead of the instrument",
          { { 5, "Synth", instrument }, { 6, "Delay", effect }, { 7, "Vibrato", effect }, { 8, "Transposer", effect } },
          { 7, 8, 5, 6 } },
        { "a pitch module ahead of the instrument is not moved", { { 5, "Vibrato", effect }, { 6, "Synth", instrument } }, { 5, 6 } },
        { "names compare exactly", { { 5, "Synth", instrument }, { 6, "whammy", effect } }, { 5, 6 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player.modules.clear();
        player.root.children.resize (1);
        PatchGraphNode row;
        for (const auto& m : c.row)
        {
            player.Add (m.host, m.name, m.kind);
            row.children.push_back (PatchGraphNode (1000 + m.host));
        }
        player.root.children.push_back (row);
        block();
        std::vector<int> order;
        for (const auto& call : chainCalls())
        {
            order.push_back (call.host);
            // The input is mono here, so nothing is taken out into the string stage and each call
            // belongs to the chain.
            EXPECT_TRUE (call.inChain);
        }
        EXPECT_EQ (order, c.order);
    }
}

// With string input, a module that needs strings runs ahead of its row and outside the chain, and
// the strings are then summed to mono for the rest. An instrument in the row cancels that stage,
// so the same module runs in its row position on mono.
TEST_F (OutputStageFixture, HexaphonicInputRunsTheStringStageOnlyWithoutAnInstrument)
{
    constexpr float stringsSum = 0.36f;
    struct Expected
    {
        int host;
        int32_t layout;
        bool inChain;
        float first;
    };
    struct Case
    {
        const char* name;
        bool instrument;
        bool modInstrument;
        std::vector<Expected> calls;
    };
    // The first sample identifies the source: 0.36 is the sum of all strings, also for the call on
    // the string layout, where channel 0 alone would give 0.01. The value 0.125 shows that the
    // input channel was used instead.
    const Case cases[] = {
        { "string stage, then mono",
          false,
          false,
          { { 6, AudioBus::kStrings, false, stringsSum }, { 5, AudioBus::kMono, true, stringsSum }, { 7, AudioBus::kMono, true, stringsSum } } },
        { "an instrument sums the strings at once",
          true,
          false,
          // clang-format off
          { { 5, AudioBus::kMono, true, stringsSum }, { 6, AudioBus::kMono, true, stringsSum }, { 7, AudioBus::kMono, true, stringsSum },
            { 8, AudioBus::kMono, true, stringsSum } } },
        // clang-format on
        { "an add-on MOD instrument takes the input channel",
          false,
          true,
          // clang-format off
          { { 5, AudioBus::kMono, true, 0.125f }, { 6, AudioBus::kMono, true, 0.125f }, { 7, AudioBus::kMono, true, 0.125f },
            { 8, AudioBus::kMono, true, 0.125f } } },
        // clang-format on
    };
    hexInput();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player.modules.clear();
        player.root.children.resize (1);
        player.Add (5, "Chain", 3);
        FakeStageModule& mute = player.Add (6, "Mute Open Strings");
        mute.needsStrings = mute.acceptsStrings = true;
        player.Add (7, "Delay");
        if (c.instrument)
            player.Add (8, "Synth", PluginSlotRecord::instrument);
        if (c.modInstrument)
            player.Add (8, "Bass MOD", PluginSlotRecord::addOnModule);
        // The row names host 8 in each case, but the first case registers no such module. That
        // node is expected to be passed over without a call.
        player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6, 7, 8 }));
        block();
        const auto calls = chainCalls();
        // A fatal check, since the loop below indexes c.calls with positions from calls.
        ASSERT_EQ (calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (calls[i].host, c.calls[i].host);
            EXPECT_EQ (calls[i].layout, c.calls[i].layout);
            EXPECT_EQ (calls[i].inChain, c.calls[i].inChain);
            EXPECT_NEAR (calls[i].firstSample, c.calls[i].first, 1e-5f);
        }
    }
}

// The chains scale the 0.36 string sum by 1, 2 and 3. The mixer row then sees chain j on channels
// 2j and 2j + 1, giving 0.36, 0.72 and 1.08 in pairs, with channels 6 and 7 at zero.
TEST_F (OutputStageFixture, MixerRowSeesEightChannelsWithTheLastPairSilent)
{
    hexInput();
    // Hosts 5, 12 and 19 are the chain modules of the three rows, and each gets its own gain so
    // that swapped pairs would show.
    for (int j = 0; j < 3; ++j)
        player.Add (5 + 7 * j, "Chain", 3).behaviour = gain ((float) (j + 1));
    player.root.children.push_back (FakeStagePlayer::Row ({ 5 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 12 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 19 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 26, 27 }));
    std::array<std::array<float, 8>, 1> seen {};
    player.Add (26, "Mixer").behaviour = [&] (AudioBus& bus, OstinelFrame* frame, const uint8_t*) {
        EXPECT_EQ (bus.layout, AudioBus::kStrings);
        for (int c = 0; c < 8; ++c)
            seen[0][(size_t) c] = bus.strings->Channel (c)[64];
        return frame;
    };
    player.Add (27, "Chain", 3);
    block();

    const auto calls = chainCalls();
    // Three chain calls come first, so indices 3 and 4 are the mixer row. Even the module named
    // Chain runs outside a chain there, because the row's position decides and not the module.
    ASSERT_EQ (calls.size(), 5u);
    EXPECT_EQ (calls[3].host, 26);
    EXPECT_FALSE (calls[3].inChain);
    EXPECT_EQ (calls[4].host, 27);
    EXPECT_FALSE (calls[4].inChain);
    const float expected[8] = { 0.36f, 0.36f, 0.72f, 0.72f, 1.08f, 1.08f, 0.0f, 0.0f };
    for (int c = 0; c < 8; ++c)
        EXPECT_NEAR (seen[0][(size_t) c], expected[c], 1e-5f) << "channel " << c;
    // With a mixer row the result stays in string layout; it is not folded down to stereo.
    EXPECT_EQ (output.layout, AudioBus::kStrings);
}

// The mixer row is found by position, not by the module's name. With two chain rows, the row
// holding host 26 is the third chain and is summed like the others; a further row, here a plain
// Gain, then takes the mixer's place.
TEST_F (OutputStageFixture, MixerRowIsTheRowAfterTheThirdChain)
{
    struct Case
    {
        const char* name;
        int chainRows;      // rows before the mixer-shaped row
        bool mixerRow;      // the row holding the mixer (host 26)
        bool rowAfterMixer; // one more row after it (host 29)
        int32_t outputLayout;
        bool mixerAsMixer; // the mixer runs outside a chain
    };
    const Case cases[] = {
        { "three chains, nothing after: plain sum", 3, false, false, AudioBus::kStereo, false },
        { "three chains and a mixer row", 3, true, false, AudioBus::kStrings, true },
        { "two chains: the mixer row is the third chain", 2, true, false, AudioBus::kStereo, false },
        { "two chains, the row after the mixer is the mixer", 2, true, true, AudioBus::kStrings, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player.modules.clear();
        player.root.children.resize (1);
        for (int j = 0; j < c.chainRows; ++j)
        {
            player.Add (5 + 7 * j, "Chain", 3);
            player.root.children.push_back (FakeStagePlayer::Row ({ 5 + 7 * j }));
        }
        if (c.mixerRow)
        {
            player.Add (26, "Mixer");
            player.root.children.push_back (FakeStagePlayer::Row ({ 26 }));
        }
        if (c.rowAfterMixer)
        {
            player.Add (29, "Gain");
            player.root.children.push_back (FakeStagePlayer::Row ({ 29 }));
        }
        block();
        EXPECT_EQ (output.layout, c.outputLayout);
        bool mixerOutside = false;
        // Searches the whole call list because host 26 has no fixed index: its position depends on
        // how many chain rows precede it.
        for (const auto& call : player.calls)
            mixerOutside = mixerOutside || (call.host == 26 && ! call.inChain);
        EXPECT_EQ (mixerOutside, c.mixerAsMixer);
        // Plain modules pass the 0.5 input through, so the output counts the summed rows: three
        // chains, or two plus host 26's row, both give 1.5.
        if (c.outputLayout == AudioBus::kStereo)
            EXPECT_NEAR (outLeft (10), 0.5f * (float) (c.chainRows + (c.mixerRow ? 1 : 0)), 1e-5f);
    }
}

// Loading takes effect over two blocks: the first still runs but fades out, and later ones are
// skipped until loading ends. Host 32 sits in no row, yet it runs before the chain.
TEST_F (OutputStageFixture, LoadingGivesOneFadedBlockThenSilence)
{
    player.Add (32, "MIDI Control");
    player.Add (5, "Chain", 3);
    player.root.children.push_back (FakeStagePlayer::Row ({ 5 }));
    player.loading = true;

    block();
    ASSERT_EQ (player.calls.size(), 2u);
    EXPECT_EQ (player.calls[0].host, 32);
    EXPECT_EQ (player.calls[0].voices, 1) << "the global hosts still get the live frame";
    EXPECT_EQ (player.calls[1].host, 5);
    EXPECT_EQ (player.calls[1].voices, 0) << "the chains get the silent frame";
    ASSERT_EQ (output.layout, AudioBus::kStereo);
    // The factor 0.96 is already applied to the first sample: k = 0 gives 0.48, k = 1 gives
    // 0.4608, and by k = 127 about 0.0027 is left.
    for (int k : { 0, 1, 64, 127 })
        EXPECT_NEAR (outLeft (k), 0.5 * std::pow (0.96, k + 1), 1e-6) << k;
    EXPECT_TRUE (player.fadedOut);

    // Once fadedOut is set, not even the global host is called, and the output keeps the kNone
    // that block() put there.
    block();
    EXPECT_TRUE (player.calls.empty());
    EXPECT_EQ (output.layout, AudioBus::kNone);

    // The end of loading must clear fadedOut as well as restart the modules, or a later load would
    // have no fade of its own.
    player.loading = false;
    block();
    EXPECT_EQ (player.calls.size(), 2u);
    EXPECT_FALSE (player.fadedOut);
    EXPECT_NEAR (outLeft (127), 0.5f, 1e-6f);
}

// Uses real chain modules in two rows. The switch value 0.4 lies below one half and 0.6 above it,
// so the Delay behind the first gets no voices and zero samples, while the one behind the second
// gets the voice and 0.5.
TEST_F (OutputStageFixture, ChainSwitchBelowHalfSilencesItsChain)
{
    ChainModule::SetNextHue (0.15f);
    SecretModuleAPI api5 (&host.api, 5), api12 (&host.api, 12);
    ChainModule chain1 (&api5, nullptr), chain2 (&api12, nullptr);
    host.services.player.GetProcessModulations (5)[0].SetValue (0.4f);
    host.services.player.GetProcessModulations (12)[0].SetValue (0.6f);
    // The frame goes through ProcessFrame before ProcessAudio receives its result. The module is
    // captured by reference, so it must outlive the blocks that are run with it.
    const auto hosted = [] (ChainModule& m) {
        return [&m] (AudioBus& bus, OstinelFrame* frame, const uint8_t* status) {
            return m.ProcessAudio (bus, m.ProcessFrame (frame), status);
        };
    };
    player.Add (5, "Chain", 3).behaviour = hosted (chain1);
    player.Add (6, "Delay");
    player.Add (12, "Chain", 3).behaviour = hosted (chain2);
    player.Add (13, "Delay");
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6 }));
    player.root.children.push_back (FakeStagePlayer::Row ({ 12, 13 }));
    block();
    const auto calls = chainCalls();
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[1].host, 6);
    EXPECT_EQ (calls[1].voices, 0);
    EXPECT_EQ (calls[1].firstSample, 0.0f);
    EXPECT_EQ (calls[3].host, 13);
    EXPECT_EQ (calls[3].voices, 1);
    EXPECT_EQ (calls[3].firstSample, 0.5f);
    // The chain mix is indexed by row, not by host. The silent chain still has its own channel,
    // and the output is the second chain's 0.5 alone.
    EXPECT_EQ (wiring.GetChainMix().channels[0].left[5], 0.0f);
    EXPECT_EQ (wiring.GetChainMix().channels[1].left[5], 0.5f);
    EXPECT_NEAR (outLeft (5), 0.5f, 1e-6f);
}

// Tests both sides of the limit. A row of 12 nodes is dropped as a whole, not cut to 11: no module
// runs and the chain adds zero to the output.
TEST_F (OutputStageFixture, ChainRowsOfMoreThanElevenNodesStaySilent)
{
    for (int nodes : { 11, 12 })
    {
        SCOPED_TRACE (nodes);
        player.modules.clear();
        player.root.children.resize (1);
        PatchGraphNode row;
        for (int h = 5; h < 5 + nodes; ++h)
        {
            player.Add (h, "Delay");
            row.children.push_back (PatchGraphNode (1000 + h));
        }
        player.root.children.push_back (row);
        block();
        EXPECT_EQ ((int) chainCalls().size(), nodes == 11 ? 11 : 0);
        EXPECT_NEAR (outLeft (3), nodes == 11 ? 0.5f : 0.0f, 1e-6f);
    }
}

// Host 40 is registered and has a node, but it lies outside the hosts the wiring looks through.
// The node is skipped and the rest of its row still runs.
TEST_F (OutputStageFixture, NodesBeyondTheSearchedHostsNeverRun)
{
    player.Add (5, "Chain", 3);
    player.Add (40, "LiveTrack");
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 40 }));
    block();
    EXPECT_EQ (player.HostsCalled(), std::vector<int> { 5 });
}

// A deep bus has to be turned back into plain audio before ordinary modules get it. The route
// depends on what the buffer holds: voices, a pending shift or samples alone, and an instrument in
// the row bypasses the voice rendering.
TEST_F (OutputStageFixture, DeepBufferChainsRenderAtTheirEnd)
{
    struct Case
    {
        const char* name;
        bool voices;
        float pitchShift;
        bool instrument;
        uint8_t status; // the chain status byte after the block
        float out;
    };
    // The status byte separates routes that sound alike: three cases give 0.5, but only voices
    // without an instrument leave 1. In the shift case sample 100 still falls within the shifter's
    // latency, so 0.0 shows that the pitch stage was used.
    const Case cases[] = {
        { "voices render through the equaliser", true, 0.0f, false, 1, 0.5f },
        { "without voices the samples pass", false, 0.0f, false, 0, 0.5f },
        // The streaming shifter starts with its latency's worth of silence.
        { "a pending shift renders through the pitch stage", false, 2.0f, false, 0, 0.0f },
        { "with an instrument the raw samples go on in mono", true, 0.0f, true, 0, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player.modules.clear();
        player.root.children.resize (1);
        FakeStageModule& vudu = player.Add (5, "Vudu Amp");
        vudu.acceptsDeep = true;
        vudu.behaviour = deepener (c.voices, c.pitchShift);
        player.Add (6, c.instrument ? "Synth" : "Delay", c.instrument ? PluginSlotRecord::instrument : PluginSlotRecord::audioEffect);
        player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6 }));
        block();
        EXPECT_EQ (player.contexts[0].status, c.status);
        EXPECT_NEAR (outLeft (100), c.out, 1e-6f);
    }
}

// Host 7 accepts deep buffers, so it is pulled ahead of the Delay and works while the bus is still
// deep. The buffer is rendered after it, and the Delay gets stereo: the order is 5, 7, 6.
TEST_F (OutputStageFixture, DeepBufferModulesAfterTheFirstRunAtOnce)
{
    FakeStageModule& first = player.Add (5, "Vudu Amp");
    first.acceptsDeep = true;
    first.behaviour = deepener (false);
    player.Add (6, "Delay");
    player.Add (7, "Vudu Unison").acceptsDeep = true;
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6, 7 }));
    block();
    const auto calls = chainCalls();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[1].host, 7);
    EXPECT_EQ (calls[1].layout, AudioBus::kDeep);
    EXPECT_EQ (calls[2].host, 6);
    EXPECT_EQ (calls[2].layout, AudioBus::kStereo);
}

TEST_F (OutputStageFixture, BusTurningDeepAgainIsResolvedAgain)
{
    // Neither module is marked as accepting deep buffers, so the first buffer is rendered before
    // host 6 runs and makes the bus deep a second time.
    player.Add (5, "Vudu Amp").behaviour = deepener (false);
    player.Add (6, "Vudu Swell").behaviour = deepener (false);
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6 }));
    block();
    // The first rendering left 0.5 on both channels; the second deep buffer took their sum.
    EXPECT_NEAR (wiring.GetChainMix().channels[0].left[10], 1.0f, 1e-6f);
    EXPECT_NEAR (outLeft (10), 1.0f, 1e-6f);
}

// Blocks of other than 128 samples run no modules. Three in a row log the error once, which keeps
// a lasting mismatch from filling the log.
TEST_F (OutputStageFixture, WrongBlockSizeIsReportedOncePerRun)
{
    player.Add (5, "Chain", 3);
    player.root.children.push_back (FakeStagePlayer::Row ({ 5 }));
    const auto reports = [this] {
        int n = 0;
        for (const auto& line : test::readLogLines (host.api))
            n += line == "Error: Wrong buffersize!" ? 1 : 0;
        return n;
    };
    input.sampleCount = 64;
    for (int b = 0; b < 3; ++b)
        block();
    EXPECT_EQ (reports(), 1);
    EXPECT_TRUE (player.calls.empty());
    // A block of the right size runs the chain again and ends the series, so the next short block
    // starts a new one.
    input.sampleCount = 128;
    block();
    EXPECT_EQ (player.calls.size(), 1u);
    input.sampleCount = 64;
    block();
    EXPECT_EQ (reports(), 1) << "a new run of wrong blocks is reported again";
}

TEST_F (OutputStageFixture, RateChangeQueuesOnePatchReload)
{
    // A separate instance is needed because the fixture's own has already been prepared. The
    // command list is cleared so that what is counted below comes from this one.
    DeepAmpWiring fresh (host.api);
    host.services.commands.clear();
    fresh.Prepare (44100.0);
    EXPECT_TRUE (host.services.commands.empty()) << "the first rate after construction reloads nothing";
    fresh.Prepare (44100.0);
    // The repeated 44100 above queues nothing; only the real change to 48000 does, so exactly one
    // command is expected after both calls.
    fresh.Prepare (48000.0);
    ASSERT_EQ (host.services.commands.size(), 1u);
    EXPECT_EQ (host.services.commands[0].type, commandLoadPatch);
    EXPECT_EQ (host.services.commands[0].argument, "RELOAD");
}

// In string form a voice moves by the global shift plus that of its string, and the stretchers are
// prepared again only when the rate or the open strings change.
TEST (ChainPitchStage, StringFormMovesVoicesByTheirStringsShift)
{
    FakeStagePlayer player;
    ChainPitchStage stage;
    AudioBus bus;
    bus.sampleCount = 128;
    HexAudioBlock& strings = bus.MakeStrings();
    float shifts[8] = { 0, 0, 0, 2.0f, 0, 0, 0, 0 };
    float gains[8] = { 1, 1, 1, 1, 1, 0.5f, 1, 1 };
    OstinelFrame in;
    // The voices cover three cases with a global shift of -1: string 3 adds its own 2, so 52
    // becomes 53; string -1 has no shift of its own, so 52 becomes 51; a pitch of 0 stays 0.
    in.AddVoice (1, 3, 52, 100.0f, false);
    in.AddVoice (2, -1, 52, 100.0f, false);
    in.AddVoice (3, 1, 40, 100.0f, false);
    in.voices[2].SetPitch (0.0f);
    OstinelFrame* out = nullptr;
    for (int b = 0; b < 4; ++b)
    {
        // Process writes its result into the same string buffers, so the input has to be filled in
        // again for each block.
        for (int c = 0; c < 8; ++c)
            std::fill_n (strings.Channel (c), kMaxBlockSamples, 0.3f);
        out = stage.Process (bus, &in, -1.0f, shifts, 1.0f, gains, 48000, player);
    }
    ASSERT_NE (out, nullptr);
    // The same frame went in four times. Getting 53 and not 56 means the shift does not pile up
    // from block to block.
    EXPECT_EQ (out->voices[0].GetPitch(), 53.0f);
    EXPECT_EQ (out->voices[1].GetPitch(), 51.0f);
    EXPECT_EQ (out->voices[2].GetPitch(), 0.0f);
    // Strings 0 and 5 get the same input and shift; only string 5's gain differs.
    EXPECT_GT (strings.Channel (0)[100], 0.1f) << "the stretcher's 99-sample delay has passed";
    // Exact comparison works because multiplying by 0.5 loses no precision in a float.
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (strings.Channel (5)[k], 0.5f * strings.Channel (0)[k]) << k;

    EXPECT_EQ (stage.GetPrepareCount(), 1);
    EXPECT_EQ (stage.GetStretcher (0).GetSampleRate(), 48000);
    stage.Process (bus, &in, 0.0f, shifts, 1.0f, gains, 48000, player);
    EXPECT_EQ (stage.GetPrepareCount(), 1) << "same rate and tuning";
    // A changed open string alone causes a new preparation, at an unchanged rate; the rate change
    // below causes another.
    player.openStrings[5] = 62;
    stage.Process (bus, &in, 0.0f, shifts, 1.0f, gains, 48000, player);
    EXPECT_EQ (stage.GetPrepareCount(), 2);
    stage.Process (bus, &in, 0.0f, shifts, 1.0f, gains, 44100, player);
    EXPECT_EQ (stage.GetPrepareCount(), 3);
    EXPECT_EQ (stage.GetStretcher (5).GetSampleRate(), 44100);

    EXPECT_EQ (stage.Process (bus, &in, 0.0f, shifts, 1.0f, gains, 0, player), nullptr) << "no rate yet";
}
} // namespace
} // namespace strumvex

namespace strumvex
{
namespace
{
TEST_F (OutputStageFixture, RetunedStringLeavesTheChainShiftedWithItsVoice)
{
    // String 1 plays 110 Hz (note 45); a string module asks for +12 on it; a later module records the
    // voice it is given. The chain's output is the stereo sum of the strings.
    HexAudioBlock& strings = input.MakeStrings();
    // The other strings must be silent, or they would disturb the frequency measured on the sum.
    // The fixture's voice on string 3 is dropped for the same reason, leaving the retuned one at
    // index 0.
    strings.Clear();
    live.numVoices = 0;
    live.AddVoice (1, 1, 45, 100.0f, false);
    player.Add (5, "Chain", 3);
    FakeStageModule& retune = player.Add (6, "String Retuning");
    retune.needsStrings = retune.acceptsStrings = true;
    // The module shifts nothing itself. It writes the request into the string block and sets
    // shiftPending, and the wiring then applies it to audio and voice before the Delay runs.
    retune.behaviour = [] (AudioBus& bus, OstinelFrame* frame, const uint8_t*) {
        HexAudioBlock& hex = *bus.strings;
        std::fill (std::begin (hex.channelGains), std::end (hex.channelGains), 1.0f);
        std::fill (std::begin (hex.channelShifts), std::end (hex.channelShifts), 0.0f);
        hex.channelShifts[1] = 12.0f;
        hex.stringNotes[1] = 45.0f;
        hex.globalShift = 0.0f;
        hex.masterGain = 1.0f;
        hex.shiftPending = 1;
        return frame;
    };
    float voicePitch = 0.0f;
    player.Add (7, "Delay").behaviour = [&voicePitch] (AudioBus&, OstinelFrame* frame, const uint8_t*) {
        if (frame != nullptr && frame->numVoices > 0)
            voicePitch = frame->voices[0].GetPitch();
        return frame;
    };
    player.root.children.push_back (FakeStagePlayer::Row ({ 5, 6, 7 }));

    std::vector<float> out;
    // 750 blocks of 128 samples make 96000 samples, or two seconds. The sine's phase runs on
    // across blocks, as a jump at each edge would add false zero crossings.
    for (int b = 0; b < 750; ++b)
    {
        for (int i = 0; i < 128; ++i)
            strings.Channel (1)[i] = 0.5f * (float) std::sin (2.0 * M_PI * 110.0 * (b * 128 + i) / 48000.0);
        block();
        out.insert (out.end(), output.stereo->left, output.stereo->left + 128);
    }
    // The tolerance is 6.6 Hz, while a neighbouring semitone is over 12 Hz away, so a shift wrong
    // by one semitone fails. The voice must follow the audio: 45 + 12 = 57.
    EXPECT_NEAR (test::ZeroCrossingFrequency (out, 48000.0, 48000), 220.0, 0.03 * 220.0);
    EXPECT_EQ (voicePitch, 57.0f);
}
} // namespace
} // namespace strumvex

namespace strumvex
{
namespace
{
// In stereo form both sides are summed to mono and shifted together by the global amount: -12
// turns 440 Hz into 220 Hz.
TEST (ChainPitchStage, StereoFormShiftsTheMonoSumAsAWhole)
{
    FakeStagePlayer player;
    ChainPitchStage stage;
    stage.BuildShifter (48000);
    AudioBus bus;
    float shifts[8] {}, gains[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    std::vector<float> out;
    for (int b = 0; b < 750; ++b)
    {
        bus.sampleCount = 128;
        // The bus must be made stereo again for each block, because Process leaves it mono.
        StereoBlock& stereo = bus.MakeStereo();
        stereo.count = 128;
        for (int i = 0; i < 128; ++i)
            stereo.left[i] = stereo.right[i] = 0.25f * (float) std::sin (2.0 * M_PI * 440.0 * (b * 128 + i) / 48000.0);
        // There is no frame, so null comes back while the audio is still processed.
        EXPECT_EQ (stage.Process (bus, nullptr, -12.0f, shifts, 0.5f, gains, 48000, player), nullptr);
        ASSERT_EQ (bus.layout, AudioBus::kMono);
        out.insert (out.end(), bus.mono->samples, bus.mono->samples + 128);
    }
    EXPECT_NEAR (test::ZeroCrossingFrequency (out, 48000.0, 48000), 220.0, 0.01 * 220.0);
    // Both sides peak at 0.25, so their sum peaks at 0.5 and the master gain of 0.5 brings it back
    // to 0.25.
    EXPECT_NEAR (test::Peak (out, 48000), 0.25f, 0.05f) << "the sum of both sides at the master gain of 0.5";
}
} // namespace
} // namespace strumvex
