/*
 * Plays the slot's tracked voices on an FM engine through MIDI. encode turns the step from the
 * previous frame to the current one into messages, and render has the engine turn a MIDI buffer
 * into a stereo block. The knob texts are formatted from the render row's values, not from the
 * engine's.
 */
#include "modules/synths/DX10SynthModule.h"

namespace strumvex
{
DX10SynthModule::DX10SynthModule (ModuleAPI& moduleApi, const LoadData& state)
    : TrackedSynthModule (moduleApi, DX10::kNumParameters, DX10::kNumPrograms)
{
    // State is loaded here because the engine and the overrides that reach it do not exist while
    // the base constructor runs.
    LoadInitialState (state);
}

void DX10SynthModule::Prepare (bool, int rate, int)
{
    if (rate > 0)
        engine.SetSampleRate ((float) rate);
}

void DX10SynthModule::encode (const OstinelFrame& current, const OstinelFrame& previousFrame, VoiceChannelMap& map,
                              juce::MidiBuffer& out, int, float)
{
    // The bend range is 2 semitones and no strike or pressure source is passed, so the rate, block
    // length and beat are left at zero.
    EncodeFrameToMidi (current, previousFrame, map, 2, 7, 1, out, false, true, 0, 0.0, 0, 0.0f, nullptr, nullptr,
                       nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

void DX10SynthModule::render (float* left, float* right, int n, const juce::MidiBuffer& in)
{
    engine.RenderBlock (left, right, n, in);
}

void DX10SynthModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    RenderSectionTextures();
}

void DX10SynthModule::Draw (const Sprite& s, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (s, mouse, render);
    const Sprite oscillators = s.At (0.0f, 0.11f, 0.33f, 0.88f);
    const Sprite knobs = s.At (0.33f, 0.11f, 0.66f, 0.88f);
    programSelector.DrawSelector (*api, oscillators.At (0.0f, 0.0f, 1.0f, 0.11f), GetFaceTexture (0), mouse, Style(), -1);
    // The grid fills row by row: parameter 6 lands in column 2 of row 1, counting from zero.
    for (int n = 0; n < DX10::kNumParameters; ++n)
        DrawParameterKnob (knobs.Column (n % 4, 4).Row ((float) (n / 4), 4.0f), n, mouse);
}

void DX10SynthModule::RenderParameterTexture (int n, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || n < 0 || n >= DX10::kNumParameters)
        return;
    RenderKnobTexture (n, texture, focused, DX10::ValueText (n, UnitValue ((float) modulations[n].Value())), 0.0f);
}

QuillmarModule::Apperance DX10SynthModule::GetApperance()
{
    Apperance a;
    a.width = 5.0f;
    return a;
}
} // namespace strumvex
