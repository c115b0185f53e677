// The synths on the real player: a scripted tracker in host 1, a JX10 in chain 1 and the mixer at the
// head of the output row, and a patch text with every module of this layer and the effects layer
// that loads and saves back byte for byte.
#include "common/SignalMeasures.h"

#include "common/TestSupport.h"
#include "engine/PatchLoaderFixture.h"
#include "engine/DeepAmpWiring.h"
#include "engine/OstinelEngine.h"
#include "engine/OstinelPlayer.h"
#include "engine/PlayerPatchHost.h"
#include "engine/PluginManager.h"
#include "modules/effects/EffectProcessors.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/hosting/ChainModule.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/synths/JX10SynthModule.h"
#include "modules/synths/PianoSynth.h"
#include "modules/synths/SynthProcessors.h"
#include "settings/AppDataFolder.h"
#include "settings/ArchiveFileTree.h"
#include "settings/PatchLoader.h"

#include "engine/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strumvex
{
namespace
{

// Loads patches from text and judges them by what the player puts out or by what the loader saves.
// SetUp registers the chain, effect and synth processors before a patch is loaded, so its module
// names can be found. In the two playing tests a scripted voice goes from the tracker host through
// the synth in host 6 and the mixer to the output block, while a 1000 Hz sine stands in for the
// instrument. The spectrum must show the scripted note and hardly a trace of the sine. The third
// test plays nothing and compares two saved texts.
struct SynthPatchTest : test::PatchLoaderFixture
{
    void SetUp() override
    {
        PatchLoaderFixture::SetUp();
        RegisterChainProcessor();
        RegisterEffectProcessors();
        RegisterSynthProcessors();
        loader.LoadSettingsAndMidiControl();
    }
};

// Searches twice: steps of 1 Hz from 40 to 3000 Hz find the region, then steps of 0.05 Hz refine
// it within 1.5 Hz on either side. The margin is wider than the coarse step, so a peak between two
// coarse points stays inside the second search.
double StrongestPeak (const std::vector<float>& x, double rate)
{
    const double coarse = test::PeakFrequency (x, rate, 40.0, 3000.0, 1.0);
    return test::PeakFrequency (x, rate, coarse - 1.5, coarse + 1.5, 0.05);
}
} // namespace

TEST_F (SynthPatchTest, TrackedVoicePlaysThroughTheSynthAndTheMixer)
{
    // The text gives chainC no gain, so the test relies on the mixer's starting value to keep that
    // chain silent.
    Load ("\"Source\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n   }\n"
          "   host 5 : Chain\n   {\n   }\n   host 6 : JX10 AM Synth\n   {\n      osc mix : 0.00\n   }\n"
          "   host 12 : Chain\n   {\n   }\n   host 19 : Chain\n   {\n   }\n"
          "   host 26 : Mixer\n   {\n      chainA :\n      {\n         gain : 0.70\n      }\n"
          "      chainB :\n      {\n         gain : 0.00\n      }\n   }\n}\n");
    auto tracker = std::make_shared<test::ScriptedTracker>();
    // The script goes in after Load, because the patch text names a module of its own for host 1.
    player->GetPluginManager (OstinelPlayer::trackerHost)->SetProcessor (tracker);
    player->SetOutputProcessing (new DeepAmpWiring (api));
    player->EnableOutputProcessing (true);

    constexpr int rate = 48000;
    ControllerChanges controllers;
    test::PlayerBlock block (AudioBus::kMono, 128);
    std::vector<float> left, right;
    int sample = 0;
    // The sample counter runs on across calls, so the sine has no phase jump between blocks or
    // runs, which would spread its energy over other frequencies. The buffers are cleared each
    // time and hold the latest run alone.
    const auto run = [&] (int blocks) {
        left.clear();
        right.clear();
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 128; ++i, ++sample)
                block.bus.mono->samples[i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * sample / rate);
            ASSERT_EQ (player->ProcessBlock (block.bus, block.output, -1, controllers, nullptr, b, rate, -1, -1, -1), 1);
            left.insert (left.end(), block.output.left, block.output.left + 128);
            right.insert (right.end(), block.output.right, block.output.right + 128);
        }
    };

    // Chains 2 and 3 carry the instrument input on; their faders are down, so chain 1 alone is heard.
    tracker->Script ({ { 11, 57.0f, 40.0f, 0 } });
    // These 40 blocks, about 107 ms, let the note settle and are dropped when the next run clears
    // the buffers. The 375 blocks after them are 48000 samples, exactly one second, so 220 Hz and
    // 1000 Hz both fit in whole cycles.
    run (40);
    run (375);
    ASSERT_GT (*std::max_element (left.begin(), left.end()), 0.0f) << "the chain is silent";
    EXPECT_EQ (left, right);
    // Pitch 57 lies an octave below 69, so 440 / 2 = 220 Hz.
    EXPECT_NEAR (StrongestPeak (left, rate), 220.0, 1.0);
    // The level at the note's own frequency is the yardstick: the sine must be at least 1000 times
    // weaker, which is 60 dB down.
    const double peak = test::BinMagnitude (left, rate, 220.0);
    EXPECT_LT (test::BinMagnitude (left, rate, 1000.0), peak * 1e-3) << "the instrument input is heard";

    auto synthProcessor = std::dynamic_pointer_cast<ModuleHostProcessor> (player->GetPluginManager (6)->GetProcessor());
    ASSERT_NE (synthProcessor, nullptr);
    auto* synth = dynamic_cast<JX10SynthModule*> (synthProcessor->GetModule());
    ASSERT_NE (synth, nullptr);
    // Entries without a note above 0 are passed over, as their channel says nothing about a
    // sounding voice.
    for (const auto& v : synth->Engine().voices)
        if (v.note > 0)
            EXPECT_TRUE (v.channel >= 2 && v.channel <= 9) << v.channel;
    EXPECT_EQ (synth->Engine().voices[0].channel, 2);

    // The same id moves up half a semitone: 220 * 2^(0.5 / 12) is about 226.45 Hz. A synth that
    // ignored the fraction would land on 220 or 233 Hz and fail the 1 Hz tolerance.
    tracker->Script ({ { 11, 57.5f, 40.0f, 0 } });
    run (40);
    run (375);
    EXPECT_NEAR (StrongestPeak (left, rate), 226.5, 1.0);
}

