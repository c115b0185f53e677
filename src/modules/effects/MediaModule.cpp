/*
 * Plays a media file in time with the host's beat and shows its progress and the tempos that fit
 * its length. Opening a file builds a complete player first and then publishes it through an
 * atomic pointer, while the player it replaces moves to a retired list. Process announces the
 * player it is about to use, and the timer frees retired players that are neither announced nor
 * held elsewhere. While the transport runs and the module is enabled, the player renders;
 * otherwise it is rewound, so the next start begins from the top. Position and length reach
 * drawing as atomics.
 */
#include "modules/effects/MediaModule.h"

#include "engine/ProcessorFactory.h"
#include "media/MediaFileReader.h"
#include "media/ResourceLocation.h"
#include "modules/framework/voice/AudioBus.h"
#include "settings/AppDataFolder.h"
#include "settings/TextTreeNode.h"
#include "settings/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// An absolute path is used as it stands; a relative one is taken from the application data folder.
juce::File resolve (const std::string& path)
{
    const juce::String text = ToJuceString (path);
    return juce::File::isAbsolutePath (text) ? juce::File (text) : GetAppDataFolderFile ({}).getChildFile (text);
}
} // namespace

// Player ----------------------------------------------------------------------------------------

MediaModule::Player::Player (ModuleAPI& moduleApi, const std::string& filePath, double rate)
    : api (moduleApi), path (filePath), sampleRate (rate)
{
    // Each early return below leaves readerSource null. Such a player is still valid: Render then
    // writes no audio and only counts samples, and its length and tempo list are not filled from a
    // file.
    std::unique_ptr<WindowsResourceLocation> location (api.CreateResourceLocation ("backingtracks"));
    if (location == nullptr || path.empty())
        return;
    const juce::File file = resolve (path);
    if (file.getSize() > kMaxMediaFileBytes)
    {
        api.PostMessage ("The media file " + file.getFileName().toStdString() + " is too large to play.");
        return;
    }
    std::string refusal;
    auto reader = CreateReaderFromFile (location->GetAudioFormatManager(), path, &refusal);
    if (reader == nullptr)
    {
        if (! refusal.empty())
            api.PostMessage ("The media file " + file.getFileName().toStdString() + " cannot be played: " + refusal + ".");
        return;
    }
    fileRate = reader->sampleRate;
    readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    // A block's worth of the file at the largest block, and the interpolators' margin.
    fileBlock.setSize (2, (int) std::ceil (ratio() * kMaxBlockSamples) + 8);
    length = fileRate > 0.0 ? (double) readerSource->getTotalLength() / fileRate : 0.0;
    tempos = TempoCandidates (length);
    position.store (0);
}

MediaModule::Player::~Player() = default;

double MediaModule::Player::ratio() const
{
    return sampleRate > 0.0 && fileRate > 0.0 ? fileRate / sampleRate : 1.0;
}

// Needs a non-null readerSource, which the callers check. Samples read ahead and the
// interpolators' memory belong to the old position, so both are dropped, or they would sound at
// the new one. At a file rate of 44100, 0.25 s is sample 11025.
void MediaModule::Player::seek (double seconds)
{
    readerSource->setNextReadPosition ((juce::int64) (seconds * fileRate));
    held = 0;
    primed = false;
    for (auto& interpolator : interpolators)
        interpolator.reset();
}

