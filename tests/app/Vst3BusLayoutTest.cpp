// A host that asks the built VST3 bundle for an input set the plug-in cannot feed: the octagonal set
// (whose wide left and right speakers VST3 cannot name, so every channel would come as zeros) and 64
// channels are refused, the host keeps the layout the plug-in has, and the tracker's notes come out
// through it: a guitar line through "STRUMVEX MINI" on the mono input, strummed chords through the
// hexaphonic tracker on the eight-channel input.
#include "app/StateChunk.h"
#include "app/HostTakeNotes.h"
#include "app/Vst3HostState.h"
#include "app_hostile/HostileChunks.h"

#include "common/TestSupport.h"
#include "settings/AppDataFolder.h"
#include "common/material/NoteScorer.h"
#include "common/material/PhraseBuilder.h"
#include "common/material/PluckedStringRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(STRUMVEX_VST3_BUNDLE)
namespace strumvex
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// The restored patch loads on the message thread before the first block.
constexpr int kLoadMs = 1500;
constexpr double kWantedF = 0.5;

using Set = juce::AudioChannelSet;

// The layout a host asks for: the plug-in's own output with another main input.
juce::AudioProcessor::BusesLayout withInput (const juce::AudioPluginInstance& plugin, const Set& input)
{
    auto layout = plugin.getBusesLayout();
    layout.inputBuses.getReference (0) = input;
    return layout;
}

// Plays the channels into the plug-in as fast as it goes (marked non-real-time), on a thread of
// its own while the message thread runs; the note events that came back.
std::vector<test::NoteEventAt> play (juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& input)
{
    std::vector<test::NoteEventAt> events;
    plugin.setNonRealtime (true);
    std::atomic<bool> finished { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), kBlock);
        juce::MidiBuffer midi;
        for (size_t at = 0; at + kBlock <= input.front().size(); at += kBlock)
        {
            block.clear();
            for (size_t c = 0; c < input.size() && (int) c < block.getNumChannels(); ++c)
                block.copyFrom ((int) c, 0, input[c].data() + at, kBlock);
            midi.clear();
            plugin.processBlock (block, midi);
            for (const auto metadata : midi)
                if (const auto m = metadata.getMessage(); m.isNoteOnOrOff())
                    events.push_back ({ (int64_t) at + metadata.samplePosition, m.isNoteOn() ? 1 : 0, m.getNoteNumber() });
        }
        finished.store (true);
    });
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();
    return events;
}

struct Case
{
    const char* what;
    bool hexPreference;
    Set layout; // what the plug-in has and the host keeps
    std::string state;
    test::Phrase phrase;
    std::vector<std::vector<float>> input;
};

Case guitarLine()
{
    // clang-format off
    Case c { "mono input, STRUMVEX MINI", false, Set::mono(), test::HostStateFor (std::string (StateChunkHeader) + "STRUMVEX MINI"),
             test::AfterASecond (test::PhraseBuilder (21).singleNoteLine (8, 1)), {} };
    // clang-format on
    c.input = { test::PluckedStringRenderer (21).render (c.phrase, kRate) };
    return c;
}

// Each string in the channel the hexaphonic tracker reads it from by default (string 1 on channel 8).
Case hexChords()
{
    const std::string patch = "\"Hex\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3 HEX\n   {\n   }\n"
                              "   host 5 : Chain\n   {\n   }\n   host 11 : MIDI Output\n   {\n   }\n}";
    // clang-format off
    Case c { "eight-channel input, hexaphonic tracker", true, Set::create7point1SDDS(),
             test::HostStateFor (test::ArchiveChunk ("Hex.patch", patch)), test::AfterASecond (test::PhraseBuilder (32).chords (3)), {} };
    // clang-format on
    c.input.assign (8, std::vector<float> (test::samplesIn (c.phrase.duration, kRate), 0.0f));
    for (int s = 0; s < 6; ++s)
    {
        test::Phrase own { {}, c.phrase.duration };
        for (const auto& note : c.phrase.notes)
            if (note.string == s)
                own.notes.push_back (note);
        if (own.notes.empty())
            continue;
        auto& channel = c.input[(size_t) (7 - s)];
        const size_t length = channel.size();
        channel = test::PluckedStringRenderer (40 + (uint64_t) s).render (own, kRate);
        channel.resize (length, 0.0f);
    }
    return c;
}
} // namespace

TEST (Vst3BusLayout, SetsThePluginCannotFeedAreRefusedAndTheLayoutItKeepsTracks)
{
    test::Watchdog watchdog ("two takes through the plug-in after refused layouts", std::chrono::seconds (120));
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& c : { guitarLine(), hexChords() })
    {
        const auto preferences = GetAppDataFolderFile ({}).getChildFile ("Preferences/strumvex 3.txt");
        if (c.hexPreference)
        {
            preferences.getParentDirectory().createDirectory();
            ASSERT_TRUE (preferences.replaceWithText ("strumvex 3 : Strumvex 3 {\nforcehex : enabled\n}\n"));
        }
        juce::VST3PluginFormat format;
        juce::String error;
        auto plugin = test::CreateBuiltVst3 (format, kRate, kBlock, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), c.layout) << c.what;
        for (const auto& asked : { Set::octagonal(), Set::discreteChannels (64) })
        {
            EXPECT_FALSE (plugin->checkBusesLayoutSupported (withInput (*plugin, asked))) << c.what << ": " << asked.getDescription();
            EXPECT_FALSE (plugin->setBusesLayout (withInput (*plugin, asked))) << c.what << ": " << asked.getDescription();
            EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), c.layout) << c.what << ": the host keeps the layout";
        }

        plugin->prepareToPlay (kRate, kBlock);
        plugin->setStateInformation (c.state.data(), (int) c.state.size());
        const auto loaded = std::chrono::steady_clock::now() + std::chrono::milliseconds (kLoadMs);
        while (std::chrono::steady_clock::now() < loaded)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto score = test::NoteScorer::score (c.phrase, test::NotesOfEvents (play (*plugin, c.input), kRate, c.phrase.duration));
        EXPECT_GE (score.f, kWantedF) << c.what << ": " << score;
        plugin->releaseResources();
        plugin.reset();
        preferences.deleteFile();
    }
}
} // namespace strumvex
#endif
