/*
 * Runs the JX10 synth as a hosted module: programs arrive as state text, as a 124-byte binary
 * block or from the program selector, and are read back from the descriptors, the engine's
 * programs and the saved text. Descriptors and engine hold their values separately. A choice in
 * the selector shows in the descriptors at once and reaches the engine with the next Process,
 * while loading a state sets both. Saved text is loaded again to show that names survive it.
 * Further tests play a frame and search the drawn textures for their text.
 */
#include "modules/synths/JX10SynthModule.h"

#include "modules/HostedModuleSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace strumvex
{
using HostedJX10 = test::HostedModule<JX10SynthModule>;

namespace
{
// Builds a block by its layout: index at 0, 24 floats from 4, all of the same value, and the name
// from 100. For other sizes it writes only the parts that fit whole; at 123 the values are there
// but the name is left out.
std::vector<uint8_t> BinaryState (int32_t index, float value, const char* name, size_t size = 124)
{
    std::vector<uint8_t> bytes (size, 0);
    if (size >= 4)
        std::memcpy (bytes.data(), &index, 4);
    for (size_t i = 0; i < 24 && 4 + 4 * i + 4 <= size; ++i)
        std::memcpy (bytes.data() + 4 + 4 * i, &value, 4);
    // At most 24 bytes, with no terminator added: a 24-character name fills the field, a shorter
    // one is ended by the zeros already there.
    if (size >= 124)
        std::memcpy (bytes.data() + 100, name, std::min<size_t> (24, std::strlen (name)));
    return bytes;
}
} // namespace

TEST (JX10SynthModule, FreshModulePlaysTheFirstProgramAndSavesIt)
{
    HostedJX10 h;
    const auto lines = test::Lines (h.Saved());
    // One line for the program and one for each of the 24 parameters; parameter i is at lines[i +
    // 1].
    ASSERT_EQ (lines.size(), 25u);
    EXPECT_EQ (lines[0], "program : Solid Backing");
    EXPECT_EQ (lines[1], "osc mix : 1.00");
    EXPECT_EQ (lines[24], "tuning : 0.50");
    EXPECT_FLOAT_EQ (h.Render()[JX10::kOscTune].Value(), 0.26f);
}

TEST (JX10SynthModule, ProgramLineAloneKeepsTheDescriptorsValues)
{
    HostedJX10 h ("program : Trumpet\n");
    EXPECT_EQ (h.module->CurrentProgram(), 32);
    EXPECT_EQ (h.module->GetProgramName (32), "Trumpet");
    // The descriptors start from the first program when the module is made; the named program takes
    // their values, not its bank row.
    const auto& trumpet = h.module->Engine().programs[32].params;
    // 0.26 is the first program's value, the same one a fresh module shows.
    EXPECT_FLOAT_EQ (trumpet[JX10::kOscTune], 0.26f);
    EXPECT_FLOAT_EQ ((float) h.Render()[JX10::kOscTune].Value(), 0.26f);
    EXPECT_FLOAT_EQ (trumpet[JX10::kEnvSus], 1.0f);
}

TEST (JX10SynthModule, StateNamingSomeParametersKeepsTheOthersFromTheProgram)
{
    // Without a program line program 0 stays current. Its osc mix goes from 1.00 to 0 in the
    // engine, and the values not named stay as they were.
    HostedJX10 h ("osc mix : 0.00\n");
    EXPECT_EQ (h.module->CurrentProgram(), 0);
    EXPECT_FLOAT_EQ (h.module->Engine().programs[0].params[JX10::kOscMix], 0.0f);
    EXPECT_FLOAT_EQ (h.module->Engine().programs[0].params[JX10::kEnvSus], 1.0f);
    EXPECT_FLOAT_EQ (h.module->Engine().programs[0].params[JX10::kVcfFreq], 0.30f);
}

TEST (JX10SynthModule, ParameterValuesAreReadCaseInsensitivelyAndClamped)
{
    // Numbers out of range go to the nearer end, 1.7 to 1 and -3 to 0. Text that gives no finite
    // float becomes 0, so 1e99 ends at 0 and not at 1.
    const std::pair<const char*, float> cases[] = {
        { "OSC MIX : 1.7\n", 1.0f },
        { "osc mix : -3\n", 0.0f },
        { "osc mix : abc\n", 0.0f },
        { "Osc Mix : 0.25\n", 0.25f },
        { "osc mix : nan\n", 0.0f },
        { "osc mix : 1e99\n", 0.0f },
    };
    for (const auto& [text, expected] : cases)
    {
        HostedJX10 h (std::string ("program : Solid Backing\n") + text);
        EXPECT_FLOAT_EQ ((float) h.Render()[JX10::kOscMix].Value(), expected) << text;
    }
}

TEST (JX10SynthModule, ProgramNameMatchesCaseSensitively)
{
    // In lower case the name does not select Trumpet, and program 0 stays current.
    HostedJX10 h ("program : trumpet\nosc mix : 0.5\n");
    EXPECT_EQ (h.module->CurrentProgram(), 0);
}

TEST (JX10SynthModule, BinaryStateOfTheRightSizeAndIndexReplacesThatProgram)
{
    const auto good = BinaryState (3, 0.25f, "Twenty-four characters!!");
    HostedJX10 h ("", &good);
    EXPECT_EQ (h.module->CurrentProgram(), 3);
    EXPECT_EQ (h.module->GetProgramName (3), "Twenty-four characters!"); // no NUL: cut to 23
    EXPECT_FLOAT_EQ ((float) h.Render()[JX10::kNoise].Value(), 0.25f);

    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* why;
    };
    // The bank has 45 programs, 0 to 44, so 45 is the first index past it. All four blocks go to
    // the module that already holds program 3, which must still be current after each refusal.
    const Case refused[] = {
        { BinaryState (45, 0.5f, "x"), "index beyond the bank" },
        { BinaryState (-1, 0.5f, "x"), "negative index" },
        { BinaryState (1, 0.5f, "x", 123), "truncated" },
        { BinaryState (1, 0.5f, "x", 200), "oversized" },
    };
    for (const auto& c : refused)
    {
        EXPECT_FALSE (h.module->LoadBinary (c.bytes.data(), c.bytes.size())) << c.why;
        EXPECT_EQ (h.module->CurrentProgram(), 3) << c.why;
    }
}

