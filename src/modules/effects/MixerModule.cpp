/*
 * Mixes a strings bus down to stereo and draws the strips, meters and scope from what that leaves
 * behind. Each Process call derives eight target gains from faders and pans, ramps the chains to
 * them, sums, ramps the sum, and makes the targets the starting gains of the next block. The
 * scaled chains also go into histories; a due flag and an index let refreshScope copy the scope
 * and meter levels later, when they are read. RenderFace gathers the chain slots that Draw colours
 * and counts, so the strips stay grey until it has run.
 */
#include "modules/effects/MixerModule.h"

#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/BlockHistory.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex::Mixer
{
namespace
{
constexpr double kHalfPi = 1.5707963267948966;
// The index is the fader's parameter number, and for the first three the pan is parameter 4 +
// index. Save and Load both use this table, so a changed key no longer finds the values of patches
// already saved.
constexpr const char* kBlockKeys[4] = { "chainA", "chainB", "chainC", "output" };
constexpr const char* kLabels[7] = { "Chain 1 volume", "Chain 2 volume", "Chain 3 volume", "Master chain volume",
                                     "Chain 1 stereo pan", "Chain 2 stereo pan", "Chain 3 stereo pan" };
// Faders come first, then pans: chains 1 and 3 start silent, chain 2 and the master at unity, the
// pans at the centre.
constexpr float kDefaults[7] = { 0.0f, 0.7f, 0.0f, 0.7f, 0.5f, 0.5f, 0.5f };

// Multiplies n samples by a gain that moves linearly from `from` (first sample) towards `to`.
void ramp (float* samples, int n, float from, float to)
{
    // The last sample stays one step short of the end value: with n = 4, from 0 to 1, the factors
    // are 0, 0.25, 0.5 and 0.75. The next block starts at 1, so the line goes on without a jump.
    for (int k = 0; k < n; ++k)
        samples[k] *= from + (float) k * (to - from) / (float) n;
}
} // namespace

MixerModule::MixerModule (ModuleAPI& moduleApi, const LoadData& state) : OstinelModule (moduleApi, kindAudioEffect)
{
    const int host = api->GetHost();
    for (int i = 0; i < 7; ++i)
        api->SetModuleLabel (host, i, kLabels[i]);
    // One type for the whole range first; the loop after it overrides the pans, so the two must
    // keep this order.
    for (int i = 0; i < 20; ++i)
        api->SetParameterType (0, i, 4);
    for (int i = 4; i <= 6; ++i)
        api->SetParameterType (0, i, 3);
    if (modulations != nullptr)
        for (int i = 0; i < 7; ++i)
            modulations[i].SetValue (kDefaults[i]);
    meterTexture = api->CreateTexture (1);

    // The defaults are already in place, so a text state replaces just the values it names. Load
    // accepts whatever settings it gets, which leaves the byte state for the case of no settings
    // at all.
    const bool loaded = state.settings != nullptr && Load (state);
    if (! loaded && state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
    // Read once, at construction: a later change of slot 3 leaves the strip captions as they are.
    if (auto* slot = api->GetPluginSlot (3))
        captions = slot->loadedName == "Vudu AMP";
}

float MixerModule::FaderValue (const ModulationDesc& d) const
{
    float v = (float) d.Value();
    if (d.kind == ModulationDesc::SOURCED && d.sourceHost == api->GetHost())
    {
        // The remap runs the fader backwards and undoes itself when applied twice: 0 becomes about
        // 0.805, 0.7 becomes about 0.484, and 0.484 becomes 0.7 again.
        const double x = ((double) v / 0.7) * ((double) v / 0.7);
        // A fader above about 0.877 would ask asin for more than 1.
        const double y = std::asin (std::clamp (2.0 * x / 3.141592653589793, -1.0, 1.0));
        const auto z = (float) std::sin (1.0 - y);
        const float w = z * 3.14159265f * 0.5f;
        // From an input of about 0.805 upwards w is negative; without the max the square root
        // would give NaN and carry it into the gains.
        v = 0.7f * std::sqrt (std::max (w, 0.0f));
    }
    return v;
}

void MixerModule::computeTargets()
{
    // The processing values win over the face's own. With neither, the targets stay as they were
    // and the ramps hold the last gain.
    const ModulationDesc* faders = processing != nullptr ? processing : modulations;
    if (faders == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
    {
        const float v = FaderValue (faders[i]);
        const float g = (v / 0.7f) * (v / 0.7f);
        if (i == 3)
        {
            // Entries 0 to 2 are the chains' left gains and 4 to 6 their right ones; 3 and 7 are
            // the master, which has no pan and so gets one gain twice.
            targetGains[3] = targetGains[7] = g;
            continue;
        }
        const double p = faders[4 + i].Value();
        // Equal power pan: the factors are sine and cosine of one angle, so their squares sum to
        // 1. A fader at 0.7 gives 0.707 on both sides with pan 0.5, and 1 left, 0 right with pan
        // 0.
        targetGains[(size_t) i] = (float) ((double) g * std::sin ((1.0 - p) * kHalfPi));
        targetGains[(size_t) i + 4] = (float) ((double) g * std::sin (p * kHalfPi));
    }
}

void MixerModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

OstinelFrame* MixerModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
    {
        api->Assert (false);
        return frame;
    }
    computeTargets();
    HexAudioBlock& hex = *bus.strings;
    const int frames = std::clamp ((int) hex.frames, 0, kMaxBlockSamples);

    // Scope: keep the same phase of the played note's period under the read index.
    if (frame != nullptr && frame->numVoices > 0)
    {
        // New samples enter at the end of the histories, so a point of the wave moves down by the
        // block length. Whole periods bring the index back to the same phase: at 48000 Hz a 480 Hz
        // note has a period of 100, so position 10 goes through -118 and -18 to 82 after a block
        // of 128.
        scopePosition -= (float) frames;
        const double f = PitchToFrequency (frame->voices[0].GetPitch());
        if (sampleRate > 0 && std::isfinite (f) && f > 0.0)
        {
            const auto period = (float) ((double) sampleRate / f);
            // A period of zero would keep the loop from ending, and an infinite one would spoil
            // the position for later blocks.
            if (period > 0.0f && std::isfinite (period))
                while (std::floor (scopePosition + 0.5f) < 0.0f)
                    scopePosition += period;
        }
        else
            scopePosition = std::max (scopePosition, 0.0f);
    }
    const auto readIndex = (int) std::floor (scopePosition + 0.5f);
    // The last of 64 points lies 1008 samples past the index, so index 1023 reads up to 2031,
    // inside the 2048 kept. Low notes can land beyond the limit: 40 Hz at 48000 Hz has a period of
    // 1200.
    const bool scopeRead = readIndex >= 0 && readIndex < 1024;
    // A block without a read index keeps the scope that the last one read: taken now, before the
    // histories move on. One with a read index replaces it, so an unread scope is never taken.
    if (! scopeRead)
        refreshScope();

    for (int c = 0; c < 3; ++c)
    {
        StereoBlock& block = hex.channels[c];
        const int n = std::clamp ((int) block.count, 0, kMaxBlockSamples);
        if (n <= 0)
            continue;
        // Done before the history is filled, so meters and scope show a chain after its fader and
        // pan but before the master.
        ramp (block.left, n, currentGains[(size_t) c], targetGains[(size_t) c]);
        ramp (block.right, n, currentGains[(size_t) c + 4], targetGains[(size_t) c + 4]);
        float summed[kMaxBlockSamples];
        for (int k = 0; k < n; ++k)
            summed[k] = block.left[k] + block.right[k];
        PushBlockRing (histories[(size_t) c].data(), kHistory, historyStarts[(size_t) c], summed, n, steadyHistory[(size_t) c]);
    }

    float* left = mix.data();
    float* right = mix.data() + kMaxBlockSamples;
    // Cleared over its full length, so an output block longer than frames ends in silence and not
    // in old samples.
    std::fill (mix.begin(), mix.end(), 0.0f);
    for (const auto& block : hex.channels)
    {
        for (int k = 0; k < frames; ++k)
        {
            left[k] += block.left[k];
            right[k] += block.right[k];
        }
    }
    if (frames > 0)
    {
        ramp (left, frames, currentGains[3], targetGains[3]);
        ramp (right, frames, currentGains[7], targetGains[7]);
    }

    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // The sum is complete in mix by now; nothing reads hex once the bus is turned to stereo.
    StereoBlock& out = bus.MakeStereo();
    std::fill (std::begin (out.left), std::end (out.left), 0.0f);
    std::fill (std::begin (out.right), std::end (out.right), 0.0f);
    out.count = n;
    std::copy_n (left, n, out.left);
    std::copy_n (right, n, out.right);
    // Must follow the ramps, which start from the old gains. These are zero in a new module, so
    // its first block fades in.
    currentGains = targetGains;

    // The scope is read from the histories as this block leaves them, when something reads it.
    if (scopeRead)
    {
        scopeIndex = readIndex;
        scopeDue = true;
    }
    return frame;
}

void MixerModule::refreshScope() const
{
    if (! scopeDue)
        return;
    scopeDue = false;
    for (int c = 0; c < 3; ++c)
    {
        float sum = 0.0f;
        const float* history = GetHistory (c);
        for (int k = 0; k < kScopePoints; ++k)
        {
            const float s = history[scopeIndex + 16 * k];
            scope[(size_t) c][(size_t) k] = s;
            sum += s * s;
        }
        // RMS of the 64 points the scope shows, not of the whole history.
        rms[(size_t) c] = std::sqrt (sum / (float) kScopePoints);
    }
}

bool MixerModule::Save (ByteBuffer& text, FileTree*)
{
    for (int b = 0; b < 4; ++b)
    {
        text.WriteString (std::string (kBlockKeys[b]) + " :\n");
        text.WriteString ("{\n");
        SaveParameter (text, "gain", b);
        if (b < 3)
            SaveParameter (text, "pan", 4 + b);
        text.WriteString ("}\n");
    }
    return true;
}

bool MixerModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return true;
    for (const auto& child : data.settings->children)
    {
        for (int b = 0; b < 4; ++b)
        {
            if (child->key != kBlockKeys[b])
                continue;
            // A missing block or value keeps what the parameter has, and unknown keys are passed
            // over, so a partial patch still loads.
            if (const auto* gain = child->FindChild ("gain"))
                LoadParameter (*gain, b, ModulationDesc());
            if (b < 3)
                if (const auto* pan = child->FindChild ("pan"))
                    LoadParameter (*pan, 4 + b, ModulationDesc());
        }
    }
    return true;
}

void MixerModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index >= 0 && index <= 3)
    {
        // The fader cap: a rounded block with a line at its middle, brighter with the value.
        const float v = std::clamp (FaderValue (modulations[index]), 0.0f, 1.0f);
        texture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, 0.45f + 0.3f * v);
        texture->DrawLine (0.1f, 0.5f, 0.9f, 0.5f, 0.05f, 0.1f);
        return;
    }
    if (index >= 4 && index <= 6)
    {
        RenderParameterTextureLabeled (index, texture, focused, "", 0);
        return;
    }
    if (index == 7)
        return;
    OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance MixerModule::GetApperance()
{
    Apperance a;
    a.width = 3.0f;
    return a;
}

