/*
 * Keeps one impulse response and turns it into convolution processors for the audio thread. The
 * response comes from a file or is synthesised from a seed; publish() then builds a processor for
 * the engine's rate and block size and puts it into handOver, where Process picks it up together
 * with its seed. Seed 0 goes with a response read from a file. When Prepare brings a new rate or
 * block size, the build thread publishes the same response again. Code that changes the response
 * after construction holds responseLock, which Prepare and Process do not take.
 */
#include "modules/effects/ConvolverModule.h"

#include "engine/ProcessorFactory.h"
#include "media/ImpulseFileReader.h"
#include "media/MediaFileReader.h"
#include "media/ResourceLocation.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
ConvolverModule::ConvolverModule (ModuleAPI& moduleApi, const LoadData& state)
    : FileBasedOstinelModule (moduleApi, kindAudioEffect, {}, "*.wav;*.wav.bookmark", "Select a Cabinet IR file")
{
    // Settings text comes first, then the binary state, then the default seed. Load also returns
    // false for a file it could not read.
    bool found = state.settings != nullptr && Load (state);
    if (! found)
    {
        if (state.state != nullptr)
            LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin)); // refused: seed 0
        else
            storedSeed.store (DefaultCabinetSeed);
    }
    ListFolder ("Custom Cabinet", FolderOf (currentFile));
    // A file that failed to load leaves currentFile set, so no seed is synthesised in its place;
    // the response stays empty and buildFirstProcessor publishes nothing.
    if (currentFile == juce::File())
        synthesize (storedSeed.load());
    buildFirstProcessor();
}

ConvolverModule::ConvolverModule (ModuleAPI& moduleApi, const juce::File& file)
    : FileBasedOstinelModule (moduleApi, kindAudioEffect, file.getFullPathName(), "*.wav", "Select a Cabinet IR file")
{
    ListFolder ("Custom Cabinet", FolderOf (file));
    // The factory's own reader, limited to 10 seconds like every cabinet file.
    juce::AudioFormatManager formats;
    RegisterMediaFormats (formats);
    juce::AudioBuffer<float> loaded;
    int rate = 0;
    std::string refusal;
    // On failure the response stays empty, so the module passes the sound. A refusal with a reason
    // is posted as a message; other failures only go to the log.
    if (ReadImpulseFile (formats, file, loaded, kReadLimitSeconds, rate, &refusal))
    {
        response = std::move (loaded);
        responseRate = rate;
    }
    else if (! refusal.empty())
        api->PostMessage ("Cabinet: the impulse response " + file.getFileName().toStdString() + " cannot be used: " + refusal + ".");
    else
        api->Log ("Cabinet: could not read the impulse response " + file.getFullPathName().toStdString(), true);
    buildFirstProcessor();
}

ConvolverModule::ConvolverModule (ModuleAPI& moduleApi, int kind, uint64_t seed)
    : FileBasedOstinelModule (moduleApi, kindAudioEffect, {}, "*.wav", "Select a Cabinet IR file (*.wav)")
{
    cabinetKind = kind;
    storedSeed.store (seed);
    ListFolder ("Custom Cabinet", api->GetPreference ("cabinets"));
    if (kind == 1)
        synthesize (seed);
    // Has to come after synthesize, so that the spectrum is that of the new response, and before
    // buildFirstProcessor, which draws the liked panel only when likedName is set.
    if (likedName.isEmpty())
    {
        likedName = GetResponseName();
        ComputeResponseSpectrum (response, likedSpectrum);
    }
    buildFirstProcessor();
}

ConvolverModule::~ConvolverModule()
{
    viewLink->Close();
}

// Responses ---------------------------------------------------------------------------------------

void ConvolverModule::synthesize (uint64_t seed)
{
    // Must agree with the rate in CabinetSettings, because publish passes it on as the rate of the
    // response.
    responseRate = 44100;
    SynthesizeImpulseResponse (cabinetKind, seed, CabinetSettings {}, response);
}

