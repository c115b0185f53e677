/*
 * Turns the level parameters into linear gains and passes them on by two routes: ProcessFrame puts
 * them in a copy of the voice frame, ProcessAudio in the bus's deep buffer. Both read the
 * processing row through gains(), and with the main switch off they leave the gains already there
 * as they are. ProcessFrame also picks the loudest voice, and Draw fetches it through
 * GetShownVoice so that the sliders show the modulated value for that voice.
 */
#include "modules/vudu/DeepHarmonicsModule.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/DeepBuffer.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <string>

namespace strumvex
{
namespace
{
const char* const kSliderLabels[8] = { "H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8+." };
const char* const kIntervalLabels[8] = { "Root", "Oct", "Fifth", "Oct", "Third", "Fifth", "b7th", "Highs" };

// Save and Load both build their keys here, index 0 giving "enable" and index 3 "h3", so a changed
// key would leave that value unread in patches saved before.
std::string keyOf (int index) { return index == 0 ? std::string ("enable") : "h" + std::to_string (index); }
} // namespace

DeepHarmonicsModule::DeepHarmonicsModule (ModuleAPI& moduleApi, const LoadData& data) : OstinelModule (moduleApi, kindOther)
{
    trackTexture = api->CreateTexture (1);
    outputFrame.controllers.reserve (256);
    // These defaults go in before anything is loaded, so a level missing from the settings tree
    // keeps 0.5, which is 0 dB.
    if (modulations != nullptr)
        for (int h = 1; h <= kHarmonics; ++h)
            modulations[h].SetValue (0.5f);
    // Load returns false only when there is no settings tree, so the binary state is a fallback
    // for that case and not for a tree with missing keys.
    if (! (data.settings != nullptr && Load (data)) && data.state != nullptr)
        LoadBinary (data.state->begin, (size_t) (data.state->end - data.state->begin));
}

DeepHarmonicsModule::~DeepHarmonicsModule() = default;

// Level 0 gives -10 dB, a gain of about 0.32; level 0.5 gives 1; level 1 gives about 3.16.
float DeepHarmonicsModule::LevelGain (double level) { return DBToGain ((float) (20.0 * level - 10.0), -100.0f); }

bool DeepHarmonicsModule::on() const
{
    return processing != nullptr && processing[kEnable].Value() != 0.0; // a NaN counts as on
}

// The array needs at least 12 entries, and out[0] is not written. Without a processing row each
// harmonic gets level 0.5, a gain of 1.
void DeepHarmonicsModule::gains (float* out) const
{
    for (int h = 1; h <= kHarmonics; ++h)
        out[h] = LevelGain (processing != nullptr ? processing[h].Value() : 0.5);
}

void DeepHarmonicsModule::Prepare (bool, int rate, int) { sampleRate = rate; }

OstinelFrame* DeepHarmonicsModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    outputFrame = *in; // the controller list keeps its reserved storage
    if (on())
        gains (outputFrame.harmonicGains);
    int loudest = -1;
    float best = 0.0f;
    for (int v = 0; v < std::clamp (outputFrame.numVoices, 0, OstinelFrame::kMaxVoices); ++v)
    {
        // The floor of 1 makes quiet voices tie, and the strict comparison then keeps the first:
        // levels 0.2 and 0.9 both count as 1, so the earlier voice stays.
        const float level = std::max (1.0f, outputFrame.voices[v].GetNewestLevel());
        if (loudest < 0 || level > best)
        {
            loudest = v;
            best = level;
        }
    }
    // The drawing side keeps the previous voice for a block when it happens to be reading it.
    if (shownLock.try_lock())
    {
        shownVoice = loudest >= 0 ? outputFrame.voices[loudest] : OstinelFrame::Voice();
        shownLock.unlock();
    }
    // The result points at a member, so its contents last only until the next ProcessFrame call
    // overwrites them.
    return &outputFrame;
}

OstinelFrame* DeepHarmonicsModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    if (frame == nullptr || bus.sampleCount != 128 || bus.layout == AudioBus::kStrings)
        return frame;
    // The deep buffer is requested even with the switch off; only the gains depend on the switch.
    DeepBuffer* deep = bus.MakeDeep (chainStatus);
    if (deep != nullptr && on())
        gains (deep->harmonicGains);
    return frame;
}

OstinelFrame::Voice DeepHarmonicsModule::GetShownVoice()
{
    std::lock_guard<std::mutex> lock (shownLock);
    return shownVoice;
}

bool DeepHarmonicsModule::Save (ByteBuffer& text, FileTree*)
{
    for (int p = 0; p <= kHarmonics; ++p)
        SaveParameter (text, keyOf (p), p);
    return true;
}

bool DeepHarmonicsModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
        for (int p = 0; p <= kHarmonics; ++p)
            if (child->key == keyOf (p))
                LoadParameter (*child, p, ModulationDesc());
    return true;
}

void DeepHarmonicsModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (faceTexture != nullptr)
        for (int i = 0; i < kSliders; ++i)
        {
            const float x = (float) i * 0.125f;
            const float grey = Style().labelColor;
            faceTexture->DrawText (kSliderLabels[i], Bounds { x, 0.43f, 0.125f, 0.027f }, grey, 0, 1);
            const bool seventh = i == 6;
            faceTexture->DrawText (kIntervalLabels[i], Bounds { x, 0.64f, 0.125f, seventh ? 0.025f : 0.027f }, grey, 0,
                                   seventh ? 1 : 0);
        }
    if (trackTexture != nullptr)
    {
        trackTexture->Clear();
        trackTexture->DrawRectangle (Bounds { 0.0f, 0.0f, 1.0f, 1.0f }, 0.5f, 0.0f, 0.1f);
    }
}

void DeepHarmonicsModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const OstinelFrame::Voice voice = GetShownVoice();
    const float beat = (float) api->GetTransport().beatClock;
    const Sprite area = sprite.At (0.0f, 0.2f, 1.0f, 0.44f).ScaleX (0.96f);
    for (int j = 0; j < kSliders; ++j)
    {
        const int p = j + 1;
        const Sprite slice = area.At ((float) j * 0.125f, 0.0f, 0.11111111f, 1.0f);
        const Sprite track = slice.ScaleX (0.33f);
        api->DrawSprite (track, trackTexture, 0.0f, 1.0f);
        // An age of 1 gives offset 0 and an age of 3 gives 512, so the modulation is evaluated
        // from the start of the shown note.
        const float v = modulations[p].VoiceValue (&voice, voice.age * 256 - 256, (float) sampleRate, beat);
        // The handle is 0.4 high, so subtracting 0.2 puts its centre at 1 - v: a value of 0.5 sits
        // in the middle of the slice.
        const Sprite handle = slice.At (0.0f, (1.0f - v) - 0.2f, 1.0f, 0.4f).FitAspect (0.5f);
        api->Slider (slice, handle, p, modulations[p], mouse);
        api->DrawSprite (handle, GetParameterTexture (p), 0.0f, 1.0f);
        api->RegisterWidget (0, p, handle);
    }
    DrawMainSwitch (sprite, mouse, false);
}

void DeepHarmonicsModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    OstinelModule::RenderParameterTexture (index, texture, focused);
}

QuillmarModule::Apperance DeepHarmonicsModule::GetApperance()
{
    Apperance a;
    a.width = 3.0f;
    return a;
}
} // namespace strumvex
