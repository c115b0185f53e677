/*
 * Plays the slot's tracked voices on a subtractive-style engine through MIDI and draws its panel
 * of wheels, knobs and envelope faders. encode writes the frame changes as messages with per-voice
 * bends, and render passes a MIDI buffer to the engine. The panel reads and writes the render row:
 * the glide wheel, the knobs and the faders all take their values from it. Draw places the
 * controls, while RenderParameterTexture paints the knob or fader handle that each one shows.
 */
#include "modules/synths/JX10SynthModule.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
const char* const kGlideItems[8] = { "POLY    ", "POLY    ", "POLY LEGATO", "POLY GLIDE ",
                                     "MONO    ", "MONO    ", "MONO LEGATO", "MONO GLIDE " };
} // namespace

std::string JX10SynthModule::GlideSelector::GetItemName (int i)
{
    // An index outside 0 to 7 gives an empty name, so a value beyond the unit range cannot read
    // past the table.
    return i >= 0 && i < 8 ? kGlideItems[i] : "";
}

void JX10SynthModule::GlideSelector::DoAction (int index)
{
    // Dividing by 7 spreads the eight items over 0 to 1 with both ends reachable: item 3 stores
    // about 0.4286. Without a render row the click does nothing.
    if (auto* row = module.RenderRow())
        row[JX10::kGlide].SetValue (UnitValue ((float) index / 7.0f));
}

int JX10SynthModule::GlideSelector::SelectedIndex()
{
    const auto* row = module.RenderRow();
    // Rounds to the nearest item, so the small float error of DoAction's division cannot drop the
    // choice by one: 2.9999999 still gives 3. A value between items also lands on one, as 0.5
    // gives 3.5 and then item 4.
    return row != nullptr ? (int) std::floor (row[JX10::kGlide].Value() * 7.0 + 0.5) : 0;
}

JX10SynthModule::JX10SynthModule (ModuleAPI& moduleApi, const LoadData& state)
    : TrackedSynthModule (moduleApi, JX10::kNumParameters, JX10::kNumPrograms)
{
    LoadInitialState (state);
}

void JX10SynthModule::setEnginesProgram (int i)
{
    // The index changes first so that Recalculate runs with the new program already current.
    engine.currentProgram = i;
    engine.Recalculate();
}

void JX10SynthModule::Prepare (bool, int rate, int)
{
    // The rate is stored even when it is not positive, because encode passes it on. The engine
    // keeps its former rate in that case.
    sampleRate = (double) rate;
    if (rate > 0)
        engine.SetSampleRate ((float) rate);
}

