#include "AppTestSupport.h"
#include "LoopbackActor.h"
#include "common/TestSupport.h"
#include "app/Sv2AudioProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Drives a processor block by block with a test signal per input channel and keeps the output.
// A loopback actor in the player's place sends the engine's input back out.
struct Drive
{
    explicit Drive (int inputs = 1) : processor (inputs)
    {
        auto& engine = processor.GetInterface().GetEngine().GetOstinelEngine();
        actor = std::make_shared<test::LoopbackActor> (engine);
        // In the player's place.
        engine.ClearActors();
        engine.AddActor (actor);
    }

    void prepare (double rate, int block) { processor.prepareToPlay (rate, block); }

    // Runs one block; signal (channel, absolute sample index) gives the input.
    template <typename Signal>
    juce::AudioBuffer<float> block (int samples, Signal signal)
    {
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int s = 0; s < samples; ++s)
                buffer.setSample (ch, s, ch < processor.getTotalNumInputChannels() ? signal (ch, position + s) : 0.0f);
        position += samples;
        processor.processBlock (buffer, midi);
        return buffer;
    }
    juce::AudioBuffer<float> silentBlock (int samples)
    {
        return block (samples, [] (int, long long) { return 0.0f; });
    }

    const HostBlockFigures& figures() { return processor.GetInterface().GetEngine().figures; }

    juce::ScopedJuceInitialiser_GUI gui;
    Sv2AudioProcessor processor;
    std::shared_ptr<test::LoopbackActor> actor;
    juce::MidiBuffer midi;
    long long position = 0;
};

float ramp (int, long long index) { return (float) (index % 1000) * 0.001f; }

// A host's timeline: the position of the block it processes, when it gives one.
class Timeline : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        if (givesPosition)
            info.setTimeInSamples (samples);
        return info;
    }
    bool givesPosition = true;
    int64_t samples = 0;
};
} // namespace

TEST (Sv2AudioProcessor, DeclaresItsBusesAndNineParameters)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sv2AudioProcessor mono (1), hex (8), other (5);
    EXPECT_EQ (mono.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_EQ (hex.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::octagonal());
    EXPECT_EQ (other.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_EQ (mono.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (mono.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (mono.getBus (false, 0)->getName(), "Output");

    const auto& parameters = mono.getParameters();
    ASSERT_EQ (parameters.size(), 9);
    EXPECT_EQ (parameters[0]->getName (6), "p1");
    EXPECT_EQ (parameters[0]->getName (7), "param 1");
    EXPECT_EQ (parameters[8]->getName (100), "param 9");
    EXPECT_EQ (parameters[2]->getValueForText ("0.25"), 0.25f);
}

TEST (Sv2AudioProcessor, TakesOnlyTheInputSetsTheEngineFeeds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        std::vector<Set> ins, outs;
        bool vst3, others;
        const char* what;
    } cases[] = {
        { { Set::mono() }, { Set::stereo() }, true, true, "mono" },
        { { Set::stereo() }, { Set::mono() }, true, true, "stereo" },
        { { Set::create5point1() }, { Set::stereo() }, true, true, "six strings" },
        { { Set::create7point1SDDS() }, { Set::stereo() }, true, true, "eight channels VST3 names" },
        { { Set::octagonal() }, { Set::stereo() }, false, true, "octagonal: VST3 cannot name wide left and right" },
        { { Set::discreteChannels (8) }, { Set::stereo() }, false, true, "eight discrete channels" },
        { { Set::create6point0() }, { Set::stereo() }, false, true, "another six-channel set" },
        { { Set::quadraphonic() }, { Set::stereo() }, false, false, "four channels: no bus of the engine" },
        { { Set::create7point0() }, { Set::stereo() }, false, false, "seven channels" },
        { { Set::discreteChannels (64) }, { Set::stereo() }, false, false, "64 channels" },
        { { Set::mono() }, { Set::create5point1() }, false, false, "a wide output" },
        { { Set::mono() }, {}, false, false, "no output bus" },
        { {}, { Set::stereo() }, false, false, "no input bus" },
        { { Set::disabled() }, { Set::stereo() }, false, false, "a disabled input" },
    };
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_VST,
                                juce::AudioProcessor::wrapperType_Standalone })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        Sv2AudioProcessor p (1);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        const bool vst3 = wrapper == juce::AudioProcessor::wrapperType_VST3;
        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.addArray (c.ins.data(), (int) c.ins.size());
            layout.outputBuses.addArray (c.outs.data(), (int) c.outs.size());
            EXPECT_EQ (p.checkBusesLayoutSupported (layout), vst3 ? c.vst3 : c.others)
                << c.what << (vst3 ? " (VST3)" : " (by channel count)");
        }
        // What a VST 2 host is told: the widest input the engine takes.
        EXPECT_EQ (p.getBus (true, 0)->getMaxSupportedChannels (64), 8);
    }
}