// Fills n output samples per channel from the file's rate. Samples that were read but not used
// stay at the front of fileBlock, counted by held, and are used first by the next call.
void MediaModule::Player::resample (float* const* channels, int n)
{
    const double r = ratio();
    // Equal rates need no interpolation, so the file is read straight into the output and
    // fileBlock stays unused.
    if (r == 1.0)
    {
        juce::AudioBuffer<float> out (channels, 2, n);
        readerSource->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        return;
    }
    // The interpolators use ratio * n samples, give or take one (and their latency's worth once
    // after a seek): the file is read ahead to that.
    const int latency = primed ? 0 : (int) juce::LagrangeInterpolator::getBaseLatency();
    // From 44100 to 48000 Hz r is 0.91875, so 128 output samples need ceil (117.6) + 1 = 119 file
    // samples once primed. The cap keeps the read inside fileBlock.
    const int needed = std::min ((int) std::ceil (r * n) + 1 + latency, fileBlock.getNumSamples());
    // Only the shortfall is read, and it goes behind the samples kept from the last call.
    if (held < needed)
    {
        readerSource->getNextAudioBlock (juce::AudioSourceChannelInfo (&fileBlock, held, needed - held));
        held = needed;
    }
    int used = 0;
    // Both interpolators are reset together and get the same ratio and count, so they use equally
    // many samples and the value left in used serves for both channels.
    for (int c = 0; c < 2; ++c)
    {
        // Fed the latency's samples first, they give the file's first sample at the seek's position.
        float primer[4];
        // The primer has room for 4 samples, so an interpolator with a longer latency would need a
        // larger array.
        const int skipped = latency > 0 ? interpolators[c].process (1.0, fileBlock.getReadPointer (c), primer, latency) : 0;
        used = skipped + interpolators[c].process (r, fileBlock.getReadPointer (c) + skipped, channels[c], n);
    }
    primed = true;
    used = std::min (used, held);
    // Moves the unused tail to the front. The regions can overlap, hence memmove.
    for (int c = 0; c < 2; ++c)
        std::memmove (fileBlock.getWritePointer (c), fileBlock.getReadPointer (c) + used, (size_t) (held - used) * sizeof (float));
    held -= used;
}

void MediaModule::Player::Render (StereoBlock& block, int n, const TransportInfo& info)
{
    if (readerSource == nullptr)
    {
        position.fetch_add (n, std::memory_order_relaxed);
        return;
    }
    // Also true once the file has run out, since playing is then false while started stays true.
    // The file therefore loops, each round waiting for the first half of a beat.
    if (! started.load (std::memory_order_relaxed) || ! playing.load (std::memory_order_relaxed))
    {
        // Playback begins in the first half of a beat, as far into the file as the beat has run.
        const double f = info.ppqPosition - std::round (info.ppqPosition);
        // At beat 4.25 f is 0.25 and playback begins; at 4.75 f is -0.25 and it waits for beat 5.
        if (f >= 0.0)
        {
            // At 120 BPM, f = 0.25 is 0.125 s into the file, which is position 6000 at 48000 Hz.
            const double t = info.tempo > 0 ? f * 60.0 / info.tempo : 0.0;
            position.store ((int) std::floor (sampleRate * t + 0.5), std::memory_order_relaxed);
            seek (t);
            started.store (true, std::memory_order_relaxed);
            playing.store (true, std::memory_order_relaxed);
        }
    }
    if (started.load (std::memory_order_relaxed))
    {
        float* channels[] = { block.left, block.right };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        const juce::AudioSourceChannelInfo out (&buffer, 0, n);
        if (playing.load (std::memory_order_relaxed))
        {
            resample (channels, n);
            // Past the end of the file, as the transport source judged it.
            if (readerSource->getNextReadPosition() > readerSource->getTotalLength() + 1)
                playing.store (false, std::memory_order_relaxed);
        }
        else
            out.clearActiveBufferRegion();
    }
    // Counts waiting blocks too, so the position leaves 0 as soon as Render has run, which is how
    // Process knows that a rewind is due.
    position.fetch_add (n, std::memory_order_relaxed);
}

void MediaModule::Player::UpdateVideo()
{
    if (! videoAllowed || ! IsVideoFile (path))
        return;
    // Cleared so that the message is logged once per player and not at each timer tick.
    videoAllowed = false;
    api.Log ("No video playback in this build: only the sound of " + path + " plays", false);
}

void MediaModule::Player::Rewind()
{
    // With both flags down the next Render waits for a beat again. The position goes back to 0, so
    // Process does not repeat the rewind in every idle block.
    started.store (false, std::memory_order_relaxed);
    playing.store (false, std::memory_order_relaxed);
    if (readerSource != nullptr)
        seek (0.0);
    position.store (0, std::memory_order_relaxed);
}

// MediaModule ------------------------------------------------------------------------------------

std::vector<int> MediaModule::TempoCandidates (double lengthSeconds)
{
    std::vector<int> found;
    // Collects the lowest five whole tempos at which the length is within 0.01 of a whole number
    // of beats. A file of 8 s gives 60, 75, 90, 105 and 120.
    for (int f = 60; f <= 199 && found.size() < 5; ++f)
    {
        const double beats = lengthSeconds * f / 60.0;
        if (std::abs (beats - std::round (beats)) <= 0.01)
            found.push_back (f);
    }
    return found;
}

