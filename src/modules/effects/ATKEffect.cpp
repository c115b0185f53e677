/*
 * Carries parameter values from knobs, settings text and binary state to the audio thread, and
 * mixes the output of the per-channel units with the dry signal. A recorded value goes both into
 * the module's descriptor, which the knobs draw from, and into an atomic slot that can carry a
 * pending bit. ApplyPostedParameters collects those bits and hands the values to ApplyParameter,
 * so recording a value needs no access to the units. Draw, Save and Load walk tables given through
 * SetFace and SetStateKeys; until those are set, their loops have nothing to visit.
 */
#include "modules/effects/ATKEffect.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
ATKEffect::ATKEffect (ModuleAPI& moduleApi) : OstinelModule (moduleApi, kindAudioEffect)
{
}

ATKEffect::~ATKEffect()
{
    rightUnit.reset();
    leftUnit.reset();
}

bool ATKEffect::LoadBinary (const void* data, size_t size)
{
    if (data == nullptr || size < 5)
        return false;
    float version = 0.0f;
    std::memcpy (&version, data, 4);
    // The finite test comes first because lround has no defined result for NaN or infinity. With
    // state version 1, a stored 1.4 is accepted and 1.5 is refused.
    if (! std::isfinite (version) || std::lround (version) != GetStateVersion())
        return false;
    const int count = GetNumParameters();
    // Bounding count before the copy keeps it inside the values array. Four parameters need
    // exactly 4 + 16 = 20 bytes.
    if (count < 0 || count > kMaxParameters || size - 4 != (size_t) count * 4)
        return false;
    float values[kMaxParameters] {};
    std::memcpy (values, static_cast<const uint8_t*> (data) + 4, (size_t) count * 4);
    // All values are checked before the first SetParameter, so a bad last value cannot leave half
    // of the block applied.
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (values[i]))
            return false;
    for (int i = 0; i < count; ++i)
        SetParameter (i, (double) std::clamp (values[i], 0.0f, 1.0f));
    return true;
}

void ATKEffect::Prepare (bool, int rate, int)
{
    // Stored before PrepareUnits, so GetSampleRate already gives the new rate while the units are
    // being built.
    sampleRate.store (rate);
    PrepareUnits (rate);
}

float ATKEffect::PostedValue (int index) const
{
    return index >= 0 && index < kMaxParameters ? posted[(size_t) index].load() : 0.0f;
}

void ATKEffect::PostParameter (int index, float value, bool nextBlock)
{
    if (index < 0 || index >= kMaxParameters)
        return;
    // The value is stored before its bit is set: a reader that sees the bit finds this value or a
    // newer one. Two posts within one block collapse into the later value.
    posted[(size_t) index].store (value);
    if (nextBlock)
        pendingMask.fetch_or (1u << index);
}

void ATKEffect::InitialiseParameters (const float* startValues, int count, const LoadData& state)
{
    for (int i = 0; i < count; ++i)
    {
        StoreDescriptor (i, startValues[i]);
        // Sets no pending bit, so a starting value waits for an apply-everything pass.
        PostParameter (i, startValues[i], false);
    }
    // A settings tree takes precedence: once there is one, the binary state is not read, even if
    // Load returns false.
    if (state.settings != nullptr)
        Load (state);
    else if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
}

void ATKEffect::RecordKnob (int index, double value)
{
    StoreDescriptor (index, std::clamp ((float) value, 0.0f, 1.0f));
    PostParameter (index, (float) value);
}

void ATKEffect::SetFace (const KnobPlace* places, int count)
{
    // Only the pointer is kept, so the table must outlive the module.
    knobPlaces = places;
    numKnobs = count;
}

void ATKEffect::SetStateKeys (const StateKey* keys, int count)
{
    stateKeys = keys;
    numStateKeys = count;
}

void ATKEffect::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    for (int k = 0; k < numKnobs; ++k)
    {
        const int i = knobPlaces[k].index;
        const Sprite knob = api->MakeSprite (sprite, knobPlaces[k].bounds, 0.0f);
        if (api->Knob (knob, i, modulations[i], mouse))
            SetParameter (i, modulations[i].Value());
        const float meter = i == kDryWetIndex ? (float) modulations[i].Value() : 0.0f;
        api->DrawSprite (knob, GetParameterTexture (i), 1.0f, meter);
        if (i == kDryWetIndex)
            api->RegisterWidget (0, i, knob);
    }
}

bool ATKEffect::RenderOtherTexture (int index, Texture* texture, bool focused, int knobs)
{
    if (index > 7)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return true;
    }
    return texture == nullptr || modulations == nullptr || index < 0 || index >= knobs;
}

