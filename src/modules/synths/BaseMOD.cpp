/*
 * Plays the voices of a frame through a fixed pool of generator voices and mixes them into a
 * stereo bus. For each block, Process updates stateFrame, frees faded entries, marks ended ones as
 * released, starts new ones and has renderVoice produce each entry's sound. An entry outlives its
 * frame voice so that its release can play out, and previousFrame is what shows that a voice has
 * ended. MakeVoicePool has to run before notes can sound. Meter values pass from Process to Draw
 * through atomics.
 */
#include "modules/synths/BaseMOD.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/modulation/TransportInfo.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// Indexed by parameter number; a null entry is drawn with an empty caption.
constexpr const char* kCaptions[10] = { nullptr, nullptr, "STRIKE", "PRESSURE", "BRIGHTNESS", "GLIDE", "MORPH", "AMP", nullptr, "RELEASE" };
// ln (100): the release envelope falls to 1 % over the release time.
constexpr double kReleaseLog = 4.605170185988091;
} // namespace

BaseMOD::BaseMOD (ModuleAPI& moduleApi) : OstinelModule (moduleApi, kindInstrument)
{
    // Room is reserved here so that filling and copying these frames in Process need not grow it
    // for up to 128 controllers.
    stateFrame.controllers.reserve (128);
    previousFrame.controllers.reserve (128);
    if (modulations != nullptr)
    {
        modulations[0].SetValue (1.0f);
        modulations[2] = ModulationDesc (ModulationDesc::STRIKE);
        modulations[3] = ModulationDesc (ModulationDesc::PRESSURE);
        modulations[4] = ModulationDesc (ModulationDesc::BRIGHTNESS);
        // The middle value leaves the pitch alone: renderVoice turns glide 0.5 into a bend factor
        // of 1.
        modulations[5].SetValue (0.5f);
        modulations[6].SetValue (0.0f);
        modulations[7].SetValue (1.0f);
        modulations[9].SetValue (0.06f);
    }
    for (int i = 0; i < 10; ++i)
        api->SetParameterType (0, i, 6);
}

BaseMOD::~BaseMOD() = default;

// The pool owns the generators and the entries only borrow them. The constructor does not call
// this, and takeEntry passes over entries without a voice.
void BaseMOD::MakeVoicePool()
{
    const OstinelFrame::Voice idle (0, 60, 60.0f, 1.0f, 0.5f, false, -1);
    for (size_t i = 0; i < pool.size(); ++i)
    {
        pool[i].reset (CreateVoice (idle));
        entries[i].voice = pool[i].get();
    }
}

std::string BaseMOD::ReleaseText (float value)
{
    // Works in tenths of a second with 1.0 reading as five seconds: 0.06 gives 3 and so "0.3s",
    // 1.0 gives 50 and so "5.0s".
    const long r = std::lround (value * 50.0f);
    return std::to_string (r / 10) + "." + std::to_string (std::abs (r % 10)) + "s";
}

QuillmarModule::Apperance BaseMOD::GetApperance()
{
    Apperance a;
    a.width = 3.0f;
    return a;
}

void BaseMOD::Prepare (bool, int rate, int)
{
    sampleRate = rate;
}

int BaseMOD::NumEntries() const
{
    // Entries still fading out are counted along with the held ones.
    return (int) std::count_if (entries.begin(), entries.end(), [] (const VoiceEntry& e) { return e.inUse; });
}

const BaseMOD::VoiceEntry* BaseMOD::FindEntry (int id) const
{
    for (const auto& e : entries)
        if (e.inUse && e.id == id)
            return &e;
    return nullptr;
}

BaseMOD::VoiceEntry* BaseMOD::findEntry (int id)
{
    return const_cast<VoiceEntry*> (FindEntry (id));
}

