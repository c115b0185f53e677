/*
 * Bends pitch with a sine whose phase is worked out from each voice's age, so no oscillator state
 * is carried between blocks. ProcessFrame follows the input with a frame of held copies and writes
 * the bent pitch into them, while Process leaves its frame alone and adds the offset to the
 * per-string shifts of the audio block. Both get the offset from VibratoOffset. ObserveFrame
 * stores the loudest voice and the beat time: Draw shows them as knob meters, and ProcessFrame
 * uses that stored beat for its next offsets.
 */
#include "modules/machines/VibratoModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/machines/VoiceAdmission.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

constexpr const char* kVibratoLabels[4] = { "", "ONSET", "SPEED", "AMOUNT" };

// The third argument is the sample at which the voice's current block starts: age 1 gives 0, age 2
// gives 128. Without a row the value is 0, so VibratoOffset then has zero amount and returns no
// bend.
float voiceValue (const ModulationDesc* row, int index, const Voice& voice, double sampleRate, double beatTime)
{
    if (row == nullptr)
        return 0.0f;
    return row[index].VoiceValue (&voice, voice.age * 128 - 128, (float) sampleRate, (float) beatTime);
}
} // namespace

VibratoModule::VibratoModule (ModuleAPI& moduleApi, const LoadData&) : OstinelModule (moduleApi, kindOther)
{
    // Room made here lets ProcessFrame copy the controllers on the audio thread without growing
    // the storage.
    heldFrame.controllers.reserve (128);
    for (int i = kOnset; i <= kAmount; ++i)
    {
        if (modulations != nullptr)
            modulations[i].SetValue (0.5f);
        api->SetParameterType (0, i, 3);
    }
    // No state: a settings tree is not read, and there is no binary state.
}

void VibratoModule::Prepare (bool, int rate, int)
{
    // A rate of zero or less must not get through, as BlockMs divides by it.
    sampleRate = rate > 0 ? rate : kDefaultSampleRate;
}

float VibratoModule::VibratoOffset (const ModulationDesc* row, const Voice& voice, double beatTime, double blockMs,
                                    double rate)
{
    const double onset = voiceValue (row, kOnset, voice, rate, beatTime);
    // The onset in seconds is rounded to whole blocks so that it can be compared with the age. At
    // 44100 Hz a block lasts about 2.9 ms, so an onset of 0.5 becomes 172 blocks. At age 172
    // elapsed is 0 and the sine starts from zero, without a jump in pitch.
    const double onsetBlocks = std::floor (onset * 1000.0 / blockMs + 0.5);
    const double speed = voiceValue (row, kSpeed, voice, rate, beatTime);
    const double amount = voiceValue (row, kAmount, voice, rate, beatTime);
    const double elapsed = voice.age - onsetBlocks;
    if (elapsed < 0.0)
        return 0.0f;
    // The speed value 0..1 maps to 1..11 Hz, so 0.5 gives 6 Hz; elapsed times blockMs / 1000 is
    // the time in seconds since the onset ended.
    return (float) (amount * std::sin (2.0 * std::numbers::pi * (speed * 10.0 + 1.0) * elapsed * blockMs / 1000.0));
}

OstinelFrame* VibratoModule::ProcessFrame (OstinelFrame* in)
{
    if (in == nullptr)
        return in;
    heldFrame.CopyControllersFrom (*in);
    heldFrame.durationInMs = in->durationInMs;

    const double blockMs = BlockMs();
    // The offset uses the age this update gives the voice, so the update runs first and the newest
    // pitch then takes the vibrato.
    UpdateHeldVoices (heldFrame, *in, [&] (Voice& held, const Voice& v) {
        held.Update (v.sourcePitch, v.GetPitch(), std::max (v.GetNewestLevel(), 1.0f), v.GetNewestBrightness());
        held.SetPartials (v.partials);
        const float offset = VibratoOffset (processing, held, observedBeatTime, blockMs, sampleRate);
        held.SetPitch (std::clamp (v.GetPitch() + offset, 1.0f, 127.0f));
    });

    // The copy keeps the input id because the next frame's UpdateHeldVoices looks it up by that
    // id; under a fresh one it would be dropped at once.
    const VoiceAdmissionRule rule { VoiceAdmissionRule::Level::strike, VoiceAdmissionRule::Id::input,
                                    VoiceAdmissionRule::WhenFull::refuse };
    for (int i = 0; i < in->numVoices; ++i)
    {
        const Voice& v = in->voices[i];
        if (v.age != 1)
            continue;
        // A note struck again replaces the voice at its semitone.
        const int struck = RoundedNote (v.GetPitch());
        // Going down from the end, a removal does not disturb the entries still to be checked. It
        // comes before AdmitVoice so that the slot it frees counts when the rule tests for a full
        // frame.
        for (int k = heldFrame.numVoices - 1; k >= 0; --k)
            if (RoundedNote (heldFrame.voices[k].GetPitch()) == struck)
                heldFrame.RemoveVoiceAt (k);
        if (Voice* copy = AdmitVoice (heldFrame, v, rule))
            copy->connected = 0;
    }
    return &heldFrame;
}

OstinelFrame* VibratoModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (frame == nullptr || bus.layout != AudioBus::kStrings || bus.strings == nullptr || RowValue (processing, kSwitch) <= 0.5)
        return frame;
    HexAudioBlock& block = *bus.strings;
    const double beat = api->GetTransport().beatClock;
    block.shiftPending = 1;
    // Adds to the shift instead of setting it, so whatever is already in the block stays; a string
    // without a voice is left as it is.
    for (int s = 0; s < 6; ++s)
        if (const Voice* v = frame->GetVoiceOnString (s))
            block.channelShifts[s] += VibratoOffset (processing, *v, beat, BlockMs(), sampleRate);
    return frame;
}

void VibratoModule::ObserveFrame (OstinelFrame* processed)
{
    const Voice* loudest = processed != nullptr ? LoudestVoice (*processed) : nullptr;
    observedAny = loudest != nullptr;
    // Copied by value, since LoudestVoice returns a pointer into the frame and Draw needs the
    // voice later.
    if (loudest != nullptr)
        observedVoice = *loudest;
    observedBeatTime = api->GetTransport().beatClock;
}

void VibratoModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    for (int p = kOnset; p <= kAmount; ++p)
    {
        float meter = 0.0f;
        // The amount knob shows the bend itself: -1..1 semitone maps to 0..1, so the meter rests
        // at 0.5 during the onset.
        if (observedAny && modulations != nullptr)
            meter = p == kAmount ? VibratoOffset (modulations, observedVoice, observedBeatTime, BlockMs(), sampleRate) * 0.5f + 0.5f
                                 : voiceValue (modulations, p, observedVoice, sampleRate, observedBeatTime);
        DrawKnob (sprite, mouse, p, { 0.2f, 0.1f + 0.28f * (float) (p - 1), 0.6f, 0.26f }, meter);
    }
}

void VibratoModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (index >= 0 && index <= kAmount)
        RenderParameterTextureLabeled (index, texture, focused, kVibratoLabels[index], 0);
}

QuillmarModule::Apperance VibratoModule::GetApperance()
{
    Apperance a;
    a.width = 1.5f;
    return a;
}
} // namespace strumvex
