#include "modules/trackers/HexTrackerModule.h"

#include "modules/framework/api/LoadData.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelQueue.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/TrackerFaceParts.h"
#include "settings/ByteBuffer.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
constexpr float kVoiceDuration = 5.8f; // ms per update the string voices are stepped with

int channelOrZero (int c) { return c >= 0 && c <= 7 ? c : 0; }

int roundHalfAway (float x) { return (int) std::lround (x); }

float hz (float pitch) { return (float) PitchToFrequency (pitch); }

// The held form of a voice update: from its tenth update a voice keeps the smaller of its held and new
// partial amplitudes, brightness and level, so a lingering string does not swell back.
void updateVoiceHeld (OstinelFrame::Voice& voice, float pitch, float level, const Partial* partials)
{
    float brightness;
    if (voice.age > 9)
    {
        const double f = PitchToFrequency (pitch);
        for (int k = 0; k < kNumPartials; ++k)
        {
            voice.partials[k].frequency = (double) (k + 1) * f;
            voice.partials[k].smoothedAmplitude = std::min (partials[k].smoothedAmplitude, voice.partials[k].smoothedAmplitude);
            voice.partials[k].amplitude = partials[k].amplitude;
        }
        brightness = std::min (voice.GetBrightness(), voice.GetNewestBrightness());
        level = std::min (level, std::max (voice.GetNewestLevel(), 1.0f));
    }
    else
    {
        std::copy_n (partials, kNumPartials, voice.partials);
        brightness = voice.GetBrightness();
    }
    voice.Update (pitch, pitch, level, brightness);
}
} // namespace

HexTrackerModule::HexTrackerModule (ModuleAPI& moduleApi, DedicatedInputSource& engine, const LoadData& load)
    : DirectInputThreadedOstinelModule (moduleApi, engine, kindThreadedTracker, 8, true, "hex tracker")
{
    output.controllers.reserve (128);
    internal.controllers.reserve (128);
    stringBus.sampleCount = 256;
    stringBus.MakeMono();
    api->SetInstrumentKind (kHexInstrument);
    setParameter (kNoiseFloor, 0.5f);
    setParameter (kGate, std::clamp (api->GetGate(), 0.0f, 1.0f));
    setParameter (kInputGain, std::clamp ((api->GetInputGain() + 20.0f) / 40.0f, 0.0f, 1.0f));
    setParameter (kTolerance, 1.0f);
    setParameter (kConfidence, 0.5f);
    setParameter (kDynamics, std::clamp (api->GetDynamics(), 0.0f, 1.0f));
    for (int i = 0; i < kNumStrings; ++i)
    {
        stringChannels[(size_t) i].store (api->GetStringChannel (i));
        channelSelectors[(size_t) i] = std::make_unique<StringChannelSelector> (*this, i);
        tuningSelectors[(size_t) i] = std::make_unique<StringTuningSelector> (*this, i);
        channelTextures[(size_t) i] = api->CreateTexture (1);
        tuningTextures[(size_t) i] = api->CreateTexture (1);
    }
    configureTexture = api->CreateTexture (1);
    noInputTexture = api->CreateTexture (1);
    displayTexture = api->CreateTexture (1);
    for (auto& t : statisticTextures)
        t = api->CreateTexture (1);
    const Canvas2::Style& style = Style();
    if (configureTexture != nullptr)
        configureTexture->DrawLabelBox ("CONFIGURE", style.backgroundColor, 1, style, true, 1.0f);
    if (noInputTexture != nullptr)
        noInputTexture->DrawLabelBox ("NO HEX INPUT!", style.backgroundColor, 1, style, true, 1.0f);
    if (load.settings != nullptr)
        Load (load);
}

HexTrackerModule::~HexTrackerModule()
{
    // The analysis must end before the string trackers it uses go.
    Stop();
}

void HexTrackerModule::setParameter (int index, float value)
{
    if (modulations != nullptr)
        modulations[index].SetValue (value);
    switch (index)
    {
        case kNoiseFloor: settings.noiseFloor.store (value); break;
        case kGate: settings.gate.store (value); break;
        case kInputGain: settings.inputGain.store (value); break;
        case kTolerance: settings.tolerance.store (value); break;
        case kConfidence: settings.confidence.store (value); break;
        case kDynamics: settings.dynamics.store (value); break;
        default: break;
    }
}