TEST (JX10SynthModule, BinaryProgramNameCannotAddLinesToTheStateText)
{
    const auto bytes = BinaryState (4, 0.5f, "Evil\n}\nhost 3 : X {");
    HostedJX10 h ("", &bytes);
    const auto lines = test::Lines (h.Saved());
    ASSERT_EQ (lines.size(), 25u);
    // The line breaks and braces have become spaces, one for one: three after Evil and two at the
    // end. Left in, they would close the slot's block and open another host's.
    EXPECT_EQ (lines[0], "program : \"Evil   host 3 : X  \"");
}

// A name that is not plain is saved in quotes: a bank's own name with a dash, and punctuation, bytes
// above ASCII and a quote from an older state's name. Unquoted, each of them broke the slot's block
// (its settings were lost at the next load) or cut the name short.
TEST (JX10SynthModule, ProgramNamesWithPunctuationReadBackWhole)
{
    struct Case
    {
        std::string settings;
        std::vector<uint8_t> binary;
        std::string name;
    };
    // The quote inside the second name comes back as a space, since it would end the quoted text;
    // the other punctuation stays. The last literal is split because the 5 and 0 would otherwise
    // be read as part of the hex escape before them.
    const Case cases[] = {
        { "program : \"Sine Infra-Bass\"\n", {}, "Sine Infra-Bass" },
        { "", BinaryState (4, 0.5f, "a-b, c:d; e\"f [g] #h"), "a-b, c:d; e f [g] #h" },
        // clang-format off
        { "", BinaryState (5, 0.5f, "mmw3yDym\x93\x8c" "50 "), "mmw3yDym\x93\x8c" "50 " },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        HostedJX10 h (c.settings, c.binary.empty() ? nullptr : &c.binary);
        const auto saved = h.Saved();
        LoadData load;
        const auto root = test::ParseSlotSettings (saved, load);
        ASSERT_NE (load.settings, nullptr) << saved;
        EXPECT_EQ (load.settings->GetChildText ("program", true), c.name) << saved;
        // The program and 24 values: the name has swallowed none of the lines after it.
        EXPECT_EQ (load.settings->children.size(), 25u) << saved;
    }
    // A bank's name selects its program again.
    HostedJX10 again (HostedJX10 ("program : \"Sine Infra-Bass\"\n").Saved());
    EXPECT_EQ (again.module->GetProgramName (again.module->CurrentProgram()), "Sine Infra-Bass");
}

