/*
 * Tracks a six-string signal with one mono tracker per string and merges their findings into a
 * single output frame. RouteStringAudio and PushDedicatedInput bring the selected channels into
 * string order, and ProcessBlock256 runs the trackers, wraps their results as evidence and lets
 * the decisions object fill the output. The face and the worker share knob values, meters and
 * statistics through atomics. PrepareWorker only notes the sample rate, and the next block builds
 * the trackers for it, so no block is analysed before a rate has arrived.
 */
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
// An out-of-range selection falls back to the first channel, which keeps every index within the
// eight channels.
int channelOrZero (int c) { return c >= 0 && c <= 7 ? c : 0; }

float hz (float pitch) { return (float) PitchToFrequency (pitch); }

// A string tracker's findings as the decisions read them.
class TrackerEvidence final : public StringEvidence
{
public:
    // Lets the six entries exist in an array before they are filled. Apart from Frame, the methods
    // need the tracker to be set first.
    TrackerEvidence() = default;
    TrackerEvidence (MonoTrackingModule& t, const OstinelFrame* f) : tracker (&t), frame (f) {}

    const OstinelFrame* Frame() const override { return frame; }
    bool IsAboveGate (float frequency) override { return tracker->IsAboveGate (frequency); }
    int ChainSize (int note) const override { return tracker->GetChainSize (note); }
    int PreviousChainSize (int note) const override { return tracker->GetPreviousChainSize (note); }
    float CombScore (float frequency, int n, float w) override { return tracker->CombScore (frequency, n, w); }
    // Adds up the string's spectrum at the multiples of the frequency, which is the energy a voice
    // of that pitch explains. The coverage figure uses it as well.
    float PartialSum (float frequency) override
    {
        float sum = 0.0f;
        for (int k = 1; k <= kNumPartials; ++k)
            sum += tracker->SpectrumAt ((float) k * frequency);
        return sum;
    }
    float TotalPeakAmplitude() const override { return tracker->GetTotalPeakAmplitude(); }
    // Changes the id in the tracker's own frame and does nothing when the id is not there. Strings
    // and output voices are matched by id when the sounding strings are determined.
    void RenameVoice (int32_t from, int32_t to) override
    {
        if (OstinelFrame::Voice* own = tracker->GetOutputFrame().GetVoiceById (from))
            own->id = to;
    }

private:
    MonoTrackingModule* tracker = nullptr;
    const OstinelFrame* frame = nullptr;
};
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
    // Maps -20 to +20 dB onto the knob's 0 to 1, so 0 dB sits at 0.5. ProcessBlock256 applies the
    // inverse, and the two must change together.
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
    // Comes last so that saved values replace those just taken from the module API.
    if (load.settings != nullptr)
        Load (load);
}

HexTrackerModule::~HexTrackerModule()
{
    // The analysis must end before the string trackers it uses go.
    Stop();
}

// Writes a value to both places that hold it: the modulation shown by the knob and the atomic that
// the analysis reads. The atomic is set even when there are no modulations.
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
    // The order must match the indices in ApplyBlockParameters.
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
    // Building trackers is left to ProcessBlock256, which compares this value with the rate in
    // use.
    wantedRate.store (rate);
}