void JX10SynthModule::encode (const OstinelFrame& current, const OstinelFrame& previousFrame, VoiceChannelMap& map,
                              juce::MidiBuffer& out, int blockLength, float beat)
{
    // The bend range is 8 semitones with a channel per voice. The strike and pressure members go
    // in as modulation sources, together with the rate, block length and beat that belong to this
    // block.
    EncodeFrameToMidi (current, previousFrame, map, 8, 7, 1, out, true, true, 0, sampleRate, blockLength, beat, &strike,
                       &pressure, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

void JX10SynthModule::render (float* left, float* right, int n, const juce::MidiBuffer& in)
{
    engine.RenderBlock (left, right, n, in);
}

void JX10SynthModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    RenderSectionTextures();
}

void JX10SynthModule::Draw (const Sprite& s, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (s, mouse, render);
    // The faders below index the row directly, so drawing stops after the base face when there is
    // none.
    if (modulations == nullptr)
        return;
    const Sprite oscillators = s.At (0.0f, 0.11f, 0.33f, 0.88f);
    const Sprite filter = s.At (0.33f, 0.11f, 0.47f, 0.88f);

    api->DrawSprite (s.Right (0.625f).SliceY (0.11f, 0.44f), GetFaceTexture (1), 0.0f, 0.0f);
    api->DrawSprite (oscillators.SliceY (0.15f, 0.07f), GetFaceTexture (3), 0.0f, 0.0f);
    api->DrawSprite (s.SliceX (0.75f, 0.25f).SliceY (0.11f, 0.07f), GetFaceTexture (4), 0.0f, 0.0f);
    api->DrawSprite (s.SliceX (0.75f, 0.25f).SliceY (0.55f, 0.07f), GetFaceTexture (5), 0.0f, 0.0f);

    programSelector.DrawSelector (*api, oscillators.At (0.0f, 0.0f, 1.0f, 0.11f), GetFaceTexture (0), mouse, Style(), -1);
    glideSelector.DrawSelector (*api, s.At (0.3285714f, 0.605f, 0.1428571f, 0.11f), GetParameterTexture (JX10::kGlide), mouse,
                                Style(), -1);

    // The fader slots are drawn before the handles so that the handles lie on top: four for the
    // filter envelope above, four for the amplitude envelope below.
    for (int k = 0; k < 4; ++k)
    {
        const Sprite column = s.Right (0.2f).SliceX (0.11f + 0.25f * (float) k, 0.05f);
        api->DrawSprite (column.SliceY (0.21f, 0.3f), GetFaceTexture (2), 0.0f, 0.0f);
        api->DrawSprite (column.SliceY (0.65f, 0.3f), GetFaceTexture (2), 0.0f, 0.0f);
    }

    const int oscillatorKnobs[2][2] = { { JX10::kOscMix, JX10::kOscTune }, { JX10::kOscFine, JX10::kNoise } };
    // Row 0 of the four is left to the program wheel, so the knobs start at row 1.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            DrawParameterKnob (oscillators.Column (column, 2).RowRounded ((float) row + 1.0f, 4.0f),
                               oscillatorKnobs[row][column], mouse);
    // -1 marks a cell without a knob; the glide wheel is drawn over that part of the panel.
    const int filterKnobs[4][3] = { { JX10::kVcfFreq, JX10::kVcfReso, JX10::kVcfEnv },
                                    { JX10::kVcfLfo, JX10::kLfoRate, JX10::kVcfVel },
                                    { -1, JX10::kGlideRate, JX10::kGlideBend },
                                    { JX10::kOctave, JX10::kTuning, JX10::kVibrato } };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            if (filterKnobs[row][column] >= 0)
                DrawParameterKnob (filter.Column (column, 3).Row ((float) row, 4.0f), filterKnobs[row][column], mouse);

    // Relies on the eight envelope parameters being consecutive, filter stages first, each group
    // in attack, decay, sustain, release order.
    for (int n = JX10::kVcfAtt; n <= JX10::kEnvRel; ++n)
    {
        const bool amp = n >= JX10::kEnvAtt;
        const Sprite area = s.Bottom (0.88f).Right (0.2f).SliceY (amp ? 0.62f : 0.11f, 0.3f);
        const Sprite column = area.Column (n - (amp ? JX10::kEnvAtt : JX10::kVcfAtt), 4);
        const float value = UnitValue ((float) modulations[n].Value());
        // The handle is half the column high and centred on 1 - value: 0.5 puts its top at 0.25,
        // and 1 puts it at -0.25, half above the track.
        const Sprite handle = column.At (0.0f, (1.0f - value) - 0.25f, 1.0f, 0.5f).FitAspect (0.5f);
        api->Slider (column, handle, n, modulations[n], mouse);
        api->DrawSprite (handle, GetParameterTexture (n), 0.0f, value);
    }
}

void JX10SynthModule::RenderParameterTexture (int n, Texture* texture, bool focused)
{
    // The glide parameter is skipped because Draw gives its texture to the glide wheel.
    if (texture == nullptr || modulations == nullptr || n < 0 || n >= JX10::kNumParameters || n == JX10::kGlide)
        return;
    const float value = UnitValue ((float) modulations[n].Value());
    if (n >= JX10::kVcfAtt && n <= JX10::kEnvRel)
    {
        // The fader handle with its envelope-stage letter.
        const auto& style = Style();
        texture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, focused ? style.labelColor : style.backgroundColor + 0.3f);
        // The remainder makes both envelopes share four letters: offsets 2 and 6 both give S.
        const char letter[2] = { "ADSR"[(n - JX10::kVcfAtt) % 4], 0 };
        const Bounds box = style.flat ? Bounds { 0.0f, 0.0f, 1.0f, 0.5f } : Bounds { 0.0f, 0.0f, 1.0f, 1.0f };
        texture->DrawText (letter, box, 0.1f, 1, 1);
        return;
    }
    RenderKnobTexture (n, texture, focused, JX10::ValueText (n, value), n >= 6 && n <= 19 ? 0.05f : 0.0f);
}

QuillmarModule::Apperance JX10SynthModule::GetApperance()
{
    Apperance a;
    a.width = 6.0f;
    return a;
}
} // namespace strumvex