//==============================================================================
bool HexTrackerModule::MirrorBlockParameters (BlockParameters& values)
{
    if (processing == nullptr)
        return false;
    values = { (float) processing[kNoiseFloor].Value(), (float) processing[kGate].Value(), (float) processing[kInputGain].Value(),
               (float) processing[kTolerance].Value(), (float) processing[kConfidence].Value(), (float) processing[kDynamics].Value() };
    return true;
}

void HexTrackerModule::ApplyBlockParameters (const BlockParameters& values)
{
    settings.noiseFloor.store (values[0]);
    settings.gate.store (values[1]);
    settings.inputGain.store (values[2]);
    settings.tolerance.store (values[3]);
    settings.confidence.store (values[4]);
    settings.dynamics.store (values[5]);
}

OstinelFrame* HexTrackerModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    // A dedicated device's thread analyses as the samples come: the values go straight to it.
    if (BlockParameters values {}; GetFeed() == Feed::dedicatedDevice && MirrorBlockParameters (values))
        ApplyBlockParameters (values);
    return DirectInputThreadedOstinelModule::Process (bus, frame, chainStatus);
}

void HexTrackerModule::PrepareWorker (int rate)
{
    wantedRate.store (rate);
}

void HexTrackerModule::CreateStringTracker (int i, int note)
{
    const float w = (float) (sampleRate / PitchToFrequency (note) * 4.0);
    trackers[(size_t) i] = std::make_unique<MonoTrackingModule> (*api, note, w);
    trackers[(size_t) i]->Prepare (sampleRate, 128);
    openNotes[(size_t) i] = note;
    int lo = 127, hi = 0;
    for (int s = 0; s < kNumStrings; ++s)
    {
        lo = std::min (lo, (int) api->GetStringTuning (s));
        hi = std::max (hi, (int) api->GetStringTuning (s));
    }
    // The range reaches five octaves above the highest string, but no note above 127 exists.
    api->SetTrackingRange (std::min (lo, 88), hi < 24 ? 87 : std::min (hi + 64, 127));
}

bool HexTrackerModule::RouteStringAudio (AudioBus& bus)
{
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
    {
        hexInputPresent.store (false);
        // Logged once each time the input narrows; the log ring takes no lock and allocates nothing.
        // clang-format off
        const int channels = bus.layout == AudioBus::kMono ? 1 : bus.layout == AudioBus::kStereo ? 2 : 0;
        // clang-format on
        if (narrowInputChannels.exchange (channels) != channels)
            api->Log (NarrowInputText (channels), true);
        bus.sampleCount = n;
        MonoBlock& mono = bus.MakeMono();
        std::fill_n (mono.samples, kMaxBlockSamples, 0.0f);
        mono.count = n;
        return true;
    }
    narrowInputChannels.store (-1);
    HexAudioBlock& block = *bus.strings;
    channelStore = block;
    block.Clear();
    for (int i = 0; i < kNumStrings; ++i)
        std::copy_n (channelStore.Channel (channelOrZero (GetStringChannel (i))), n, block.Channel (i));
    return true;
}

const char* HexTrackerModule::NarrowInputText (int channels)
{
    switch (channels)
    {
        case 1: return "Strumvex 3 HEX: the input has 1 channel, fewer than its 6 strings: nothing is tracked";
        case 2: return "Strumvex 3 HEX: the input has 2 channels, fewer than its 6 strings: nothing is tracked";
        default: return "Strumvex 3 HEX: the input has no channel for its 6 strings: nothing is tracked";
    }
}

bool HexTrackerModule::PushDedicatedInput (const float* const* input, int numChannels, int numSamples, OstinelQueue* queue)
{
    if (numChannels != 8 || queue == nullptr || queue->GetNumChannels() != 8 || input == nullptr)
        return false;
    static const float silence[kMaxBlockSamples] {};
    numSamples = std::clamp (numSamples, 0, kMaxBlockSamples);
    bool written = queue->GetFreeSpace() >= 8 * numSamples;
    for (int c = 0; c < 8 && written; ++c)
    {
        const float* source = c < kNumStrings ? input[channelOrZero (GetStringChannel (c))] : silence;
        written = queue->Write (source != nullptr ? source : silence, numSamples);
    }
    if (! written)
        api->Log ("Dedicated input device overflow", true);
    return true;
}

//==============================================================================
float HexTrackerModule::sumAt (MonoTrackingModule& tracker, float f) const
{
    float sum = 0.0f;
    for (int k = 1; k <= kNumPartials; ++k)
        sum += tracker.SpectrumAt ((float) k * f);
    return sum;
}

