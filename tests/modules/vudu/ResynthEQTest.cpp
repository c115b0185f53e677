/*
 * Drives the resynthesis equaliser with a known tone and scripted voices and checks what comes
 * out, from whole blocks down to the target of a single band. For most tests the rig feeds 128
 * samples of the tone with the voice frame to Process, keeps the output, and then ages the voices.
 * The equaliser follows voices through tracks, which outlive their voice while the note fades and
 * can pass to a connected voice. Its oscillator bank holds the latest block, so comparisons with
 * it use the last 128 samples of output. The oscillators also share a global noise counter, which
 * matters when two equalisers are compared.
 */
#include "modules/vudu/ResynthEQ.h"

#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
constexpr double kEqRate = 48000.0;

// The equaliser, one deep buffer and one scripted voice over a decaying 110 Hz tone of eight harmonics.
struct EqualiserRig
{
    // The equaliser keeps its tracks and oscillator state from block to block, so each case builds
    // a new rig instead of reusing one.
    std::unique_ptr<ResynthEQ> eq = std::make_unique<ResynthEQ> (kEqRate);
    DeepBuffer deep;
    OstinelFrame frame;
    std::vector<float> tone = test::eightHarmonicPluck (110.0, 4.0, kEqRate, 0.5, 0.0, 0.5);
    size_t position = 0;
    std::vector<float> left, right;
    float levels[2] {};

    // Adds a voice to the frame; further blocks age it.
    void addVoice (int id, int note, bool connected = false)
    {
        // The pitch starts exactly on the note. Note 45 is 110 Hz and so matches the fundamental
        // of the tone.
        frame.voices[frame.numVoices++] = OstinelFrame::Voice (id, note, (float) note, 50.0f, 0.5f, connected, -1);
    }
    // Emptying the frame is how a note ends: a track whose voice is missing from the next frame
    // counts as released.
    void removeVoices() { frame.numVoices = 0; }

    void block (bool silent = false)
    {
        deep.block.count = 128;
        // Past the end of the tone the block is filled with zeros, so a long test cannot read
        // beyond the vector.
        for (int n = 0; n < 128; ++n)
            deep.block.samples[n] = silent || position + (size_t) n >= tone.size() ? 0.0f : tone[position + (size_t) n];
        // The position moves on during silent blocks too, so the tone continues where it would
        // have been and not where it was cut off.
        position += 128;
        StereoBlock out;
        out.count = 128;
        eq->Process (deep.block, deep, frame, out, levels);
        left.insert (left.end(), out.left, out.left + 128);
        right.insert (right.end(), out.right, out.right + 128);
        // Ageing comes after Process, so the first block sees a new voice just as addVoice made
        // it.
        for (int v = 0; v < frame.numVoices; ++v)
        {
            OstinelFrame::Voice& voice = frame.voices[v];
            voice.Update (voice.sourcePitch, voice.GetPitch(), voice.GetNewestLevel(), 0.5f);
        }
    }
    // The magnitude of the output's DFT at hz over the last n samples of the left channel.
    double magnitudeAt (double hz, size_t n) const { return test::TailMagnitudeAt (left, n, hz, kEqRate); }
};

// The output is filled with 7 beforehand, so any write shows up, even one of silence.
TEST (ResynthEQ, ABlockOfOtherThan128SamplesIsIgnored)
{
    ResynthEQ eq (kEqRate);
    DeepBuffer deep;
    deep.block.count = 64;
    deep.resynthesize = true;
    StereoBlock out;
    out.count = 128;
    std::fill (std::begin (out.left), std::end (out.left), 7.0f);
    eq.Process (deep.block, deep, OstinelFrame(), out, nullptr);
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ (out.left[n], 7.0f);
}