TEST (Sv2AudioProcessor, TheOneProgramIsNamed)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Sv2AudioProcessor p (1);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Strumvex 3");
}

TEST (Sv2AudioProcessor, EveryHostBlockSizeGetsTheSameFixedDelay)
{
    // The output is the input one engine block less a sample late from the first sample on, and
    // the MIDI an engine block sends comes that late after the block's first input sample: whatever
    // the host's block size, larger blocks than the FIFOs hold included.
    constexpr int expectedDelay = 127;
    constexpr int length = 3 * 8192;
    constexpr int midiBlock = 70; // the engine block whose MIDI is followed
    for (const int blockSize : { 1, 32, 64, 100, 128, 160, 200, 256, 480, 512, 4095, 4096, 4097, 8192 })
    {
        Drive d;
        d.prepare (48000, blockSize);
        EXPECT_EQ (d.processor.getLatencySamples(), expectedDelay);
        juce::MidiBuffer notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        d.actor->midiToSend[midiBlock] = notes;
        std::vector<float> out;
        std::vector<long long> noteAt;
        while ((int) out.size() < length)
        {
            const long long start = d.position;
            auto buffer = d.block (blockSize, ramp);
            for (const auto event : d.midi)
                noteAt.push_back (start + event.samplePosition);
            for (int s = 0; s < blockSize; ++s)
                out.push_back (buffer.getSample (0, s));
        }
        for (int s = 0; s < length; ++s)
            ASSERT_EQ (out[(size_t) s], s < expectedDelay ? 0.0f : ramp (0, s - expectedDelay)) << "block " << blockSize << " sample " << s;
        EXPECT_EQ (noteAt, (std::vector<long long> { midiBlock * 128 + expectedDelay })) << "block " << blockSize;
    }
}

TEST (Sv2AudioProcessor, TheStreamStartsWhereTheHostsTimelineWasAtTheFirstBlock)
{
    // The engine's stream count (which the trackers' analysis phase follows) starts at the timeline's
    // place of the first block after preparing, in engine samples; a timeline that later loops back or
    // jumps leaves the count running on; no position, or a pre-roll before 0, starts it at 0.
    struct Case
    {
        double rate;
        int block;
        bool givesPosition;
        int64_t first;  // the timeline's place at the first block
        int64_t jumpTo; // where it goes after the first block (-1: it plays on)
        int64_t start;  // the stream's start, in engine samples
    };
    const Case cases[] = {
        { 48000, 480, true, 96000, -1, 96000 },
        { 48000, 128, true, 1000, 0, 1000 },
        { 96000, 512, true, 96002, -1, 48001 },
        { 48000, 256, false, 96000, -1, 0 },
        { 48000, 128, true, -4800, -1, 0 },
        { 48000, 4096, true, 44100, 1000000, 44100 },
    };
    constexpr int blocks = 12;
    for (const auto& c : cases)
    {
        Drive d;
        Timeline timeline;
        timeline.givesPosition = c.givesPosition;
        d.processor.setPlayHead (&timeline);
        d.prepare (c.rate, c.block);
        auto& engine = d.processor.GetInterface().GetEngine().GetOstinelEngine();
        int64_t engineInput = 0;
        for (int b = 0; b < blocks; ++b)
        {
            timeline.samples = b == 0 ? c.first : (c.jumpTo >= 0 ? c.jumpTo : c.first) + (int64_t) b * c.block;
            d.silentBlock (c.block);
            engineInput += c.rate > 48000 ? c.block / 2 : c.block;
            EXPECT_EQ (engine.GetStreamPosition(), c.start + engineInput / 128 * 128)
                << c.rate << " Hz, blocks of " << c.block << ", first at " << c.first << ", block " << b;
        }
        d.processor.setPlayHead (nullptr);
    }
}