OstinelFrame* HexTrackerModule::ProcessBlock256 (AudioBus& bus)
{
    // 1. Preconditions; the string trackers are built here, off the audio thread.
    if (const int wanted = wantedRate.load(); wanted > 0 && wanted != sampleRate)
    {
        sampleRate = wanted;
        for (int i = 0; i < kNumStrings; ++i)
            CreateStringTracker (i, api->GetStringTuning (i));
        workerRate.store (sampleRate);
    }
    if (sampleRate <= 0 || bus.sampleCount != 256)
        return nullptr;
    hexInputPresent.store (false);
    if (bus.layout != AudioBus::kStrings || bus.strings == nullptr)
        return nullptr;
    hexInputPresent.store (true);

    // 2. A retuned string gets a new tracker.
    for (int i = 0; i < kNumStrings; ++i)
        if (const int note = api->GetStringTuning (i); note != openNotes[(size_t) i])
            CreateStringTracker (i, note);

    // 3. The block's settings.
    const float noiseFloor = settings.noiseFloor.load() * 20.0f - 88.0f;
    const float gate = settings.gate.load();
    const float tolerance = settings.tolerance.load();
    const float gateOffset = tolerance * tolerance * 0.5f;
    const float confidence = settings.confidence.load();
    const float duration = 256.0f / (float) sampleRate * 1000.0f;
    output.durationInMs = internal.durationInMs = duration;
    const float inputGain = DBToGain (settings.inputGain.load() * 40.0f - 20.0f, -100.0f);
    const float levelGain = DBToGain (settings.dynamics.load() * 20.0f - 10.0f, -100.0f);

    // 4. The six string trackers.
    std::array<OstinelFrame*, kNumStrings> results {};
    const HexAudioBlock& hex = *bus.strings;
    for (int i = 0; i < kNumStrings; ++i)
    {
        MonoBlock& mono = *stringBus.mono;
        stringBus.layout = AudioBus::kMono;
        stringBus.sampleCount = 256;
        mono.count = 256;
        const float* source = hex.Channel (channelOrZero (GetStringChannel (i)));
        for (int s = 0; s < 256; ++s)
            mono.samples[s] = inputGain == 1.0f ? source[s] : source[s] * inputGain;
        MonoTrackingModule& tracker = *trackers[(size_t) i];
        tracker.SetTrackingSettings (1, confidence, true, gateOffset, levelGain, noiseFloor);
        tracker.SetHold (0);
        results[(size_t) i] = tracker.Process (stringBus, &internal, nullptr);
        stringLevels[(size_t) i].store (tracker.GetLevel());
    }

    // 5. Candidates, loudest first; an equal key takes the later voice.
    int numEntries = 0;
    const auto insert = [&] (const OstinelFrame::Voice& voice, bool flag, bool replace) {
        const float key = -std::max (voice.GetNewestLevel(), 1.0f);
        int at = 0;
        while (at < numEntries && entries[(size_t) at].key < key)
            ++at;
        if (at < numEntries && entries[(size_t) at].key == key)
        {
            if (replace)
            {
                entries[(size_t) at].voice = voice;
                entries[(size_t) at].confident = flag;
            }
            return;
        }
        for (int e = numEntries; e > at; --e)
            entries[(size_t) e] = entries[(size_t) e - 1];
        entries[(size_t) at] = { key, voice, flag };
        ++numEntries;
    };
    for (int i = 0; i < kNumStrings; ++i)
    {
        const OstinelFrame* result = results[(size_t) i];
        if (result == nullptr || result->numVoices < 1)
            continue;
        MonoTrackingModule& tracker = *trackers[(size_t) i];
        OstinelFrame::Voice first = result->voices[0];
        first.stringIndex = i;
        const float q = first.GetPitch();
        if (! tracker.IsAboveGate (hz (q)))
            continue;
        const int lo = std::clamp (openNotes[(size_t) i], 23, 64);
        const int n = roundHalfAway (q);
        bool flag = false;
        if (n >= lo && n <= lo + 24 && tracker.GetChainSize (n) >= 3
            && tracker.GetChainSize (n) + tracker.GetPreviousChainSize (n) >= 5)
            flag = tracker.CombScore (hz (q), 9, 1.0f) > 0.1f;
        insert (first, flag, true);
        if (result->numVoices >= 2)
        {
            OstinelFrame::Voice second = result->voices[1];
            second.stringIndex = i;
            if (tracker.IsAboveGate (hz (second.GetPitch())))
                insert (second, false, false);
        }
    }

    // 6. Strength, remembered per string across blocks.
    std::array<bool, kNumStrings> seen {};
    for (int e = 0; e < numEntries; ++e)
    {
        Entry& entry = entries[(size_t) e];
        const int s = entry.voice.stringIndex;
        MonoTrackingModule& tracker = *trackers[(size_t) s];
        const float f = hz (entry.voice.GetPitch());
        const float total = tracker.GetTotalPeakAmplitude();
        float strength = total > 0.0f ? tracker.CombScore (f, 11, 1.0f) * (sumAt (tracker, f) / total) * 1.2f : 0.0f;
        if (! seen[(size_t) s])
        {
            seen[(size_t) s] = true;
            if (entry.voice.note == rememberedNotes[(size_t) s])
                strength += 0.5f * rememberedStrengths[(size_t) s];
            else
                rememberedNotes[(size_t) s] = entry.voice.note;
            rememberedStrengths[(size_t) s] = strength;
        }
        if (4.0f * gate > strength)
            entry.confident = false;
    }

    // 7, 8. A confident voice must sound strongest on its own string, and be its string's strongest.
    for (int e = 0; e < numEntries; ++e)
    {
        Entry& entry = entries[(size_t) e];
        if (! entry.confident)
            continue;
        const int s = entry.voice.stringIndex;
        const float f = hz (entry.voice.GetPitch());
        int best = -1;
        float bestScore = 0.0f, second = -1.0e30f;
        std::array<float, kNumStrings> scores {};
        for (int t = 0; t < kNumStrings; ++t)
        {
            scores[(size_t) t] = trackers[(size_t) t]->CombScore (f, 11, 1.0f);
            if (best < 0 || scores[(size_t) t] > bestScore)
            {
                best = t;
                bestScore = scores[(size_t) t];
            }
        }
        for (int t = 0; t < kNumStrings; ++t)
            if (t != best)
                second = std::max (second, scores[(size_t) t]);
        if (best != s || second + 0.1f > bestScore)
        {
            entry.confident = false;
            continue;
        }
        MonoTrackingModule& own = *trackers[(size_t) s];
        const float a = std::sqrt (std::max (0.0f, sumAt (own, f)));
        const OstinelFrame& result = *results[(size_t) s];
        for (int v = 0; v < result.numVoices && entry.confident; ++v)
            if (std::sqrt (std::max (0.0f, sumAt (own, hz (result.voices[v].GetPitch())))) > a)
                entry.confident = false;
    }

    // 9. Merge, one voice per string.
    std::array<int32_t, OstinelFrame::kMaxVoices> kept {};
    int numKept = 0;
    std::array<bool, kNumStrings> used {};
    bool created = false;
    for (int e = 0; e < numEntries; ++e)
    {
        const Entry& entry = entries[(size_t) e];
        const int s = entry.voice.stringIndex;
        if (s < 0 || used[(size_t) s])
            continue;
        if (OstinelFrame::Voice* voice = output.GetVoiceById (entry.voice.id))
        {
            const float pitch = entry.voice.GetPitch();
            const float level = std::max (entry.voice.GetNewestLevel(), 1.0f);
            if (level > 1.5f * voice->GetLevel())
            {
                // The string's own voice takes the fresh id too, so that the next block continues the
                // retriggered note instead of finding no voice with its id.
                const int32_t before = voice->id;
                voice->Retrigger (pitch, level, entry.voice.partials);
                if (OstinelFrame::Voice* own = trackers[(size_t) s]->GetOutputFrame().GetVoiceById (before))
                    own->id = voice->id;
                created = true;
            }
            else
                updateVoiceHeld (*voice, pitch, level, entry.voice.partials);
            if (numKept < (int) kept.size())
                kept[(size_t) numKept++] = voice->id;
            used[(size_t) s] = true;
        }
        else if (entry.confident)
        {
            const OstinelFrame::Voice& v = entry.voice;
            // A full frame keeps its voices: the new one waits for a free place.
            if (v.note >= 2 && v.note <= 127 && std::max (v.GetNewestLevel(), 1.0f) <= 10000.0f && s <= 5
                && output.numVoices < OstinelFrame::kMaxAddedVoices)
            {
                output.voices[output.numVoices++] = v;
                if (numKept < (int) kept.size())
                    kept[(size_t) numKept++] = v.id;
                delaySum.fetch_add (std::min ((float) (v.age - 1) * kVoiceDuration, 2.0f * 1000.0f / hz (v.GetPitch())));
                createdCount.fetch_add (1);
                created = true;
            }
            used[(size_t) s] = true;
        }
    }

    // 10. Voices no string carried any more end.
    bool shortRemoval = false;
    for (int v = output.numVoices - 1; v >= 0; --v)
    {
        const OstinelFrame::Voice& voice = output.voices[v];
        if (std::find (kept.begin(), kept.begin() + numKept, voice.id) != kept.begin() + numKept)
            continue;
        removedCount.fetch_add (1);
        if (voice.age <= 3)
        {
            if (! created && ! previousShortRemoval)
                shortVoiceSum.fetch_add ((float) voice.age);
            shortRemoval = true;
        }
        output.RemoveVoiceAt (v);
    }
    previousShortRemoval = shortRemoval;

    // 11. Coverage: how much of the strings' peak energy the output voices explain.
    // The sums are added to, never stored back, so a reset from the face between the load and the
    // store cannot be undone.
    double covered = 0.0, peaks = 0.0;
    for (int v = 0; v < output.numVoices; ++v)
    {
        const int s = output.voices[v].stringIndex;
        if (s >= 0 && s < kNumStrings)
            covered += sumAt (*trackers[(size_t) s], hz (output.voices[v].GetPitch()));
    }
    for (const auto& tracker : trackers)
        peaks += tracker->GetTotalPeakAmplitude();
    covered += coveredSum.fetch_add (covered);
    peaks += peakSum.fetch_add (peaks);
    coverage.store ((float) (covered / std::max (peaks, 0.0001)));

    // 12, 13. Sounding strings and the strength meter.
    float strongest = 0.0f;
    for (int i = 0; i < kNumStrings; ++i)
    {
        bool present = false;
        const OstinelFrame* result = results[(size_t) i];
        for (int v = 0; result != nullptr && v < result->numVoices && ! present; ++v)
            present = output.GetVoiceById (result->voices[v].id) != nullptr;
        sounding[(size_t) i].store (present ? 1.0f : 0.0f);
        strongest = std::max (strongest, rememberedStrengths[(size_t) i]);
    }
    strengthMeter.store (0.25f * strongest);

    // 14. What the face shows.
    Display shown;
    shown.count = std::min (output.numVoices, 6);
    for (int v = 0; v < shown.count; ++v)
    {
        shown.pitches[v] = output.voices[v].GetPitch();
        shown.levels[v] = std::max (output.voices[v].GetNewestLevel(), 1.0f);
        shown.ages[v] = output.voices[v].age;
    }
    display.Store (shown);

    // 15.
    output.flags = kHexFlags;
    return &output;
}

