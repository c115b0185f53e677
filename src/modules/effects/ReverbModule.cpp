/*
 * Runs a convolution reverb whose impulse response is either synthesized from a 64-bit seed or
 * read from a WAV file, and blends it with the dry sound. Both sources fill response and end in
 * publish, which builds a processor and leaves it in handOver; Process takes it at the start of a
 * block and copies its seed to storedSeed, which Save writes. Loading state only records the
 * choice, and the first response is built from it afterwards. responseLock covers loading,
 * building and drawing, while Process never waits for it.
 */
#include "modules/effects/ReverbModule.h"

#include "engine/ProcessorFactory.h"
#include "media/ImpulseFileReader.h"
#include "media/ResourceLocation.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr const char* kCaptions[5] = { "DRY / WET", "", "ROOM SIZE", "DAMPING", "REFLECTION" };
constexpr size_t kMaxStatePathBytes = 4096;

// The finite test is needed because std::clamp hands a NaN back unchanged. Infinity also becomes 0
// here, not 1.
float unitOrZero (float v)
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}
} // namespace

ReverbModule::ReverbModule (ModuleAPI& moduleApi, const LoadData& state)
    : FileBasedOstinelModule (moduleApi, kindAudioEffect, {}, "*.wav;*.wav.bookmark", "Select a Reverb IR file (*.wav)")
{
    generateButton = api->CreateButtonTexture ("Generate");
    previewTexture = api->CreateTexture (1);
    if (modulations != nullptr)
        modulations[kDryWet].SetValue (0.5f);
    api->SetParameterType (0, kDryWet, 3);
    const auto host = api->GetHost();
    api->SetModuleLabel (host, kRoomSize, "Room size");
    api->SetModuleLabel (host, kDamping, "Room damping");
    api->SetModuleLabel (host, kReflections, "Room reflections");

    int32_t rate = 0, block = 0;
    api->GetAudioSettings (rate, block);
    sampleRate.store (rate);
    blockSize.store (block);
    // Without a running engine the first response is built when the engine prepares the module.
    const bool canBuild = rate > 0 && (block == 128 || block == 256);

    // Text settings win. The binary state is read only when there are no settings or when Load
    // found neither a "file" nor a "seed" entry in them.
    if (state.settings == nullptr || ! Load (state))
        if (state.state != nullptr)
            LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
    if (canBuild)
    {
        const juce::ScopedLock held (responseLock);
        buildFirstResponse();
    }
    // Sets the three room knobs from the stored seed, also when no state was loaded.
    SetSeed (storedSeed.load());
    ListFolder ("Custom Reverb", FolderOf (currentFile));
}

ReverbModule::~ReverbModule()
{
    viewLink->Close();
}

QuillmarModule::Apperance ReverbModule::GetApperance()
{
    Apperance a;
    a.width = 3.0f;
    return a;
}

// Responses ---------------------------------------------------------------------------------------

void ReverbModule::publish (uint64_t seed)
{
    // Callers hold responseLock, since this reads response and responseRate. The response keeps
    // its own rate, which is passed along beside the engine's rate and block size. storedSeed is
    // left alone here; it follows when the audio thread takes the processor.
    responseSeed = seed;
    handOver.Publish (ConvolverProcessor::MakePrepared (response, responseRate, sampleRate.load(), blockSize.load()), seed);
}

void ReverbModule::buildFirstResponse()
{
    // Set before the attempt, so a file that cannot be read is tried once and not again at each
    // later Prepare.
    firstResponseTried = true;
    // An empty currentFile means a generated room. If a file is refused or unreadable nothing is
    // published, so Process finds no active processor and returns the block untouched.
    if (currentFile == juce::File())
        GenerateResponse (storedSeed.load());
    else if (refusedFile || ! LoadResponseFile (currentFile))
        api->Log ("Reverb: could not read the impulse response " + currentFile.getFullPathName().toStdString()
                      + "; the reverb passes the sound unchanged.",
                  true);
}