TEST (ResynthEQ, DryInputIsAddedOnlyWithoutShiftSwellOrSnap)
{
    struct Case
    {
        const char* name;
        bool resynthesize;
        float pitchShift, swell;
        bool dry;
    };
    const Case cases[] = {
        { "only resynthesize", true, 0.0f, 0.0f, true },
        { "with a pitch shift", true, 12.0f, 0.0f, false },
        { "with swell", true, 0.0f, 0.3f, false },
        { "without the request", false, 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqualiserRig rig;
        rig.deep.resynthesize = c.resynthesize;
        rig.deep.pitchShift = c.pitchShift;
        rig.deep.swell = c.swell;
        rig.addVoice (1, 45);
        for (int b = 0; b < 6; ++b)
            rig.block();
        // Left is compared with the bank sample by sample. The rig leaves spread at its default,
        // and the weights 0.25 and 0.75 lie between the pure sets that spread -1 and 1 select.
        const auto& bank = rig.eq->GetBank();
        const size_t at = rig.left.size() - 128;
        double synthesised = 0.0;
        for (int n = 0; n < 128; ++n)
        {
            const float wet = 0.5f * (bank.outputA[n] * 0.25f + bank.outputB[n] * 0.75f);
            // Without the request there is no dry share either, yet the oscillators still sound,
            // as the sum below requires.
            const float dry = c.dry ? rig.deep.block.samples[n] : 0.0f;
            ASSERT_FLOAT_EQ (rig.left[at + (size_t) n], wet + dry) << n;
            synthesised += std::fabs (wet);
        }
        EXPECT_GT (synthesised, 0.01) << "the resynthesis sounds";
        // The octave up lowers the band limit from 384 to 344; swell leaves it alone.
        EXPECT_EQ (rig.eq->GetLastBandLimit(), c.pitchShift == 12.0f ? 344 : 384);
    }
}

// 165 Hz lies between the old and the new fundamental, so a broad smear of energy around 220 Hz
// would not pass.
TEST (ResynthEQ, AnOctaveUpMovesTheFundamentalTo220Hz)
{
    EqualiserRig rig;
    rig.deep.resynthesize = true;
    rig.deep.pitchShift = 12.0f;
    rig.addVoice (1, 45);
    for (int b = 0; b < 40; ++b)
        rig.block();
    // 40 blocks make 5120 samples, so the last 4096 leave out the first eight blocks, where the
    // sound builds up.
    const size_t n = 4096;
    EXPECT_GT (rig.magnitudeAt (220.0, n), 4.0 * rig.magnitudeAt (110.0, n));
    EXPECT_GT (rig.magnitudeAt (220.0, n), 4.0 * rig.magnitudeAt (165.0, n));
}

TEST (ResynthEQ, HarmonicGainsLowerOneHarmonic)
{
    // The second harmonic is measured against the fundamental, so a change in overall loudness
    // cancels out. The dry signal must stay out because it carries its own 220 Hz at full
    // strength.
    auto secondHarmonic = [] (float gain) {
        EqualiserRig rig;
        rig.deep.resynthesize = true;
        rig.deep.pitchShift = 0.0f;
        rig.deep.swell = 0.0001f; // keeps the dry signal out
        rig.deep.harmonicGains[2] = gain;
        rig.addVoice (1, 45);
        for (int b = 0; b < 40; ++b)
            rig.block();
        return rig.magnitudeAt (220.0, 4096) / rig.magnitudeAt (110.0, 4096);
    };
    // -10 dB is a gain of about 0.316. The limit of 0.6 leaves room for the measured ratio to fall
    // by less than that.
    const double plain = secondHarmonic (1.0f), lowered = secondHarmonic (DBToGain (-10.0f, -100.0f));
    EXPECT_LT (lowered, plain * 0.6) << plain << " " << lowered;
}

TEST (ResynthEQ, AReleasedVoiceSoundsOnUntilItsProfileReachesMinus90dB)
{
    EqualiserRig rig;
    rig.deep.resynthesize = true;
    rig.addVoice (1, 45);
    for (int b = 0; b < 10; ++b)
        rig.block();
    // The input goes silent together with the voice, so what is heard from here on comes from the
    // held track.
    rig.removeVoices();
    rig.block (true);
    ASSERT_EQ (rig.eq->GetTracks().size(), 1u);
    EXPECT_EQ (rig.eq->GetTracks()[0].releasedBlocks, 1);
    float held = 1.0f;
    int blocks = 1;
    // The peak is read before each block because the track may be gone after it, which leaves held
    // with the last value seen. Halving from 1 would pass -90 dB (about 0.0000316) after 15
    // blocks; the bound of 200 keeps a track that stays from hanging the test.
    while (! rig.eq->GetTracks().empty() && blocks < 200)
    {
        const auto& profile = rig.eq->GetTracks()[0].heldProfile;
        held = *std::max_element (profile.begin(), profile.end());
        for (int k = 1; k < 128; ++k)
            ASSERT_LE (rig.eq->GetTracks()[0].profile[(size_t) k], 0.5f) << "at most half per block";
        rig.block (true);
        ++blocks;
    }
    EXPECT_TRUE (rig.eq->GetTracks().empty());
    EXPECT_LE (held, DBToGain (-90.0f, -100.0f));
    double afterRelease = 0.0;
    // These samples are the first block after the release.
    for (size_t i = 10 * 128; i < 11 * 128; ++i)
        afterRelease += std::fabs (rig.left[i]);
    EXPECT_GT (afterRelease, 0.01) << "the released note keeps sounding";
}

TEST (ResynthEQ, ASwellChangeTakesEffectInTheNextBlock)
{
    // Two equalisers play the same note with the same swell; then one swells faster. Had the equaliser
    // kept the attack it worked out for the first swell, both would go on alike.
    // The oscillators' noise counter is shared, so each runs from the same counter value.
    const uint32_t counter = resynthesis::noiseCounter;
    EqualiserRig steady, changed;
    // One rig plays all its blocks before the other starts. Taking turns would let each use up
    // counter values the other needs, and the exact comparison below would fail.
    for (auto* rig : { &steady, &changed })
    {
        resynthesis::noiseCounter = counter;
        rig->deep.resynthesize = true;
        rig->deep.swell = 0.2f;
        rig->addVoice (1, 45);
        for (int b = 0; b < 6; ++b)
            rig->block();
        if (rig == &changed)
            rig->deep.swell = 0.6f;
        rig->block();
    }
    // The first six blocks must agree to the last bit; the seventh, the first with the new swell,
    // must not.
    ASSERT_TRUE (std::equal (steady.left.begin(), steady.left.end() - 128, changed.left.begin()));
    double difference = 0.0;
    for (size_t i = steady.left.size() - 128; i < steady.left.size(); ++i)
        difference += std::fabs (steady.left[i] - changed.left[i]);
    EXPECT_GT (difference, 1e-4);
}

// A track passes on when the new voice is connected and near enough: 52 is 7 semitones from 45,
// but 57 is 12 away. After a take-over the single track carries id 2 and is not released;
// otherwise the old track stays first in its first released block and the new voice gets its own.
TEST (ResynthEQ, AConnectedNewVoiceTakesTheTrackOver)
{
    struct Case
    {
        const char* name;
        int note;
        bool connected;
        size_t tracks;
        int voiceId;
    };
    const Case cases[] = {
        { "connected within 11 semitones", 52, true, 1, 2 },
        { "not connected", 52, false, 2, 1 },
        { "twelve semitones away", 57, true, 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqualiserRig rig;
        rig.deep.resynthesize = true;
        rig.addVoice (1, 45);
        for (int b = 0; b < 5; ++b)
            rig.block();
        // The old voice must leave in the same block in which the new one appears, or there would
        // be no released track to take over.
        rig.removeVoices();
        rig.addVoice (2, c.note, c.connected);
        rig.block();
        ASSERT_EQ (rig.eq->GetTracks().size(), c.tracks);
        EXPECT_EQ (rig.eq->GetTracks()[0].voice.id, c.voiceId);
        EXPECT_EQ (rig.eq->GetTracks()[0].releasedBlocks, c.tracks == 1 ? 0 : 1);
    }
}

// At full spread each side carries one oscillator set alone, and the sign swaps the sides. No dry
// signal is requested, so the comparison can be exact.
TEST (ResynthEQ, SpreadChoosesWhichOscillatorSetGoesLeft)
{
    for (const float spread : { 1.0f, -1.0f })
    {
        EqualiserRig rig;
        rig.deep.spread = spread;
        rig.addVoice (1, 45);
        for (int b = 0; b < 4; ++b)
            rig.block();
        const auto& bank = rig.eq->GetBank();
        const size_t at = rig.left.size() - 128;
        for (int n = 0; n < 128; ++n)
        {
            ASSERT_EQ (rig.left[at + (size_t) n], 0.5f * (spread > 0 ? bank.outputB[n] : bank.outputA[n])) << n;
            ASSERT_EQ (rig.right[at + (size_t) n], 0.5f * (spread > 0 ? bank.outputA[n] : bank.outputB[n])) << n;
        }
    }
}

// Voice 1 is updated in the frame between the two blocks, but its track keeps the age from the
// first. Voice 2 arrives during the freeze and gets no track.
TEST (ResynthEQ, FreezeKeepsTracksFromTheFrameAndMakesNoNewOnes)
{
    EqualiserRig rig;
    rig.deep.resynthesize = true;
    rig.addVoice (1, 45);
    rig.block();
    rig.deep.freeze = true;
    rig.addVoice (2, 52);
    rig.block();
    ASSERT_EQ (rig.eq->GetTracks().size(), 1u);
    EXPECT_EQ (rig.eq->GetTracks()[0].voice.age, 1) << "a frozen track's voice is not refreshed";
}

// A NaN let through would spread by arithmetic into whatever is summed with it. The comparison
// catches it, since NaN is not equal to 0.
TEST (ResynthEQ, AnalysisNaNBecomesASilentHarmonic)
{
    ResynthEQ eq (kEqRate);
    BandSpectrum spectrum;
    float levels[bands::kCount];
    std::fill (std::begin (levels), std::end (levels), std::numeric_limits<float>::quiet_NaN());
    spectrum.Update (levels, OstinelFrame(), 1.0);
    VoiceTrack track;
    track.voice = OstinelFrame::Voice (1, 45, 45.0f, 50.0f, 0.5f, false, -1);
    DeepBuffer deep;
    ResynthEQ::UpdateVoiceProfile (track, deep, kEqRate, spectrum);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (track.profile[(size_t) k], 0.0f) << k;
}

// The target falls off as exp(-d * d) with the distance d in bands. Halfway between two bands d is
// 0.5, so both get exp(-0.25) = 0.7788.
TEST (ResynthEQ, AHarmonicHalfwayBetweenBandsReachesBothAt078)
{
    ResynthEQ eq (kEqRate);
    DeepBuffer deep;
    ResynthEQ::BandTargets t;
    float profile[128] {};
    profile[1] = 1.0f;
    const float f = (float) bands::Frequency (200.5);
    eq.AddHarmonic (false, f, 1, profile, deep, 0.0f, t);
    const float b = (float) bands::Position (f);
    EXPECT_NEAR (t.target[200], std::exp (-std::pow (200.0f - b, 2.0f)), 1e-4f);
    EXPECT_NEAR (t.target[200], 0.7788f, 2e-3f);
    EXPECT_NEAR (t.target[201], 0.7788f, 2e-3f);
    // The frequency kept for a band is that of the harmonic as a fraction of the sample rate, not
    // the centre of the band.
    EXPECT_NEAR (t.bandFrequency[200], f / kEqRate, 1e-9);
    // The end bands of the range take part only when they had a target last block.
    int reached = 0;
    for (float v : t.target)
        reached += v > 0.0f;
    // More than the two nearest bands take part: at a distance of 1.5 the target is still about
    // 0.105.
    EXPECT_GT (reached, 2);
    EXPECT_EQ (t.target[0], 0.0f);

    // A harmonic at 19000 Hz leaves the targets at zero across the whole range.
    ResynthEQ::BandTargets outside;
    eq.AddHarmonic (false, 19000.0f, 1, profile, deep, 0.0f, outside);
    for (float v : outside.target)
        ASSERT_EQ (v, 0.0f);
}
} // namespace
} // namespace strumvex

