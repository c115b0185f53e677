// The generator-voice base with a generator of its own: voices start, are released when their frame
// voice goes or the switch is off, ring out over the release time and are erased; glide bends the
// phase increment by up to a semitone; the pool of generators is reused without growing.
#include "modules/HostedModuleSupport.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/synths/BaseMOD.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// Puts out its amplitude as a constant instead of a waveform, so a positive sample shows that the
// voice was rendered, and keeps the last increment and envelope start for the tests to read.
class RecordingVoice : public BaseMOD::GeneratorVoice
{
public:
    void Update (const OstinelFrame::Voice&, float, float, float, float) override { ++updates; }
    void Tick (float out[2], double phaseIncrement, double amplitude) override
    {
        increment = phaseIncrement;
        out[0] = out[1] = (float) amplitude;
    }
    void Restart (const OstinelFrame::Voice& v) override
    {
        note = v.note;
        updates = 0;
    }
    // The envelope comes as one factor per sample; envelope[0] is the level at the start of the
    // latest block.
    void Render (const OstinelFrame::Voice*, StereoBlock& block, const float* envelope, const float*, int count) override
    {
        firstEnvelope = envelope[0];
        for (int i = 0; i < count; ++i)
            block.left[i] *= envelope[i];
    }

    int note = 0;
    int updates = 0;
    double increment = 0.0;
    // Stays -1 until Render has run, so a voice that was never rendered can't be taken for one
    // that started at level 0.
    float firstEnvelope = -1.0f;
};

class RecordingSynth : public BaseMOD
{
public:
    // By now the object is a RecordingSynth, so a virtual call to CreateVoice reaches the override
    // below; from BaseMOD's own constructor it would not.
    RecordingSynth (ModuleAPI& api, const LoadData&) : BaseMOD (api) { MakeVoicePool(); }
    GeneratorVoice* CreateVoice (const OstinelFrame::Voice&) override { return new RecordingVoice(); }
    // Null once the entry is erased. The cast holds because CreateVoice makes nothing but
    // RecordingVoice.
    RecordingVoice* VoiceOf (int id) const
    {
        const auto* e = FindEntry (id);
        return e != nullptr ? static_cast<RecordingVoice*> (e->voice) : nullptr;
    }
};

struct BaseMODTest : ::testing::Test
{
    BaseMODTest()
    {
        h.module->Prepare (false, 44100, 128);
        h.Sync();
        bus.sampleCount = 128;
    }

    // Voices (id, pitch) at level 63.5, continuing those of the last frame.
    void Voices (std::initializer_list<std::pair<int, float>> voices)
    {
        // Voices that are not named are missing from the new frame, which is how the tests end a
        // note.
        OstinelFrame next;
        for (auto [id, pitch] : voices)
        {
            auto& v = next.voices[next.numVoices++];
            // A known id starts from its state in the last frame before Update, so it is the same
            // voice held on and not a new one.
            if (const auto* old = input.GetVoiceById (id))
            {
                v = *old;
                v.Update (pitch, pitch, 63.5f, 0.5f);
            }
            else
            {
                v = OstinelFrame::Voice (id, (int) std::lround (pitch), pitch, 63.5f, 0.5f, false, 0);
            }
        }
        // Replaced only after the loop, since old points into input.
        input = next;
    }

    OstinelFrame* Block() { return h.module->Process (bus, &input, nullptr); }

    // Resetting the descriptor to ZERO first drops a source that may have driven it, so the value
    // stands alone.
    void SetParameter (int index, float value)
    {
        h.Render()[index] = ModulationDesc (ModulationDesc::ZERO);
        h.Render()[index].SetValue (value);
        h.Sync();
    }

    test::HostedModule<RecordingSynth> h;
    AudioBus bus;
    OstinelFrame input;
};
} // namespace

TEST_F (BaseMODTest, OneBlockVoiceIsReleasedNextBlockAndErasedAfterItsRelease)
{
    Voices ({ { 1, 60.0f } });
    const OstinelFrame* out = Block();
    ASSERT_EQ (out->numVoices, 1);
    const int id = out->voices[0].id;
    ASSERT_NE (h.module->FindEntry (id), nullptr);
    EXPECT_FALSE (h.module->FindEntry (id)->released);
    EXPECT_GT (bus.MakeStereo().left[0], 0.0f) << "sounds in its first block";
    const double pressure = h.module->Meter (1);
    ASSERT_GT (pressure, 0.0);

    Voices ({});
    Block();
    ASSERT_NE (h.module->FindEntry (id), nullptr);
    EXPECT_TRUE (h.module->FindEntry (id)->released);

    // RELEASE 0.06 s: the envelope falls from the pressure by a factor of 100 over the release time
    // (ln 100 / (0.06 * 44100 + 1) per sample); the entry goes in the block after it is below 0.001.
    const double samples = std::log (pressure / 0.001) / (std::log (100.0) / (0.06 * 44100.0 + 1.0));
    // From a pressure of 0.5, for example, ln 500 / 0.00174 is about 3572 samples or 27.9 blocks:
    // 28, and one more in which the entry goes.
    const int expected = (int) std::ceil (samples / 128.0) + 1;
    // Starts at 1 for the block that released the voice. The limit of 100 turns an entry that
    // never goes into a failure instead of an endless loop.
    int blocks = 1;
    while (h.module->FindEntry (id) != nullptr && blocks < 100)
    {
        Block();
        ++blocks;
    }
    EXPECT_NEAR (blocks, expected, 1);
}