TEST (JX10SynthModule, BinaryStateWithNaNValuesLoadsThemAsZero)
{
    const auto bytes = BinaryState (2, std::numeric_limits<float>::quiet_NaN(), "Odd");
    HostedJX10 h ("", &bytes);
    for (int i = 0; i < JX10::kNumParameters; ++i)
    {
        // NaN compares unequal to everything, itself included, so equality with 0 shows that it
        // was replaced, here and in the engine.
        EXPECT_EQ (h.Render()[i].Value(), 0.0) << i;
        EXPECT_EQ (h.module->Engine().programs[2].params[i], 0.0f) << i;
    }
}

TEST (JX10SynthModule, GlideSelectorSetsAndShowsTheMode)
{
    HostedJX10 h;
    auto& glide = h.module->GetGlideSelector();
    // The modes share 0..1 in steps of 1/7: mode 7 gives 1 and mode 2 gives 2/7. The other way
    // round, 0.43 * 7 = 3.01 selects mode 3.
    glide.DoAction (7);
    EXPECT_FLOAT_EQ ((float) h.Render()[JX10::kGlide].Value(), 1.0f);
    EXPECT_EQ (glide.GetItemName (7), "MONO GLIDE ");
    glide.DoAction (2);
    EXPECT_FLOAT_EQ ((float) h.Render()[JX10::kGlide].Value(), 2.0f / 7.0f);
    EXPECT_EQ (glide.GetItemName (2), "POLY LEGATO");
    h.Render()[JX10::kGlide].SetValue (0.43f);
    EXPECT_EQ (glide.SelectedIndex(), 3);
}

TEST (JX10SynthModule, ProgramSelectorChoosesTheProgramAtTheNextBlock)
{
    HostedJX10 h;
    auto& programs = h.module->GetProgramSelector();
    EXPECT_EQ (programs.GetNumItems(), 45);
    EXPECT_EQ (programs.GetItemName (45), "");
    // Set by hand, so that DoAction can be seen to clear it.
    programs.initialised.store (true);
    programs.DoAction (30);
    EXPECT_FALSE (programs.initialised.load());
    EXPECT_EQ (programs.SelectedIndex(), 30);
    // The descriptors show the "Hard Organ" row at once; the engine takes it at the next block.
    const float organ[24] = { 0.89f, 0.91f, 0.37f, 0.00f, 0.35f, 0.50f, 0.51f, 0.62f, 0.54f, 0.00f, 0.00f, 0.00f,
                              0.37f, 0.00f, 1.00f, 0.04f, 0.08f, 0.72f, 0.04f, 0.77f, 0.49f, 0.00f, 0.58f, 0.50f };
    for (int i = 0; i < 24; ++i)
        EXPECT_FLOAT_EQ ((float) h.Render()[i].Value(), organ[i]) << i;
    EXPECT_EQ (h.module->Engine().currentProgram, 0);

    h.Sync();
    AudioBus bus;
    bus.sampleCount = 128;
    OstinelFrame frame;
    // The frame has no voices, so the change of program does not wait for a note.
    h.module->Process (bus, &frame, nullptr);
    EXPECT_EQ (h.module->Engine().currentProgram, 30);
    EXPECT_FLOAT_EQ (h.module->Engine().programs[30].params[JX10::kOscTune], 0.91f);
    // The new values must land in program 30. Written before the switch they would overwrite the
    // row of program 0.
    EXPECT_NE (h.module->Engine().programs[0].params[JX10::kOscTune], 0.91f);
}

