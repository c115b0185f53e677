// The "Duru Varozadov" module: creation by name, face and knob texts, drawing through a recording
// module API, parameter lines and binary states, and cables that do not reach the sound.
#include "modules/vudu/DeepExpressorModule.h"
#include "modules/vudu/VuduProcessors.h"

#include "modules/HostedModuleSupport.h"
#include "modules/common/FactoryCreation.h"
#include "modules/vudu/VuduTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace strumvex
{
namespace
{
using HostedExpressor = test::HostedModule<DeepExpressorModule>;
using P = DeepExpressorEffect;
// By parameter index: the eight values of 1 from index 5 on are the harmonic sliders, and the last
// two are Subs and Noisegate.
constexpr double kDefaults[15] = { 0.5, 0.5, 0.5, 0.0, 1.0, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.5 };

// A module side that records the textures drawn and where.
class DrawRecordingAPI : public SecretModuleAPI
{
public:
    using SecretModuleAPI::SecretModuleAPI;
    // Notes the call, then passes it on to the base class, so the module draws as it would without
    // the recording. The texture pointers are kept to tell which texture was drawn.
    void DrawSprite (const Sprite& sprite, Texture* texture, float aspect, float meter) override
    {
        drawn.push_back ({ texture, meter });
        SecretModuleAPI::DrawSprite (sprite, texture, aspect, meter);
    }
    struct Draw
    {
        Texture* texture;
        float meter;
    };
    std::vector<Draw> drawn;
};

// Lays the floats out as a binary state does, four bytes each in the machine's own order: two
// values make eight bytes.
std::vector<uint8_t> FloatBytes (std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes (values.size() * 4);
    std::memcpy (bytes.data(), values.begin(), bytes.size());
    return bytes;
}
} // namespace

TEST (DeepExpressorModule, IsCreatedByItsNameThroughTheProcessorFactory)
{
    // Has to come before the creation: the factory finds the processor by the name registered
    // here.
    RegisterVuduProcessors();
    test::MachineHost host;
    test::FactoryRig rig;
    auto processor = rig.create (host, "Duru Varozadov");
    // The checks below use the processor and the module, so a failed creation ends the test here
    // and shows the factory's error.
    ASSERT_NE (processor, nullptr) << rig.error;
    auto* module = test::FactoryRig::moduleOf<DeepExpressorModule> (processor.get());
    ASSERT_NE (module, nullptr);
    EXPECT_NE (dynamic_cast<DeepExpressorProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (module->GetKind(), OstinelModule::kindAudioEffect);
    EXPECT_EQ (module->GetApperance().width, 4.0f);
    EXPECT_EQ (module->GetNumParameters(), 15);
}

TEST (DeepExpressorModule, KnobTextsOfANewModuleOncePrepared)
{
    HostedExpressor hosted;
    // The decibel texts read 0 until the effect is prepared, so the SUBS and NOISEGATE cases
    // depend on this call.
    hosted.module->Prepare (false, 48000, 128);
    struct Case
    {
        int index;
        const char* caption;
        const char* value;
    };
    // The same default texts as the effect gives, but in capitals, units included: 12800Hz becomes
    // 12800HZ on the knob.
    const Case cases[] = {
        { P::kSustain, "SUSTAIN", "0% LONGER" },
        { P::kAttack, "ATTACK", "50% PLUCK" },
        { P::kDynamics, "DYNAMICS", "0% COMPRESS" },
        { P::kEdge, "EDGE", "0%" },
        { P::kPlucktone, "PLUCKTONE", "12800HZ" },
        { P::kSubs, "SUBS", "-40 DB" },
        { P::kNoisegate, "NOISEGATE", "-50DB" },
    };
    for (const auto& c : cases)
    {
        Texture* t = hosted.module->GetParameterTexture (c.index);
        hosted.module->RenderParameterTexture (c.index, t, true);
        const auto texts = test::textsOf (t);
        EXPECT_NE (std::find (texts.begin(), texts.end(), c.caption), texts.end()) << c.caption;
        EXPECT_NE (std::find (texts.begin(), texts.end(), c.value), texts.end()) << c.caption << " " << c.value;
    }
}

TEST (DeepExpressorModule, FaceLabelsTheHarmonicSliders)
{
    HostedExpressor hosted;
    hosted.module->RenderFace ("Duru Varozadov");
    const auto texts = test::textsOf (hosted.module->GetFaceTexture());
    const std::vector<std::string> expected = { "H1", "Root", "H2", "Oct", "H3", "Fifth", "H4", "Oct",
                                                "H5", "Third", "H6", "Fifth", "H7", "b7th", "H8", "Oct" };
    // The face may hold other texts too. Those are left out and the rest keep their order, so the
    // comparison checks both the sequence and the repeats, such as "Oct" for harmonics 2, 4 and 8.
    std::vector<std::string> labels;
    for (const auto& t : texts)
        if (std::find (expected.begin(), expected.end(), t) != expected.end())
            labels.push_back (t);
    EXPECT_EQ (labels, expected);
    EXPECT_GT (hosted.module->GetSliderTrackTexture()->GetLayer (0).GetSize(), 0);
}

TEST (DeepExpressorModule, DrawShowsEveryParameterAndLeavesCableFedDescriptorsAlone)
{
    test::MachineHost host;
    DrawRecordingAPI api (&host.host.api, host.hostId);
    DeepExpressorModule module (api, LoadData());
    module.SetParameterValue (P::kEdge, 0.3);
    module.SetParameterValue (7, 0.6);
    // The row that Draw fills from the effect's values. Edge and harmonic 3 (index 7) have no
    // cable and should take the values set above.
    ModulationDesc* row = api.GetRenderModulations (host.hostId);
    ModulationDesc source;
    source.SetValue (0.9f);
    // Dynamics hangs on a cable. Writing the knob's 0.5 there would cut the cable or change its
    // source, so after Draw both the kind and the source's 0.9 must be as they were.
    row[P::kDynamics] = ModulationDesc::Generic (ModulationDesc::SOURCED);
    row[P::kDynamics].source = &source;

    Sprite face (800, 400);
    MouseState mouse;
    module.Draw (face, mouse, nullptr);

    EXPECT_FLOAT_EQ (row[P::kEdge].scale, 0.3f);
    EXPECT_FLOAT_EQ (row[7].scale, 0.6f);
    EXPECT_EQ (row[P::kDynamics].kind, ModulationDesc::SOURCED);
    EXPECT_FLOAT_EQ (source.scale, 0.9f);
    std::set<Texture*> textures;
    int tracks = 0;
    for (const auto& d : api.drawn)
    {
        textures.insert (d.texture);
        tracks += d.texture == module.GetSliderTrackTexture() ? 1 : 0;
    }
    // The eight harmonic sliders share one track texture, so it is drawn eight times, while each
    // parameter has a texture of its own.
    EXPECT_EQ (tracks, 8);
    // A set holds a texture once however often it is drawn, so 1 means drawn at least once.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (textures.count (module.GetParameterTexture (i)), 1u) << i;
}

TEST (DeepExpressorModule, DraggingAKnobOrASliderOnTheFaceSetsTheEffectsValue)
{
    struct Case
    {
        int index;
        float x, y; // a point inside the control on an 800 x 400 face
    };
    // The Sustain knob, the Subs knob and the slider of harmonic 1 (its handle sits at the top).
    for (const Case& c : { Case { P::kSustain, 100.0f, 88.0f }, Case { P::kSubs, 500.0f, 352.0f }, Case { 5, 260.0f, 120.0f } })
    {
        test::MachineHost host;
        DrawRecordingAPI api (&host.host.api, host.hostId);
        DeepExpressorModule module (api, LoadData());
        const double before = module.GetParameterValue (c.index);
        Sprite face (800, 400);
        MouseState mouse;
        mouse.mx = (int32_t) c.x;
        mouse.my = (int32_t) c.y;
        mouse.pressed = 1;
        mouse.justPressed = 1;
        // The drag takes two draws: the first sees the fresh press inside the control, the second
        // the movement.
        module.Draw (face, mouse, nullptr);
        mouse.justPressed = 0;
        mouse.dragging = 1;
        mouse.dy = 60; // downwards
        mouse.ddy = 60;
        module.Draw (face, mouse, nullptr);
        const double after = module.GetParameterValue (c.index);
        // Moving down lowers the value. That also suits the slider, which starts at its top value
        // of 1 and could not go up.
        EXPECT_LT (after, before) << c.index;
        // The draw that handles the drag also shows its result: the render row already holds the
        // new value.
        EXPECT_FLOAT_EQ (api.GetRenderModulations (host.hostId)[c.index].scale, (float) after) << c.index;
    }
}

TEST (DeepExpressorModule, SaveThenLoadRestoresAllValuesToTwoDecimals)
{
    HostedExpressor first;
    // The values run from 0.013 to 0.8768 in steps of 0.0617. They stay different after rounding,
    // so two swapped parameters would show, and the third decimal shows what the text drops.
    for (int i = 0; i < 15; ++i)
        first.module->SetParameterValue (i, 0.013 + 0.0617 * i);
    const std::string saved = first.Saved();
    HostedExpressor second (saved);
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR (second.module->GetParameterValue (i), std::round ((0.013 + 0.0617 * i) * 100.0) / 100.0, 1e-6)
            << i << "\n"
            << saved;
    // Index 14 is 0.013 + 14 * 0.0617 = 0.8768, saved as 0.88.
    EXPECT_NE (saved.find ("Noisegate : 0.88"), std::string::npos) << saved;
}

TEST (DeepExpressorModule, TextValuesAreClampedAndMissingLinesKeepTheirDefaults)
{
    // Edge stands before Dynamics, unlike in the parameter order, since lines are matched by name.
    // 1.5 and -3 are clamped to 1 and 0, and the unknown name changes nothing.
    HostedExpressor hosted ("Sustain : 1.5\nEdge : 0.25\nDynamics : -3\nUnknown : 0.1\n");
    EXPECT_EQ (hosted.module->GetParameterValue (P::kSustain), 1.0);
    EXPECT_FLOAT_EQ ((float) hosted.module->GetParameterValue (P::kEdge), 0.25f);
    EXPECT_EQ (hosted.module->GetParameterValue (P::kDynamics), 0.0);
    for (int i : { 1, 4, 5, 12, 13, 14 })
        EXPECT_EQ (hosted.module->GetParameterValue (i), kDefaults[i]) << i;
}

TEST (DeepExpressorModule, BinaryStateOfTwoFloatsSetsOnlySustainAndAttack)
{
    // Both numbers are exact in a float, so the checks can compare for equality.
    const auto bytes = FloatBytes ({ 0.25f, 0.75f });
    HostedExpressor hosted ("", &bytes);
    EXPECT_EQ (hosted.module->GetParameterValue (P::kSustain), 0.25);
    EXPECT_EQ (hosted.module->GetParameterValue (P::kAttack), 0.75);
    for (int i = 2; i < 15; ++i)
        EXPECT_EQ (hosted.module->GetParameterValue (i), kDefaults[i]) << i;
}

TEST (DeepExpressorModule, BinaryStatesOfAnyLengthReadSafely)
{
    // Whole floats only, values clamped, numbers that are no numbers ignored; bytes past the 15
    // values are ignored.
    std::vector<uint8_t> pattern;
    // One of each kind: 7 and infinity clamp to 1, -2 clamps to 0, the NaN leaves the default, and
    // the rest are taken as they are.
    const float values[] = { 0.1f, 7.0f, -2.0f, std::nanf (""), INFINITY, 0.6f, 0.7f, 0.8f };
    for (int k = 0; k < 8; ++k)
    {
        uint8_t b[4];
        std::memcpy (b, &values[k % 8], 4);
        pattern.insert (pattern.end(), b, b + 4);
    }
    pattern.insert (pattern.end(), pattern.begin(), pattern.end());
    // Fifteen floats are 60 bytes, so the sizes run from an empty state over cut-off floats to one
    // byte too many.
    for (size_t size = 0; size <= 61; ++size)
    {
        // A new module for each size; otherwise values from a longer or shorter state before it
        // would hide a missing default.
        HostedExpressor hosted;
        ASSERT_TRUE (hosted.module->LoadBinary (pattern.data(), size));
        for (int i = 0; i < 15; ++i)
        {
            const double v = hosted.module->GetParameterValue (i);
            // Whole floats only: with 7 bytes, 7 / 4 = 1, so parameter 0 is set and the three
            // bytes left over are ignored.
            const bool applied = (size_t) i < size / 4;
            // clang-format off
            const double want = ! applied ? kDefaults[i]
                                // clang-format on
                                : i % 8 == 3 ? kDefaults[i]
                                             : std::clamp ((double) values[i % 8], 0.0, 1.0);
            ASSERT_FLOAT_EQ ((float) v, (float) want) << "size " << size << " parameter " << i;
        }
    }
    HostedExpressor hosted;
    // A null pointer is accepted even with a length that claims three floats.
    EXPECT_TRUE (hosted.module->LoadBinary (nullptr, 12));
}

TEST (DeepExpressorModule, ACableOnAParameterDoesNotReachTheEffect)
{
    HostedExpressor hosted;
    hosted.module->Prepare (false, 48000, 128);
    ModulationDesc source;
    // The source stands at 1 while the knob stays at its default of 0.5, so the value that sounds
    // tells which of the two was used.
    source.SetValue (1.0f);
    ModulationDesc* processing = hosted.Processing();
    hosted.Sync();
    processing[P::kDynamics] = ModulationDesc::Generic (ModulationDesc::SOURCED);
    processing[P::kDynamics].source = &source;

    AudioBus bus;
    OstinelFrame frame;
    const std::vector<float> silence (test::kVuduBlock, 0.0f);
    test::fillMono (bus, silence.data(), test::kVuduBlock);
    // One block is enough, even a silent one: the effect takes its values over at the start of a
    // block. The effect can be fed values for a block, so this pins down that the module does not
    // pass the cable's value on that way.
    hosted.module->Process (bus, &frame, nullptr);
    EXPECT_EQ (hosted.module->Expressor().Active().values[P::kDynamics], 0.5) << "the knob's value sounds";
    EXPECT_EQ (hosted.module->GetParameterValue (P::kDynamics), 0.5);
}

TEST (DeepExpressorModule, ProcessReplacesTheBlockOnBothChannelsAndReturnsTheFrame)
{
    HostedExpressor hosted;
    hosted.module->Prepare (false, 48000, 128);
    const auto input = test::eightHarmonicPluck (110.0, 0.2, 48000.0);
    OstinelFrame frame;
    test::addVoice (frame, 1, 45);
    AudioBus bus;
    double energy = 0.0;
    // Only whole blocks are played; a shorter rest at the end of the 0.2 s pluck is left out.
    for (size_t at = 0; at + test::kVuduBlock <= input.size(); at += test::kVuduBlock)
    {
        // The block has to be filled as mono each time, because Process leaves the bus in stereo.
        test::fillMono (bus, input.data() + at, test::kVuduBlock);
        ASSERT_EQ (hosted.module->Process (bus, &frame, nullptr), &frame);
        ASSERT_EQ (bus.layout, AudioBus::kStereo);
        for (int i = 0; i < test::kVuduBlock; ++i)
        {
            ASSERT_EQ (bus.stereo->left[i], bus.stereo->right[i]);
            energy += bus.stereo->left[i] * bus.stereo->left[i];
        }
        // Moves the voices on between blocks, so the module sees a note that goes on sounding, not
        // one that starts again with each block.
        test::stepVoices (frame);
    }
    // Two equal but silent channels would pass the checks in the loop; this asks for sound.
    EXPECT_GT (energy, 1.0);
    EXPECT_EQ (hosted.module->GetNumRenderers(), 1);
}
} // namespace strumvex
