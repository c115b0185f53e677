/*
 * Turns the voices of each frame into stereo sound from the loaded sample groups. For each block
 * Process matches the frame's voices to its own states by id: known ones take new targets through
 * updateVoice, new ones get their regions from startVoice, and vanished ones are marked released
 * and fade. renderVoice then adds the states in use to the bus, after which faded states are
 * cleared and meters stored. States hold bare pointers into the layers' groups, so a layer may
 * change only under the lock and together with clearing the voices. SelectLayerGroup does the slow
 * loading before that swap.
 */
#include "modules/synths/sampler/SamplerPlayback.h"

#include "modules/framework/voice/PitchFrequency.h"
#include "modules/synths/sampler/SampleLoading.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Applied per sample to a released voice's volume, but once per frame to the strike in
// updateVoice. Starting from 1, the volume falls below 0.001 after about 17,300 samples.
constexpr double kReleaseStep = 0.9996;
constexpr float kSilenceAbove = 10.0f;
// The voice the meters read when the frame has none.
const OstinelFrame::Voice kQuietVoice;

double voiceValue (const ModulationDesc* d, const OstinelFrame::Voice& voice, int startSample, float rate, float beat)
{
    return d != nullptr ? (double) d->VoiceValue (&voice, startSample, rate, beat) : 0.0;
}

// The brightness filter: a one-pole low-pass whose cutoff runs from note 65 to note 135; above
// c = 0.5 it turns into a shelf that lets the input through.
struct BrightnessFilter
{
    double c, k;
    explicit BrightnessFilter (double b)
    {
        // b = 1 gives c = 1. k is the share of the previous output that is carried on: at c = 0.5
        // it is exp(-pi), about 0.043.
        c = PitchToFrequency (b * 70.0 + 65.0) / PitchToFrequency (135.0);
        k = std::exp (-2.0 * kPi * c);
    }
    // y1 is the caller's memory for one channel of one region. The direct share of x is added only
    // to the result and does not enter that memory; at c = 1 the result is 0.5 * x + y1.
    double run (double x, double& y1) const
    {
        if (c <= 0.5)
        {
            y1 = x * (1.0 - k) + y1 * k;
            return y1;
        }
        y1 = x * (1.0 - k) - y1 * k;
        return (c - 0.5) * x + y1;
    }
};
} // namespace

// A region with fewer than two samples gives the default view, whose null left marks it as
// unplayable for renderVoice; interpolation needs two neighbours.
PlayRegion PlayRegion::Of (const SampleRegion& region)
{
    PlayRegion play;
    if (region.left == nullptr || region.left->size() < 2)
        return play;
    play.left = region.left->data();
    size_t size = region.left->size();
    if (region.right != nullptr && region.right->size() >= 2)
    {
        play.right = region.right->data();
        // The shorter channel sets the length, since both are read at the same index: 1000 left
        // and 900 right samples give 900 frames. Without a usable right channel, left sounds on
        // both sides.
        size = std::min (size, region.right->size());
    }
    play.frames = (int32_t) std::min<size_t> (size, (size_t) INT32_MAX);
    play.rootKey = std::clamp (region.rootKey, 0, 127);
    play.start = region.start;
    play.end = region.end;
    play.loopStart = std::max (region.loopStart, 0);
    play.loopEnd = std::max (region.loopEnd, 0);
    play.sampleRate = region.sampleRate;
    play.gain = region.gain;
    // renderVoice divides by level, so a zero or negative measure becomes 1.
    play.level = region.level > 0.0f ? region.level : 1.0f;
    return play;
}

SamplerPlayback::SamplerPlayback()
{
    for (auto& lamp : lamps)
        lamp.store (false);
    for (auto& meter : meters)
        meter.store (0.0f);
}