TEST_F (SynthPatchTest, TrackedVoicePlaysThePiano)
{
    Load ("\"Piano\" : Patch\n{\n   host 34 : Patch Settings\n   {\n   }\n   host 1 : Strumvex 3\n   {\n   }\n"
          "   host 5 : Chain\n   {\n   }\n   host 6 : MDA Piano\n   {\n   }\n"
          "   host 12 : Chain\n   {\n   }\n   host 19 : Chain\n   {\n   }\n"
          "   host 26 : Mixer\n   {\n      chainA :\n      {\n         gain : 0.70\n      }\n"
          "      chainB :\n      {\n         gain : 0.00\n      }\n   }\n}\n");
    auto tracker = std::make_shared<test::ScriptedTracker>();
    player->GetPluginManager (OstinelPlayer::trackerHost)->SetProcessor (tracker);
    player->SetOutputProcessing (new DeepAmpWiring (api));
    player->EnableOutputProcessing (true);
    auto piano = std::dynamic_pointer_cast<PianoSynth> (player->GetPluginManager (6)->GetProcessor());
    ASSERT_NE (piano, nullptr);
    // The name reads back at once, but the engine takes the program at the start of a block, so
    // currentProgram is checked after playing.
    piano->SetCurrentProgram (1);
    EXPECT_EQ (piano->GetCurrentProgramName(), "Plain");

    constexpr int rate = 48000;
    ControllerChanges controllers;
    test::PlayerBlock block (AudioBus::kMono, 128);
    std::vector<float> left, right;
    int sample = 0;
    for (int b = 0; b < 40 + 375; ++b)
    {
        for (int i = 0; i < 128; ++i, ++sample)
            block.bus.mono->samples[i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * sample / rate);
        tracker->Script ({ { 11, 60.0f, 90.0f, 0 } });
        ASSERT_EQ (player->ProcessBlock (block.bus, block.output, -1, controllers, nullptr, b, rate, -1, -1, -1), 1);
        // Blocks 0 to 39 are played but not kept, so the strike stays out of the spectrum; the 375
        // that remain make one second.
        if (b >= 40)
        {
            left.insert (left.end(), block.output.left, block.output.left + 128);
            right.insert (right.end(), block.output.right, block.output.right + 128);
        }
    }
    ASSERT_GT (*std::max_element (left.begin(), left.end()), 0.0f) << "the chain is silent";
    EXPECT_EQ (piano->GetEngine().currentProgram, 1);
    EXPECT_EQ (left, right) << "\"Plain\" has no stereo width";
    // Pitch 60 is 440 * 2^(-9 / 12), about 261.63 Hz. The tolerance of 0.5 % is about 1.3 Hz, far
    // less than the distance to the next semitone at 277.18 Hz.
    EXPECT_NEAR (StrongestPeak (left, rate), 261.63, 261.63 * 0.005);
    EXPECT_LT (test::BinMagnitude (left, rate, 1000.0), test::BinMagnitude (left, rate, 261.63) * 1e-3)
        << "the instrument input is heard";

    // A voice that bends from 60.2 into the next semitone: in that block the piano hears the note-on
    // of 61 and the note-off of 60, on one channel. (The player's live voices do not carry the
    // tracker's legato flag, so the two are not a legato pair here; the pair's order is tested on
    // the processor itself.)
    const auto play = [&] (float pitch) {
        tracker->Script ({ { 12, pitch, 90.0f, 0, true } });
        ASSERT_EQ (player->ProcessBlock (block.bus, block.output, -1, controllers, nullptr, 0, rate, -1, -1, -1), 1);
    };
    tracker->Script ({});
    // Note 60 has to be sounding before the bend. The nearest semitone to 60.2 is 60 and to 60.7
    // is 61, so the third call crosses over, and its block is the one inspected below.
    play (60.2f);
    play (60.2f);
    play (60.7f);
    std::vector<juce::MidiMessage> notes;
    for (const auto e : piano->LastBlockMidi())
        if (e.getMessage().isNoteOnOrOff())
            notes.push_back (e.getMessage());
    ASSERT_EQ (notes.size(), 2u);
    // The order of the two messages is left open here, so they are sorted by kind first. Two of
    // the same kind would still fail one of the checks below.
    const auto& on = notes[0].isNoteOn() ? notes[0] : notes[1];
    const auto& off = notes[0].isNoteOn() ? notes[1] : notes[0];
    EXPECT_TRUE (on.isNoteOn() && on.getNoteNumber() == 61);
    EXPECT_TRUE (off.isNoteOff() && off.getNoteNumber() == 60);
    EXPECT_EQ (notes[0].getChannel(), notes[1].getChannel());
}