TEST (Sv2AudioProcessor, TheBufferedCountIsTheFixedDelay)
{
    // At the host rate, input waiting for an engine block and output waiting for the host always add up
    // to 127 samples, below one engine block, so the estimate stays 0. At half rate they add up to 128
    // engine samples, which the estimate shows once the last 64 blocks all had them.
    const struct
    {
        double rate;
        int buffered;
        int estimateFrom;
    } cases[] = { { 48000, 127, 1000 }, { 96000, 128, 64 } };
    for (const auto& c : cases)
    {
        Drive d;
        d.prepare (c.rate, 160);
        for (int b = 1; b <= 70; ++b)
        {
            d.silentBlock (160);
            EXPECT_EQ (d.figures().bufferedSamples.load(), c.buffered) << c.rate;
            EXPECT_EQ (d.figures().bufferingEstimate.load(), b < c.estimateFrom ? 0 : c.buffered) << c.rate << " block " << b;
        }
        EXPECT_EQ (d.figures().hostBlockSize.load(), 160);
        EXPECT_EQ (d.figures().inputChannels.load(), 1);
        EXPECT_EQ (d.figures().outputChannels.load(), 2);
    }
}

TEST (Sv2AudioProcessor, ABlockOfZeroSamplesIsLeftUntouched)
{
    Drive d;
    d.prepare (48000, 512);
    juce::AudioBuffer<float> buffer (2, 0);
    d.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    d.processor.getParameters()[0]->setValue (1.0f);
    d.processor.processBlock (buffer, d.midi);
    ASSERT_EQ (d.midi.getNumEvents(), 1);
    EXPECT_TRUE ((*d.midi.begin()).getMessage().isNoteOn());
    EXPECT_EQ (d.figures().hostBlockSize.load(), 0);
    EXPECT_TRUE (d.actor->blockIndexes.empty());
}

TEST (Sv2AudioProcessor, ParameterChangesReachTheEngineAsControllers)
{
    Drive d;
    d.prepare (48000, 128);
    struct Case
    {
        int parameter;
        float value;
        int expected;
    } cases[] = { { 3, 0.5f, 64 }, { 3, 1.0f, 127 }, { 1, 0.0f, 0 }, { 9, 0.2f, 25 } };
    for (const auto& c : cases)
    {
        d.processor.getParameters()[c.parameter - 1]->setValue (c.value);
        EXPECT_EQ (d.processor.getParameters()[c.parameter - 1]->getValue(), c.value);
        d.actor->controllers.clear();
        d.silentBlock (128);
        ASSERT_EQ (d.actor->controllers.size(), 1u);
        EXPECT_EQ (d.actor->controllers[0], std::make_pair (c.parameter, c.expected));
        EXPECT_TRUE (d.midi.isEmpty()) << "controllers are not sent back to the host";
    }
    // Unchanged parameters send nothing; several changes send the latest value once.
    d.actor->controllers.clear();
    d.silentBlock (128);
    EXPECT_TRUE (d.actor->controllers.empty());
    d.processor.getParameters()[4]->setValue (0.1f);
    d.processor.getParameters()[4]->setValue (0.9f);
    d.silentBlock (128);
    ASSERT_EQ (d.actor->controllers.size(), 1u);
    EXPECT_EQ (d.actor->controllers[0], std::make_pair (5, 114));
}

