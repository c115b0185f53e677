/*
 * Loads a sample instrument into groups, assigns groups to layers and plays them through a shared
 * playback object. The constructor reads the instrument, then restores saved settings or puts the
 * first group on the first layer. Layer choices come from the selectors on the face or from Load,
 * and both end in SelectLayerGroup, which uses the current sample rate and the allowed folders, so
 * these must be set first. Process only passes modulation values and the beat clock to the
 * playback, while Draw shows its state and opens a selector view after a click.
 */
#include "modules/synths/sampler/SFZSamplerModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/api/RenderComponentInterface.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/modulation/TransportInfo.h"
#include "ui/ModuleViewLink.h"
#include "ui/SlotMachineSelectorView.h"
#include "modules/synths/sampler/DiscoveredResourceLists.h"
#include "modules/synths/sampler/readers/ExsInstrumentReader.h"
#include "modules/synths/sampler/readers/OpenSamplerReader.h"
#include "modules/synths/sampler/readers/SfzReader.h"
#include "settings/AppDataFolder.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
// Indexed by parameter number. RenderParameterTexture reads it from kStrike to kGlide only, so the
// two null entries are never used.
constexpr const char* kCaptions[6] = { nullptr, nullptr, "STRIKE", "PRESSURE", "BRIGHTNESS", "GLIDE" };

// The first text is for item 0 and the second for items 1 to 9, which show ten times their index.
// The fade rows repeat one text because 0 ms is an ordinary value there.
const SFZSamplerModule::TriggerRow kPitchRow { "ANY PITCH", "PITCH > %d" };
const SFZSamplerModule::TriggerRow kStrikeRow { "ANY STRIKE", "STRIKE > %d" };
const SFZSamplerModule::TriggerRow kBrightnessRow { "ANY BRIGHT", "BRIGHT > %d" };
const SFZSamplerModule::TriggerRow kFadeInRow { "FADE-IN AT %d MS", "FADE-IN AT %d MS" };
const SFZSamplerModule::TriggerRow kFadeOutRow { "FADE-OUT AT %d MS", "FADE-OUT AT %d MS" };

std::string formatted (const char* form, int value)
{
    char text[48];
    // Forms without a %d are fine, as printf ignores surplus arguments. Longer texts are cut to 47
    // characters.
    std::snprintf (text, sizeof (text), form, value);
    return text;
}

bool endsWithIgnoreCase (const std::string& path, const char* extension)
{
    return juce::String (juce::CharPointer_UTF8 (path.c_str())).endsWithIgnoreCase (extension);
}

// The folders a sample file may come from besides the instrument's own: the user's resource folders
// and the data folder.
std::vector<juce::File> allowedFoldersOf (ModuleAPI& api)
{
    const auto folders = DiscoveredResourceLists::FoldersOf (api);
    // The data folder also covers the scripts, so folders.lua is not listed. Empty and relative
    // paths are dropped because juce::File needs an absolute one.
    std::vector<juce::File> result { GetAppDataFolderFile ({}) };
    for (const std::string* path : { &folders.samplebanks, &folders.neuralampmodels, &folders.cabinets, &folders.reverbs,
                                     &folders.backingtracks, &folders.tunings })
        if (! path->empty() && juce::File::isAbsolutePath (juce::String (juce::CharPointer_UTF8 (path->c_str()))))
            result.emplace_back (juce::String (juce::CharPointer_UTF8 (path->c_str())));
    return result;
}
} // namespace

// Selectors ---------------------------------------------------------------------------------------

void SFZSamplerModule::GroupSelector::DrawItem (int i, float y, Texture* tex, const Canvas2::Style&)
{
    // Splits the texture into one row per visible item; the minimum of 1 avoids a division by
    // zero.
    const float n = (float) std::max (1, (int) numVisibleItems);
    tex->DrawText (GetItemName (i), { 0.0f, ((float) i + y) / n + 0.1f, 1.0f, 0.8f / n }, 0.8f, 1, 1);
}

float SFZSamplerModule::GroupSelector::Meter (const Sprite& parent, MouseState& mouse)
{
    return mouse.Over (parent) || module.playback.IsLampLit (layer) ? 1.0f : 0.0f;
}

std::string SFZSamplerModule::GroupSelector::GetItemName (int i)
{
    // Item 0 stands for an empty layer, so item i is group i - 1 here, in DoAction and in
    // SelectedIndex.
    if (i == 0)
        return "-";
    return i > 0 && (size_t) i <= module.groups.size() ? module.groups[(size_t) i - 1].name : std::string();
}

