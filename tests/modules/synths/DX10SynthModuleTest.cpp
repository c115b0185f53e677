/*
 * Runs the DX10 synth as a hosted module and checks the three ways a program gets in: state text,
 * a binary block and the program selector. The results are read back from the descriptors, the
 * engine and the saved text. The audio test calls Prepare and Sync before its first block, then
 * expects sound that is equal in both channels. Knob textures are drawn on request and searched
 * for their text.
 */
#include "modules/synths/DX10SynthModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace strumvex
{
using HostedDX10 = test::HostedModule<DX10SynthModule>;

TEST (DX10SynthModule, FreshModuleSavesProgramAndSixteenValues)
{
    HostedDX10 h;
    const auto lines = test::Lines (h.Saved());
    // The program line plus one line per parameter, so parameter i is at lines[i + 1].
    ASSERT_EQ (lines.size(), 17u);
    EXPECT_EQ (lines[0], "program : E.Piano Pad");
    EXPECT_EQ (lines[2], "decay : 0.70");
    EXPECT_EQ (lines[16], "lfo rate : 0.50");
}

TEST (DX10SynthModule, StateTextLoadsProgramAndValues)
{
    HostedDX10 h ("program : Scratch\nwaveform : 0.25\nMOD THRU : 2\n");
    EXPECT_EQ (h.module->CurrentProgram(), 21);
    EXPECT_FLOAT_EQ ((float) h.Render()[13].Value(), 0.25f);
    // The name is matched without regard to case, and 2 is clamped to the top of 0..1.
    EXPECT_FLOAT_EQ ((float) h.Render()[14].Value(), 1.0f);
    EXPECT_FLOAT_EQ (h.module->Engine().Current().parameters[13], 0.25f);
}

TEST (DX10SynthModule, BinaryStateIsNinetyTwoBytes)
{
    // 92 is 4 bytes of index, 16 * 4 of values and 24 of name, which starts at 68.
    std::vector<uint8_t> bytes (92, 0);
    const int32_t index = 21;
    std::memcpy (bytes.data(), &index, 4);
    const float v = 0.75f;
    for (int i = 0; i < 16; ++i)
        std::memcpy (bytes.data() + 4 + 4 * i, &v, 4);
    std::memcpy (bytes.data() + 68, "Mine", 4);
    HostedDX10 h ("", &bytes);
    EXPECT_EQ (h.module->CurrentProgram(), 21);
    EXPECT_EQ (h.module->GetProgramName (21), "Mine");
    EXPECT_FLOAT_EQ ((float) h.Render()[3].Value(), 0.75f);

    auto wrong = bytes;
    // The bank has 22 programs, 0 to 21, so 22 is the first index past it.
    const int32_t beyond = 22;
    std::memcpy (wrong.data(), &beyond, 4);
    EXPECT_FALSE (h.module->LoadBinary (wrong.data(), wrong.size()));
    EXPECT_FALSE (h.module->LoadBinary (bytes.data(), 91));
}

TEST (DX10SynthModule, ProgramSelectorNamesAndChoice)
{
    HostedDX10 h;
    auto& programs = h.module->GetProgramSelector();
    EXPECT_EQ (programs.GetNumItems(), 22);
    EXPECT_EQ (programs.GetItemName (22), "?");
    EXPECT_EQ (programs.GetItemName (21), "Scratch");
    programs.DoAction (7);
    EXPECT_EQ (programs.SelectedIndex(), 7);
    // The descriptors show the chosen program's value before a block is processed.
    EXPECT_FLOAT_EQ ((float) h.Render()[2].Value(), 0.7f);
}

TEST (DX10SynthModule, ProcessRendersTheSameSignalInBothChannels)
{
    HostedDX10 h;
    h.module->Prepare (false, 48000, 128);
    h.Sync();
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (3, 0, 52, 60.0f, false));
    frame.voices[0].age = 1;
    float energy = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        EXPECT_EQ (h.module->Process (bus, &frame, nullptr), nullptr);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ (bus.stereo->left[i], bus.stereo->right[i]);
            energy += bus.stereo->left[i] * bus.stereo->left[i];
        }
        frame.voices[0].age++;
    }
    EXPECT_GT (energy, 0.0f);
    EXPECT_EQ (h.module->Engine().voices[0].note, 52);
}

TEST (DX10SynthModule, KnobTextureShowsCaptionAndValue)
{
    HostedDX10 h;
    Texture* t = h.module->GetParameterTexture (11);
    // Cleared first, so that text found afterwards comes from this drawing.
    t->Clear();
    h.module->RenderParameterTexture (11, t, true);
    EXPECT_TRUE (t->ContainsText ("OCTAVE"));
    EXPECT_TRUE (t->ContainsText ("0"));
    EXPECT_EQ (h.module->GetApperance().width, 5.0f);
}
} // namespace strumvex