bool MediaModule::IsVideoFile (const std::string& path)
{
    // Judged by the extension alone, in lower case, so "CLIP.MP4" counts and the content is not
    // looked at.
    const juce::String extension = juce::File (ToJuceString (path)).getFileExtension().toLowerCase();
    return extension == ".mp4" || extension == ".m4v" || extension == ".avi" || extension == ".mov";
}

MediaModule::MediaModule (ModuleAPI& moduleApi) : OstinelModule (moduleApi, kindOther)
{
    progressTexture = api->CreateTexture (1);
    if (progressTexture != nullptr)
    {
        progressTexture->Clear();
        progressTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.5f);
    }
    api->SetParameterType (0, kEnable, 3);
    if (modulations != nullptr)
        modulations[kEnable].SetValue (1.0f);
}

MediaModule::~MediaModule()
{
    // The timer stops before the players go, because its callback works on both owned and retired.
    stopTimer();
    current.store (nullptr);
    const std::lock_guard<std::mutex> guard (playersLock);
    owned.reset();
    retired.clear();
}

std::shared_ptr<MediaModule::Player> MediaModule::GetPlayer()
{
    const std::lock_guard<std::mutex> guard (playersLock);
    return owned;
}

void MediaModule::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

std::string MediaModule::QuotedResourcePath (const std::string& value)
{
    // The shortest accepted value is one character between quotes. An empty result means that the
    // value was refused, and Load then opens nothing.
    if (value.size() < 3 || value.front() != '"' || value.back() != '"')
        return {};
    std::string path = value.substr (1, value.size() - 2);
    if (! IsAllowedResourcePath (*api, path, "backingtracks", ResourceOrigin::patchText))
    {
        api->PostMessage ("The media file " + path + " lies outside the data folder and its resource folders.");
        return {};
    }
    return path;
}

bool MediaModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    int32_t rate = 0, block = 128;
    api->GetAudioSettings (rate, block);
    for (const auto& child : data.settings->children)
    {
        // The path is the key of the node's single child, still in its quotes. Without a usable
        // sample rate the file is skipped.
        if (child->key == "file" && child->children.size() == 1 && rate >= 1)
        {
            const std::string path = QuotedResourcePath (child->children[0]->key);
            if (! path.empty())
                OpenMedia (path);
        }
        else if (child->key == "enable")
            LoadParameter (*child, kEnable, ModulationDesc());
    }
    // True means that there were settings to read, not that a file was opened.
    return true;
}

void MediaModule::OpenMedia (const std::string& path)
{
    int32_t rate = 0, block = 128;
    api->GetAudioSettings (rate, block);
    if (rate < 1)
        return;
    // The player is built before the lock is taken, so opening the file does not hold up GetPlayer
    // or the timer's clean-up.
    auto fresh = std::make_shared<Player> (*api, path, (double) rate);
    length.store (fresh->GetLength());
    const std::lock_guard<std::mutex> guard (playersLock);
    // The raw pointer is taken before fresh is moved from, as it would be null afterwards.
    current.store (fresh.get());
    // The old player is kept and not destroyed here, because Process may still be rendering from
    // it.
    if (owned != nullptr)
        retired.push_back (std::move (owned));
    owned = std::move (fresh);
}

void MediaModule::ReleaseRetiredPlayers()
{
    std::vector<std::shared_ptr<Player>> done;
    {
        const std::lock_guard<std::mutex> guard (playersLock);
        // A player the audio thread announced, or that someone else still holds, stays.
        const Player* announced = inUse.load();
        // Players that must stay are moved to the front and freeable marks the first to go. The
        // list's own reference counts as 1, so a higher count means that a copy from GetPlayer is
        // still in use.
        auto freeable = std::stable_partition (retired.begin(), retired.end(), [announced] (const auto& p) {
            return p.get() == announced || p.use_count() > 1;
        });
        done.assign (std::make_move_iterator (freeable), std::make_move_iterator (retired.end()));
        retired.erase (freeable, retired.end());
    }
    // done frees them here, outside the lock.
}