// Prefers a free entry, then the released one with the lowest envelope. A held entry is never
// taken, so the result is null when all are held.
BaseMOD::VoiceEntry* BaseMOD::takeEntry()
{
    VoiceEntry* quietest = nullptr;
    for (auto& e : entries)
    {
        if (e.voice == nullptr)
            continue;
        if (! e.inUse)
            return &e;
        if (e.released && (quietest == nullptr || e.envelope < quietest->envelope))
            quietest = &e;
    }
    return quietest;
}

OstinelFrame* BaseMOD::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    const ModulationDesc* p = processing;
    if (p == nullptr)
        return frame;
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    const float beat = (float) api->GetTransport().beatClock;
    const bool on = p[0].Value() >= 0.5;

    UpdateVoiceState (frame != nullptr ? *frame : empty, stateFrame, kRetriggerInterval, voiceIdMap, false);

    // Faded entries are freed before new voices look for room. From an envelope of 1 the level
    // 0.001 is reached after about one and a half release times, as one release time leads to
    // 0.01.
    for (auto& e : entries)
        if (e.inUse && e.released && e.envelope < 0.001)
            e.inUse = false;

    // While switched off, nothing is rendered and the bus is left as it came. Release envelopes
    // stand still too, and go on falling once the switch is back on.
    if (! on)
    {
        for (auto& e : entries)
            if (e.inUse)
                e.released = true;
    }
    else
    {
        for (int i = 0; i < previousFrame.numVoices; ++i)
        {
            const int id = previousFrame.voices[i].id;
            if (stateFrame.GetVoiceById (id) == nullptr)
                if (auto* e = findEntry (id))
                    e->released = true;
        }
    }

    if (on)
    {
        for (int i = 0; i < stateFrame.numVoices; ++i)
        {
            const auto& v = stateFrame.voices[i];
            if (findEntry (v.id) != nullptr)
                continue;
            VoiceEntry* e = takeEntry();
            // With no entry to be had, the voice stays in stateFrame without one and is tried
            // again in the next block.
            if (e == nullptr)
                break;
            // Kept aside because resetting the entry below also clears its voice pointer.
            GeneratorVoice* generator = e->voice;
            generator->Restart (v);
            *e = VoiceEntry();
            e->inUse = true;
            e->voice = generator;
            e->id = v.id;
            e->note = v.note;
            // Starting from the voice's own pitch keeps renderVoice from sliding in from the pitch
            // of the entry's former note.
            e->pitch = v.GetPitch();
            e->level = v.startLevel;
            e->flag = v.connected;
        }

        // Ascending id order.
        int count = 0;
        // Insertion sort of entry indices, without allocating: ids 7, 3, 5 in entries 0, 1, 2 give
        // the order 1, 2, 0.
        for (int i = 0; i < kPoolSize; ++i)
        {
            if (! entries[(size_t) i].inUse)
                continue;
            int k = count++;
            while (k > 0 && entries[(size_t) order[(size_t) k - 1]].id > entries[(size_t) i].id)
            {
                order[(size_t) k] = order[(size_t) k - 1];
                --k;
            }
            order[(size_t) k] = i;
        }

        auto& out = bus.MakeStereo();
        std::fill (std::begin (out.left), std::end (out.left), 0.0f);
        std::fill (std::begin (out.right), std::end (out.right), 0.0f);
        out.count = n;
        const float fs = (float) sampleRate;
        for (int k = 0; k < count; ++k)
        {
            auto& e = entries[(size_t) order[(size_t) k]];
            // A released entry plays out its release even while its frame voice goes on (as after the
            // switch was off); the voice gets a fresh entry once this one is gone.
            const OstinelFrame::Voice* v = e.released ? nullptr : stateFrame.GetVoiceById (e.id);
            std::fill (std::begin (scratch.left), std::end (scratch.left), 0.0f);
            std::fill (std::begin (scratch.right), std::end (scratch.right), 0.0f);
            scratch.count = n;
            // The first pass is thrown away. It brings the generator, amp and glide up to their
            // values, so the pass that is kept starts there instead of ramping.
            if (warmUpNewVoices && v != nullptr && v->age == 1)
            {
                renderVoice (e, v, scratch, n, fs, beat);
                std::fill (std::begin (scratch.left), std::end (scratch.left), 0.0f);
                std::fill (std::begin (scratch.right), std::end (scratch.right), 0.0f);
            }
            renderVoice (e, v, scratch, n, fs, beat);
            // A voice is mixed only if its block still has the output's length after rendering.
            if (scratch.count == out.count && out.count > 0)
                for (int i = 0; i < n; ++i)
                {
                    out.left[i] += scratch.left[i];
                    out.right[i] += scratch.right[i];
                }
        }
    }

    // Each meter shows the highest value among held voices and falls to 0 when there are none.
    float strike = 0.0f, pressure = 0.0f, brightness = 0.0f;
    for (const auto& e : entries)
    {
        if (! e.inUse || e.released)
            continue;
        strike = std::max (strike, e.strike);
        pressure = std::max (pressure, e.pressure);
        brightness = std::max (brightness, e.brightnessMeter);
    }
    meters[0].store (strike);
    meters[1].store (pressure);
    meters[2].store (brightness);

    // The next block compares against this copy to find ended voices. The returned pointer is to a
    // member that the next call overwrites.
    previousFrame = stateFrame;
    return &stateFrame;
}