void SamplerPlayback::SetLayerGroup (int layer, std::shared_ptr<const SampleGroup> group)
{
    if (layer < 0 || layer >= kLayers)
        return;
    {
        std::lock_guard<std::mutex> held (lock);
        // Done under the same lock as the swap: a state that outlived the old group could read
        // freed samples.
        clearVoices();
        layers[(size_t) layer].swap (group);
    }
    // group now holds the previous samples: freed here, outside the lock.
    group.reset();
}

std::shared_ptr<const SampleGroup> SamplerPlayback::GetLayerGroup (int layer) const
{
    if (layer < 0 || layer >= kLayers)
        return {};
    std::lock_guard<std::mutex> held (lock);
    // The returned pointer shares ownership, so the group stays alive even if the layer is
    // replaced afterwards.
    return layers[(size_t) layer];
}

void SamplerPlayback::RemoveAllVoices()
{
    std::lock_guard<std::mutex> held (lock);
    clearVoices();
}

void SamplerPlayback::clearVoices()
{
    for (auto& voice : voices)
        voice.inUse = false;
}

// Released voices that are still fading are counted too.
int SamplerPlayback::CountVoiceStates() const
{
    std::lock_guard<std::mutex> held (lock);
    return (int) std::count_if (voices.begin(), voices.end(), [] (const SamplerVoiceState& v) { return v.inUse; });
}

const SampleRegion* SamplerPlayback::FindRegion (const SampleGroup& group, int note, double strike)
{
    // Strike 0.5 becomes velocity 64; strike 0 becomes 1, so it can still match a range that
    // begins at 1.
    const int velocity = std::clamp ((int) std::floor (strike * 127.0 + 0.5), 1, 127);
    const SampleRegion* best = nullptr;
    int bestDistance = 0;
    for (const auto& region : group.regions)
    {
        const int distance = std::abs (region.rootKey - note);
        // The strict comparison keeps the first of equally near regions. For note 60 at velocity
        // 64, root 64 with range 1 to 99 wins over root 60 with range 100 to 127, which fails the
        // velocity test.
        if (region.velocityLow <= velocity && velocity <= region.velocityHigh && distance < 8
            && (best == nullptr || distance < bestDistance))
        {
            best = &region;
            bestDistance = distance;
        }
    }
    if (best != nullptr)
        return best;
    for (const auto& region : group.regions)
    {
        const int distance = std::abs (region.rootKey - note);
        if (best == nullptr || distance < bestDistance)
        {
            best = &region;
            bestDistance = distance;
        }
    }
    return best;
}

void SamplerPlayback::startVoice (SamplerVoiceState& voice) const
{
    // Set for voices that are not legato as well: they can sound both regions, mixed by the
    // balance.
    if (const auto& legatoGroup = layers[2]; legatoGroup != nullptr)
        if (const auto* region = FindRegion (*legatoGroup, voice.note, voice.strike))
            voice.legatoRegion = PlayRegion::Of (*region);
    // A legato voice with audio from layer 2 gets no primary region, and its layer stays -1, so it
    // lights neither of the first two lamps. Without such audio it goes on to an ordinary layer.
    if (voice.legato && voice.legatoRegion.left != nullptr)
        return;
    // Strikes below 0.5 prefer layer 1, the others layer 0; an empty layer hands over to the other
    // one.
    int chosen = voice.strike < 0.5 ? 1 : 0;
    if (layers[(size_t) chosen] == nullptr)
        chosen = 1 - chosen;
    if (layers[(size_t) chosen] == nullptr)
        return;
    if (const auto* region = FindRegion (*layers[(size_t) chosen], voice.note, voice.strike))
        voice.primary = PlayRegion::Of (*region);
    voice.layer = chosen;
}