void ReverbModule::buildForEngine()
{
    // The running processor keeps its preparation; only a module that never had a rate builds here.
    const juce::ScopedLock held (responseLock);
    handOver.Collect();
    const int block = blockSize.load();
    // A module that was created with a usable rate and block size has already tried its first
    // response and stops here, as does one whose engine still has no rate or a block other than
    // 128 or 256.
    if (firstResponseTried || sampleRate.load() <= 0 || (block != 128 && block != 256))
        return;
    buildFirstResponse();
    // Leaves the redrawing of the preview to the next Draw.
    previewStale.store (true);
}

void ReverbModule::GenerateResponse (uint64_t seed)
{
    SynthesizeRoomResponse (seed, sampleRate.load(), response);
    responseRate = 44100;
    publish (seed);
    // Clearing the file marks the response as generated, which is what Draw goes by when it shows
    // the room knobs and the button.
    currentFile = juce::File();
}

bool ReverbModule::ReadResponseFile (const juce::File& file, juce::AudioBuffer<float>& buffer, int& rate)
{
    std::unique_ptr<WindowsResourceLocation> location (api->CreateResourceLocation ("reverbs"));
    // The cast gives null when the location is of another kind; the read then fails without a
    // refusal text, and no message is posted.
    auto* formats = dynamic_cast<JuceResourceLocation*> (location.get());
    std::string refusal;
    if (formats != nullptr && ReadImpulseFile (formats->GetAudioFormatManager(), file, buffer, kReadLimitSeconds, rate, &refusal))
        return true;
    if (! refusal.empty())
        api->PostMessage ("Reverb: the impulse response " + file.getFileName().toStdString() + " cannot be used: " + refusal + ".");
    return false;
}

bool ReverbModule::LoadResponseFile (const juce::File& file)
{
    // Read into a buffer of its own: a failed read leaves the playing response alone.
    juce::AudioBuffer<float> loaded;
    int rate = responseRate;
    if (! ReadResponseFile (file, loaded, rate))
        return false;
    // Response and rate change together, after the read has succeeded and before publish, which
    // uses both.
    response = std::move (loaded);
    responseRate = rate;
    // A response from a file carries seed 0, which Process then puts into storedSeed.
    publish (0);
    currentFile = file;
    return true;
}

// Keeps the seed and shows its top three bytes on the knobs as hundredths: 0x32 (50), 0x19 (25)
// and 0x46 (70) set room size 0.5, damping 0.25 and reflections 0.7. A byte can hold up to 255, so
// anything above 100 is capped at 1. Without modulations the seed is still stored.
void ReverbModule::SetSeed (uint64_t seed)
{
    storedSeed.store (seed);
    if (modulations == nullptr)
        return;
    modulations[kRoomSize].SetValue (std::min (1.0f, (float) ((seed >> 56) & 0xFF) / 100.0f));
    modulations[kDamping].SetValue (std::min (1.0f, (float) ((seed >> 48) & 0xFF) / 100.0f));
    modulations[kReflections].SetValue (std::min (1.0f, (float) ((seed >> 40) & 0xFF) / 100.0f));
}

// Packs the three knobs into the top three bytes and fills the lower 40 bits from a random number,
// so the same knob positions give a different room each time. This is the layout SetSeed unpacks.
uint64_t ReverbModule::NewRoomSeed()
{
    juce::Random random;
    juce::int64 r;
    do
        r = random.nextInt64();
    while (r < 1);
    const auto knob = [this] (int index) {
        // Rounds to whole hundredths: a knob at 0.254 becomes 25 and comes back from SetSeed as
        // 0.25.
        const double v = modulations != nullptr ? modulations[index].Value() : 0.0;
        return (uint64_t) (int64_t) std::floor (v * 100.0 + 0.5);
    };
    // Room size needs no mask, because shifting by 56 pushes everything above its low byte out of
    // the 64 bits. The other two would spill into their neighbour's byte without one.
    return (knob (kRoomSize) << 56) | ((knob (kDamping) & 0xFF) << 48) | ((knob (kReflections) & 0xFF) << 40)
           | ((uint64_t) r & 0xFFFFFFFFFFull);
}