// Call with response and responseRate already set, and with responseLock held. The seed is
// remembered first, even when no engine runs, so that buildForEngine can later publish the same
// response under the same seed. storedSeed is not touched here: it follows when Process takes the
// processor.
void ConvolverModule::publish (uint64_t seed)
{
    // Without a running engine the response waits for Prepare's build.
    responseSeed = seed;
    const int rate = sampleRate.load(), block = blockSize.load();
    if (rate <= 0 || block <= 0)
        return;
    // Recorded so that buildForEngine can tell whether the last processor still fits. Both stay 0
    // until something is published, which differs from the values of a running engine.
    builtRate = rate;
    builtBlock = block;
    handOver.Publish (ConvolverProcessor::MakePrepared (response, responseRate, rate, block), seed);
}

void ConvolverModule::buildFirstProcessor()
{
    evolveButton = api->CreateButtonTexture ("Evolve Similar");
    randomButton = api->CreateButtonTexture ("Random");
    likeButton = api->CreateButtonTexture ("Like");
    currentPanel = api->CreateTexture (1);
    likedPanel = api->CreateTexture (1);
    if (likedName.isNotEmpty())
        DrawSpectrumPanel (likedPanel, likedSpectrum);

    int32_t rate = 0, block = 0;
    api->GetAudioSettings (rate, block);
    sampleRate.store (rate);
    blockSize.store (block);
    // A response that could not be read makes no processor: the module passes the sound. Without a
    // running engine the processor waits for Prepare.
    const juce::ScopedLock held (responseLock);
    responseSeed = storedSeed.load();
    if (response.getNumSamples() > 0)
        publish (responseSeed);
}

// Runs on the build thread and reads the newest rate and block size, so several quick Prepare
// calls end in a processor for the last one. After a build for 48000 Hz and 512 samples, another
// Prepare with the same values builds nothing, while 44100 Hz builds again.
void ConvolverModule::buildForEngine()
{
    const juce::ScopedLock held (responseLock);
    handOver.Collect();
    if (response.getNumSamples() > 0 && (builtRate != sampleRate.load() || builtBlock != blockSize.load()))
        publish (responseSeed);
}

// Reads into a local buffer and moves it over only on success, so a failed read leaves response
// and responseRate as they were. The caller holds responseLock and writes the log entry; only a
// refusal with a reason is posted from here.
bool ConvolverModule::readFile (const juce::File& file)
{
    std::unique_ptr<WindowsResourceLocation> location (api->CreateResourceLocation ("cabinets"));
    auto* formats = dynamic_cast<JuceResourceLocation*> (location.get());
    juce::AudioBuffer<float> loaded;
    int rate = 0;
    std::string refusal;
    if (formats == nullptr || ! ReadImpulseFile (formats->GetAudioFormatManager(), file, loaded, kReadLimitSeconds, rate, &refusal))
    {
        if (! refusal.empty())
            api->PostMessage ("Cabinet: the impulse response " + file.getFileName().toStdString() + " cannot be used: " + refusal + ".");
        return false;
    }
    response = std::move (loaded);
    responseRate = rate;
    return true;
}

// A seed other than 0 wins over the file. After a file is selected the old seed is still returned
// until Process has taken the new processor.
juce::String ConvolverModule::GetResponseName() const
{
    if (const auto seed = storedSeed.load(); seed != 0)
        return juce::String (seed);
    return currentFile != juce::File() ? currentFile.getFullPathName() : juce::String();
}