//==============================================================================
int HexTrackerModule::GetDelayFigure() const
{
    return (int) std::floor (delaySum.load() / ((float) createdCount.load() + 0.01f) + 0.5f);
}

int HexTrackerModule::GetCoverageFigure() const { return (int) std::floor (coverage.load() * 100.0f + 0.5f); }

int HexTrackerModule::GetShortVoiceFigure() const
{
    return (int) std::floor (shortVoiceSum.load() * 100.0f / (3.0f * (float) removedCount.load() + 0.01f) + 0.5f);
}

void HexTrackerModule::ResetStatistics()
{
    delaySum.exchange (0.0f);
    createdCount.exchange (0);
    shortVoiceSum.exchange (0.0f);
    removedCount.exchange (0);
    coveredSum.exchange (0.0);
    peakSum.exchange (0.0);
    coverage.exchange (0.0f);
}

//==============================================================================
bool HexTrackerModule::Save (ByteBuffer& text, FileTree*)
{
    text.WriteKeyFloat ("gate : ", api->GetGate(), true);
    text.WriteKeyFloat ("dynamics : ", api->GetDynamics(), true);
    return true;
}

bool HexTrackerModule::Load (const LoadData& data)
{
    if (data.settings == nullptr)
        return false;
    for (const auto& child : data.settings->children)
    {
        if (child->key != "dynamics" && child->key != "gate")
            continue;
        const float v = child->children.size() == 1 ? SettingFromText (child->children.front()->GetText (true)) : 0.0f;
        if (child->key == "dynamics")
        {
            api->SetDynamics (v);
            setParameter (kDynamics, v);
        }
        else
        {
            api->SetGate (v);
            setParameter (kGate, v);
        }
    }
    return true;
}
} // namespace strumvex