#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/drawing/Sprite.h"

#include <atomic>
#include <thread>

namespace strumvex
{
namespace
{
// Draw and GetDisplayValue run on one thread while Process updates the same equaliser on the
// other, so the curve values must stay readable throughout.
TEST (ResynthEQ, CurvesDrawWhileTheAudioThreadProcesses)
{
    EqualiserRig rig;
    rig.deep.resynthesize = true;
    rig.addVoice (1, 45);
    test::TestHost host;
    std::atomic<bool> running { true };
    std::thread drawing ([&] {
        Sprite sprite (200, 100);
        while (running.load())
        {
            rig.eq->Draw (sprite, host.api);
            // The records are cleared on each pass, so they do not pile up for as long as the loop
            // runs.
            host.api.ClearDrawRecords();
            for (int i = 0; i < ResynthEQ::kDisplayPoints; ++i)
                ASSERT_TRUE (std::isfinite (rig.eq->GetDisplayValue (ResynthEQ::displayLevel, i)));
        }
    });
    for (int b = 0; b < 60; ++b)
        rig.block();
    // The flag has to be cleared before the join, as the drawing loop has no other regular end.
    // The last check then reads the curve with no other thread running.
    running = false;
    drawing.join();
    EXPECT_GT (rig.eq->GetDisplayValue (ResynthEQ::displayLevel, 100), 0.0f);
}
} // namespace
} // namespace strumvex
