#include "modules/framework/hosting/OstinelModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelQueue.h"
#include "modules/framework/api/SecretModuleAPI.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace strumvex
{
namespace
{
constexpr int kWorkerBlock = 128;
// The longest the worker loop sleeps before it looks at its running flag again.
constexpr int kWorkerIdleWaitMs = 5;

// The top of a knob's range: envelopes reach the largest of their levels, one shape always 1.
float highestValue (const ModulationDesc& d)
{
    switch (d.kind)
    {
        case ModulationDesc::ADSR:
        case ModulationDesc::EXP_ENVELOPE:
        case ModulationDesc::EXP_ENVELOPE_B:
            return std::max ({ d.scale, d.low, d.high });
        case 27:
            return 1.0f;
        default:
            return d.scale;
    }
}

bool sameFloat (float a, float b)
{
    return a == b; // a NaN never equals anything, so it always counts as a change
}

void percentText (double value, char (&text)[8])
{
    const long n = std::clamp (std::lround (value * 100.0), -9999L, 99999L);
    std::snprintf (text, sizeof (text), "%ld", n);
}
} // namespace

OstinelModule::OstinelModule (ModuleAPI& moduleApi, int moduleKind)
    : api (&moduleApi),
      kind (moduleKind),
      modulations (moduleApi.GetRenderModulations (moduleApi.GetHost())),
      processing (moduleApi.GetProcessModulations (moduleApi.GetHost()))
{
    titleTexture = api->CreateTexture (1);
    faceTexture = api->CreateTexture (1);
    for (auto& t : parameterTextures)
        t = api->CreateTexture (1);
}

OstinelModule::~OstinelModule()
{
    delete inputQueue;
}

bool OstinelModule::Stop()
{
    return stopped.exchange (true);
}

std::string OstinelModule::LoadResource (const void*)
{
    api->Assert (false);
    return "Module dont take resources";
}

bool OstinelModule::Reserved15()
{
    api->Assert (false);
    return false;
}

void OstinelModule::MarkLocalCopiesStale()
{
    for (auto& copy : localCopies)
        copy.scale = kStaleValue;
}

void OstinelModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface*)
{
    // The host side of the module API hands out no textures; such a module has no face to draw.
    if (sprite.ww < 10.0f || sprite.hh < 10.0f || titleTexture == nullptr || faceTexture == nullptr)
        return;
    api->DrawSprite (sprite.Top (0.22f), titleTexture, 0.0f, 1.0f);
    if (titleTexture->IsEmpty())
        return;
    api->DrawSprite (sprite.Bottom (0.79f), faceTexture, 0.0f, 1.0f);

    if (GetApperance().mode == 2 && modulations != nullptr)
    {
        mainSwitchMeter = modulations[7].Value() > 0.5 ? 1.0f : 0.0f;
        const Sprite switchSprite = api->MakeSprite (sprite, { 0.2f, 0.71f, 0.6f, 0.28f }, 0.0f);
        // The switch's texture shows its state through the meter; clicks reach it through the widget.
        api->DrawSprite (switchSprite, parameterTextures[7], 0.0f, mainSwitchMeter);
        api->RegisterWidget (0, 7, switchSprite);
    }
}

void OstinelModule::RenderFace (const std::string& title)
{
    if (titleTexture == nullptr || faceTexture == nullptr)
        return;
    const Canvas2::Style& style = Style();
    const float bg = style.backgroundColor;

    api->InvalidateTextures();
    titleTexture->Clear();
    faceTexture->Clear();
    faceTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, bg);

    DrawList& colour = titleTexture->GetLayer (0);
    if (style.flat)
        colour.SetColor (ColorGrey (bg));
    else
    {
        Gradient g;
        g.stopCount = 3;
        g.x1 = 0.5f;
        g.y1 = 0.0f;
        g.x2 = 0.5f;
        g.y2 = 0.5f;
        g.colors[0] = ColorGrey (2.0f * bg);
        g.colors[1] = ColorGrey (1.33f * bg);
        g.colors[2] = ColorGrey (bg);
        g.positions[0] = 0;
        g.positions[1] = 12;
        g.positions[2] = 50;
        colour.SetGradient (g);
    }
    colour.RoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.01f, 0.0f);
    titleTexture->GetLayer (2).LightRectangle (0.0f, 0.01f, 1.0f, 0.38f, 0.5f);
    colour.ColorRectangle (0.0f, 0.41f, 1.0f, 0.03f, 0.0f, ColorGrey (bg - 0.1f));
    colour.ColorRectangle (0.0f, 0.43f, 1.0f, 0.02f, 0.0f, ColorGrey (bg - 0.05f));
    colour.ColorText (title.c_str(), 0.0f, 0.0f, 1.0f, 0.415f, ColorGrey (0.0f));
}

bool OstinelModule::ParameterNeedsRedraw (int index)
{
    if (index < 0 || index >= kNumParameters || modulations == nullptr)
        return false;
    const ModulationDesc& d = modulations[index];
    const ModulationDesc& c = localCopies[(size_t) index];
    if (d.kind != c.kind)
        return true;
    if (d.kind == ModulationDesc::CONTROLLER)
        return d.data != c.data;
    return ! (sameFloat (d.scale, c.scale) && sameFloat (d.attackTime, c.attackTime) && sameFloat (d.low, c.low)
              && sameFloat (d.decayTime, c.decayTime) && sameFloat (d.high, c.high)
              && sameFloat (d.releaseTime, c.releaseTime) && sameFloat (d.curve, c.curve));
}

void OstinelModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumParameters)
        return;
    if (index == 0)
    {
        texture->DrawSwitch (' ', false, focused, Style());
        return;
    }
    const ModulationDesc& d = modulations[index];
    if (d.kind == ModulationDesc::SOURCED)
    {
        texture->DrawKnobFace (focused, Style(), "");
        return;
    }
    const double value = d.Value();
    const float high = highestValue (d);
    char text[8];
    percentText (value, text);
    const float shown = high > 0.0f ? (float) (value / high) : 0.0f;
    texture->DrawKnob (std::clamp (shown, 0.0f, 1.0f), focused, Style(), text, text, 0);
}

void OstinelModule::RenderParameterTextureLabeled (int index, Texture* texture, bool focused, const std::string& label,
                                                   int labelMode)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumParameterTextures)
        return;
    const ModulationDesc& d = modulations[index];
    if (d.kind == ModulationDesc::SOURCED)
    {
        texture->DrawKnobFace (focused, Style(), label.c_str());
        return;
    }
    const double value = d.Value();
    char text[8];
    percentText (value, text);
    texture->DrawKnob (std::clamp ((float) value, 0.0f, 1.0f), focused, Style(), label.c_str(), text, labelMode);
}

void OstinelModule::SaveParameter (ByteBuffer& text, const std::string& key, int index)
{
    if (modulations == nullptr || index < 0 || index >= kNumParameters)
        return;
    const ModulationDesc& d = modulations[index];
    const ModulationSourcePosition source = api->FindModulationSource (d);
    if (source.host < 0 || source.parameter < 0)
    {
        text.WriteKeyFloat (key + " : ", d.scale, true);
        return;
    }
    text.WriteKeyText (key, " : Cable", true);
    text.WriteString ("{\n");
    text.WriteKeyInt ("host : ", source.host, true);
    text.WriteKeyInt ("parameter : ", source.parameter, true);
    text.WriteString ("}\n");
}

bool OstinelModule::LoadParameter (const TextTreeNode& node, int index, const ModulationDesc& defaultDescriptor)
{
    if (modulations == nullptr || index < 0 || index >= kNumParameters)
        return false;

    // Patch text is not trusted: a cable must come from a real host (1..99) and parameter (0..99),
    // and a cable the table refuses (it would close a loop) is not reported as loaded.
    const auto connectFrom = [this, index] (const TextTreeNode& source) {
        const int host = source.GetChildInt ("host", -1);
        const int parameter = source.GetChildInt ("parameter", -1);
        if (host < 1 || host > 99 || parameter < 0 || parameter > 99)
            return false;
        return api->Connect (host, parameter, api->GetHost(), index);
    };

    if (const TextTreeNode* source = node.FindChild ("source"))
        return connectFrom (*source);
    if (! node.value.empty() || node.childCount() != 1)
        return node.value == "Cable" && connectFrom (node);

    // GetFloat gives 0 for a text that is not a number or does not fit.
    float v = node.children.front()->GetFloat();
    if (! std::isfinite (v))
        v = 0.0f;
    modulations[index] = defaultDescriptor;
    if (defaultDescriptor.kind != ModulationDesc::CONTROLLER)
        modulations[index].SetValue (std::clamp (v, 0.0f, 1.0f));
    return true;
}

OstinelFrame* OstinelModule::ProcessSamples (float* samples, int count)
{
    if (samples == nullptr || count < kMaxBlockSamples)
        return nullptr;
    auto bus = std::make_unique<AudioBus>();
    auto frame = std::make_unique<OstinelFrame>();
    OstinelFrame* result = nullptr;
    for (int block = 0; block < count / kMaxBlockSamples; ++block)
    {
        float* at = samples + block * kMaxBlockSamples;
        MonoBlock& mono = bus->MakeMono();
        bus->sampleCount = kMaxBlockSamples;
        mono.count = kMaxBlockSamples;
        std::memcpy (mono.samples, at, sizeof (float) * kMaxBlockSamples);
        result = Process (*bus, frame.get(), nullptr);
        MonoBlock& out = bus->MakeMono();
        std::memcpy (at, out.samples, sizeof (float) * kMaxBlockSamples);
    }
    // The frame dies with this call: hand back whether a frame came out, never the dangling object.
    return result == frame.get() ? nullptr : result;
}

bool OstinelModule::RunWorker (const std::atomic<bool>* running)
{
    // A threaded host may run any module's worker; without a queue there is no work.
    if (inputQueue == nullptr || running == nullptr)
        return true;
    OstinelQueue& q = *inputQueue;
    MonoBlock block;
    // Sleeps until the audio thread sends a block, looking at the running flag every few milliseconds.
    const auto waitFor = [&] (int samples) {
        while (running->load() && q.GetNumReady() < samples)
            q.WaitForSentBlock (std::chrono::milliseconds (kWorkerIdleWaitMs));
        return running->load();
    };
    // Every block read is answered (silence when the module has nothing to say), so the audio thread's
    // answers stay in step with its blocks.
    const auto processChannel = [&] (int channel) {
        std::fill (std::begin (block.samples), std::end (block.samples), 0.0f);
        block.count = kWorkerBlock;
        if (! q.Read (block.samples, kWorkerBlock))
            return;
        if (! ProcessWorkerBlock (channel, block))
            std::fill (std::begin (block.samples), std::end (block.samples), 0.0f);
        q.Write2 (block.samples, kWorkerBlock);
        q.AnswerWritten();
    };

    // The channel count the queue was made for: the modules make one, two or six.
    const int channels = q.GetNumChannels();
    if (channels != 1 && channels != 2 && channels != 6)
        return true;
    while (waitFor (channels * kWorkerBlock))
        for (int i = 0; i < channels; ++i)
            processChannel (i);
    return true;
}
} // namespace strumvex