// Restored values reach the engine as the host's automation does, with the next block.
TEST (Sv2AudioProcessor, RestoredParametersReachTheEngineAsControllers)
{
    Drive d;
    d.prepare (48000, 128);
    const float values[Sv2AudioProcessor::numParameters] = { 0, 0, 0.5f, 0, 0, 0, 0.25f, 0, 0 };
    // The loading of the archive itself is left to the patch loader's command.
    const std::string chunk = test::readFixture ("app/state-3.0.68.chunk") + StateParametersFrame (values, Sv2AudioProcessor::numParameters);
    d.silentBlock (128);
    d.actor->controllers.clear();
    d.processor.setStateInformation (chunk.data(), (int) chunk.size());
    EXPECT_EQ (d.processor.getParameters()[2]->getValue(), 0.5f);
    d.silentBlock (128);
    std::vector<std::pair<int, int>> sent (d.actor->controllers.begin(), d.actor->controllers.end());
    EXPECT_EQ (sent, (std::vector<std::pair<int, int>> { { 1, 0 }, { 2, 0 }, { 3, 64 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 32 }, { 8, 0 }, { 9, 0 } }));
}

TEST (Sv2AudioProcessor, HostMidiWaitsForTheNextEngineBlock)
{
    Drive d;
    d.prepare (48000, 100);
    d.midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 10);
    d.midi.addEvent (juce::MidiMessage::programChange (2, 5), 20);
    d.silentBlock (100);
    EXPECT_TRUE (d.actor->blockIndexes.empty());
    EXPECT_EQ (d.midi.getNumEvents(), 0) << "the host's events are not passed through";
    d.silentBlock (100);
    ASSERT_EQ (d.actor->blockIndexes.size(), 1u);
    EXPECT_EQ (d.actor->controllers, (ControllerChanges { { 7, 100 } }));
    EXPECT_EQ (d.actor->programs, std::vector<int> { 5 });
}

TEST (Sv2AudioProcessor, HostMidiReachesTheEngineBlockThatHoldsItsSample)
{
    // A controller the host sends at stream sample s reaches engine block s / 128 (at half rate the
    // engine's samples are halved), whatever the host's block size and wherever in its block s falls.
    struct Case
    {
        double rate;
        int block;
        int64_t sample;
    };
    const Case cases[] = {
        { 48000, 100, 1000 },
        { 48000, 480, 1000 },
        { 48000, 480, 1200 },
        { 48000, 4096, 1024 },
        { 48000, 4096, 3000 },
        { 96000, 480, 3300 },
        { 96000, 4096, 2047 },
        { 48000, 32, 130 },
    };
    for (const auto& c : cases)
    {
        Drive d;
        d.prepare (c.rate, c.block);
        while (d.position + c.block <= c.sample)
            d.silentBlock (c.block);
        d.midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), (int) (c.sample - d.position));
        // On until the engine block after the one that holds the sample has run.
        while (d.position < c.sample + 4 * 128 + c.block)
            d.silentBlock (c.block);
        const int64_t engineSample = c.rate > 48000 ? c.sample / 2 : c.sample;
        ASSERT_EQ (d.actor->controllers, (ControllerChanges { { 7, 100 } })) << c.rate << " Hz, blocks of " << c.block;
        EXPECT_EQ (d.actor->controllerBlocks, (std::vector<size_t> { (size_t) (engineSample / 128) }))
            << c.rate << " Hz, blocks of " << c.block << ", sample " << c.sample;
    }
}

TEST (Sv2AudioProcessor, OneOutputChannelGetsTheLeftEngineOutput)
{
    Drive d;
    d.prepare (48000, 128);
    juce::AudioBuffer<float> buffer (1, 256);
    for (int s = 0; s < 256; ++s)
        buffer.setSample (0, s, 0.5f);
    d.processor.processBlock (buffer, d.midi);
    EXPECT_EQ (buffer.getSample (0, 126), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 127), 0.5f);
}

