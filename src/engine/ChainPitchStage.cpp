/*
 * Applies pitch shifts and gains to one chain's bus in place, by one of two routes chosen from the
 * bus layout. A string bus goes through six stretchers and yields a frame whose voices are moved
 * to match; a mono or stereo bus ends as mono, goes through the streaming shifter and yields null.
 * Both routes depend on the cached rate and tuning, which Process compares on entry. The returned
 * frame is a member, so the next string-form call overwrites it.
 */
#include "engine/ChainPitchStage.h"

#include "engine/OutputStagePlayer.h"
#include "modules/framework/voice/AudioBus.h"

#include <algorithm>

namespace strumvex
{
ChainPitchStage::ChainPitchStage()
{
    frame.controllers.reserve (256);
}

void ChainPitchStage::BuildShifter (int32_t rate)
{
    shifter.Build (rate);
}

OstinelFrame* ChainPitchStage::Process (AudioBus& bus, const OstinelFrame* input, float globalShift, const float* stringShifts,
                                        float gain, const float* channelGains, int32_t rate, OutputStagePlayer& player)
{
    if (rate == 0)
        return nullptr;

    const StringTuning current (player.GetOpenStringNote (0), player.GetOpenStringNote (1), player.GetOpenStringNote (2),
                                player.GetOpenStringNote (3), player.GetOpenStringNote (4), player.GetOpenStringNote (5));
    // The cached rate starts at 0 and a rate of 0 has already returned, so the first call that
    // gets here prepares everything. BuildShifter leaves the cached rate alone and so never
    // triggers or suppresses this step.
    if (rate != sampleRate || ! (current == tuning))
    {
        sampleRate = rate;
        tuning = current;
        for (int i = 0; i < 6; ++i)
            stretchers[(size_t) i].Prepare (tuning.OpenNote (i), rate);
        shifter.Prepare (tuning.OpenNote (0), rate);
        ++prepareCount;
    }

    if (bus.layout == AudioBus::kMono || bus.layout == AudioBus::kStereo)
    {
        const int count = std::clamp (bus.sampleCount, 0, kMaxBlockSamples);
        if (bus.mono == nullptr)
        {
            bus.mono = std::make_unique<MonoBlock>();
            bus.mono->count = count;
        }
        MonoBlock& mono = *bus.mono;
        // The two sides are summed without halving: 0.5 on both gives 1.0.
        if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
            for (int k = 0, n = std::clamp (bus.stereo->count, 0, kMaxBlockSamples); k < n; ++k)
                mono.samples[k] = bus.stereo->left[k] + bus.stereo->right[k];
        bus.layout = AudioBus::kMono;
        shifter.Process (mono.samples, mono.count, globalShift);
        if (gain != 1.0f)
            for (int k = 0, n = std::clamp (mono.count, 0, kMaxBlockSamples); k < n; ++k)
                mono.samples[k] *= gain;
        return nullptr;
    }

    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return nullptr;

    HexAudioBlock& block = *bus.strings;
    const int frames = std::clamp (block.frames, 0, kMaxBlockSamples);
    for (int i = 0; i < 6; ++i)
    {
        float* samples = block.Channel (i);
        stretchers[(size_t) i].Process (samples, frames, block.stringNotes[i], stringShifts[i] + globalShift);
        // Both gains multiply, so a string gain of 0.5 under a gain of 0.5 scales by 0.25; a
        // product of exactly 1 skips the loop.
        const float g = channelGains[i] * gain;
        if (g != 1.0f)
            for (int k = 0; k < frames; ++k)
                samples[k] *= g;
    }

    // The shifts go into a copy, so the caller's frame keeps its pitches for the other chains that
    // read it.
    if (input != nullptr)
        frame = *input;
    else
        frame.numVoices = 0;
    for (int v = 0; v < frame.numVoices; ++v)
    {
        OstinelFrame::Voice& voice = frame.voices[v];
        // Voices without a positive pitch are left as they are, since a shift could turn them into
        // a note.
        if (voice.GetPitch() <= 0.0f)
            continue;
        const int s = voice.stringIndex;
        // With a string shift of 2 and a global shift of -12 the voice moves by -10; a voice whose
        // string index is outside 0 to 5 moves by -12.
        const float shift = s >= 0 && s <= 5 ? stringShifts[s] + globalShift : globalShift;
        voice.SetPitch (voice.GetPitch() + shift);
    }
    return &frame;
}
} // namespace strumvex