void BaseMOD::renderVoice (VoiceEntry& e, const OstinelFrame::Voice* v, StereoBlock& block, int n, float fs, float beat)
{
    // Both values are divisors below.
    if (n <= 0 || ! (fs > 0.0f))
        return;
    const ModulationDesc* p = processing;
    // Samples since the voice began, counting earlier blocks as n long: age 1 gives 0, age 3 with
    // 512 samples gives 1024.
    const int offset = v != nullptr ? (v->age - 1) * n : 0;
    const auto voiceValue = [&] (int index) { return p[index].VoiceValue (v, offset, fs, beat); };

    const double release = p[9].Evaluate (beat);
    // Factor per sample: a release of 0.3 at 48000 Hz falls to 1 % in 14401 samples. The added 1
    // keeps the divisor above zero for a release of 0.
    const double decay = std::exp (-kReleaseLog / (release * fs + 1.0));

    if (v != nullptr)
    {
        e.voice->Update (*v, voiceValue (2), voiceValue (3), voiceValue (4), voiceValue (5));
        e.ampStep = (voiceValue (7) - e.amp) / (float) n;
        e.glideStep = (voiceValue (5) - e.glide) / (float) n;
    }
    else
    {
        e.ampStep = e.glideStep = 0.0f;
    }

    // The old pitch has to be read before e.pitch is overwritten, as the slide runs from one to
    // the other. In release the pitch stays, so both frequencies are equal.
    const double fromFrequency = PitchToFrequency (e.pitch);
    if (v != nullptr)
        e.pitch = v->GetPitch();
    const double toFrequency = PitchToFrequency (e.pitch);

    if (v != nullptr)
    {
        e.strike = voiceValue (2);
        e.pressure = voiceValue (3);
        const double target = e.pressure;
        // The ramp continues from the last block's end, while a new voice starts at its target.
        // From 0.2 to 0.6 over 4 samples it gives 0.2, 0.3, 0.4, 0.5, and the next block begins at
        // 0.6.
        const double start = v->age == 1 ? target : e.envelope;
        for (int k = 0; k < n; ++k)
            envelope[(size_t) k] = (float) (start + k * (target - start) / n);
        e.envelope = target;

        const double brightTarget = voiceValue (4);
        const double brightStart = v->age == 1 ? brightTarget : e.brightness;
        for (int k = 0; k < n; ++k)
        {
            // Brightness runs from the note's own pitch at 0 up to pitch 128 at 1: for pitch 60, a
            // brightness of 0.5 gives 94. The curve stores that frequency in cycles per sample.
            const double b = brightStart + k * (brightTarget - brightStart) / n;
            curve[(size_t) k] = (float) (PitchToFrequency ((128.0 - e.pitch) * b + e.pitch) / fs);
        }
        e.brightness = brightTarget;
    }
    else
    {
        e.pressure = p[3].VoiceValue (nullptr, 0, fs, beat);
        for (int k = 0; k < n; ++k)
        {
            e.envelope *= decay;
            envelope[(size_t) k] = (float) e.envelope;
        }
        // Brightness falls in a straight line by about 0.5 per release time, for example from 0.8
        // to 0.3, and stops at 0, where the curve rests on the note's pitch.
        const double fall = 0.5 / (release * fs + 1.0);
        for (int k = 0; k < n; ++k)
        {
            e.brightness = std::max (0.0, e.brightness - fall);
            curve[(size_t) k] = (float) (PitchToFrequency ((128.0 - e.pitch) * e.brightness + e.pitch) / fs);
        }
    }
    e.brightnessMeter = (float) e.brightness;

    double f = fromFrequency / fs;
    // A constant factor per sample makes the slide even in pitch: from 220 to 440 Hz over 512
    // samples it is the 512th root of 2.
    const double ratio = std::exp (std::log ((toFrequency / fs) / (fromFrequency / fs)) / n);
    for (int k = 0; k < n; ++k)
    {
        // One semitone either way: glide 0 lowers the pitch by a semitone and 1 raises it by one.
        const double bend = std::pow (1.05946309436, 2.0 * e.glide - 1.0);
        float pair[2] = { 0.0f, 0.0f };
        e.voice->Tick (pair, f * bend, 2.0 * (e.amp * 0.25) * 0.27);
        if (! e.released)
        {
            e.amp += e.ampStep;
            e.glide += e.glideStep;
        }
        block.left[k] = pair[0] * 0.2f;
        block.right[k] = pair[1] * 0.2f;
        f *= ratio;
    }
    // The envelope has not been applied to the block up to here; it is only handed to Render along
    // with the curve. In release v is null.
    e.voice->Render (v, block, envelope.data(), curve.data(), n);
}