CanvasColor MixerModule::stripColour (int strip) const
{
    // Light grey marks a strip without a chain slot, dark grey a chain whose parameter 0 is below
    // 0.5 or has no values.
    if (strip >= numChains || chains[(size_t) strip] == nullptr)
        return ColorGrey (0.7f);
    const PluginSlotRecord& chain = *chains[(size_t) strip];
    const ModulationDesc* row = api->GetRenderModulations (chain.hostNumber.load());
    return row != nullptr && row[0].Value() >= 0.5 ? chain.appearance.colour : ColorGrey (0.15f);
}

void MixerModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const auto& style = Style();
    if (meterTexture != nullptr)
    {
        meterTexture->Clear();
        meterTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.3f, 0.0f, style.labelColor);
    }

    // Slots 5 to 31 are 27, as many as the array holds. They are gathered before the return for
    // missing textures, so Draw has them either way.
    numChains = 0;
    for (int host = 5; host <= 31 && numChains < kMaxChains; ++host)
        if (auto* slot = api->GetPluginSlot (host); slot != nullptr && slot->loadedName == "Chain")
            chains[(size_t) numChains++] = slot;

    Texture* face = GetFaceTexture();
    Texture* titleTex = GetTitleTexture();
    if (face == nullptr || titleTex == nullptr)
        return;
    const float bg = style.backgroundColor;
    const float scale = faceH / 0.8f;
    const float top = faceY - 0.23f;
    // The fader law turned round: gain g sits at 0.7 * sqrt (g) from the bottom. With faceH 0.4
    // and faceY 0.13 the scale is 0.5 and top is -0.1, so 0 dB lies at 0.3 * 0.5 - 0.1 = 0.05.
    const auto levelY = [&] (float dB) { return (1.0f - 0.7f * std::sqrt (std::max (DBToGain (dB, -100.0f), 0.0f))) * scale + top; };

    face->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, bg);
    const float tickGrey = style.flat ? bg + 0.05f : bg - 0.05f;
    const float thickness = style.flat ? 0.004f : 0.007f;
    for (float dB : { 6.0f, 3.0f, 0.0f, -3.0f, -6.0f, -12.0f, -24.0f, -120.0f })
        face->DrawLine (0.1f, levelY (dB), 0.9f, levelY (dB), thickness, tickGrey);

    // The +6 dB height comes out above the face texture, at about -0.09, so its label goes on the
    // title texture.
    titleTex->DrawText ("+6", { 0.02f, 0.7f, 0.1f, 0.3f }, style.labelColor, 1, 1);
    titleTex->DrawText ("+6", { 0.88f, 0.7f, 0.1f, 0.3f }, style.labelColor, 1, 1);
    const char* stripCaptions[4] = { "TRANS.", "DEEP AMP", "SYNTH", "MASTER" };
    for (int i = 0; i < 4; ++i)
    {
        if (captions || i == 3)
            titleTex->DrawText (stripCaptions[i], { faceX + faceW * (float) i / 4.0f, 0.4f, faceW / 4.0f, 0.3f }, style.labelColor, 1, 1);
        const float x = faceX + (0.25f * (float) i + 0.125f) * faceW - faceW / 60.0f;
        face->DrawRectangle ({ x, top, faceW / 30.0f, scale }, 0.1f, 0.0f, bg - 0.1f);
        titleTex->DrawRectangle ({ x, 0.75f, faceW / 30.0f, 0.25f }, 0.1f, 0.0f, bg - 0.1f);
    }
    face->DrawText ("PAN", { faceX + 0.75f * faceW, 0.6f, faceW / 4.0f, 0.09f }, style.labelColor, 1, 1);
    const std::pair<const char*, float> labels[5] = { { "+0", 0.0f }, { "-6", -6.0f }, { "-12", -12.0f }, { "-24", -24.0f }, { "-90", -90.0f } };
    for (const auto& [text, dB] : labels)
    {
        face->DrawText (text, { 0.02f, levelY (dB) - 0.035f, 0.1f, 0.07f }, style.labelColor, 1, 1);
        face->DrawText (text, { 0.88f, levelY (dB) - 0.035f, 0.1f, 0.07f }, style.labelColor, 1, 1);
    }
    if (! style.flat)
        face->DrawRecess (0.025f, 0.75f, 0.95f, 0.25f);
}

