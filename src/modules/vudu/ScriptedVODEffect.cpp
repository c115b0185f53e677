/*
 * Splits the left channel into per-note harmonic parts and a leftover, lets the callback table
 * reshape both, and writes their sum to both channels. ProcessBlock first matches the frame's
 * voices to pooled renderers, releases those whose note has gone, drops the finished ones and
 * retunes the rest; then each sample passes down the live list. Prepare sets the rate and times
 * this path reads, so it belongs before the first block.
 */
#include "modules/vudu/ScriptedVODEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
namespace
{
constexpr double kOnePercentLog = -4.605170185988091;
constexpr double kResidualAttackMs = 10.0;
constexpr double kResidualReleaseMs = 1000.0;
constexpr int kTextBuffer = 32;
} // namespace

ScriptedVODEffect::ScriptedVODEffect()
{
    // Each renderer's constructor already reads this effect's releaseMs and sampleRate, which
    // works because member initialisers run before this body.
    pool.reserve (kNumNotes);
    for (int n = 0; n < kNumNotes; ++n)
        pool.push_back (std::make_unique<ScriptedVoiceRenderer> (*this));
}

ScriptedVODEffect::~ScriptedVODEffect() = default;

void ScriptedVODEffect::Prepare (int32_t rate)
{
    const double r = rate > 0 ? (double) (float) rate : 44100.0;
    // One-pole factors that leave 1 % of a step after the given time: at 48000 Hz the attack takes
    // 480 samples and the release 48000.
    residualAttack = std::exp (kOnePercentLog / (r * kResidualAttackMs * 0.001));
    residualRelease = std::exp (kOnePercentLog / (r * kResidualReleaseMs * 0.001));
    residualEnvelope = 0.0;
    sampleRate = rate;
    // The table may overwrite the three values through the pointers. Live renderers pick up
    // attackMs at the next sample and bandQ at the next block, but releaseMs is read in Restart,
    // so a running note keeps its old release speed.
    if (callbacks.prepare != nullptr)
        callbacks.prepare (callbacks.context, kind, rate, kNumBands, &attackMs, &releaseMs, &bandQ);
}

ScriptedVoiceRenderer* ScriptedVODEffect::findRenderer (int note)
{
    for (int i = 0; i < numLive; ++i)
        if (live[(size_t) i]->voice.note == note)
            return live[(size_t) i];
    return nullptr;
}

// Compacts the list in place and keeps its order, since that order decides who takes from the
// input first: A, dead B, C becomes A, C.
void ScriptedVODEffect::removeDead()
{
    int kept = 0;
    for (int i = 0; i < numLive; ++i)
        if (! live[(size_t) i]->IsDead())
            live[(size_t) kept++] = live[(size_t) i];
    std::fill (live.begin() + kept, live.begin() + numLive, nullptr);
    numLive = kept;
}

OstinelFrame* ScriptedVODEffect::ProcessBlock (AudioBus& bus, OstinelFrame* frame)
{
    if (frame == nullptr)
        return nullptr;
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    StereoBlock& block = bus.MakeStereo();
    float input[kMaxBlockSamples];
    std::copy_n (block.left, n, input);

    // One renderer per note; a later voice on the same note takes the renderer over.
    std::array<bool, kNumNotes> present {};
    for (int v = 0; v < std::clamp ((int) frame->numVoices, 0, OstinelFrame::kMaxVoices); ++v)
    {
        const OstinelFrame::Voice& voice = frame->voices[v];
        if (voice.note < 1 || voice.note >= kNumNotes)
            continue;
        present[(size_t) voice.note] = true;
        if (ScriptedVoiceRenderer* r = findRenderer (voice.note))
        {
            r->voice = voice;
            if (voice.age == 1)
                r->Reset();
            continue;
        }
        ScriptedVoiceRenderer* r = pool[(size_t) voice.note].get();
        // The pooled object may still hold filter and envelope state from an earlier note, so it
        // is cleared before it joins the list.
        r->Restart();
        r->voice = voice;
        live[(size_t) numLive++] = r;
    }
    for (int i = 0; i < numLive; ++i)
        if (! present[(size_t) live[(size_t) i]->voice.note])
            live[(size_t) i]->Release();
    // Has to follow the matching loop: a renderer that died in the last block stays listed until
    // here, and a voice of age 1 on its note revives it through Reset.
    removeDead();
    for (int i = 0; i < numLive; ++i)
        live[(size_t) i]->SetupFromVoice (live[(size_t) i]->voice);

    for (int s = 0; s < n; ++s)
    {
        float x = input[s];
        double total = 0.0;
        for (int i = 0; i < numLive; ++i)
        {
            ScriptedVoiceRenderer& r = *live[(size_t) i];
            const int mode = s == 0 && r.voice.age == 1 ? 1 : 2;
            double out = 0.0, rest = 0.0;
            r.Render (r.voice, mode, x, out, rest);
            total += out;
            // The next renderer filters only what this one left over, so a partial shared by two
            // notes goes mainly to the earlier one.
            x = (float) rest;
        }
        double y = x;
        if (callbacks.processResidual != nullptr)
        {
            const double m = std::fabs ((double) x);
            const double c = m > residualEnvelope ? residualAttack : residualRelease;
            // Moves the envelope towards m, keeping the share c of the distance: from 0 towards 1
            // at 48000 Hz, the first attack step gives about 0.0095.
            residualEnvelope = (residualEnvelope - m) * c + m;
            y = callbacks.processResidual (callbacks.context, x, (double) (float) residualEnvelope);
        }
        const auto out = (float) (total + y);
        block.left[s] = out;
        block.right[s] = out;
    }
    return frame;
}

void ScriptedVODEffect::FillParameterNames()
{
    parameterNames.clear();
    if (callbacks.getParameterName == nullptr)
        return;
    for (int32_t i = 0;; ++i)
    {
        const char* name = callbacks.getParameterName (callbacks.context, i);
        if (name == nullptr)
            break;
        parameterNames.emplace_back (name);
    }
}

std::string ScriptedVODEffect::GetParameterName (int index) const
{
    if (index < 0 || index >= (int) parameterNames.size())
        return {};
    return parameterNames[(size_t) index];
}

std::string ScriptedVODEffect::GetParameterText (int index) const
{
    if (callbacks.getParameterDisplay != nullptr)
    {
        char prefix[kTextBuffer] {};
        char unit[kTextBuffer] {};
        int32_t number = 0;
        callbacks.getParameterDisplay (callbacks.context, index, prefix, &number, unit);
        // Ends the text even if the callback filled all 32 bytes.
        prefix[kTextBuffer - 1] = 0;
        unit[kTextBuffer - 1] = 0;
        return std::string (prefix) + std::to_string (number) + unit;
    }
    const double value = callbacks.getParameterValue != nullptr ? callbacks.getParameterValue (callbacks.context, index) : 0.0;
    // A very large value needs more than 64 characters in this format; snprintf then cuts the text
    // and still terminates it.
    char text[64];
    std::snprintf (text, sizeof (text), "%f", value);
    return text;
}
} // namespace strumvex