TEST_F (BaseMODTest, SwitchOffPassesTheBusAndReleasesEveryVoice)
{
    Voices ({ { 1, 60.0f }, { 2, 64.0f } });
    Block();
    // 0.4 already counts as off; the switch need not be at 0.
    SetParameter (0, 0.4f);
    auto& mono = bus.MakeMono();
    for (int i = 0; i < 128; ++i)
        mono.samples[i] = std::sin (0.1f * (float) i);
    // A copy, as Process works on the bus itself. The comparison is by bytes, so not one sample
    // may change.
    const auto before = mono;
    Voices ({ { 1, 60.0f }, { 2, 64.0f }, { 3, 67.0f } });
    const OstinelFrame* out = Block();
    EXPECT_EQ (bus.layout, AudioBus::kMono);
    EXPECT_EQ (std::memcmp (bus.mono.get(), &before, sizeof (before)), 0);
    ASSERT_EQ (h.module->NumEntries(), 2) << "no voice starts while off";
    // Voice 3 came while the switch was off and has no entry, hence the test for null.
    for (int v = 0; v < out->numVoices; ++v)
        if (const auto* e = h.module->FindEntry (out->voices[v].id))
            EXPECT_TRUE (e->released);
    // Once on again the released entries ring out and go; then the voices still held start afresh.
    SetParameter (0, 1.0f);
    // Even from a level of 1 the fall to 0.001 takes about 3970 samples, some 31 blocks, so 40 are
    // enough.
    for (int b = 0; b < 40; ++b)
    {
        Voices ({ { 1, 60.0f }, { 2, 64.0f }, { 3, 67.0f } });
        Block();
    }
    EXPECT_EQ (h.module->NumEntries(), 3);
    for (int v = 0; v < out->numVoices; ++v)
        EXPECT_FALSE (h.module->FindEntry (out->voices[v].id)->released);
}

TEST_F (BaseMODTest, GlideBendsBySemitone)
{
    const std::pair<float, double> cases[] = { { 0.0f, -1.0 }, { 0.5f, 0.0 }, { 1.0f, 1.0 } };
    for (auto [glide, semitones] : cases)
    {
        SetParameter (5, glide);
        // Clearing the input makes id 9 a new voice in each round instead of the last one
        // continued.
        input = OstinelFrame();
        Voices ({});
        Block();
        Voices ({ { 9, 69.0f } });
        const int id = Block()->voices[0].id;
        Voices ({ { 9, 69.0f } });
        Block();
        // Pitch 69 is 440 Hz and the increment is in cycles per sample: 0.009977 at glide 0.5,
        // 0.010571 a semitone up.
        const double expected = 440.0 / 44100.0 * std::pow (1.05946309436, semitones);
        ASSERT_NE (h.module->VoiceOf (id), nullptr);
        EXPECT_NEAR (h.module->VoiceOf (id)->increment / expected, 1.0, 1e-9) << glide;
    }
}

TEST_F (BaseMODTest, NewVoiceStartsAtItsPressure)
{
    Voices ({ { 1, 60.0f } });
    const int id = Block()->voices[0].id;
    EXPECT_GT (h.module->Meter (1), 0.0f);
    EXPECT_EQ (h.module->VoiceOf (id)->firstEnvelope, h.module->Meter (1)) << "no ramp from 0";
}

TEST_F (BaseMODTest, PoolIsReusedWhenEveryGeneratorIsTaken)
{
    // A long release keeps every ended voice ringing; voice 50 still finds a generator, the quietest
    // released one.
    SetParameter (9, 1.0f);
    // Each block holds one new voice, so the one before it is released and goes on ringing. The
    // pitches stay within 40..69.
    for (int k = 0; k < 50; ++k)
    {
        Voices ({ { 100 + k, 40.0f + (float) (k % 30) } });
        const int id = Block()->voices[0].id;
        ASSERT_NE (h.module->FindEntry (id), nullptr) << k;
        EXPECT_LE (h.module->NumEntries(), BaseMOD::kPoolSize);
    }
}

TEST_F (BaseMODTest, StartingDescriptors)
{
    const ModulationDesc* row = h.Render();
    const std::pair<int, float> plain[] = { { 0, 1.0f }, { 5, 0.5f }, { 6, 0.0f }, { 7, 1.0f }, { 9, 0.06f } };
    for (auto [index, value] : plain)
    {
        EXPECT_EQ (row[index].kind, ModulationDesc::ZERO) << index;
        EXPECT_FLOAT_EQ ((float) row[index].Value(), value) << index;
    }
    EXPECT_EQ (row[2].kind, ModulationDesc::STRIKE);
    EXPECT_EQ (row[3].kind, ModulationDesc::PRESSURE);
    EXPECT_EQ (row[4].kind, ModulationDesc::BRIGHTNESS);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (h.host.services.player.GetParameterType (test::kModuleHost, i), 6) << i;
    EXPECT_EQ (h.module->GetApperance().width, 3.0f);
}

TEST (BaseMOD, ReleaseText)
{
    // The text is five times the value to one decimal: 0.33 gives 1.65, shown as 1.7.
    const std::pair<float, const char*> cases[] = { { 0.06f, "0.3s" }, { 0.0f, "0.0s" }, { 1.0f, "5.0s" }, { 0.33f, "1.7s" } };
    for (auto [value, text] : cases)
        EXPECT_EQ (BaseMOD::ReleaseText (value), text) << value;
}
} // namespace strumvex
