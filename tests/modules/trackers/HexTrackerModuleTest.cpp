// The hexaphonic tracker on rendered plucked strings, one per channel: notes per string, leaks between
// pickups, shared channels, retriggers, routing and tuning.
#include "HexTrackerRig.h"

#include "common/material/NoteScorer.h"
#include "engine/JuceOstinelQueue.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <set>

namespace strumvex::test
{
namespace
{
// Each string plucks four notes (open, +2, +5, +3), the strings a little apart in time.
Phrase SixStringPhrase()
{
    Phrase phrase;
    phrase.duration = 3.2;
    const int steps[4] { 0, 2, 5, 3 };
    for (int s = 0; s < 6; ++s)
        for (int k = 0; k < 4; ++k)
        {
            PhraseNote n;
            n.onset = 0.15 + 0.1 * s + 0.7 * k;
            n.offset = n.onset + 0.55;
            n.note = kOpenStrings[s] + steps[k];
            n.velocity = 0.8f;
            n.string = s;
            phrase.notes.push_back (n);
        }
    return phrase;
}

// One long note on one string.
Phrase OneNote (int string, int note, double seconds = 1.5)
{
    PhraseNote n;
    n.onset = 0.05;
    n.offset = seconds - 0.1;
    n.note = note;
    n.string = string;
    return { { n }, seconds };
}

int VoicesOnString (const OstinelFrame& frame, int s)
{
    int count = 0;
    for (int v = 0; v < frame.numVoices; ++v)
        count += frame.voices[v].stringIndex == s ? 1 : 0;
    return count;
}
} // namespace

TEST (HexTrackerModule, SixPluckedStringsGiveOneVoicePerStringOnItsOwnString)
{
    HexTrackerRig rig;
    const Phrase phrase = SixStringPhrase();
    rig.Render (phrase);
    std::set<int> strings;
    const auto detected = rig.Run ([&] (const OstinelFrame& frame) {
        EXPECT_EQ (frame.flags, HexTrackerModule::kHexFlags);
        for (int s = 0; s < 6; ++s)
            EXPECT_LE (VoicesOnString (frame, s), 1);
        for (int v = 0; v < frame.numVoices; ++v)
        {
            const auto& voice = frame.voices[v];
            ASSERT_GE (voice.stringIndex, 0);
            ASSERT_LE (voice.stringIndex, 5);
            strings.insert (voice.stringIndex);
            // A string's voice lies within its reach: never below its open note.
            EXPECT_GE (voice.GetPitch(), kOpenStrings[voice.stringIndex] - 0.5f);
        }
    });
    EXPECT_EQ (strings.size(), 6u);
    const NoteScore score = NoteScorer::score (phrase, detected, 0.05);
    std::cout << "[ HEX      ] six rendered strings: " << score << std::endl;
    EXPECT_GE (score.f, 0.8);
    EXPECT_LT (score.meanOnsetDelay, 0.05);
}

TEST (HexTrackerModule, SilenceEmptiesTheFrameInTheBlockTheStringsLetGo)
{
    HexTrackerRig rig;
    Phrase phrase;
    phrase.duration = 1.2;
    for (int s = 0; s < 6; ++s)
        phrase.notes.push_back ({ 0.05, 5.0, kOpenStrings[s] + 2, 0.8f, s, {} });
    rig.Render (phrase);
    OstinelFrame* frame = nullptr;
    for (size_t start = 0; start + 256 <= rig.channels[0].size(); start += 256)
        frame = rig.Block (start);
    ASSERT_NE (frame, nullptr);
    ASSERT_EQ (frame->numVoices, 6);
    // The strings are damped at once: the output holds no voice once no string tracker holds one.
    for (auto& c : rig.channels)
        std::fill (c.begin(), c.end(), 0.0f);
    int blocks = 0;
    for (bool anyString = true; anyString && blocks < 40; ++blocks)
    {
        frame = rig.Block (0);
        anyString = false;
        for (int s = 0; s < 6; ++s)
            anyString = anyString || rig.module->GetStringTracker (s)->GetOutputFrame().numVoices > 0;
        if (! anyString)
            EXPECT_EQ (frame->numVoices, 0);
    }
    EXPECT_LT (blocks, 40);
    EXPECT_EQ (rig.module->GetDisplay().count, 0);
}

TEST (HexTrackerModule, ANoteLeakingIntoTheNeighbourPickupIsNotConfidentThere)
{
    HexTrackerRig rig;
    rig.Render (OneNote (1, 52));
    // String 0's pickup hears string 1 at -12 dB.
    for (size_t i = 0; i < rig.channels[1].size(); ++i)
        rig.channels[0][i] = 0.25f * rig.channels[1][i];
    int onOwn = 0;
    rig.Run ([&] (const OstinelFrame& frame) {
        EXPECT_EQ (VoicesOnString (frame, 0), 0);
        onOwn += VoicesOnString (frame, 1);
    });
    EXPECT_GT (onOwn, 0);
}

TEST (HexTrackerModule, TwoStringsMappedToOneChannelAreNeitherConfident)
{
    HexTrackerRig rig;
    // String 0 tuned like string 1 and listening to its channel: both trackers hear the same note
    // alike, so it cannot be told whose it is.
    rig.api.moduleApi.SetStringTuning (0, 45);
    rig.module->SetStringChannel (0, 1);
    rig.Render (OneNote (1, 52));
    rig.Run ([&] (const OstinelFrame& frame) {
        EXPECT_EQ (VoicesOnString (frame, 0), 0);
        EXPECT_EQ (VoicesOnString (frame, 1), 0);
    });
}

TEST (HexTrackerModule, ALevelJumpRetriggersUnderAFreshIdThatThenContinues)
{
    HexTrackerRig rig;
    rig.Render (OneNote (2, 55, 2.0));
    // The second second of the note comes four times as loud.
    auto& c = rig.channels[2];
    const size_t jump = 200 * 256;
    for (size_t i = jump; i < c.size(); ++i)
        c[i] *= 4.0f;
    int idBefore = 0;
    for (size_t start = 0; start < jump; start += 256)
        if (OstinelFrame* f = rig.Block (start); f != nullptr && f->numVoices == 1)
            idBefore = f->voices[0].id;
    ASSERT_NE (idBefore, 0);
    // Within the short window's span the louder level reaches the voice: one retrigger, after which
    // the note goes on under its fresh id.
    std::vector<int> ids;
    for (size_t start = jump; start < jump + 24 * 256; start += 256)
    {
        OstinelFrame* f = rig.Block (start);
        ASSERT_EQ (f->numVoices, 1);
        if (ids.empty() || ids.back() != f->voices[0].id)
            ids.push_back (f->voices[0].id);
    }
    ASSERT_EQ (ids.size(), 2u);
    EXPECT_EQ (ids[0], idBefore);
    EXPECT_GT (ids[1], idBefore);
}

TEST (HexTrackerModule, ANonStringBusGivesNoFrameAndNoHexInput)
{
    HexTrackerRig rig;
    rig.Render (OneNote (0, 40, 0.1));
    ASSERT_NE (rig.Block (0), nullptr);
    EXPECT_TRUE (rig.module->HasHexInput());
    AudioBus mono;
    FillMonoBus (mono, rig.channels[0], 0);
    EXPECT_EQ (rig.module->ProcessBlock256 (mono), nullptr);
    EXPECT_FALSE (rig.module->HasHexInput());
    // Routing such a bus leaves it a silent mono bus.
    EXPECT_TRUE (rig.module->RouteStringAudio (mono));
    EXPECT_EQ (mono.layout, AudioBus::kMono);
    EXPECT_EQ (mono.mono->samples[100], 0.0f);
}

// A host input narrower than the strings gives no string a channel of its own: the log says so once
// each time it comes, as the face does (HexTrackerModuleFace).
TEST (HexTrackerModule, AnInputNarrowerThanTheStringsIsLoggedOnceEachTimeItComes)
{
    HexTrackerRig rig;
    readLogLines (rig.api.moduleApi);
    const auto route = [&] (AudioBus::Layout layout) {
        AudioBus bus;
        bus.sampleCount = 256;
        if (layout == AudioBus::kStrings)
            bus.MakeStrings().Clear();
        else if (layout == AudioBus::kStereo)
            bus.MakeStereo();
        else
            FillMonoBus (bus, {}, 0);
        rig.module->RouteStringAudio (bus);
        return readLogLines (rig.api.moduleApi);
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ (route (AudioBus::kMono), (Lines { HexTrackerModule::NarrowInputText (1) }));
    EXPECT_EQ (rig.module->GetNarrowInputChannels(), 1);
    EXPECT_EQ (route (AudioBus::kMono), Lines {}) << "once, not every block";
    EXPECT_EQ (route (AudioBus::kStereo), (Lines { HexTrackerModule::NarrowInputText (2) }));
    EXPECT_EQ (route (AudioBus::kStrings), Lines {});
    EXPECT_EQ (rig.module->GetNarrowInputChannels(), -1);
    EXPECT_EQ (route (AudioBus::kMono), (Lines { HexTrackerModule::NarrowInputText (1) })) << "again after strings came";
    EXPECT_NE (std::string (HexTrackerModule::NarrowInputText (1)).find ("1 channel, fewer than its 6 strings"), std::string::npos);
}

TEST (HexTrackerModule, RoutingPutsEachStringsChannelInItsPlace)
{
    HexTrackerRig rig;
    for (int s = 0; s < 6; ++s)
        rig.module->SetStringChannel (s, 7 - s);
    rig.module->SetStringChannel (5, 12); // outside 0..7 reads channel 0
    HexAudioBlock& block = rig.bus.MakeStrings();
    for (int c = 0; c < 8; ++c)
        std::fill_n (block.Channel (c), 256, (float) (c + 1));
    rig.module->RouteStringAudio (rig.bus);
    const float expected[8] { 8, 7, 6, 5, 4, 1, 0, 0 };
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (rig.bus.strings->Channel (c)[255], expected[c]) << "channel " << c;
}

TEST (HexTrackerModule, DedicatedInputQueuesTheStringsChannelsThenTwoSilentOnes)
{
    HexTrackerRig rig;
    for (int s = 0; s < 6; ++s)
        rig.module->SetStringChannel (s, 7 - s);
    std::vector<std::vector<float>> device (8, std::vector<float> (128));
    std::vector<const float*> channels;
    for (int c = 0; c < 8; ++c)
    {
        std::fill (device[(size_t) c].begin(), device[(size_t) c].end(), (float) (c + 1));
        channels.push_back (device[(size_t) c].data());
    }
    // The engine's queue, as the module's host would make it.
    JuceOstinelQueue eight (8);
    OstinelQueue* queue = &eight;
    EXPECT_FALSE (rig.module->PushDedicatedInput (channels.data(), 4, 128, queue)) << "only an 8-channel device";
    EXPECT_EQ (queue->GetNumReady(), 0);
    ASSERT_TRUE (rig.module->PushDedicatedInput (channels.data(), 8, 128, queue));
    const float expected[8] { 8, 7, 6, 5, 4, 3, 0, 0 };
    std::vector<float> block (128);
    for (int c = 0; c < 8; ++c)
    {
        ASSERT_TRUE (queue->Read (block.data(), 128));
        EXPECT_EQ (block[127], expected[c]) << "channel " << c;
    }
    // A full queue says so in the log.
    while (queue->GetFreeSpace() >= 8 * 128)
        rig.module->PushDedicatedInput (channels.data(), 8, 128, queue);
    readLogLines (rig.api.moduleApi);
    rig.module->PushDedicatedInput (channels.data(), 8, 128, queue);
    const auto lines = readLogLines (rig.api.moduleApi);
    ASSERT_FALSE (lines.empty());
    EXPECT_NE (lines.back().find ("Dedicated input device overflow"), std::string::npos);
}

TEST (HexTrackerModule, TuningWheelsSetTheHostsNotesAndTheTrackerFollows)
{
    HexTrackerRig rig;
    ASSERT_NE (rig.Block (0), nullptr);
    auto& wheel = rig.module->GetTuningSelector (2);
    EXPECT_EQ (wheel.GetItemName (0), "B0");
    EXPECT_EQ (wheel.GetItemName (17), "E2");
    EXPECT_EQ (wheel.GetItemName (48), "B4");
    EXPECT_EQ (wheel.GetItemName (49), "?");
    wheel.DoAction (17);
    EXPECT_EQ (rig.api.moduleApi.GetStringTuning (2), 40);
    EXPECT_EQ (wheel.SelectedIndex(), 17);
    rig.Block (256);
    EXPECT_EQ (rig.module->GetOpenNote (2), 40);
    EXPECT_EQ (rig.module->GetStringTracker (2)->GetLowestNote(), 40);
    // The tracking range reaches 64 above the highest string, but not beyond note 127.
    wheel.DoAction (48);
    rig.Block (512);
    EXPECT_EQ (rig.api.moduleApi.GetTrackingRange().highest, 127);
    EXPECT_EQ (rig.api.moduleApi.GetTrackingRange().lowest, 40);

    auto& channel = rig.module->GetChannelSelector (4);
    EXPECT_EQ (channel.GetItemName (0), "CH 1");
    EXPECT_EQ (channel.GetItemName (7), "CH 8");
    channel.DoAction (6);
    EXPECT_EQ (rig.module->GetStringChannel (4), 6);
    EXPECT_EQ (rig.api.moduleApi.GetStringChannel (4), 6);
}

} // namespace strumvex::test