void BaseMOD::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const float width = GetApperance().width;
    // clang-format off
    const float w = width < 3.0f ? 1.0f : width == 3.0f ? 0.33f : 0.25f;
    // clang-format on
    const float x = knobColumnOnRight ? 1.0f - w : 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const int parameter = 2 + k;
        // Hidden knobs leave their cells empty, so parameters 3 and 4 keep their places.
        if (! showAllKnobs && parameter != 3 && parameter != 4)
            continue;
        const Sprite cell = api->MakeSprite (sprite, { x, 0.11f + 0.22f * (float) k, w, 0.22f }, 0.0f);
        auto& d = modulations[parameter];
        // A strike or pressure knob left without any modulation gets its default source back.
        if (api->Knob (cell, parameter, d, mouse) && d.kind == ModulationDesc::ZERO)
        {
            if (parameter == 2)
                d = ModulationDesc (ModulationDesc::STRIKE);
            else if (parameter == 3)
                d = ModulationDesc (ModulationDesc::PRESSURE);
        }
        if (Texture* texture = GetParameterTexture (parameter))
            api->DrawSprite (cell, texture, 0.0f, meters[(size_t) k].load());
        api->RegisterWidget (0, parameter, cell);
    }
}

void BaseMOD::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr || index < 0 || index >= kNumParameters)
        return;
    if (index == 0)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const char* caption = index < 10 && kCaptions[index] != nullptr ? kCaptions[index] : "";
    const ModulationDesc& d = modulations[index];
    // A sourced parameter has no fixed value to show, so only the knob's face is drawn.
    if (d.kind == ModulationDesc::SOURCED)
    {
        texture->DrawKnobFace (focused, Style(), caption);
        return;
    }
    if (index == 9)
    {
        const float value = (float) d.Value();
        texture->DrawKnob (std::clamp (value, 0.0f, 1.0f), focused, Style(), caption, ReleaseText (value).c_str(), 0);
        return;
    }
    texture->DrawKnob (std::clamp (d.scale, 0.0f, 1.0f), focused, Style(), caption, "", 0);
}
} // namespace strumvex