TEST (Sv2AudioProcessor, RatesAbove48kRunTheEngineAtHalfRate)
{
    // A tone at 0.3 of the host rate lies above the half-rate engine's Nyquist frequency and is
    // removed by the decimator; below 48 kHz nothing is resampled and the tone passes.
    const struct
    {
        double rate;
        int engineRate;
        bool halfRate;
    } cases[] = {
        { 44100, 44100, false },
        { 48000, 48000, false },
        { 88200, 44100, true },
        { 96000, 48000, true },
        { 176400, 88200, true },
        { 192000, 96000, true },
    };
    for (const auto& c : cases)
    {
        Drive d;
        d.prepare (c.rate, 512);
        EXPECT_EQ (d.processor.GetInterface().GetEngine().GetSampleRate(), c.engineRate);
        float peak = 0.0f, dcLevel = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            auto buffer = d.block (512, [] (int, long long i) { return 0.5f + 0.4f * (float) std::sin (twoPi * 0.3 * (double) i); });
            if (b >= 20)
                for (int s = 0; s < 512; ++s)
                {
                    dcLevel = buffer.getSample (0, s);
                    peak = std::max (peak, std::abs (buffer.getSample (1, s) - 0.5f));
                }
        }
        EXPECT_NEAR (dcLevel, 0.5f, c.halfRate ? 1e-3f : 0.41f) << c.rate;
        if (c.halfRate)
            EXPECT_LT (peak, 0.01f) << c.rate;
        else
            EXPECT_GT (peak, 0.3f) << c.rate;
    }
}

TEST (Sv2AudioProcessor, HalfRateBlocksOf512RunTwoEngineBlocks)
{
    Drive d;
    d.prepare (96000, 512);
    d.silentBlock (512);
    // 256 samples went in, two engine blocks took them and 256 came out, upsampled to 512; the fixed
    // delay's 128 engine samples wait.
    EXPECT_EQ (d.figures().bufferedSamples.load(), 128);
    EXPECT_EQ ((int) d.actor->blockIndexes.size(), 2);
}

TEST (Sv2AudioProcessor, AtHalfRateEveryHostBlockSizeGetsTheSameOutputAtTheReportedLatency)
{
    // A tone in the guitar's range: the delay its phase shows, to the nearest sample, is the latency
    // reported (the resamplers' all-pass chains delay low tones alike), and every block size gives the
    // same output to the sample.
    constexpr int length = 16384;
    constexpr double cycles = 1.0 / 1024.0; // per host sample: a period longer than the delay
    const auto tone = [] (int, long long i) { return (float) std::sin (twoPi * cycles * (double) i); };
    for (const double rate : { 88200.0, 96000.0 })
    {
        std::vector<float> first;
        for (const int blockSize : { 1, 32, 127, 480, 512, 4096, 8192 })
        {
            Drive d;
            d.prepare (rate, blockSize);
            std::vector<float> out;
            while ((int) out.size() < length)
            {
                auto buffer = d.block (blockSize, tone);
                for (int s = 0; s < blockSize; ++s)
                    out.push_back (buffer.getSample (0, s));
            }
            out.resize (length);
            if (first.empty())
            {
                first = out;
                // The output's phase against the input's over the second half, where both run steadily.
                std::complex<double> sent, received;
                for (int s = length / 2; s < length; ++s)
                {
                    const auto turn = std::polar (1.0, -twoPi * cycles * s);
                    sent += (double) tone (0, s) * turn;
                    received += (double) out[(size_t) s] * turn;
                }
                const double delay = -std::arg (received / sent) / (twoPi * cycles);
                EXPECT_EQ (d.processor.getLatencySamples(), (int) std::lround (delay)) << rate << ": " << delay;
                EXPECT_EQ (d.processor.getLatencySamples(), 2 * Sv2AudioProcessor::halfRateWait + 4) << rate;
            }
            else
            {
                EXPECT_EQ (out, first) << rate << " in blocks of " << blockSize;
            }
        }
    }
}

TEST (Sv2AudioProcessor, HexInputAtHalfRateKeepsEveryChannelApart)
{
    Drive d (8);
    d.prepare (96000, 512);
    juce::AudioBuffer<float> last;
    for (int b = 0; b < 20; ++b)
        last = d.block (512, [] (int ch, long long) { return ch == 0 ? 0.5f : -0.25f; });
    // The loopback actor returns string 0 on the left and string 1 on the right.
    EXPECT_NEAR (last.getSample (0, 511), 0.5f, 1e-4f);
    EXPECT_NEAR (last.getSample (1, 511), -0.25f, 1e-4f);
}