bool SamplerPlayback::updateVoice (SamplerVoiceState& voice, const OstinelFrame::Voice& input,
                                   const SamplerParameters& p, float rate) const
{
    const int at = input.Age() * 128;
    voice.pitch = input.GetPitch();
    // The old target becomes the start of the next ramp, so gain and brightness move on from there
    // without a jump.
    voice.gain = voice.targetGain;
    voice.targetGain = voiceValue (p.pressure, input, at, rate, p.beat);
    voice.brightness = voice.targetBrightness;
    voice.targetBrightness = std::clamp (voiceValue (p.brightness, input, at, rate, p.beat), 0.0, 1.0);
    // 0.5 means no offset; 0 and 1 bend one semitone down and up.
    voice.pitchOffset = (voiceValue (p.glide, input, at, rate, p.beat) - 0.5) * 2.0;
    if (voice.released)
    {
        // Reached when a released id shows up in a frame again: the voice stays released, and
        // false makes Process drop it once the strike has sunk far enough.
        voice.strike *= kReleaseStep;
        return voice.strike >= 1e-6;
    }
    return true;
}

std::pair<bool, bool> SamplerPlayback::renderVoice (SamplerVoiceState& voice, StereoBlock& block, int n, double rate,
                                                    double primaryLevel, double legatoLevel) const
{
    auto renderRegion = [&] (const PlayRegion& r, float& position, double& filterLeft, double& filterRight,
                             double level) -> bool {
        // Without a loop (loopEnd 0) a region plays until the position nears end; a loop needs
        // loopEnd above loopStart and has no finish of its own.
        const bool playable = r.left != nullptr && r.end > r.start
                              && ((r.loopEnd == 0 && position + 1.0f < (float) r.end) || r.loopEnd > r.loopStart);
        if (! playable)
        {
            position += (float) n;
            return false;
        }
        // Pitch 72 on root key 60 gives a step of 2 when the rates agree. The rate ratio covers
        // whatever difference ConvertRegionsToRate left.
        double step = std::pow (2.0, ((double) voice.pitch - r.rootKey + voice.pitchOffset) / 12.0) * r.sampleRate / rate;
        // The position is carried into the next block, so an infinite or NaN step would spoil it
        // for good.
        if (! std::isfinite (step) || step < 0.0)
            step = 0.0;
        // Beyond the loop and the buffer nothing plays: a far step only moves the position on.
        step = std::min (step, 1.0e6);
        double g = voice.gain, b = voice.brightness;
        const double gStep = (voice.targetGain - voice.gain) / n;
        const double bStep = (voice.targetBrightness - voice.brightness) / n;
        // Dividing by the measured level evens out regions: a measure twice as high halves the
        // factor.
        const float amp = (float) (r.gain * (level * 10.0 / r.level) * voice.volume);
        // Keeps i + 1 inside the buffers: with 1000 frames and end at 1200 the limit is 999, and
        // the highest index read is 998.
        const int32_t limit = std::min (std::max (r.end, r.loopEnd), r.frames - 1);
        for (int s = 0; s < n; ++s)
        {
            if (r.loopEnd > 0 && position >= (float) r.loopEnd)
                position = (float) r.loopStart;
            if (position >= 0.0f && position + 1.0f < (float) limit)
            {
                const int i = (int) position;
                const float frac = position - (float) i;
                const float xl = r.left[i] + (r.left[i + 1] - r.left[i]) * frac;
                const float xr = r.right != nullptr ? r.right[i] + (r.right[i + 1] - r.right[i]) * frac : xl;
                const BrightnessFilter filter (b);
                // The gain acts squared: g = 0.5 gives 0.5 * amp, g = 1 gives 2 * amp.
                const double gain2 = 2.0 * g * g * amp;
                block.left[s] += (float) (filter.run (xl, filterLeft) * gain2);
                block.right[s] += (float) (filter.run (xr, filterRight) * gain2);
                g += gStep;
                b += bStep;
            }
            position = (float) (position + step);
        }
        return true;
    };
    const bool primary = renderRegion (voice.primary, voice.primaryPosition, voice.primaryFilterLeft,
                                       voice.primaryFilterRight, primaryLevel);
    const bool legato = renderRegion (voice.legatoRegion, voice.legatoPosition, voice.legatoFilterLeft,
                                      voice.legatoFilterRight, legatoLevel);
    return { primary, legato };
}