TEST (JX10SynthModule, KnobTexturesShowTheValueTexts)
{
    // One value that shows as a number, and one so low that it shows as OFF.
    const std::pair<float, const char*> cases[] = { { 0.47f, "-6" }, { 0.04f, "   OFF  " } };
    for (const auto& [value, text] : cases)
    {
        HostedJX10 h;
        h.Render()[JX10::kVcfVel].SetValue (value);
        Texture* t = h.module->GetParameterTexture (JX10::kVcfVel);
        ASSERT_NE (t, nullptr);
        t->Clear();
        h.module->RenderParameterTexture (JX10::kVcfVel, t, true);
        EXPECT_TRUE (t->ContainsText (text)) << value;
        EXPECT_TRUE (t->ContainsText ("VCF VEL"));
    }
}

TEST (JX10SynthModule, ProcessPlaysTheFrameAndPassesItOn)
{
    HostedJX10 h;
    h.module->Prepare (false, 48000, 128);
    h.Sync();
    AudioBus bus;
    auto& mono = bus.MakeMono();
    std::fill_n (mono.samples, 128, 0.5f); // incoming audio is dropped
    bus.sampleCount = 128;

    OstinelFrame frame;
    ASSERT_TRUE (frame.AddVoice (7, 1, 57, 40.0f, false));
    frame.voices[0].age = 1;
    float energy = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        EXPECT_EQ (h.module->Process (bus, &frame, nullptr), nullptr);
        // The bus went in as mono; the synth's output has turned it to stereo.
        ASSERT_EQ (bus.layout, AudioBus::kStereo);
        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ (bus.stereo->left[i], bus.stereo->right[i]);
            energy += bus.stereo->left[i] * bus.stereo->left[i];
        }
        frame.voices[0].age++;
    }
    EXPECT_EQ (frame.flags & 1, 1);
    EXPECT_GT (energy, 0.0f);
    EXPECT_EQ (h.module->Engine().voices[0].channel, 3); // string 1 takes channel 3

    // An empty frame ends the note in the same block.
    OstinelFrame none;
    h.module->Process (bus, &none, nullptr);
    EXPECT_EQ (h.module->Engine().voices[0].note, 0);
}

TEST (JX10SynthModule, AppearanceIsSixUnitsWide)
{
    HostedJX10 h;
    EXPECT_EQ (h.module->GetApperance().width, 6.0f);
}
} // namespace strumvex

namespace strumvex
{
TEST (JX10SynthModule, FaceShowsCaptionsWheelsAndFaders)
{
    HostedJX10 h;
    // RenderFace draws the captions into textures 3 to 5. The program name and the glide mode are
    // looked for after Draw.
    h.module->RenderFace ("JX10 AM Synth");
    EXPECT_TRUE (h.module->GetFaceTexture (3)->ContainsText ("OSCILLATORS"));
    EXPECT_TRUE (h.module->GetFaceTexture (4)->ContainsText ("FILTER"));
    EXPECT_TRUE (h.module->GetFaceTexture (5)->ContainsText ("AMP"));

    Sprite face;
    // The sprite gets its size by hand, as no layout runs in this test.
    face.ww = 600;
    face.hh = 200;
    MouseState mouse;
    h.module->Draw (face, mouse, nullptr);
    EXPECT_TRUE (h.module->GetFaceTexture (0)->ContainsText ("Solid Backing"));
    EXPECT_TRUE (h.module->GetParameterTexture (JX10::kGlide)->ContainsText ("POLY    "));

    Texture* fader = h.module->GetParameterTexture (JX10::kEnvDec);
    // Draw comes before this and may have left text in the textures, so each is cleared before its
    // own drawing is examined.
    fader->Clear();
    h.module->RenderParameterTexture (JX10::kEnvDec, fader, false);
    EXPECT_TRUE (fader->ContainsText ("D"));
    Texture* glide = h.module->GetParameterTexture (JX10::kGlide);
    glide->Clear();
    h.module->RenderParameterTexture (JX10::kGlide, glide, false);
    EXPECT_TRUE (glide->IsEmpty()) << "the glide wheel draws into this texture itself";
}
} // namespace strumvex