TEST (Sv2AudioProcessor, OddHalfRateBlocksLoseNoSample)
{
    // A slow sine through odd blocks must come out as a smooth sine: a dropped input sample or
    // a silent output sample shows as a jump between neighbours.
    for (int blockSize : { 441, 127, 1 })
    {
        Drive d;
        d.prepare (96000, 512);
        const double frequency = 0.002;
        std::vector<float> out;
        const int blocks = 30000 / blockSize;
        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = d.block (blockSize, [&] (int, long long i) { return (float) std::sin (twoPi * frequency * (double) i); });
            // A block that finds too few samples waiting stays silent and delays what follows;
            // it loses nothing, so it is left out of the joined stream.
            bool silent = true;
            for (int s = 0; s < blockSize; ++s)
                silent = silent && buffer.getSample (0, s) == 0.0f;
            for (int s = 0; s < blockSize && ! silent; ++s)
                out.push_back (buffer.getSample (0, s));
        }
        const float step = (float) (twoPi * frequency) * 1.1f;
        float largest = 0.0f, peak = 0.0f;
        for (size_t s = out.size() / 2; s < out.size(); ++s)
        {
            largest = std::max (largest, std::abs (out[s] - out[s - 1]));
            peak = std::max (peak, std::abs (out[s]));
        }
        EXPECT_LT (largest, step) << "block " << blockSize;
        EXPECT_NEAR (peak, 1.0f, 0.01f) << "block " << blockSize;
    }
}

TEST (Sv2AudioProcessor, ReleaseStopsTheEngineAndSilencesTheOutput)
{
    Drive d;
    d.prepare (48000, 256);
    d.block (256, ramp);
    d.processor.releaseResources();
    EXPECT_EQ (d.processor.GetSampleRate(), 0);
    EXPECT_EQ (d.processor.GetInterface().GetEngine().GetSampleRate(), 0);
    auto buffer = d.block (256, [] (int, long long) { return 1.0f; });
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ (buffer.getSample (0, s), 0.0f);
}

TEST (Sv2AudioProcessor, FactoryTakesEightInputsWhenThePreferencesNameForcehex)
{
    struct Case
    {
        const char* preferences; // null: no Preferences folder at all
        bool skipPreferences;
        int inputs;
    } cases[] = {
        { "strumvex 3 : Strumvex 3 {\nforcehex : 0\n}", false, 8 },
        { "strumvex 3 : Strumvex 3 {\nforcehex\n}", false, 8 },
        { "strumvex 3 : Strumvex 3 {\nforcehex : 1\n}", true, 1 },
        { "strumvex 3 : Strumvex 3 {\nthreading : 1\n}", false, 1 },
        { "@@", false, 1 },
        { nullptr, false, 1 },
    };
    for (const auto& c : cases)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        test::ScopedDataFolder data;
        if (c.preferences != nullptr)
            data.write ("Preferences/strumvex 3.txt", c.preferences);
        std::unique_ptr<Sv2AudioProcessor> processor (createPluginFilter (c.skipPreferences));
        EXPECT_EQ (processor->getTotalNumInputChannels(), c.inputs) << (c.preferences ? c.preferences : "no folder");
    }
}

TEST (Sv2AudioProcessor, PreparationRoundsTheRateForTheEngine)
{
    const struct
    {
        double rate;
        int processorRate, engineRate;
    } cases[] = {
        { 44100.4, 44100, 44100 },
        { 44100.5, 44101, 44101 },
        { 96000.0, 96000, 48000 },
        { 88199.6, 88200, 44100 },
    };
    for (const auto& c : cases)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        test::ScopedDataFolder data;
        Sv2AudioProcessor p (1);
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.GetSampleRate(), c.processorRate) << c.rate;
        EXPECT_EQ (p.GetInterface().GetEngine().GetSampleRate(), c.engineRate) << c.rate;
    }
}
} // namespace strumvex