TEST_F (SynthPatchTest, PatchTextWithTheSynthsAndEffectsSavesBackByteForByte)
{
    std::string jx10;
    const char* keys[24] = { "osc mix", "osc tune", "osc fine", "glide", "glide rate", "glide bend", "vcf freq", "vcf reso",
                             "vcf env", "vcf lfo", "vcf vel", "vcf att", "vcf dec", "vcf sus", "vcf rel", "env att",
                             "env dec", "env sus", "env rel", "lfo rate", "vibrato", "noise", "octave", "tuning" };
    const char* organ[24] = { "0.89", "0.91", "0.37", "0.00", "0.35", "0.50", "0.51", "0.62", "0.54", "0.00", "0.00", "0.00",
                              "0.37", "0.00", "1.00", "0.04", "0.08", "0.72", "0.04", "0.77", "0.49", "0.00", "0.58", "0.50" };
    // Joins the two arrays by index, so their orders must match: entry 1 of each gives "osc tune :
    // 0.91", which is looked for in the saved text at the end.
    for (int i = 0; i < 24; ++i)
        jx10 += std::string ("      ") + keys[i] + " : " + organ[i] + "\n";
    // Writes a host block indented by three spaces, so the state lines passed in must carry six.
    // The nested blocks from blockText start at six and need nine for their lines.
    const auto block = [] (const std::string& key, const std::string& name, const std::string& state) {
        return "   " + key + " : " + name + "\n   {\n" + state + "   }\n";
    };
    const auto blockText = [] (const std::string& key, const std::string& lines) {
        return "      " + key + " :\n      {\n" + lines + "      }\n";
    };
    const std::string text =
        "\"Synths\" : Patch\n{\n" + block ("host 34", "Patch Settings", "") + block ("host 1", "Strumvex 3", "")
        + block ("host 5", "Chain", "") + block ("host 6", "JX10 AM Synth", "      program : Hard Organ\n" + jx10)
        + block ("host 7", "Gain", "      enable : 1.00\n      gain : 0.64\n")
        + block ("host 8", "ZovozUriv", "      gain : 0.40\n      noisegate : 0.50\n      low : 0.10\n      midamount : 0.60\n"
                                        "      mid : 0.27\n      high : 0.90\n      drive : 0.20\n")
        + block ("host 12", "Chain", "")
        + block ("host 13", "DX10 FM Synth", "      program : Scratch\n      attack : 0.00\n      decay : 0.50\n      release : 0.00\n"
                                             "      coarse : 0.00\n      fine : 0.24\n      mod init : 0.58\n      mod dec : 0.63\n"
                                             "      mod sus : 0.00\n      mod rel : 0.00\n      mod vel : 0.50\n      vibrato : 0.00\n"
                                             "      octave : 0.60\n      finetune : 0.50\n      waveform : 0.82\n      mod thru : 0.24\n"
                                             "      lfo rate : 0.50\n")
        + block ("host 14", "String Gain", "      enable : 1.00\n      gain0 : 0.80\n      gain1 : 0.70\n      gain2 : 0.80\n"
                                           "      gain3 : 0.80\n      gain4 : 0.80\n      gain5 : 0.10\n")
        + block ("host 19", "Chain", "")
        // clang-format off
        + block ("host 26", "Mixer", blockText ("chainA", "         gain : 0.70\n         pan : 0.50\n")
                                         + blockText ("chainB", "         gain : 0.55\n         pan : 0.30\n")
                                         + blockText ("chainC", "         gain : 0.00\n         pan : 0.50\n")
                                         + blockText ("output", "         gain : 0.70\n"))
        // clang-format on
        + "}\n";

    Load (text, "Synths.patch");
    const std::string first = SavedText ("Synths.patch");
    juce::String error;
    ASSERT_TRUE (loader.LoadPatch (patches().getChildFile ("Synths.patch").getFullPathName().toStdString(), error)) << error;
    const std::string second = SavedText ("Synths.patch");
    // Compares two saves with each other, not with the text above: what matters is that loading
    // the loader's own output and saving it again changes no byte.
    EXPECT_EQ (second, first);
    // Two saves that both lost the same value would still be equal, so chosen lines of the source
    // text must also be found in the first save.
    for (const char* line : { "program : Hard Organ", "osc tune : 0.91", "tuning : 0.50", "program : Scratch", "fine : 0.24",
                              "gain5 : 0.10", "gain : 0.64", "midamount : 0.60", "high : 0.90", "pan : 0.30", "host 26 : Mixer" })
        EXPECT_NE (first.find (line), std::string::npos) << line << "\n"
                                                         << first;
}
} // namespace strumvex