size_t MediaModule::GetRetiredCount()
{
    const std::lock_guard<std::mutex> guard (playersLock);
    return retired.size();
}

void MediaModule::timerCallback()
{
    // The shared copy ends with this if statement, so it does not keep a player alive during the
    // clean-up that follows.
    if (auto playing = GetPlayer())
        playing->UpdateVideo();
    ReleaseRetiredPlayers();
}

OstinelFrame* MediaModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    StereoBlock& block = bus.MakeStereo();
    const bool enabled = processing != nullptr && processing[kEnable].Value() > 0.5;
    // While enabled the module replaces the incoming audio, with silence when nothing plays. While
    // disabled that audio is left as it is.
    if (enabled)
    {
        std::fill_n (block.left, kMaxBlockSamples, 0.0f);
        std::fill_n (block.right, kMaxBlockSamples, 0.0f);
    }
    // Announce the player before using it, and check it is still the current one: a player replaced in
    // between is either seen announced by the timer, or not taken here.
    Player* playing = current.load();
    for (;;)
    {
        // The default sequentially consistent order matters: the announcement must be visible
        // before current is read again. With a weaker order the timer could miss it and free a
        // player that is then used.
        inUse.store (playing);
        Player* again = current.load();
        if (again == playing)
            break;
        playing = again;
    }
    if (playing != nullptr)
    {
        const TransportInfo transport = api->GetTransport();
        const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
        if (enabled && transport.playing)
            playing->Render (block, n, transport);
        else if (playing->GetPosition() > 0)
            playing->Rewind();
        if (sampleRate > 0)
            position.store (playing->GetPosition() / (double) sampleRate);
    }
    // Withdrawn only after the last access to the player, since the timer may free a retired one
    // from here on.
    inUse.store (nullptr);
    return frame;
}

float MediaModule::ProgressWidth() const
{
    const double len = length.load();
    if (len <= 0.0 || progressTexture == nullptr)
        return 0.0f;
    // The full bar is 0.9 of the face: 30 s of a 120 s file gives 0.225. The clamp covers a
    // position that runs past the end while the next round waits for its beat.
    return 0.9f * (float) std::clamp (position.load() / len, 0.0, 1.0);
}

void MediaModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (length.load() > 0.0 && progressTexture != nullptr)
    {
        const double beat = api->GetTransport().ppqPosition;
        // Lights the bar within 0.05 of a beat on either side: 7.97 and 8.03 are lit, 8.1 is not.
        const float lit = std::abs (beat - std::round (beat)) < 0.05 ? 1.0f : 0.0f;
        api->DrawSprite (sprite.At (0.05f, 0.68f, ProgressWidth(), 0.025f), progressTexture, 0.0f, lit);
    }
    DrawMainSwitch (sprite, mouse, false);
}

// LoopMediaModule --------------------------------------------------------------------------------

LoopMediaModule::LoopMediaModule (ModuleAPI& moduleApi, const LoadData& state) : MediaModule (moduleApi)
{
    // The binary state is read only when there are no text settings. Settings whose file was
    // refused still count as loaded.
    if (! (state.settings != nullptr && Load (state)) && state.state != nullptr)
        LoadBinary (state.state->begin, (size_t) (state.state->end - state.state->begin));
    StartTimerTick();
}

LoopMediaModule::LoopMediaModule (ModuleAPI& moduleApi, const std::string& path) : MediaModule (moduleApi)
{
    OpenMedia (path);
    StartTimerTick();
}

LoopMediaModule::~LoopMediaModule() = default;

std::string LoopMediaModule::TempoText()
{
    // The shared copy keeps the player alive while its list is read, even if OpenMedia replaces it
    // meanwhile.
    const auto playing = GetPlayer();
    if (playing == nullptr)
        return {};
    std::string text = "BPM: ";
    for (int tempo : playing->GetTempoCandidates())
        text += " " + std::to_string (tempo);
    return text;
}

void LoopMediaModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const std::string text = TempoText();
    if (titleTexture != nullptr && ! text.empty())
        titleTexture->DrawText (text, { 0.0f, 0.44f, 1.0f, 0.25f }, Style().labelColor, 1, 0);
}
} // namespace strumvex