bool SFZSamplerModule::GroupSelector::OnClicked()
{
    // Only leaves a request behind. Draw picks it up, because the view is opened through the
    // render interface that Draw receives.
    module.clickedLayer = layer;
    return true;
}

void SFZSamplerModule::GroupSelector::DoAction (int index)
{
    if (index > 0)
        module.SelectLayerGroup (layer, index - 1);
    else if (index == 0)
        module.ClearLayer (layer);
}

int SFZSamplerModule::GroupSelector::SelectedIndex()
{
    const auto loaded = module.playback.GetLayerGroup (layer);
    if (loaded == nullptr)
        return 0;
    // Matches by name, so if two groups share a name the first one is shown as selected. An empty
    // layer and an unknown name both give item 0.
    for (size_t g = 0; g < module.groups.size(); ++g)
        if (module.groups[g].name == loaded->name)
            return (int) g + 1;
    return 0;
}

template <typename Base>
std::string SFZSamplerModule::TriggerSelector<Base>::GetItemName (int i)
{
    // Ten items, 0 to 9; with the pitch row, item 3 reads "PITCH > 30".
    if (i < 0 || i >= 10)
        return {};
    return i == 0 ? formatted (row.firstItem, 0) : formatted (row.item, i * 10);
}

SFZSamplerModule::PitchTriggerSelector::PitchTriggerSelector() : TriggerSelector (kPitchRow) {}
SFZSamplerModule::BrightnessTriggerSelector::BrightnessTriggerSelector() : TriggerSelector (kBrightnessRow) {}
SFZSamplerModule::FadeInSelector::FadeInSelector() : TriggerSelector (kFadeInRow) {}
SFZSamplerModule::FadeOutSelector::FadeOutSelector() : TriggerSelector (kFadeOutRow) {}

// Keeps a reference to the caller's threshold, not a copy, so the atomic must outlive this
// selector.
SFZSamplerModule::StrikeTriggerSelector::StrikeTriggerSelector (std::atomic<int32_t>& layerThreshold)
    : TriggerSelector (kStrikeRow), threshold (layerThreshold)
{
}

void SFZSamplerModule::StrikeTriggerSelector::DoAction (int index)
{
    threshold.store (index * 10);
}

int SFZSamplerModule::StrikeTriggerSelector::SelectedIndex()
{
    // Thresholds from a saved state need not be multiples of ten: 45 is shown as item 4, and 128
    // is held to item 9. The stored value does not change until an item is chosen.
    return std::clamp (threshold.load() / 10, 0, 9);
}

SFZSamplerModule::Layer::Layer (int layerIndex, SFZSamplerModule& owner) : index (layerIndex), groupSelector (layerIndex, owner) {}

// Construction and state --------------------------------------------------------------------------