void ReverbModule::SelectEntry (const std::string& path)
{
    // Draw already holds this lock when its button calls here; that works because a
    // juce::CriticalSection can be entered again by the thread that owns it.
    const juce::ScopedLock held (responseLock);
    if (IsSeedText (path))
    {
        if (sampleRate.load() > 0)
            GenerateResponse (ParseSeed (path));
        RenderResponsePreview (previewTexture);
        // GenerateResponse clears the file too, but it is skipped while there is no sample rate,
        // and the choice of a generated room must count then as well.
        currentFile = juce::File();
    }
    else if (path == "/Custom Reverb")
    {
        // Unlike a seed entry, which repeats a known room, this one draws a new room from the
        // current knob positions.
        if (sampleRate.load() > 0)
            GenerateResponse (NewRoomSeed());
        RenderResponsePreview (previewTexture);
        currentFile = juce::File();
    }
    else
    {
        const juce::File file (ToJuceString (path));
        // A file that cannot be read leaves the playing response and the file it came from.
        if (sampleRate.load() <= 0 || ! LoadResponseFile (file))
            api->Log ("Reverb: could not read the impulse response " + path, true);
        RenderResponsePreview (previewTexture);
    }
    fileSelector.initialised.exchange (false);
}

// Face --------------------------------------------------------------------------------------------

void ReverbModule::RenderResponsePreview (Texture* texture)
{
    if (texture == nullptr || response.getNumSamples() < 1)
        return;
    texture->Clear();
    texture->DrawDisplayPanel (Style(), false);
    auto& layer = texture->GetLayer (0);
    layer.SetColor (ColorGrey (Style().labelColor));
    // Plots the first channel, and of a long response just the beginning: 9999 samples are about
    // 0.23 seconds at 44100 Hz.
    layer.Plot (0.05f, 0.0f, 0.9f, 1.0f, 0.0f, response.getReadPointer (0), std::min (response.getNumSamples(), 9999));
}

void ReverbModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    // Taken because the preview reads the samples of response, which a build may be replacing.
    const juce::ScopedLock held (responseLock);
    RenderResponsePreview (previewTexture);
}

void ReverbModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index == kDryWet || index == kRoomSize || index == kDamping || index == kReflections)
        RenderParameterTextureLabeled (index, texture, focused, kCaptions[index], 0);
}

void ReverbModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    const juce::ScopedLock held (responseLock);
    // Frees the processors the audio thread has let go of. Without this call a replaced one would
    // stay in memory until the next response is published or the engine prepares the module again.
    handOver.Collect();
    if (previewStale.exchange (false))
        RenderResponsePreview (previewTexture);
    OstinelModule::Draw (sprite, mouse, render); // NOLINT(bugprone-parent-virtual-call): the face draws the rest itself
    // Decided once, so the preview and the controls below it use the same layout even if
    // currentFile changes while the frame is being drawn.
    const bool generated = currentFile == juce::File();
    api->DrawSprite (sprite, previewTexture, generated ? Bounds { 0.03f, 0.14f, 0.94f, 0.28f } : Bounds { 0.03f, 0.22f, 0.94f, 0.44f },
                     0.0f, 0.0f);
    DrawFileSelector (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    if (generated)
    {
        const Sprite button = api->MakeSprite (sprite, { 0.3f, 0.37f, 0.4f, 0.08f }, 0.0f);
        const bool over = mouse.Over (button);
        api->DrawSprite (button, generateButton, 0.0f, over ? 1.0f : 0.0f);
        if (over)
        {
            api->SetInfoText ("Generate a new randomized reverb response with the below parameters", false);
            // Passes the new seed as decimal text, so the button goes the same way as choosing a
            // seed entry.
            if (mouse.Click())
                SelectEntry (std::to_string (NewRoomSeed()));
        }
        const Bounds places[3] = { { 0.0f, 0.5f, 0.33f, 0.22f }, { 0.33f, 0.5f, 0.33f, 0.22f }, { 0.67f, 0.5f, 0.33f, 0.22f } };
        for (int k = 0; k < 3; ++k)
        {
            // Relies on room size, damping and reflections having consecutive parameter numbers,
            // in the order they stand from left to right.
            const int index = kRoomSize + k;
            const Sprite knob = api->MakeSprite (sprite, places[k], 1.0f);
            api->Knob (knob, index, modulations[index], mouse);
            api->DrawSprite (knob, GetParameterTexture (index), 1.0f, (float) modulations[index].Value());
        }
    }
    const Sprite mix = api->MakeSprite (sprite, { 0.2f, 0.73f, 0.6f, 0.26f }, 1.0f);
    api->Knob (mix, kDryWet, modulations[kDryWet], mouse);
    api->DrawSprite (mix, GetParameterTexture (kDryWet), 1.0f, (float) modulations[kDryWet].Value());
    api->RegisterWidget (0, kDryWet, mix);
}

// State -------------------------------------------------------------------------------------------

bool ReverbModule::Save (ByteBuffer& text, FileTree*)
{
    SaveSource (text, storedSeed.load());
    SaveParameter (text, "drywet", kDryWet);
    return true;
}

// Returns true only if a "file" or "seed" entry was found. A lone "drywet" is applied but does not
// count, which lets the constructor go on to the binary state.
bool ReverbModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const juce::ScopedLock held (responseLock);
    bool found = false;
    for (const auto& child : data.settings->children)
    {
        if (child->key == "drywet")
            LoadParameter (*child, kDryWet, ModulationDesc());
        else if (child->key == "file")
        {
            const std::string path = child->children.size() == 1 ? child->children[0]->GetText (true) : std::string();
            // juce::File expects an absolute path, so a relative or missing one becomes an empty
            // file, and the module generates a room from its seed instead.
            currentFile = juce::File::isAbsolutePath (ToJuceString (path)) ? juce::File (ToJuceString (path))
                                                                           : juce::File();
            if (currentFile != juce::File() && ! IsAllowedResourcePath (*api, path, "reverbs", ResourceOrigin::patchText))
            {
                api->Log ("Reverb: the impulse response " + path + " lies outside the data folder and the reverbs folder.", true);
                // The path stays in currentFile although it will not be read for the first
                // response. If it were cleared, buildFirstResponse would take the module for a
                // generated one and synthesize a room.
                refusedFile = true;
            }
            SetSeed (storedSeed.load());
            found = true;
        }
        else if (child->key == "seed")
        {
            SetSeed (ParseSeed (child->children.size() == 1 ? child->children[0]->GetText (true) : std::string()));
            found = true;
        }
    }
    return found;
}

