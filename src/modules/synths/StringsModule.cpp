/*
 * Plays each voice from a precomputed pad wavetable for its note, read at four times the output
 * rate, filtered by a ladder per channel and then decimated. Tables are built once per sample rate
 * and shared between modules, so starting a voice only picks a table and resets its state. Update
 * sets the reading speed from pitch and glide, and Render does all the sound work. Positions,
 * filters and decimators carry over from block to block, so a voice's blocks must be rendered in
 * order.
 */
#include "modules/synths/StringsModule.h"

#include "dsp/PadSynthTable.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/voice/PitchFrequency.h"

#include <cmath>
#include <map>
#include <mutex>

namespace strumvex
{
namespace
{
constexpr int kHighestNote = StringsModule::kLowestNote + StringsModule::kNumTables - 1;

void setUpLadder (VAFilterQuad& q, double rate)
{
    for (auto& s : q.stages)
    {
        s.sampleRate = rate;
        s.lowPassOut = true;
    }
    q.sampleRate = rate;
    q.samplePeriod = 1.0 / rate;
    q.cutoff = 500.0;
    q.resonanceMod = 0.0;
    q.baseK = 0.0;
    q.alpha0 = 1.0;
    q.mixA = q.mixB = q.mixC = q.mixD = 0.0;
    q.type = 0;
    q.SetResonance (0.25);
    q.UpdateCoefficients();
    q.type = 0;
    // No real cutoff is negative, so the cached value cannot match the first one that Render sets.
    q.cachedCutoff = -1.0;
    q.Reset();
    q.drive = 1.0;
    q.driveBoost = 1.0;
}
} // namespace

// Samples and holds the input at the lower rate, smoothing each step over two calls. With ratio
// 0.25 and phase starting at 0, every fourth call wraps with f at 0, and the new held value is
// then exactly x.
float SplineDecimator::Process (float x)
{
    const float out = output;
    phase += ratio;
    if (phase >= 1.0f)
    {
        phase -= 1.0f;
        // f is how far past the crossing this input lies, in input samples, so d is the input
        // interpolated at the crossing. At f = 0.5 the returned value takes an eighth of the step
        // early and the next one falls an eighth short.
        const float f = phase / ratio;
        const float c = held;
        const float d = previousInput + (x - previousInput) * (1.0f - f);
        held = d;
        output = d - 0.5f * (1.0f - f) * (1.0f - f) * (d - c);
        previousInput = x;
        return out + 0.5f * f * f * (d - c);
    }
    output = held;
    previousInput = x;
    return out;
}

std::shared_ptr<const StringsModule::Tables> StringsModule::TablesFor (int sampleRate)
{
    static std::mutex lock;
    // Weak pointers let the tables go with their last module; an expired entry is simply built
    // again. The lock is held during the build, so a second caller for the same rate waits and
    // shares the result.
    static std::map<int, std::weak_ptr<const Tables>> built;
    const std::lock_guard<std::mutex> guard (lock);
    if (auto existing = built[sampleRate].lock())
        return existing;
    auto tables = std::make_shared<Tables>();
    tables->samples.assign ((size_t) kNumTables * kTableSize, 0.0f);
    if (sampleRate > 0)
    {
        PadSynthTable pad;
        std::vector<PadSynthTable::Partial> partials;
        for (int m = kLowestNote; m <= kHighestNote; ++m)
        {
            partials.clear();
            // The limit is taken a semitone up, so a full upward glide keeps the partials below 20
            // kHz. For a 440 Hz note, 20000 / 466.16 gives 42, and the last partial is 41.
            const int limit = (int) (20000.0 / PitchToFrequency (m + 1));
            for (int g = 1; g < limit; ++g)
                partials.push_back ({ (float) g, 1e-5f / (float) g, 11.0f });
            // Built for four times the output rate, so a step of one entry per oversampled sample
            // gives the note's own pitch.
            pad.Build (4.0 * sampleRate, partials, (float) PitchToFrequency (m), 0.9f,
                       tables->samples.data() + (size_t) (m - kLowestNote) * kTableSize);
        }
    }
    built[sampleRate] = tables;
    return tables;
}

StringsModule::StringsModule (ModuleAPI& moduleApi, const LoadData&) : BaseMOD (moduleApi)
{
    if (modulations != nullptr)
        modulations[2].SetValue (0.5f);
    warmUpNewVoices = true;
    int32_t rate = 44100, blockSize = 128;
    api->GetAudioSettings (rate, blockSize);
    tableRate = rate;
    tables = TablesFor (rate);
    // Comes last because filling the pool calls CreateVoice, which needs this class to be
    // constructed.
    MakeVoicePool();
}

BaseMOD::GeneratorVoice* StringsModule::CreateVoice (const OstinelFrame::Voice& voice)
{
    return new PadVoice (*this, voice);
}

StringsModule::PadVoice::PadVoice (StringsModule& owner, const OstinelFrame::Voice& voice) : module (owner)
{
    Restart (voice);
}

void StringsModule::PadVoice::Restart (const OstinelFrame::Voice& voice)
{
    // Notes beyond the tables use the nearest one, and Update makes up the difference through the
    // reading speed.
    noteIndex = std::clamp ((int) voice.note, kLowestNote, kHighestNote);
    phase = 1330.0;
    phaseIncrement = 1.0;
    for (auto* d : { &decimatorLeft, &decimatorRight })
    {
        d->SetRatio (0.25f);
        d->Reset();
    }
    const double rate = 4.0 * module.SampleRate();
    setUpLadder (ladderLeft, rate);
    setUpLadder (ladderRight, rate);
}

void StringsModule::PadVoice::Update (const OstinelFrame::Voice& voice, float, float, float, float glide)
{
    // The glide factor is 1 at 0.5, about 1.0595 at 1 and 0.9439 at 0. An octave above the table's
    // note doubles the step.
    phaseIncrement = (double) (float) PitchToFrequency (voice.GetPitch()) / PitchToFrequency (noteIndex)
                     * std::pow (1.0594631f, 2.0f * glide - 1.0f);
}

void StringsModule::PadVoice::Tick (float out[2], double, double)
{
    // Silent because Render writes the whole block itself.
    out[0] = 0.0f;
    out[1] = 0.0f;
}

void StringsModule::PadVoice::Render (const OstinelFrame::Voice* voice, StereoBlock& block, const float* env,
                                      const float* brightnessCurve, int n)
{
    n = std::clamp (n, 0, kMaxBlockSamples);
    const int steps = 4 * n;
    const float* table = module.GetTables().Table (noteIndex);
    // Masking wraps an index only if the table size is a power of two.
    constexpr int mask = kTableSize - 1;
    for (int i = 0; i < steps; ++i)
    {
        const int p = (int) phase;
        const float frac = (float) (phase - p);
        // The envelope is squared, so 0.5 gives a gain of 0.25, and each value serves four steps.
        const float a = env[i / 4] * env[i / 4];
        left[(size_t) i] = a * ((1.0f - frac) * table[p & mask] + frac * table[(p + 1) & mask]);
        // The right channel reads the same table 100000 entries further on, which makes the two
        // sides differ without a second table.
        right[(size_t) i] = a * ((1.0f - frac) * table[(p + 100000) & mask] + frac * table[(p + 100001) & mask]);
        phase += phaseIncrement;
        // The table is periodic: wrapping keeps the position's fraction exact.
        if (phase >= kTableSize)
            phase -= kTableSize;
    }

    const double f0 = voice != nullptr ? PitchToFrequency (voice->GetPitch()) : 0.0;
    const auto channel = [&] (VAFilterQuad& ladder, SplineDecimator& decimator, const float* in, float* out) {
        for (int i = 0; i < steps; ++i)
        {
            // Once the voice has gone f0 is 0 and the ladder keeps its last cutoff while the sound
            // rings out. Otherwise brightness 0.5 gives 5000 Hz, never less than half the note's
            // frequency.
            if (f0 > 0.0 && i % 4 == 0)
            {
                ladder.cutoff = std::min (20000.0, std::max ((double) brightnessCurve[i / 4] * 10000.0, 0.5 * f0));
                ladder.UpdateCoefficients();
            }
            const float y = (float) ladder.Process (in[i]);
            // The decimator must see every step to keep its phase, though only each fourth result
            // is kept.
            const float z = decimator.Process (y);
            if (i % 4 == 3)
                out[i / 4] = z;
        }
    };
    channel (ladderLeft, decimatorLeft, left.data(), block.left);
    channel (ladderRight, decimatorRight, right.data(), block.right);
    for (int k = 0; k < n; ++k)
    {
        block.left[k] *= 0.3f;
        block.right[k] *= 0.3f;
    }

    // In the first block a short ramp from zero hides the click of starting in mid-table. It lasts
    // a quarter period, at most 256 samples: 440 Hz at 48000 gives a period of 109 and a ramp of
    // 27.
    if (voice != nullptr && voice->age == 1 && f0 > 0.0)
    {
        const int d = (int) std::floor (module.SampleRate() / f0 + 0.5);
        const int length = d >= 1028 ? 256 : std::max (1, d / 4);
        for (int k = 0; k < std::min (length, n); ++k)
        {
            const float ramp = (float) k / (float) length;
            block.left[k] *= ramp;
            block.right[k] *= ramp;
        }
    }
}

void StringsModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    const auto& style = Style();
    const float text = style.labelColor;
    const float panel = style.backgroundColor - 0.05f;
    // The help goes on the face beside the knobs, in a panel above the line that says what the synth is
    // for; the header bar keeps the module's name.
    if (faceTexture == nullptr)
        return;
    constexpr float helpHeight = 0.78f;
    faceTexture->DrawRectangle ({ 0.33f, 0.0f, 0.67f, helpHeight }, 0.0f, 0.0f, panel);
    const auto help = [&] (const char* line, Bounds box, int lines) {
        // Heights are scaled into the upper panel: the last help line ends at 0.97 * 0.78, about
        // 0.757, clear of the lower panel at 0.8.
        faceTexture->DrawText (line, { box.x, box.y * helpHeight, box.w, box.h * helpHeight }, text, lines, 1);
    };
    help ("This synth is a baseline test for how other 3rd party instruments should respond.", { 0.33f, 0.0f, 0.67f, 0.15f }, 3);
    help ("All instruments will have these 4 dimensions of MIDI Polyphonic Expression (MPE), on the "
          "left side. They can be wired with MODULATORS.",
          { 0.35f, 0.18f, 0.6f, 0.3f }, 6);
    help ("Every INSTRUMENT will interpret this as it wants, but STRIKE has to do with the note attack, "
          "whereas PRESSURE transmit during the sustain of the note.",
          { 0.33f, 0.5f, 0.67f, 0.3f }, 6);
    help ("BRIGHTNESS is typically a filter. GLIDE is always a pitch/vibrato modulation.", { 0.33f, 0.82f, 0.67f, 0.15f }, 3);
    faceTexture->DrawRectangle ({ 0.33f, 0.8f, 0.67f, 0.2f }, 0.0f, 0.0f, panel);
    faceTexture->DrawText ("for testing your setup  ", { 0.35f, 0.82f, 0.63f, 0.16f }, text, 1, 1);
}
} // namespace strumvex