// Takes the folder entry, a seed as text, the word "similar" or a file path, tested in that order,
// so whatever matches none of the first three is treated as a path. Each successful choice ends in
// publish.
void ConvolverModule::SelectEntry (const std::string& text)
{
    const juce::ScopedLock held (responseLock);
    if (text == "/Custom Cabinet")
    {
        currentFile = juce::File();
        synthesize (storedSeed.load());
        publish (storedSeed.load());
    }
    else if (IsSeedText (text))
    {
        const auto seed = ParseSeed (text);
        currentFile = juce::File();
        synthesize (seed);
        publish (seed);
    }
    else if (text == "similar")
    {
        // A copy, because the search normalises its target in place. The search runs for about a
        // second with responseLock held, so a build asked for meanwhile waits.
        ResponseSpectrum target = likedSpectrum;
        responseRate = 44100;
        // One channel of 512 samples is more than the 485 a cabinet needs, so no candidate makes
        // the synthesis resize the buffer.
        response.setSize (1, 512);
        response.clear();
        const auto seed = EvolveImpulseResponse (cabinetKind, target, 1, response);
        storedSeed.store (seed);
        currentFile = juce::File();
        publish (seed);
    }
    else
    {
        // A file that cannot be read leaves the playing cabinet and the file it came from.
        const juce::File file (ToJuceString (text));
        if (readFile (file))
        {
            currentFile = file;
            publish (0);
        }
        else
            api->Log ("Cabinet: could not read the impulse response " + text, true);
    }
    fileSelector.initialised.exchange (false);
}

// Face --------------------------------------------------------------------------------------------

void ConvolverModule::DrawSpectrumPanel (Texture* texture, const ResponseSpectrum& spectrum)
{
    if (texture == nullptr)
        return;
    auto& list = texture->GetLayer (0);
    list.Clear();
    list.ColorRoundedRectangle (0.01f, 0.01f, 0.98f, 0.98f, 0.03f, 0.0f, ColorGrey (0.2f));
    // Draws bins 127 down to 0 from top to bottom, the same 128 bins the search compares. The 128
    // rows of 0.00734375 fill 0.94, from 0.03 to 0.97. The square root lifts faint bins: a value
    // of 0.01 gives a brightness of about 0.55, and 1/30 gives 1.
    float y = 0.03f;
    for (int k = 127; k >= 0; --k, y += 0.00734375f)
    {
        const auto grey = juce::Colours::grey.withBrightness (std::sqrt (30.0f * std::max (0.0f, spectrum[(size_t) k])));
        list.ColorRectangle (0.02f, y, 0.96f, 0.00734375f, 0.0f,
                             CanvasColor::FromBytes (grey.getRed(), grey.getGreen(), grey.getBlue(), 255));
    }
    auto outline = ColorGrey (0.05f);
    outline.a = 128;
    list.ColorRoundedRectangle (0.015f, 0.015f, 0.97f, 0.97f, 0.05f, 0.03f, outline);
}

void ConvolverModule::Like()
{
    const juce::ScopedLock held (responseLock);
    likedName = GetResponseName();
    likedSource = currentFile == juce::File() ? juce::String (storedSeed.load()) : currentFile.getFullPathName();
    ComputeResponseSpectrum (response, likedSpectrum);
    DrawSpectrumPanel (likedPanel, likedSpectrum);
}

void ConvolverModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    // SelectEntry and Like take this lock again further down; that works because a
    // juce::CriticalSection can be re-entered by the thread that holds it.
    const juce::ScopedLock held (responseLock);
    handOver.Collect();
    FileBasedOstinelModule::Draw (sprite, mouse, render);

    const Sprite area = sprite.ScaleX (0.9f);
    const Sprite rowR = area.SliceY (0.55f, 0.08f);
    const Sprite rowE = area.SliceY (0.64f, 0.08f);
    const auto button = [this, &mouse] (const Sprite& place, Texture* texture, const char* info) {
        const bool over = mouse.Over (place);
        api->DrawSprite (place, texture, 0.0f, over ? 1.0f : 0.0f);
        if (over)
            api->SetInfoText (info, false);
        return over && mouse.Click();
    };
    if (likedName.isNotEmpty()
        && button (rowE, evolveButton, "Generate a new Cabinet IR that is somewhat similar to the liked Cabinet."))
        SelectEntry ("similar");
    if (button (rowR.Left (0.7f), randomButton, "Generate a new random Cabinet IR."))
    {
        juce::Random random;
        juce::int64 seed;
        // Drawn again until positive, since 0 stands for a response from a file.
        do
            seed = random.nextInt64();
        while (seed < 1);
        SelectEntry (std::to_string (seed));
    }
    if (button (rowR.Right (0.3f), likeButton, "Find a random Cabinet you like to evolve similar Cabinets out of it."))
        Like();

    const std::string name = currentFile != juce::File() ? currentFile.getFileNameWithoutExtension().toStdString()
                                                         : std::to_string (storedSeed.load());
    // The name serves as the key of the cached panel: the spectrum is computed again only when it
    // changes, not at every draw.
    if (name != shownName)
    {
        shownName = name;
        ComputeResponseSpectrum (response, currentSpectrum);
        DrawSpectrumPanel (currentPanel, currentSpectrum);
    }
    const Sprite panel = area.SliceY (0.22f, 0.33f);
    if (likedSource.isEmpty())
        api->DrawSprite (panel, currentPanel, 0.0f, 0.0f);
    else
    {
        api->DrawSprite (panel.Left (0.7f), currentPanel, 0.0f, 0.0f);
        api->DrawSprite (panel.Right (0.3f), likedPanel, 0.0f, 0.0f);
    }
    DrawMainSwitch (sprite, mouse, false);
}