SFZSamplerModule::SFZSamplerModule (ModuleAPI& moduleApi, const std::string& path, const LoadData& state,
                                    juce::AudioFormatManager& formats)
    : OstinelModule (moduleApi, kindInstrument),
      instrumentPath (path),
      formatManager (formats),
      viewLink (std::make_shared<ModuleViewLink>())
{
    for (int i = 0; i < kLayers; ++i)
    {
        layers[(size_t) i] = std::make_unique<Layer> (i, *this);
        layers[(size_t) i]->selectorTexture = api->CreateTexture (1);
    }
    dividerTexture = api->CreateTexture (1);
    previewTexture = api->CreateTexture (1);

    // These are the starting values; a saved state applied further down overrides the ones it
    // contains.
    if (modulations != nullptr)
    {
        modulations[kEnable].SetValue (1.0f);
        modulations[kStrike] = ModulationDesc (ModulationDesc::STRIKE);
        modulations[kPressure] = ModulationDesc (ModulationDesc::PRESSURE);
        modulations[kBrightness] = ModulationDesc (ModulationDesc::BRIGHTNESS);
        modulations[kGlide].SetValue (0.5f);
        modulations[kGain].SetValue (0.5f);
        modulations[kBalance].SetValue (0.5f);
    }
    api->SetParameterType (0, kEnable, 7);
    for (int p : { kStrike, kPressure, kBrightness, kGlide })
        api->SetParameterType (0, p, 6);
    api->SetParameterType (0, kBalance, 3);

    std::vector<std::string> errors;
    LoadSampleInstrument (instrumentPath, groups, errors);
    // Only the first error is posted. Returning here leaves the module without groups, and the
    // saved state is not applied.
    if (! errors.empty())
    {
        api->PostMessage (errors.front());
        return;
    }
    // An instrument that gives no group (a missing or unreadable file) would leave a silent, empty
    // module without a word to the user.
    if (groups.empty())
    {
        api->PostMessage ("Error loading sampler");
        return;
    }

    // Must come before any layer is loaded, since SelectLayerGroup passes these folders on.
    allowedFolders = allowedFoldersOf (*api);
    int32_t rate = 0, blockSize = 0;
    api->GetAudioSettings (rate, blockSize);
    // Layers may be loaded before Prepare has run, so the rate is asked for here. A rate of zero
    // or less is ignored and the present value stays.
    if (rate > 0)
        sampleRate.store ((double) rate);

    // Text settings take precedence over binary state, and the first group is loaded only when
    // there is neither. A saved state without layers therefore stays empty. The posted flag
    // prevents a general message on top of the specific refusal that SelectLayerGroup has already
    // shown.
    if (state.settings != nullptr)
        Load (state);
    else if (state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
    else if (bool posted = false; ! groups.empty() && ! SelectLayerGroup (0, 0, &posted) && ! posted)
        api->PostMessage ("Error loading sampler");
}

SFZSamplerModule::~SFZSamplerModule()
{
    // Comes first because a view opened by Draw was given this link together with a selector that
    // belongs to this module.
    viewLink->Close();
    for (int i = 0; i < kLayers; ++i)
        playback.SetLayerGroup (i, nullptr);
    playback.RemoveAllVoices();
}

bool SFZSamplerModule::LoadSampleInstrument (const std::string& path, SampleGroupList& groups, std::vector<std::string>& errors)
{
    // The extension alone decides, ignoring case. Only the OpenSampler importer receives the error
    // list, so a failed .exs or .sfz import shows up in the constructor as an empty group list.
    if (endsWithIgnoreCase (path, ".opensampler"))
        return ImportOpenSamplerInstrument (path, groups, errors);
    if (endsWithIgnoreCase (path, ".exs"))
        return ImportExsInstrument (path, groups);
    if (endsWithIgnoreCase (path, ".sfz"))
        return ImportSfzInstrument (path, groups);
    errors.emplace_back ("No parser for sample format");
    return false;
}

bool SFZSamplerModule::SelectLayerGroup (int layer, int groupIndex, bool* refusalPosted)
{
    std::string refusal;
    // The qualified name calls the free function of the same name, not this method.
    const bool loaded = strumvex::SelectLayerGroup (playback, groups, layer, groupIndex, sampleRate.load(), instrumentPath,
                                                    formatManager, allowedFolders, &refusal);
    if (! refusal.empty())
        api->PostMessage (refusal);
    // Tells the caller whether the user has already seen a reason, which the return value alone
    // does not reveal.
    if (refusalPosted != nullptr)
        *refusalPosted = ! refusal.empty();
    return loaded;
}

void SFZSamplerModule::ClearLayer (int layer)
{
    if (layer >= 0 && layer < kLayers)
        playback.SetLayerGroup (layer, nullptr);
}

bool SFZSamplerModule::Save (ByteBuffer& text, FileTree*)
{
    SaveParameter (text, "enable", kEnable);
    SaveParameter (text, "gain", kGain);
    if (modulations != nullptr)
    {
        const std::pair<const char*, int> sources[] = { { "strike", kStrike }, { "pressure", kPressure }, { "brightness", kBrightness } };
        // A source still in its starting state is left out. This relies on the numbering:
        // parameter 2 starts as kind 1, 3 as kind 2 and 4 as kind 3.
        for (const auto& [key, index] : sources)
            if (modulations[index].kind != index - 1) // kinds 1, 2, 3: the voice sources they start as
                SaveParameter (text, key, index);
    }
    SaveParameter (text, "glide", kGlide);
    for (int i = 0; i < kLayers; ++i)
    {
        const auto group = playback.GetLayerGroup (i);
        // An empty layer writes nothing at all, not even its strike threshold.
        if (group == nullptr)
            continue;
        text.WriteKeyText ("layer" + std::to_string (i), " :", true);
        text.WriteString ("{\n");
        text.WriteKeyText ("group : ", "\"" + group->name + "\"", true);
        const int threshold = layers[(size_t) i]->strikeThreshold.load();
        // Thresholds 0 and 1 are left out; 40 is written as "40 .. 128", the form that LoadLayer
        // reads back.
        if (threshold > 1)
            text.WriteKeyText ("strike : ", std::to_string (threshold) + " .. 128", true);
        text.WriteString ("}\n");
    }
    return true;
}

bool SFZSamplerModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    // clang-format off
    const std::pair<const char*, int> keys[] = { { "gain", kGain },     { "glide", kGlide },       { "enable", kEnable },
                                                 { "strike", kStrike }, { "pressure", kPressure }, { "brightness", kBrightness } };
    // clang-format on
    for (const auto& child : data.settings->children)
    {
        // Each entry is matched by its key, so the order in the text does not matter, and unknown
        // keys are passed over without an error.
        bool known = false;
        for (const auto& [key, index] : keys)
            if (child->key == key)
            {
                LoadParameter (*child, index, ModulationDesc());
                known = true;
            }
        if (known)
            continue;
        for (int i = 0; i < kLayers; ++i)
            if (child->key == "layer" + std::to_string (i))
                LoadLayer (*child, i);
    }
    return true;
}