// Replaces a string's tracker, and with it all the history it had gathered, then widens or narrows
// the common tracking range to suit all strings.
void HexTrackerModule::CreateStringTracker (int i, int note)
{
    // Four periods of the open string in samples: at 48000 Hz a string of 100 Hz gives 1920. Lower
    // strings get a longer window.
    const float w = (float) (sampleRate / PitchToFrequency (note) * 4.0);
    trackers[(size_t) i] = std::make_unique<MonoTrackingModule> (*api, note, w);
    trackers[(size_t) i]->Prepare (sampleRate, 128);
    // Records what the tracker was built for, so that the next block does not build it again.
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

// Puts each string's selected channel at the string's own index. Input without string channels
// becomes a silent mono block, so what follows still gets valid audio.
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
    // The copy is needed because the block is rewritten in place. If strings 0 and 1 use channels
    // 1 and 0, a direct copy would overwrite channel 0 before string 1 has read it.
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

// Returns false only for a format it cannot use. A block that does not fit is dropped and logged,
// and still counts as handled.
bool HexTrackerModule::PushDedicatedInput (const float* const* input, int numChannels, int numSamples, OstinelQueue* queue)
{
    if (numChannels != 8 || queue == nullptr || queue->GetNumChannels() != 8 || input == nullptr)
        return false;
    static const float silence[kMaxBlockSamples] {};
    numSamples = std::clamp (numSamples, 0, kMaxBlockSamples);
    // Asks for room for all eight channels at once, 2048 values for 256 samples, so a full queue
    // is noticed before the first channel goes in and the channels stay aligned.
    bool written = queue->GetFreeSpace() >= 8 * numSamples;
    for (int c = 0; c < 8 && written; ++c)
    {
        // The queue expects eight channels, so the two beyond the strings, like a missing source,
        // are written as silence.
        const float* source = c < kNumStrings ? input[channelOrZero (GetStringChannel (c))] : silence;
        written = queue->Write (source != nullptr ? source : silence, numSamples);
    }
    if (! written)
        api->Log ("Dedicated input device overflow", true);
    return true;
}

//==============================================================================
OstinelFrame* HexTrackerModule::ProcessBlock256 (AudioBus& bus)
{
    // 1. Preconditions; the string trackers are built here, off the audio thread.
    if (const int wanted = wantedRate.load(); wanted > 0 && wanted != sampleRate)
    {
        sampleRate = wanted;
        for (int i = 0; i < kNumStrings; ++i)
            CreateStringTracker (i, api->GetStringTuning (i));
        // Stored after the trackers exist, so a rate seen here means they have been built.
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
    // Squaring gives finer control at the low end: a tolerance of 0.5 adds 0.125 and a full one
    // adds 0.5.
    const float gateOffset = tolerance * tolerance * 0.5f;
    const float confidence = settings.confidence.load();
    const float duration = 256.0f / (float) sampleRate * 1000.0f;
    output.durationInMs = internal.durationInMs = duration;
    const float inputGain = DBToGain (settings.inputGain.load() * 40.0f - 20.0f, -100.0f);
    // The middle of the knob is 0 dB and its ends are -10 and +10 dB.
    const float levelGain = DBToGain (settings.dynamics.load() * 20.0f - 10.0f, -100.0f);

    // 4. The six string trackers.
    std::array<OstinelFrame*, kNumStrings> results {};
    const HexAudioBlock& hex = *bus.strings;
    for (int i = 0; i < kNumStrings; ++i)
    {
        MonoBlock& mono = *stringBus.mono;
        // One bus serves all six strings in turn. Its layout and counts are set again each time
        // because the tracker receives it by a mutable reference.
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

    // 5 - 10. The decisions over what the strings found.
    std::array<TrackerEvidence, kNumStrings> evidence;
    // These point to objects on this call's stack, so the decisions may use them only during
    // Decide.
    std::array<StringEvidence*, kNumStrings> strings {};
    for (int i = 0; i < kNumStrings; ++i)
    {
        evidence[(size_t) i] = TrackerEvidence (*trackers[(size_t) i], results[(size_t) i]);
        strings[(size_t) i] = &evidence[(size_t) i];
    }
    const HexStringDecisions::Outcome outcome = decisions.Decide (strings, openNotes, gate, output);
    for (int c = 0; c < outcome.numCreated; ++c)
    {
        delaySum.fetch_add (outcome.createdDelays[(size_t) c]);
        createdCount.fetch_add (1);
    }
    for (int r = 0; r < outcome.numRemoved; ++r)
        removedCount.fetch_add (1);
    for (int r = 0; r < outcome.numShort; ++r)
        shortVoiceSum.fetch_add (outcome.shortAges[(size_t) r]);

    // 11. Coverage: how much of the strings' peak energy the output voices explain.
    // The sums are added to, never stored back, so a reset from the face between the load and the
    // store cannot be undone.
    double covered = 0.0, peaks = 0.0;
    for (int v = 0; v < output.numVoices; ++v)
    {
        const int s = output.voices[v].stringIndex;
        // A voice without a valid string has no tracker to ask and adds nothing to the covered
        // energy.
        if (s >= 0 && s < kNumStrings)
            covered += evidence[(size_t) s].PartialSum (hz (output.voices[v].GetPitch()));
    }
    for (const auto& tracker : trackers)
        peaks += tracker->GetTotalPeakAmplitude();
    // The call returns the total before the addition, so adding it gives the new running total
    // without a second load: 30 so far and 5 from this block make 35.
    covered += coveredSum.fetch_add (covered);
    peaks += peakSum.fetch_add (peaks);
    // The ratio runs over all blocks since the last reset. The lower limit avoids a division by
    // zero while nothing has sounded.
    coverage.store ((float) (covered / std::max (peaks, 0.0001)));

    // 12, 13. Sounding strings and the strength meter.
    float strongest = 0.0f;
    for (int i = 0; i < kNumStrings; ++i)
    {
        bool present = false;
        const OstinelFrame* result = results[(size_t) i];
        // A string counts as sounding only if one of its voices also made it into the output. What
        // a tracker heard but the decisions turned down does not light it.
        for (int v = 0; result != nullptr && v < result->numVoices && ! present; ++v)
            present = output.GetVoiceById (result->voices[v].id) != nullptr;
        sounding[(size_t) i].store (present ? 1.0f : 0.0f);
        strongest = std::max (strongest, decisions.GetRememberedStrength (i));
    }
    strengthMeter.store (0.25f * strongest);

    // 14. What the face shows.
    Display shown;
    // The display holds six entries, so further voices are left out. It is filled locally and then
    // stored as a whole.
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
    // The mean delay per created voice, rounded. The 0.01 avoids a division by zero and hardly
    // shifts the result: a sum of 50 over 10 voices gives 4.995, shown as 5.
    return (int) std::floor (delaySum.load() / ((float) createdCount.load() + 0.01f) + 0.5f);
}

int HexTrackerModule::GetCoverageFigure() const { return (int) std::floor (coverage.load() * 100.0f + 0.5f); }

int HexTrackerModule::GetShortVoiceFigure() const
{
    // A percentage in which each removed voice can weigh 3: a sum of 6 over 4 removed voices gives
    // 600 / 12.01, shown as 50.
    return (int) std::floor (shortVoiceSum.load() * 100.0f / (3.0f * (float) removedCount.load() + 0.01f) + 0.5f);
}

void HexTrackerModule::ResetStatistics()
{
    // Each total is zeroed by an atomic exchange while the worker only adds to it, so a block
    // running at the same time cannot bring an old sum back.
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
    // Only gate and dynamics are saved. Load looks for the same two keys and ignores the others.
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
        // A key must have exactly one child holding its value; with none or several the setting
        // becomes 0.
        const float v = child->children.size() == 1 ? SettingFromText (child->children.front()->GetText (true)) : 0.0f;
        if (child->key == "dynamics")
        {
            // The module API gets the value too, because Save reads it from there.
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
