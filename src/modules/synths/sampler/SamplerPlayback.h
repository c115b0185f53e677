#pragma once
// The sound of the sampler: up to three layers, each holding a loaded group of the instrument (layers 0
// and 1 share the ordinary notes by strike, layer 2 gives legato notes), and one playback state per
// voice of the patch.
//
// Threads: group changes run on the message thread; Process runs on the audio thread. A mutex guards
// the layers and the voice table. Process only tries it and plays silence for a block it cannot take;
// group changes take it only to swap and to remove the voices, and free the old samples after letting
// go. Process allocates nothing: the voice table is fixed, and voices refer to the layers' samples
// without owning them (every change of a layer removes all voices first). Lamps and meters are atomics.
#include "modules/framework/modulation/ModulationDesc.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/synths/sampler/readers/SampleInstrument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace strumvex
{
// A region as a voice plays it: its positions and a view of its samples, owned by the layer's group.
struct PlayRegion
{
    const float* left = nullptr;
    const float* right = nullptr;
    int32_t frames = 0; // readable frames of the buffers (beyond them playback stops)
    int32_t rootKey = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    float sampleRate = 0.0f;
    float gain = 1.0f;
    float level = 1.0f;

    static PlayRegion Of (const SampleRegion& region);
};

struct SamplerVoiceState
{
    bool inUse = false;
    bool dropped = false; // removed at the end of the block
    int32_t id = 0;
    int32_t layer = -1;
    int32_t note = 0;
    float pitch = 0.0f;
    double strike = 0.0;
    double targetGain = 0.0;
    double targetBrightness = 0.0;
    double pitchOffset = 0.0;
    double gain = 0.0;
    double brightness = 0.0;
    bool legato = false;
    bool released = false;
    double volume = 1.0;
    PlayRegion primary;
    PlayRegion legatoRegion;
    float primaryPosition = 0.0f;
    float legatoPosition = 0.0f;
    double primaryFilterLeft = 0.0, primaryFilterRight = 0.0;
    double legatoFilterLeft = 0.0, legatoFilterRight = 0.0;
};

// The descriptors processing reads (the module's processing row) and the engine's beat clock.
struct SamplerParameters
{
    const ModulationDesc* strike = nullptr;
    const ModulationDesc* pressure = nullptr;
    const ModulationDesc* brightness = nullptr;
    const ModulationDesc* glide = nullptr;
    const ModulationDesc* balance = nullptr;
    float beat = 0.0f;
};

class SamplerPlayback
{
public:
    static constexpr int kLayers = 3;
    static constexpr int kMaxVoiceStates = 32;
    static constexpr int kMeters = 20;

    SamplerPlayback();

    /** Makes group the layer's group (null clears the layer). All voices are removed; the previous
        group's samples are freed after the lock is released. Message thread. */
    void SetLayerGroup (int layer, std::shared_ptr<const SampleGroup> group);
    std::shared_ptr<const SampleGroup> GetLayerGroup (int layer) const;
    /** Removes every voice state (under the lock). */
    void RemoveAllVoices();

    /** One block: the voices of the frame rendered into the bus, switched to stereo. */
    void Process (AudioBus& bus, const OstinelFrame& frame, const SamplerParameters& parameters, double sampleRate);

    /** The region of the group nearest the note whose velocity range holds the strike (below 8
        semitones), else the nearest of all; null for an empty group. */
    static const SampleRegion* FindRegion (const SampleGroup& group, int note, double strike);

    bool IsLampLit (int layer) const { return lamps[(size_t) layer].load (std::memory_order_relaxed); }
    float GetMeter (int parameter) const { return meters[(size_t) parameter].load (std::memory_order_relaxed); }
    int CountVoiceStates() const;

private:
    void startVoice (SamplerVoiceState& voice) const;
    bool updateVoice (SamplerVoiceState& voice, const OstinelFrame::Voice& input, const SamplerParameters& p,
                      float rate) const;
    std::pair<bool, bool> renderVoice (SamplerVoiceState& voice, StereoBlock& block, int n, double rate,
                                       double primaryLevel, double legatoLevel) const;
    void clearVoices();

    mutable std::mutex lock;
    std::array<std::shared_ptr<const SampleGroup>, kLayers> layers;
    std::array<SamplerVoiceState, kMaxVoiceStates> voices;
    std::array<int32_t, OstinelFrame::kMaxVoices> previousIds {};
    int previousCount = 0;
    std::array<std::atomic<bool>, kLayers> lamps;
    std::array<std::atomic<float>, kMeters> meters;
};
/** Loads group groupIndex of the instrument (read from instrumentPath) into the layer: its samples are
    read, brought to sampleRate and measured, then the copy replaces the layer's group. False, with
    the layer unchanged, for an index outside the list (voices kept) or a group that does not load
    (voices removed; a sample file refused by the media reader is named, with the reason, in *refusal).
    Message thread. */
bool SelectLayerGroup (SamplerPlayback& playback, const SampleGroupList& groups, int layer, int groupIndex,
                       double sampleRate, const std::string& instrumentPath, juce::AudioFormatManager& formats,
                       const std::vector<juce::File>& allowedFolders, std::string* refusal = nullptr);
} // namespace strumvex