void SFZSamplerModule::LoadLayer (const TextTreeNode& node, int layer)
{
    if (layer < 0 || layer >= kLayers)
        return;
    if (const TextTreeNode* strike = node.FindChild ("strike"); strike != nullptr && strike->childCount() == 1)
    {
        const std::string value = strike->children.front()->GetText (false);
        // Takes the part before the dots: "40 .. 128" gives "40 ", trimmed below to 40. Without
        // dots, find returns npos and the whole value is used.
        const std::string number = value.substr (0, value.find (".."));
        // Digits only (blanks around them allowed), so that nothing beyond int32 is read.
        const auto first = number.find_first_not_of (' ');
        const auto last = number.find_last_not_of (' ');
        // At most four digits pass, so std::stoi can neither throw nor overflow.
        if (first != std::string::npos && last - first < 4
            && std::all_of (number.begin() + (long) first, number.begin() + (long) last + 1, [] (char c) { return c >= '0' && c <= '9'; }))
        {
            const int threshold = std::stoi (number.substr (first, last - first + 1));
            // A number outside 1 to 128 leaves the layer's threshold as it was.
            if (threshold >= 1 && threshold <= 128)
                layers[(size_t) layer]->strikeThreshold.store (threshold);
        }
    }
    if (const TextTreeNode* group = node.FindChild ("group"); group != nullptr && group->childCount() == 1)
    {
        std::string name = group->children.front()->GetText (false);
        // The name must be quoted, as Save writes it; an unquoted or empty one leaves the layer's
        // group alone.
        if (! StripQuotes (name) || name.empty())
            return;
        // Looks the group up by name and not by position, so a saved state still fits when the
        // instrument's groups change order. If no name matches, the layer keeps what it had.
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g].name == name)
            {
                SelectLayerGroup (layer, (int) g);
                return;
            }
    }
}

// Processing --------------------------------------------------------------------------------------

void SFZSamplerModule::Prepare (bool, int rate, int)
{
    // Atomic because Process reads it while rendering and SelectLayerGroup reads it when a layer
    // is loaded.
    sampleRate.store ((double) rate);
}

OstinelFrame* SFZSamplerModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    // Without modulation values or a frame the playback is not called and the bus is left
    // untouched.
    if (processing == nullptr || frame == nullptr)
        return frame;
    // Holds pointers into the processing array, so the playback reads the values in place instead
    // of copies.
    const SamplerParameters parameters { &processing[kStrike], &processing[kPressure], &processing[kBrightness],
                                         &processing[kGlide], &processing[kBalance], (float) api->GetTransport().beatClock };
    playback.Process (bus, *frame, parameters, sampleRate.load (std::memory_order_relaxed));
    return frame;
}

// Face --------------------------------------------------------------------------------------------

QuillmarModule::Apperance SFZSamplerModule::GetApperance()
{
    Apperance a = OstinelModule::GetApperance();
    a.width = 4.0f;
    return a;
}

std::string SFZSamplerModule::GainText (double value)
{
    // The range 0 to 1 maps to -10 to 10 dB, with 0.5 as 0 dB. Adding 0.5 before floor rounds to
    // the nearest number on both sides of zero: 0.47 gives -0.6 and reads "-1dB".
    return formatted ("%ddB", (int) std::floor ((value - 0.5) * 20.0 + 0.5));
}

void SFZSamplerModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (dividerTexture != nullptr)
    {
        dividerTexture->Clear();
        dividerTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, Style().backgroundColor - 0.05f);
    }
    // Forgets which preview was drawn, so the next hover draws it again in the current style.
    previewLayer = -1;
    previewRootKey = -1;
}

void SFZSamplerModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumParameters)
        return;
    const ModulationDesc& d = modulations[index];
    // A parameter fed by a cable has no fixed setting to show, so the branches below give it a
    // plain face without a value.
    const bool cable = d.kind == ModulationDesc::SOURCED;
    if (index == kEnable)
    {
        if (cable)
            texture->DrawKnobFace (focused, Style(), "");
        else
            texture->DrawSwitch (' ', false, focused, Style());
        return;
    }
    // The range test depends on kStrike to kGlide being consecutive numbers, as does the caption
    // lookup.
    if (index >= kStrike && index <= kGlide)
    {
        if (cable)
            texture->DrawKnobFace (focused, Style(), kCaptions[index]);
        else
            texture->DrawKnob (std::clamp (d.scale, 0.0f, 1.0f), focused, Style(), kCaptions[index], "", 101);
        return;
    }
    if (index == kGain)
    {
        if (cable)
            texture->DrawKnobFace (focused, Style(), "GAIN");
        else
        {
            const double value = d.Value();
            texture->DrawKnob (std::clamp ((float) value, 0.0f, 1.0f), focused, Style(), "GAIN", GainText (value).c_str(), 0);
        }
        return;
    }
    if (index == kBalance)
    {
        // The fader handle.
        const auto& style = Style();
        texture->Clear();
        texture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.1f, 0.0f, focused ? style.labelColor : style.backgroundColor + 0.3f);
        return;
    }
    texture->DrawKnobFace (focused, Style(), "");
}

void SFZSamplerModule::Draw (const Sprite& s, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (s, mouse, render);
    if (modulations == nullptr)
        return;

    for (int i = 0; i < kLayers; ++i)
    {
        Layer& layer = *layers[(size_t) i];
        const Sprite row = api->MakeSprite (s, { 0.25f, 0.11f * (float) i + 0.12f, 0.5f, 0.08f }, 0.0f);
        layer.groupSelector.DrawSelector (*api, row, layer.selectorTexture, mouse, Style(), -1);
        if (clickedLayer == i)
        {
            // Cleared before the view opens, so one click opens one view; the request is also
            // dropped when there is no render interface.
            clickedLayer = -1;
            if (render != nullptr)
                render->OpenView (new SlotMachineSelectorView (api, layer.groupSelector, viewLink));
        }
    }

    drawRegionPreview (s, mouse);

    for (int k = 0; k < 3; ++k)
    {
        // Relies on strike, pressure and brightness having consecutive numbers. The knobs stack at
        // heights 0.11, 0.33 and 0.55.
        const int parameter = kStrike + k;
        const Sprite knob = api->MakeSprite (s, { 0.0f, 0.11f + 0.22f * (float) k, 0.25f, 0.22f }, 1.0f);
        api->Knob (knob, parameter, modulations[parameter], mouse);
        api->DrawSprite (knob, GetParameterTexture (parameter), 0.0f, playback.GetMeter (parameter));
        api->RegisterWidget (0, parameter, knob);
    }

    if (dividerTexture != nullptr)
    {
        api->DrawSprite (s, dividerTexture, { 0.2425f, 0.55f, 0.0075f, 0.44f }, 0.0f);
        api->DrawSprite (s, dividerTexture, { 0.75f, 0.55f, 0.0075f, 0.44f }, 0.0f);
        api->DrawSprite (s, dividerTexture, { 0.0f, 0.1f, 1.0f, 0.008f }, 0.0f);
        api->DrawSprite (s, dividerTexture, { 0.25f, 0.32f, 0.75f, 0.008f }, 0.0f);
        api->DrawSprite (s, dividerTexture, { 0.25f, 0.54f, 0.75f, 0.008f }, 0.0f);
    }
    const Sprite track = Sprite::Sub (s, 0.75f, 0.165f, 0.25f, 0.33f).FitAspect (0.05f);
    if (dividerTexture != nullptr)
        api->DrawSprite (track, dividerTexture, 0.0f, 0.0f);

    // Clamped because a modulated value may leave 0 to 1, which would push the handle off its
    // track.
    const float v = std::clamp ((float) modulations[kBalance].Value(), 0.0f, 1.0f);
    // The offset of 0.2 is half the height of 0.4, which centres the area on 1 - v: a value of 0.5
    // covers 0.3 to 0.7.
    const Sprite handle = Sprite::Sub (track, 0.0f, 1.0f - v - 0.2f, 1.0f, 0.4f).FitAspect (0.5f);
    api->Slider (track, handle, kBalance, modulations[kBalance], mouse);
    api->DrawSprite (handle, GetParameterTexture (kBalance), 0.0f, v);
    api->RegisterWidget (0, kBalance, track);

    DrawMainSwitch (s, mouse, false);
}