void MixerModule::Draw (const Sprite& s, MouseState& mouse, RenderComponentInterface* render)
{
    if (modulations == nullptr)
        return;
    refreshScope();
    const Sprite box = s.At (faceX, faceY, faceW, faceH);
    const Sprite knobRow = s.At (0.1f, 0.66f, 0.8f, 0.12f);
    for (int i = 3; i >= 0; --i)
    {
        if (i == 3)
            OstinelModule::Draw (s, mouse, render);
        api->SetColor (stripColour (i));
        const Sprite strip = box.SliceX ((float) i / 4.0f, 0.25f);
        // The same curve as the faders: an RMS of 1 fills 0.7 of the strip, 0.25 fills 0.35.
        const float level = 0.7f * std::sqrt (rms[(size_t) i]);
        api->DrawSprite (strip.At (0.46f, 1.0f - level, 0.08f, level), meterTexture, 0.0f, 1.0f);

        const float v = FaderValue (modulations[i]);
        // The cap area is 0.4 high, so its middle lies at 1 - v: a value of 0.7 spans 0.1 to 0.5.
        const Sprite cap = strip.At (0.0f, 0.8f - v, 1.0f, 0.4f).FitAspect (0.5f);
        api->Slider (strip, cap, i, modulations[i], mouse);
        api->DrawSprite (cap, GetParameterTexture (i), 0.0f, v);
        api->RegisterWidget (0, i, cap);

        if (i < 3)
        {
            const Sprite knob = knobRow.Column (i, 4).FitAspect (1.0f);
            api->Knob (knob, 4 + i, modulations[4 + i], mouse);
            api->DrawSprite (knob, GetParameterTexture (4 + i), 0.0f, (float) modulations[4 + i].Value());
            api->RegisterWidget (0, 4 + i, knob);
        }
    }

    const Sprite scopeSprite = s.At (0.025f, 0.8f, 0.95f, 0.2f).ScaleX (0.9f);
    for (int j = 0; j < std::min (numChains, 4); ++j)
    {
        api->SetColor (stripColour (j));
        // A sample of 1 maps to 0, the top, and -1 to 1, the bottom; louder ones are held at the
        // edge.
        for (int k = 0; k < kScopePoints; ++k)
            scopeLines[(size_t) j][(size_t) k] = { (float) k / (float) (kScopePoints - 1),
                                                   std::min (std::max (0.5f - 0.5f * scope[(size_t) j][(size_t) k], 0.0f), 1.0f) };
        api->DrawPointLine (scopeSprite, scopeLines[(size_t) j].data(), scopePointCount,
                            FaderValue (modulations[j]) / 10.0f, 0.0f, 1.0f);
    }
}
} // namespace strumvex::Mixer