// State -------------------------------------------------------------------------------------------

bool ConvolverModule::Save (ByteBuffer& text, FileTree*)
{
    SaveSource (text, storedSeed.load());
    return true;
}

// Only restores: a seed is stored and a file is read into response, but nothing is synthesised or
// published, which the constructor does afterwards. Returns true if there was a seed entry or a
// readable file.
bool ConvolverModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    const juce::ScopedLock held (responseLock);
    bool found = false;
    for (const auto& child : data.settings->children)
    {
        const std::string value = child->children.size() == 1 ? child->children[0]->GetText (true) : std::string();
        if (child->key == "seed")
        {
            storedSeed.store (ParseSeed (value));
            found = true;
        }
        else if (child->key == "file")
        {
            const auto path = ToJuceString (value);
            // A relative path counts as no file, since juce::File expects an absolute one.
            currentFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
            if (currentFile == juce::File())
                continue;
            // The name stays (a save keeps it); the sound passes until a readable cabinet is chosen.
            if (! IsAllowedResourcePath (*api, value, "cabinets", ResourceOrigin::patchText))
                api->Log ("Cabinet: the impulse response " + value + " lies outside the data folder and the cabinets folder.", true);
            else if (readFile (currentFile))
                found = true;
            else
                api->Log ("Cabinet: could not read the impulse response " + value + "; the cabinet passes the sound unchanged.", true);
        }
    }
    return found;
}

// Audio -------------------------------------------------------------------------------------------

void ConvolverModule::Prepare (bool, int rate, int block)
{
    sampleRate.store (rate);
    blockSize.store (block);
    // Asked for after both stores, so that the build sees the new values.
    prepareBuild.Request();
}

OstinelFrame* ConvolverModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    uint64_t seed = 0;
    // Taken before the switch is checked, so a new processor is picked up even while the cabinet
    // is off. The stored seed changes in the same block as the sound.
    if (handOver.Take (seed))
        storedSeed.store (seed);
    if (processing == nullptr || processing[0].Value() <= 0.5)
        return frame;
    ConvolverProcessor* processor = handOver.Active();
    const int n = bus.sampleCount;
    if (processor == nullptr || n < 1 || n > kMaxBlockSamples)
        return frame;
    StereoBlock& block = bus.MakeStereo();
    float* channels[2] = { block.left, block.right };
    // The view only points at the bus's stereo block, so processBlock works in place and nothing
    // is copied back.
    juce::AudioBuffer<float> view (channels, 2, n);
    // Set for every block, so a change between live playing and offline rendering takes effect at
    // the next one.
    processor->setNonRealtime (api->IsNonRealtime());
    processor->processBlock (view, emptyMidi);
    juce::FloatVectorOperations::multiply (block.left, 2.0f, n);
    juce::FloatVectorOperations::multiply (block.right, 2.0f, n);
    return frame;
}
} // namespace strumvex