void SamplerPlayback::Process (AudioBus& bus, const OstinelFrame& frame, const SamplerParameters& p, double sampleRate)
{
    auto& block = bus.MakeStereo();
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // Silence is written before the lock is tried, so the early return below leaves a silent bus.
    // It also leaves previousIds alone, so a voice that vanished during a missed block is still
    // noticed in the next one.
    std::fill (block.left, block.left + kMaxBlockSamples, 0.0f);
    std::fill (block.right, block.right + kMaxBlockSamples, 0.0f);
    std::unique_lock<std::mutex> held (lock, std::try_to_lock);
    if (! held.owns_lock() || n == 0)
        return;
    const float rate = (float) sampleRate;

    const double v = p.balance != nullptr ? p.balance->Value() : 0.5;
    // The squares of the two levels add up to 1: balance 0.5 gives both about 0.707, balance 1
    // leaves only the primary regions.
    const double primaryLevel = std::sin (v * kPi / 2.0);
    const double legatoLevel = std::sin ((1.0 - v) * kPi / 2.0);

    auto find = [&] (int id) -> SamplerVoiceState* {
        for (auto& voice : voices)
            if (voice.inUse && voice.id == id)
                return &voice;
        return nullptr;
    };
    const int count = std::clamp ((int) frame.numVoices, 0, OstinelFrame::kMaxVoices);

    // Voices of the last frame that left this one are released.
    bool someoneLeft = false;
    for (int k = 0; k < previousCount; ++k)
    {
        const int id = previousIds[(size_t) k];
        bool present = false;
        for (int j = 0; j < count; ++j)
            present = present || frame.voices[j].id == id;
        if (! present)
            if (auto* voice = find (id))
            {
                voice->released = true;
                someoneLeft = true;
            }
    }

    for (int j = 0; j < count; ++j)
    {
        const auto& input = frame.voices[j];
        // A held voice whose state was cleared or dropped is not found here and starts anew from
        // the layers' present groups.
        if (auto* voice = find (input.id))
        {
            if (! updateVoice (*voice, input, p, rate))
                voice->dropped = true;
            continue;
        }
        // A free state, else (as the synth base does) the quietest released one; only when every state
        // holds a voice still in the frame does the new voice wait.
        auto free = std::find_if (voices.begin(), voices.end(), [] (const SamplerVoiceState& s) { return ! s.inUse; });
        if (free == voices.end())
            for (auto it = voices.begin(); it != voices.end(); ++it)
                if (it->released && (free == voices.end() || it->volume < free->volume))
                    free = it;
        if (free == voices.end())
            continue;
        const int at = input.Age() * 128;
        SamplerVoiceState state;
        state.inUse = true;
        state.id = input.id;
        state.note = input.note;
        state.pitch = input.GetPitch();
        state.strike = voiceValue (p.strike, input, at, rate, p.beat);
        // Start and target are equal, so the first block has no ramp.
        state.targetGain = state.gain = voiceValue (p.pressure, input, at, rate, p.beat);
        state.targetBrightness = state.brightness = std::clamp (voiceValue (p.brightness, input, at, rate, p.beat), 0.0, 1.0);
        state.pitchOffset = (voiceValue (p.glide, input, at, rate, p.beat) - 0.5) * 2.0;
        // Departures are handled before this loop so that a note starting in the very frame where
        // another ends counts as legato.
        state.legato = input.connected != 0 || someoneLeft;
        startVoice (state);
        *free = state;
    }

    // Render in ascending id order.
    std::array<SamplerVoiceState*, kMaxVoiceStates> order {};
    int active = 0;
    for (auto& voice : voices)
        if (voice.inUse)
            order[(size_t) active++] = &voice;
    std::sort (order.begin(), order.begin() + active, [] (auto* a, auto* b) { return a->id < b->id; });
    bool lit[kLayers] = { false, false, false };
    for (int k = 0; k < active; ++k)
    {
        auto& voice = *order[(size_t) k];
        const auto [primary, legato] = renderVoice (voice, block, n, sampleRate, primaryLevel, legatoLevel);
        // Released voices do not light the first two lamps, though they may still sound; the third
        // stays lit while a legato region plays.
        if (primary && ! voice.released && voice.layer >= 0 && voice.layer < 2)
            lit[voice.layer] = true;
        lit[2] = lit[2] || legato;
    }
    for (int i = 0; i < kLayers; ++i)
        lamps[(size_t) i].store (lit[i], std::memory_order_relaxed);

    bool tooLoud = false;
    // Written as a negated <= so that NaN, which fails every such comparison, silences the block
    // too.
    for (int s = 0; s < n; ++s)
        tooLoud = tooLoud || ! (std::abs (block.left[s]) <= kSilenceAbove) || ! (std::abs (block.right[s]) <= kSilenceAbove);
    if (tooLoud)
    {
        std::fill (block.left, block.left + kMaxBlockSamples, 0.0f);
        std::fill (block.right, block.right + kMaxBlockSamples, 0.0f);
    }

    // The fade moves once per block, after rendering: 128 samples multiply the volume by about
    // 0.95, and the 135th such block takes it below 0.001.
    const double decay = std::pow (kReleaseStep, n);
    for (auto& voice : voices)
        if (voice.inUse && voice.released)
        {
            voice.volume *= decay;
            if (voice.volume < 0.001)
                voice.dropped = true;
        }
    // Cleared only here, so voices dropped during the update were still rendered in this block.
    for (auto& voice : voices)
        if (voice.dropped)
            voice = SamplerVoiceState();

    // Meters: the loudest voice of the frame, or a default voice.
    const OstinelFrame::Voice* loudest = nullptr;
    float loudestLevel = 0.0f;
    for (int j = 0; j < count; ++j)
    {
        // Levels under 1 count as 1, so among quiet voices the first one wins.
        const float level = std::max (frame.voices[j].GetNewestLevel(), 1.0f);
        if (loudest == nullptr || level > loudestLevel)
        {
            loudest = &frame.voices[j];
            loudestLevel = level;
        }
    }
    if (loudest == nullptr)
        loudest = &kQuietVoice;
    const int at = (loudest->Age() - 1) * n;
    const ModulationDesc* metered[] = { p.strike, p.pressure, p.brightness };
    for (int k = 0; k < 3; ++k)
        meters[(size_t) (2 + k)].store ((float) voiceValue (metered[k], *loudest, at, rate, p.beat), std::memory_order_relaxed);

    previousCount = count;
    for (int j = 0; j < count; ++j)
        previousIds[(size_t) j] = frame.voices[j].id;
}
} // namespace strumvex

namespace strumvex
{
bool SelectLayerGroup (SamplerPlayback& playback, const SampleGroupList& groups, int layer, int groupIndex,
                       double sampleRate, const std::string& instrumentPath, juce::AudioFormatManager& formats,
                       const std::vector<juce::File>& allowedFolders, std::string* refusal)
{
    if (groupIndex < 0 || (size_t) groupIndex >= groups.size() || layer < 0 || layer >= SamplerPlayback::kLayers)
        return false;
    playback.RemoveAllVoices();
    // The audio goes into a copy, not into the caller's list, and the lock is not held while
    // loading, so Process can keep running.
    auto copy = std::make_shared<SampleGroup> (groups[(size_t) groupIndex]);
    if (! LoadGroupAudio (*copy, instrumentPath, formats, allowedFolders, refusal))
        return false;
    ConvertRegionsToRate (copy->regions, sampleRate);
    // Measured after the conversion, so that the level describes the samples that will be played.
    MeasureRegionLevels (copy->regions);
    // Voices started since the first removal are removed again with the swap.
    playback.SetLayerGroup (layer, std::move (copy));
    return true;
}
} // namespace strumvex
