// "Test Synth": pitch, table choice, the onset of a new voice, the face texts and the tables shared
// by the modules of one rate.
#include "common/SignalMeasures.h"

#include "modules/common/DrawnTexts.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleHostProcessor.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/synths/StringsModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace strumvex
{
namespace
{
// Runs one strings module on a fake host and checks its sound, its choice of table and its drawn
// texts. TestSynth builds the module inside a ModuleHostProcessor and prepares it for 128-sample
// blocks, so a test can process as soon as the object exists. Play holds one voice over a number
// of blocks and returns the left channel for measuring. Other tests call Process themselves and
// look up the pad voice behind the frame's id.
struct TestSynth
{
    explicit TestSynth (int rate)
    {
        host.services.engine.sampleRate = rate;
        module = new StringsModule (processor.GetModuleAPI(), LoadData());
        processor.SetModule (module);
        std::copy_n (host.services.player.tables.GetRow (5), 100, &host.services.player.processing[500]);
        module->Prepare (false, rate, 128);
        bus.sampleCount = 128;
    }

    // A held voice on a note at level 60; returns the left channel of the blocks.
    std::vector<float> Play (int note, int blocks)
    {
        std::vector<float> left;
        OstinelFrame frame;
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (1, note, (float) note, 60.0f, 0.5f, false, 0);
        for (int b = 0; b < blocks; ++b)
        {
            module->Process (bus, &frame, nullptr);
            const auto& s = bus.MakeStereo();
            left.insert (left.end(), s.left, s.left + 128);
            // The update follows the block, so the first block gets the voice just as it was
            // constructed and later ones get it held at the same pitch and level.
            frame.voices[0].Update ((float) note, (float) note, 60.0f, 0.5f);
        }
        return left;
    }

    // The processor is built from host.api, so host must be declared first; members are destroyed
    // in reverse order, so it also outlives the processor.
    test::TestHost host;
    ModuleHostProcessor processor { host.api, "Test Synth", 5 };
    StringsModule* module = nullptr;
    AudioBus bus;
};

// Null means either that the module has no entry for the id or that the entry's voice is not a
// PadVoice.
const StringsModule::PadVoice* PadOf (const StringsModule& module, int id)
{
    const auto* e = module.FindEntry (id);
    return e != nullptr ? dynamic_cast<const StringsModule::PadVoice*> (e->voice) : nullptr;
}
} // namespace

TEST (StringsModule, NoteSixtyNinePlaysAtFourHundredForty)
{
    TestSynth synth (44100);
    const auto left = synth.Play (69, 120);
    // Drops 20 blocks, 2560 samples or about 58 ms, to keep the onset out of the measured peak.
    const std::vector<float> tail (left.begin() + 128 * 20, left.end());
    EXPECT_NEAR (test::PeakFrequency (tail, 44100.0, 300.0, 600.0, 0.25), 440.0, 2.0);
    EXPECT_EQ (left[0], 0.0f) << "a new voice starts from silence";
    EXPECT_GT (std::abs (left[100]), 0.0f);
}

TEST (StringsModule, NotesOutsideTheTablesUseTheNearestAtTheirOwnPitch)
{
    TestSynth synth (44100);
    // Each pair is a note and its expected table. The phase increment makes up the difference:
    // note 100 on table 91 is nine semitones up, a factor of about 1.68.
    const std::pair<int, int> cases[] = { { 20, 28 }, { 100, 91 }, { 50, 50 } };
    for (auto [note, table] : cases)
    {
        OstinelFrame frame;
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (1, note, (float) note, 60.0f, 0.5f, false, 0);
        const OstinelFrame* out = synth.module->Process (synth.bus, &frame, nullptr);
        const auto* pad = PadOf (*synth.module, out->voices[0].id);
        ASSERT_NE (pad, nullptr) << note;
        EXPECT_EQ (pad->NoteIndex(), table);
        EXPECT_NEAR (pad->PhaseIncrement(), PitchToFrequency (note) / PitchToFrequency (table), 1e-6);
        // An empty frame takes the voice away before the next pair, which uses id 1 again.
        OstinelFrame none;
        synth.module->Process (synth.bus, &none, nullptr);
    }
}

TEST (StringsModule, TablesAreSharedAtOneRateAndSilentWithoutOne)
{
    TestSynth a (44100), b (44100);
    // Compares addresses, not contents: both modules must refer to the same object.
    EXPECT_EQ (&a.module->GetTables(), &b.module->GetTables());
    const auto silent = StringsModule::TablesFor (0);
    EXPECT_TRUE (std::all_of (silent->samples.begin(), silent->samples.end(), [] (float v) { return v == 0.0f; }));
}

TEST (StringsModule, FaceTexts)
{
    TestSynth synth (44100);
    synth.module->RenderFace ("Test Synth");
    auto* face = synth.module->GetFaceTexture();
    auto* title = synth.module->GetTitleTexture();
    ASSERT_NE (face, nullptr);
    ASSERT_NE (title, nullptr);
    EXPECT_TRUE (face->ContainsText ("for testing your setup  "));
    for (const char* text :
         { "This synth is a baseline test for how other 3rd party instruments should respond.",
           "All instruments will have these 4 dimensions of MIDI Polyphonic Expression (MPE), on the left side. They can "
           "be wired with MODULATORS.",
           "Every INSTRUMENT will interpret this as it wants, but STRIKE has to do with the note attack, whereas PRESSURE "
           "transmit during the sustain of the note.",
           "BRIGHTNESS is typically a filter. GLIDE is always a pitch/vibrato modulation." })
        EXPECT_TRUE (face->ContainsText (text)) << text;
    // The header bar keeps the name alone.
    EXPECT_TRUE (title->ContainsText ("Test Synth"));
    EXPECT_EQ (test::textsOf (title).size(), 1u);
    EXPECT_EQ (synth.module->GetApperance().width, 3.0f);
}

TEST (SplineDecimator, PassesASteadyLevel)
{
    SplineDecimator d;
    d.SetRatio (0.25f);
    float out = 0.0f;
    for (int i = 0; i < 64; ++i)
        out = d.Process (0.5f);
    EXPECT_NEAR (out, 0.5f, 1e-6f);
    // A ratio above 1 is limited: 3.0 is stored as 1.0.
    d.SetRatio (3.0f);
    EXPECT_EQ (d.ratio, 1.0f);
}
} // namespace strumvex