void SFZSamplerModule::drawRegionPreview (const Sprite& s, MouseState& mouse)
{
    const Sprite area = Sprite::Sub (s, 0.25f, 0.55f, 0.5f, 0.22f);
    if (previewTexture == nullptr || ! mouse.Over (area))
        return;
    const float rx = mouse.RelativeX (area);
    const float ry = mouse.RelativeY (area);
    // Maps the horizontal position to a key number: the middle, 0.5, gives 50.67 and so key 50.
    const int key = (int) std::floor (rx * 101.0f - 0.33f + 0.5f);
    const int layer = (int) std::floor (ry * 3.0f);
    // The lower edge can give a row past the last one, for which there is no layer to ask.
    if (layer < 0 || layer >= kLayers)
        return;
    // Holding the shared group in a local keeps its regions alive while they are drawn, even if
    // the layer is given another group meanwhile.
    const auto group = playback.GetLayerGroup (layer);
    if (group == nullptr)
        return;
    const SampleRegion* nearest = nullptr;
    // Looks for the closest root key, at most 9 keys away. The strict comparison keeps the first
    // region when two are equally near.
    for (const auto& region : group->regions)
        if (std::abs (region.rootKey - key) < 10 && (nearest == nullptr || std::abs (region.rootKey - key) < std::abs (nearest->rootKey - key)))
            nearest = &region;
    if (nearest == nullptr)
        return;

    // The texture is redrawn only when the layer or root key under the mouse changes; otherwise
    // the earlier drawing is reused.
    if (nearest->rootKey != previewRootKey || layer != previewLayer)
    {
        previewRootKey = nearest->rootKey;
        previewLayer = layer;
        const auto& style = Style();
        previewTexture->Clear();
        previewTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, style.backgroundColor);
        const auto& left = nearest->left;
        const int64_t available = left != nullptr ? (int64_t) left->size() : 0;
        // Shows at most the first tenth of a second, and no more than the region or the loaded
        // left channel holds: 4410 frames at 44100 Hz. Missing data gives 0.
        const int64_t frames = std::min<int64_t> ({ (int64_t) nearest->end, (int64_t) std::lround (nearest->sampleRate * 0.1), available });
        // A line needs two points, so shorter data leaves only the background and the label.
        if (frames > 1)
        {
            // At most one point per 1/512 of the width.
            const int64_t points = std::min<int64_t> (frames, 512);
            std::vector<PointF> line ((size_t) points);
            for (int64_t p = 0; p < points; ++p)
            {
                // Spreads the points evenly with both ends included: for 4410 frames, point 0
                // reads frame 0 and point 511 reads frame 4409. Multiplying before dividing keeps
                // the integer steps exact.
                const int64_t at = p * (frames - 1) / std::max<int64_t> (1, points - 1);
                const float sample = std::clamp ((*left)[(size_t) at], -1.0f, 1.0f);
                // Turns the sample into a height counted from the top: 1 lands at 0, silence at
                // 0.5 and -1 at 1.
                line[(size_t) p] = { (float) p / (float) std::max<int64_t> (1, points - 1), 0.5f - 0.5f * sample };
            }
            previewTexture->DrawPolyline (line, 0.01f, 0.2f);
        }
        previewTexture->DrawText (group->name + " " + MidiNoteName (nearest->rootKey, true), { 0.0f, 0.7f, 1.0f, 0.3f },
                                  style.knobTextColor, 1, 1);
    }
    api->DrawSprite (area, previewTexture, 0.0f, 0.0f);
}

} // namespace strumvex