void ATKEffect::DrawDryWetTexture (Texture* texture, bool cableHighlight, bool knobHighlight)
{
    const ModulationDesc& d = modulations[kDryWetIndex];
    if (d.kind == ModulationDesc::SOURCED)
        texture->DrawKnobFace (cableHighlight, Style(), "DRY / WET");
    else
        texture->DrawKnob ((float) d.Value(), knobHighlight, Style(), "DRY / WET", nullptr, 0);
}

void ATKEffect::StoreDescriptor (int index, float value)
{
    // The index is not range-checked here; callers pass one that has a descriptor.
    if (modulations != nullptr && modulations[index].kind != ModulationDesc::SOURCED)
        modulations[index].SetValue (value);
}

bool ATKEffect::Save (ByteBuffer& text, FileTree*)
{
    for (int k = 0; k < numStateKeys; ++k)
        SaveParameter (text, stateKeys[k].key, stateKeys[k].index);
    return numStateKeys > 0;
}

bool ATKEffect::Load (const LoadData& data)
{
    if (data.settings == nullptr || numStateKeys == 0)
        return false;
    for (const auto& child : data.settings->children)
        for (int k = 0; k < numStateKeys; ++k)
        {
            const int i = stateKeys[k].index;
            // LoadParameter fills the descriptor, and its value is then read back and posted
            // through SetParameter. When a key occurs twice, the later line that loads wins.
            if (child->key == stateKeys[k].key && LoadParameter (*child, i, ModulationDesc()) && modulations != nullptr)
            {
                const auto v = (float) modulations[i].Value();
                // NaN would pass through std::clamp unchanged, so a non-finite value is replaced
                // by 0 first.
                SetParameter (i, std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f);
            }
        }
    return true;
}

void ATKEffect::ApplyPostedParameters (bool everything)
{
    // Reads and clears the bits in one step, so a bit set after this waits for the next call
    // instead of being lost. A mask of binary 101 applies parameters 0 and 2.
    const uint32_t mask = pendingMask.exchange (0);
    const int count = std::min (GetNumParameters(), kMaxParameters);
    for (int i = 0; i < count; ++i)
        if (everything || (mask & (1u << i)) != 0)
            ApplyParameter (i, posted[(size_t) i].load());
}

void ATKEffect::ReportRefusal (const char* text)
{
    for (auto& slot : reported)
    {
        // Compares addresses, not characters, so a caller has to pass the same literal each time.
        // Slots fill from the front, and the first empty one ends the search.
        if (slot == text)
            return;
        if (slot == nullptr)
        {
            slot = text;
            api->Log (text, true);
            return;
        }
    }
}

void ATKEffect::ProcessMix (AudioBus& bus, float dry, float wet)
{
    const int n = bus.sampleCount;
    if (bus.layout == AudioBus::kStereo)
    {
        StereoBlock& block = bus.MakeStereo();
        float wetLeft[kScratchSamples] {};
        float wetRight[kScratchSamples] {};
        // A block longer than the scratch arrays skips the units; the wet arrays stay zero and
        // only the dry gain acts.
        const bool run = n >= 0 && n <= kScratchSamples;
        if (run && leftUnit != nullptr && rightUnit != nullptr)
        {
            leftUnit->Run (block.left, wetLeft, n);
            rightUnit->Run (block.right, wetRight, n);
        }
        const int count = std::clamp ((int) block.count, 0, kMaxBlockSamples);
        for (int i = 0; i < count; ++i)
        {
            // The units read these same arrays, so the dry gain may be applied only after both
            // have run.
            block.left[i] *= dry;
            block.right[i] *= dry;
        }
        if (run && count == n)
            for (int i = 0; i < n; ++i)
            {
                block.left[i] += wet * wetLeft[i];
                block.right[i] += wet * wetRight[i];
            }
    }
    else if (bus.layout == AudioBus::kMono)
    {
        if (bus.mono == nullptr)
        {
            // The first mono bus that arrives without its block.
            bus.mono = std::make_unique<MonoBlock>();
            bus.mono->count = std::clamp (n, 0, kMaxBlockSamples);
        }
        MonoBlock& block = *bus.mono;
        // Zeroed so that a unit that does not run adds silence. The mix below indexes it up to
        // kMaxBlockSamples, which therefore must not exceed kScratchSamples.
        float scratch[kScratchSamples] {};
        if (n >= 0 && n <= kScratchSamples && leftUnit != nullptr)
            leftUnit->Run (block.samples, scratch, n);
        const int count = std::clamp ((int) block.count, 0, kMaxBlockSamples);
        if (dry != 1.0f)
            for (int i = 0; i < count; ++i)
                block.samples[i] *= dry;
        for (int i = 0; i < count; ++i)
            block.samples[i] += wet * scratch[i];
    }
}

bool SettingsNumber (const TextTreeNode& line, float& value)
{
    // On this refusal the caller's value stays untouched.
    if (line.children.size() != 1)
        return false;
    const float v = line.children.front()->GetFloat();
    value = std::isfinite (v) ? v : 0.0f;
    return true;
}
} // namespace strumvex