// The first byte selects the layout: 'e' is followed by an 8-byte seed and a 4-byte mix, 'd' by a
// path and a 4-byte mix. Any other byte gives the default seed and leaves the mix as it is, and
// still counts as loaded.
bool ReverbModule::LoadBinary (const void* data, size_t size)
{
    if (size == 0 || data == nullptr)
        return false;
    const juce::ScopedLock held (responseLock);
    const auto* bytes = static_cast<const uint8_t*> (data);
    size_t at = 1;
    const auto readBytes = [&] (void* out, size_t n) {
        std::memset (out, 0, n);
        // Testing at < size first keeps size - at from wrapping around. With 'e' and 11 bytes in
        // all, the seed takes bytes 1 to 8 and the mix gets the last two, its other two staying
        // zero.
        const size_t available = at < size ? std::min (n, size - at) : 0;
        std::memcpy (out, bytes + at, available); // short data reads as zeros
        at += n;
    };
    const auto mixValue = [&] {
        float mix = 0.0f;
        readBytes (&mix, sizeof (mix));
        // A mix that is missing altogether reads as 0, which is fully dry.
        if (modulations != nullptr)
            modulations[kDryWet].SetValue (unitOrZero (mix));
    };
    switch (bytes[0])
    {
        case 'e':
        {
            uint64_t seed = 0;
            readBytes (&seed, sizeof (seed));
            storedSeed.store (seed);
            responseSeed = seed;
            SetSeed (seed);
            mixValue();
            break;
        }
        case 'd':
        {
            // The path ends at its NUL, at the end of the data, or after 4096 bytes.
            const size_t limit = std::min (size, at + kMaxStatePathBytes);
            size_t end = at;
            while (end < limit && bytes[end] != 0)
                ++end;
            const std::string path (reinterpret_cast<const char*> (bytes + at), end - at);
            // Steps over the terminator: a path of 10 characters fills bytes 1 to 10, its NUL is
            // byte 11, and the mix starts at 12.
            at = end + 1;
            const auto text = ToJuceString (path);
            currentFile = juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
            if (currentFile != juce::File() && ! IsAllowedResourcePath (*api, path, "reverbs", ResourceOrigin::patchText))
            {
                api->Log ("Reverb: the impulse response " + path + " lies outside the data folder and the reverbs folder.", true);
                refusedFile = true;
            }
            mixValue();
            break;
        }
        default: SetSeed (DefaultReverbSeed); break;
    }
    return true;
}

// Audio -------------------------------------------------------------------------------------------

void ReverbModule::Prepare (bool, int rate, int block)
{
    // The running processor keeps its preparation; these serve the processors built from now on, and
    // a module made without a rate gets its first one.
    sampleRate.store (rate);
    // Both values are stored before the request, so the build it asks for finds the new ones.
    blockSize.store (block);
    prepareBuild.Request();
}

OstinelFrame* ReverbModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const int n = bus.sampleCount;
    // A processor is built for one block size, so a block of another length passes unchanged. A
    // pending processor is not taken on such a block and waits for the next fitting one.
    if (n != blockSize.load (std::memory_order_relaxed) || n > work.getNumSamples() || n < 1)
        return frame;
    uint64_t seed = 0;
    if (handOver.Take (seed))
        storedSeed.store (seed);
    ConvolverProcessor* processor = handOver.Active();
    if (processor == nullptr)
        return frame;
    // Converted only once a processor is known to be active, so that without one the bus keeps its
    // layout.
    StereoBlock& block = bus.MakeStereo();
    const float mix = processing != nullptr ? unitOrZero ((float) processing[kDryWet].Value()) : 0.5f;
    // The convolution runs in a copy, because the loop below still needs the dry samples in the
    // block.
    float* channels[2] = { work.getWritePointer (0), work.getWritePointer (1) };
    std::copy_n (block.left, n, channels[0]);
    std::copy_n (block.right, n, channels[1]);
    // Refers to the work channels without copying or allocating, and limits the processor to the n
    // samples of this block.
    juce::AudioBuffer<float> view (channels, 2, n);
    processor->setNonRealtime (api->IsNonRealtime());
    processor->processBlock (view, emptyMidi);
    for (int i = 0; i < n; ++i)
    {
        // A linear blend: with a mix of 0.25, a dry sample of 0.8 and a wet one of 0.4 give 0.6 +
        // 0.1 = 0.7.
        block.left[i] = block.left[i] * (1.0f - mix) + channels[0][i] * mix;
        block.right[i] = block.right[i] * (1.0f - mix) + channels[1][i] * mix;
    }
    return frame;
}
} // namespace strumvex
