#include "modules/trackers/Level1TrackingModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "recognition/StableSort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace strumvex
{
namespace
{
float levelOneRatio (float a, float b) { return a > b ? a / b : b / a; }
} // namespace

const std::array<Level1TrackingModule::RuleInfo, Level1TrackingModule::kRuleCount>& Level1TrackingModule::Rules()
{
    static const std::array<RuleInfo, kRuleCount> rules { {
        { "consecutive-evidence", "evidence for a new note gathers over consecutive proposals only; a block without one clears it" },
        { "two-block-evidence", "a new note starts on evidence from two blocks at least" },
        { "no-twelfth-of-held-note", "the third harmonic of a held note, which that note explains as well, starts nothing" },
        { "unrisen-stands-aside", "a candidate whose salience does not rise (a partial ringing on or fading) holds none of the two proposal places and turns no later candidate down" },
        { "unsupported-hold", "a voice outlives its support by a few blocks, unchanged" },
        { "restart-takes-new-voice", "a note that starts while an older voice sounds on it ends that voice and takes a new one" },
        { "one-start-per-attack", "after another note started on an attack, a note starting again on its older voice is that voice going on" },
        { "restart-after-attack-start", "a note starting again on its older voice waits out an attack's first blocks: the burst raises a ringing tail for a moment, a note played again goes on rising" },
        { "held-note-own-voice", "a held note takes a voice that started on its own note before the nearest voice within 2 %" },
        { "moved-off-its-note", "a held note whose pitch left its voice's note for another within a glide's time (a legato step or slide) ends that voice and starts the note it moved to" },
        { "low-note-needs-attack", "a note in the shared low bands starts without an attack only when not every voice sounding lies a fourth or more above it with one just started: under such notes it is their resonance" },
    } };
    return rules;
}

int Level1TrackingModule::RuleIndex (const std::string& name)
{
    for (int i = 0; i < kRuleCount; ++i)
        if (name == Rules()[(size_t) i].name)
            return i;
    return -1;
}

std::string Level1TrackingModule::PolyphonySelector::GetItemName (int i)
{
    switch (i)
    {
        case 0: return "MONOPHONIC";
        case 1: return "DUOPHONIC";
        default: return "-";
    }
}

Level1TrackingModule::Level1TrackingModule (ModuleAPI& moduleApi, DedicatedInputSource& engine)
    : DirectInputThreadedOstinelModule (moduleApi, engine, kindThreadedTracker, 1, true, "level1 tracker")
{
    confirmed.reserve (OstinelFrame::kMaxVoices);
    retired.reserve (OstinelFrame::kMaxVoices);
    lastSupported.reserve (OstinelFrame::kMaxVoices);
    unsupported.reserve (OstinelFrame::kMaxVoices);
    wheelTexture = api->CreateTexture (1);
    helpTexture = api->CreateTexture (1);
    if (modulations != nullptr)
    {
        modulations[1].SetValue (1.0f);
        modulations[kInputGain].SetValue (std::clamp ((std::clamp (api->GetInputGain(), -10.0f, 10.0f) + 10.0f) / 20.0f, 0.0f, 1.0f));
        modulations[kGate].SetValue (std::clamp (api->GetGate(), 0.0f, 1.0f));
        gainValue.store (renderValue (kInputGain, 0.5f));
        gateValue.store (renderValue (kGate, 0.0f));
    }
}

Level1TrackingModule::~Level1TrackingModule()
{
    // The analysis must end before the banks it uses go.
    Stop();
}

float Level1TrackingModule::renderValue (int index, float fallback) const
{
    return modulations != nullptr ? (float) modulations[index].Value() : fallback;
}

bool Level1TrackingModule::MirrorBlockParameters (BlockParameters& values)
{
    if (processing == nullptr)
        return false;
    values = { (float) processing[kInputGain].Value(), (float) processing[kGate].Value() };
    return true;
}

void Level1TrackingModule::ApplyBlockParameters (const BlockParameters& values)
{
    gainValue.store (values[0]);
    gateValue.store (values[1]);
}

OstinelFrame* Level1TrackingModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
{
    // A dedicated device's thread analyses as the samples come: the values go straight to it.
    if (BlockParameters values {}; GetFeed() == Feed::dedicatedDevice && MirrorBlockParameters (values))
        ApplyBlockParameters (values);
    return DirectInputThreadedOstinelModule::Process (bus, frame, chainStatus);
}

void Level1TrackingModule::PrepareWorker (int rate)
{
    wantedRate.store (rate);
}

//==============================================================================
OstinelFrame* Level1TrackingModule::ProcessBlock128 (AudioBus& bus)
{
    const int rate = wantedRate.load();
    if (rate <= 0)
        return nullptr;
    sampleRate = rate;
    const int lowest = GetLowestNote();
    const int n = bus.sampleCount;
    output.durationInMs = (float) (n / sampleRate * 1000.0);
    const bool mono = bus.layout == AudioBus::kMono && bus.mono != nullptr;
    const bool stereo = bus.layout == AudioBus::kStereo && bus.stereo != nullptr;
    if (n > 128 || n < 1 || ! (mono || stereo))
        return nullptr;

    const int voicesWanted = polyphony.value.load();

    // The input gain, applied in place and then once more to what the analysis sees.
    const float g = DBToGain (20.0f * gainValue.load() - 10.0f, -100.0f);
    if (stereo)
        for (int i = 0; i < n; ++i)
        {
            bus.stereo->left[i] *= g;
            bus.stereo->right[i] *= g;
        }
    else if (g != 1.0f)
        for (int i = 0; i < n; ++i)
            bus.mono->samples[i] *= g;
    float mix[kMaxBlockSamples];
    bus.GetMono (mix);
    double power = 0.0;
    for (int i = 0; i < n; ++i)
        power += (double) mix[i] * mix[i];
    inputLevel.store ((float) std::sqrt (power / n));
    const float* channel = stereo ? bus.stereo->left : bus.mono->samples;
    float x[kMaxBlockSamples];
    for (int i = 0; i < n; ++i)
        x[i] = channel[i] * (100.0f * g);

    if (lowest != configuredLowest || rate != configuredRate)
    {
        configuredLowest = lowest;
        configuredRate = rate;
        ++configurations;
        unsupportedHoldBlocks = BlocksFor (kUnsupportedHoldMs, sampleRate);
        restartAgeBlocks = BlocksFor (kRestartAgeMs, sampleRate);
        onsetWindowBlocks = BlocksFor (kOnsetWindowMs, sampleRate);
        restartAfterAttackBlocks = BlocksFor (kRestartAfterAttackMs, sampleRate);
        movedOffNoteBlocks = BlocksFor (kMovedOffNoteMs, sampleRate);
        movedOffNoteAgeBlocks = BlocksFor (kMovedOffNoteAgeMs, sampleRate);
        blocksSinceOnset = onsetWindowBlocks + 1;
        if (! analysis.Configure (lowest, sampleRate))
            api->Log ("Lowvane 3: the resonator banks refused their design; the tracker stays silent", true);
    }
    const float gate = gateValue.load() / 10.0f * 2.0f;
    float chainSum = 0.0f, chainScore = 0.0f;
    analysis.Process (x, n, chainSum, chainScore);
    measureOnset();

    // Salience curve from the band of the lowest note - 5 (never below band 0).
    const int first = std::max (0, DualBankAnalysis::NearestBand ((float) PitchToFrequency (lowest - 5)));
    const int end = std::min (first, 56) + 200;
    fastSalience.fill (0.0f);
    combinedSalience.fill (0.0f);
    float most = 0.0f;
    for (int b = first; b < end; ++b)
    {
        fastSalience[(size_t) b] = analysis.SalienceFast (b);
        combinedSalience[(size_t) b] = std::max (analysis.SalienceSlow (b), fastSalience[(size_t) b]);
        most = std::max (most, combinedSalience[(size_t) b]);
    }
    maximumSalience.store (most);

    // Candidates: the peaks of the curve by height, at most 12; the steady ones go on.
    int count = 0;
    for (int b = first + 1; b < std::min (first, 56) + 199; ++b)
    {
        float position, height;
        if (DualBankAnalysis::InterpolatePeak (combinedSalience.data(), b, position, height))
            candidates[(size_t) count++] = { (float) DualBankAnalysis::FrequencyAt (position), height };
    }
    StableSortSmall (candidates.data(), candidates.data() + count,
                     [] (const Candidate& a, const Candidate& b) { return a.height > b.height; });
    lastPeakCount = count;
    count = std::min (count, kMaxCandidates);
    int steadyCount = 0;
    for (int c = 0; c < count && ! (voicesWanted == 1 && steadyCount == 1); ++c)
        if (! analysis.IsUnsteady (candidates[(size_t) c].frequency))
            steady[(size_t) steadyCount++] = candidates[(size_t) c];

    lastSteadyCount = steadyCount;
    lastCandidateCount = count;
    follower.rules = { ruleOn (kConsecutiveEvidence), ruleOn (kTwoBlockEvidence), ruleOn (kNoTwelfthOfHeldNote), ruleOn (kUnrisenStandsAside),
                       ruleOn (kLowNoteNeedsAttack) };
    // The voices sounding, for a low note's start under them.
    int soundingCount = 0;
    bool soundingJustStarted = false;
    for (int v = 0; v < output.numVoices && soundingCount < (int) sounding.size(); ++v)
    {
        soundingJustStarted = soundingJustStarted || output.voices[v].age < restartAgeBlocks;
        sounding[(size_t) soundingCount++] = output.voices[v].GetPitch();
    }
    // In an attack's first blocks a note does not start again on a voice old enough to end for it.
    int waitingCount = 0;
    if (ruleOn (kRestartAfterAttackStart) && ruleOn (kRestartTakesNewVoice) && blocksSinceOnset < restartAfterAttackBlocks
        && ! (startedSinceOnset && ruleOn (kOneStartPerAttack)))
        for (int v = 0; v < output.numVoices && waitingCount < (int) waiting.size(); ++v)
            if (output.voices[v].age >= restartAgeBlocks)
                waiting[(size_t) waitingCount++] = (float) PitchToFrequency (output.voices[v].GetPitch());
    startedFrequency = follower.Follow (analysis, { steady.data(), steadyCount, fastSalience.data(), held.data(), gate, chainScore,
                                                    sampleRate, lowest, waiting.data(), waitingCount, sounding.data(), soundingCount,
                                                    soundingJustStarted, blocksSinceOnset <= onsetWindowBlocks });
    holdNotes();
    updateVoices (steadyCount);
    publish();
    return &faceFrame;
}

void Level1TrackingModule::measureOnset()
{
    // The root magnitudes of the fast bands from kOnsetFromBand up against those kOnsetLagBlocks before;
    // the oldest kept block gives way to this one.
    auto& past = lagged[(size_t) lagIndex];
    float rise = 0.0f, before = 0.0f;
    for (int b = kOnsetFromBand; b < DualBankAnalysis::kBands; ++b)
    {
        const float now = DualBankAnalysis::RootValue (analysis.fast[(size_t) b]);
        rise += std::max (0.0f, now - past[(size_t) b]);
        before += past[(size_t) b];
        past[(size_t) b] = now;
    }
    lagIndex = (lagIndex + 1) % kOnsetLagBlocks;
    laggedBlocks = std::min (laggedBlocks + 1, kOnsetLagBlocks);
    const bool onset = laggedBlocks >= kOnsetLagBlocks && before > 0.0f && rise >= kOnsetFlux * before;
    blocksSinceOnset = onset ? 0 : std::min (blocksSinceOnset + 1, onsetWindowBlocks + 1);
    startedSinceOnset = startedSinceOnset && ! onset;
}

void Level1TrackingModule::holdNotes()
{
    const Slot* first = nullptr;
    int active = 0;
    for (const Slot& slot : follower.Slots())
        if (slot.frequency > 0.0f && slot.salience > 0.0f)
        {
            first = first == nullptr ? &slot : first;
            ++active;
        }
    if (first == nullptr)
        held = {};
    else
    {
        bool followed[2] = { false, false };
        for (int k = 0; k < 2; ++k)
            if (held[(size_t) k].frequency > 0.0f && levelOneRatio (held[(size_t) k].frequency, first->frequency) < 1.02f)
            {
                held[(size_t) k] = { first->frequency, first->salience };
                followed[k] = true;
            }
        for (int k = 0; k < 2; ++k)
        {
            HeldNote& note = held[(size_t) k];
            if (followed[k] || ! (note.frequency > 0.0f))
                continue;
            if (active >= 2)
            {
                note = {};
                continue;
            }
            const float own = analysis.HarmonicSumFast (note.frequency);
            const float other = analysis.HarmonicSumFast (first->frequency);
            if (1.2f * own <= other)
                note = {};
            else
                note.level = std::max (analysis.HarmonicContrastFast (note.frequency), 0.97f * note.level);
        }
        if (! followed[0] && ! followed[1])
        {
            if (analysis.HarmonicContrastFast (first->frequency) > std::min (held[0].level, held[1].level))
                held[held[1].level < held[0].level ? 1 : 0] = { first->frequency, first->salience };
            else
            {
                held[0] = { first->frequency, first->salience };
                held[1] = {};
            }
        }
    }
    // Duplicates: the weaker of two notes within 3 % or on one MIDI note goes (the second on equal levels).
    const auto dropWeaker = [this] {
        held[held[1].level <= held[0].level ? 1 : 0] = {};
    };
    if (held[0].frequency > 0.0f && held[1].frequency > 0.0f && levelOneRatio (held[0].frequency, held[1].frequency) < 1.03f)
        dropWeaker();
    if (held[0].frequency > 0.0f && held[1].frequency > 0.0f
        && DualBankAnalysis::NoteOf (held[0].frequency) == DualBankAnalysis::NoteOf (held[1].frequency))
        dropWeaker();
}

void Level1TrackingModule::updateVoices (int steadyCount)
{
    confirmed.clear();
    const auto confirm = [this] (int id, float pitch, float level, float brightness) {
        if (id <= 0 || std::find (confirmed.begin(), confirmed.end(), id) != confirmed.end())
            return;
        if (OstinelFrame::Voice* voice = output.GetVoiceById (id))
            voice->Update (pitch, pitch, level, brightness);
        confirmed.push_back (id);
    };
    // A held note takes the voice nearest in pitch within 2 % or, before that, a voice that started on
    // the held note's own note, however far its pitch has moved: the measured pitch can move by a third
    // of a semitone in a block (at an onset most), and a second voice started on the note another one
    // held. Steady candidates take a voice within 2 % only: through the note rule a melody voice crept
    // up note by note.
    const auto isRetired = [this] (int id) {
        return std::find (retired.begin(), retired.end(), id) != retired.end();
    };
    const auto nearbyVoice = [this, &isRetired] (float pitch, float f, bool heldNote) -> int {
        if (heldNote && ruleOn (kHeldNoteOwnVoice))
        {
            const int note = DualBankAnalysis::NoteOf (f);
            const OstinelFrame::Voice* same = nullptr;
            for (int v = 0; v < output.numVoices; ++v)
                if (output.voices[v].note == note && ! isRetired (output.voices[v].id)
                    && (same == nullptr || std::abs (output.voices[v].GetPitch() - pitch) < std::abs (same->GetPitch() - pitch)))
                    same = &output.voices[v];
            if (same != nullptr)
                return same->id;
        }
        const OstinelFrame::Voice* near = nullptr;
        for (int v = 0; v < output.numVoices; ++v)
            if (! isRetired (output.voices[v].id)
                && (near == nullptr || std::abs (output.voices[v].GetPitch() - pitch) < std::abs (near->GetPitch() - pitch)))
                near = &output.voices[v];
        if (near != nullptr && std::abs (near->GetPitch() - pitch) < 48.0f
            && levelOneRatio ((float) PitchToFrequency (near->GetPitch()), f) < 1.02f)
            return near->id;
        return 0;
    };
    // A note that started in this block ends the older voice it would take and takes a new one, unless
    // another note started on the same attack: then it is the older note proposed again after that start
    // emptied its slot (a low note whose octave was played), and its voice goes on.
    retired.clear();
    const bool withinAttack = blocksSinceOnset <= onsetWindowBlocks;
    const bool anotherStarted = startedSinceOnset && ruleOn (kOneStartPerAttack);
    startOnVoice = follower.WaitedFrequency() > 0.0f ? StartOnVoice::waitedAttackStart : StartOnVoice::noOlderVoice;
    if (startedFrequency > 0.0f)
        if (const int id = nearbyVoice (FrequencyToPitch (startedFrequency), startedFrequency, true); id != 0)
            if (const OstinelFrame::Voice* old = output.GetVoiceById (id); old != nullptr)
            {
                // clang-format off
                startOnVoice = ! ruleOn (kRestartTakesNewVoice)   ? StartOnVoice::keptRuleOff
                               : ! withinAttack                   ? StartOnVoice::keptNoAttack
                               : anotherStarted                   ? StartOnVoice::keptAnotherStartSinceAttack
                               : old->age < restartAgeBlocks      ? StartOnVoice::keptVoiceYoung
                                                                  : StartOnVoice::newVoice;
                // clang-format on
                if (startOnVoice == StartOnVoice::newVoice)
                    retired.push_back (id);
            }
    startedSinceOnset = startedSinceOnset || startedFrequency > 0.0f;
    movedOffVoice = 0;
    for (size_t k = 0; k < held.size(); ++k)
    {
        const HeldNote& note = held[k];
        if (! (note.frequency > 0.0f))
        {
            offNote[k] = {};
            continue;
        }
        const float f = note.frequency;
        const float pitch = FrequencyToPitch (f);
        const int midi = (int) std::floor (pitch + 0.5f);
        float brightness = 0.0f;
        const float level = analysis.MeasurePartials (f, brightness);
        int id = nearbyVoice (pitch, f, true);
        bool movedOff = false;
        // A voice the held note took although the note's pitch now lies on another note: the note moved
        // there without an attack (a legato step or slide). When the pitch left the voice's own note within
        // a glide's time, the voice ends and the note it moved to starts; a pitch drifting off slowly (a
        // fading tail) stays on its voice.
        if (const OstinelFrame::Voice* voice = id != 0 ? output.GetVoiceById (id) : nullptr; voice != nullptr && ruleOn (kMovedOffItsNote))
        {
            const bool onItsNote = std::abs (pitch - (float) voice->note) <= kOnItsNoteSemitones;
            OffNote& track = offNote[k];
            track = { id, onItsNote ? 0 : track.id == id ? track.blocks + 1
                                                         : movedOffNoteBlocks + 1 };
            if (voice->note != midi && voice->age >= movedOffNoteAgeBlocks && track.blocks <= movedOffNoteBlocks)
            {
                retired.push_back (id);
                track = {};
                id = 0;
                movedOff = true;
            }
        }
        else
            offNote[k] = {};
        if (id == 0)
        {
            const int fresh = NextVoiceId();
            // A new voice starts at age 0 and its first update makes it 1: new in this block.
            if (output.AddVoice (fresh, -1, midi, level, false))
            {
                id = fresh;
                movedOffVoice = movedOff ? fresh : movedOffVoice;
            }
        }
        confirm (id, pitch, level, brightness);
    }
    for (int c = 0; c < steadyCount; ++c)
    {
        const float f = steady[(size_t) c].frequency;
        const float pitch = FrequencyToPitch (f);
        float brightness = 0.0f;
        const float level = analysis.MeasurePartials (f, brightness);
        confirm (nearbyVoice (pitch, f, false), pitch, level, brightness);
    }
    // A voice whose support ends outlives a few blocks without it, unchanged: when a partial outranks
    // the note for a block or the note's candidate is unsteady for a moment, the note goes on instead of
    // ending and starting again as a new note. A voice never supported here is not kept, nor one that
    // ended in this block for a new voice (its note struck again, or the note a slide moved it to), though
    // the hold was keeping it: it would sound on beside the new voice, and its note's candidates could take
    // it again.
    const auto supported = (std::ptrdiff_t) confirmed.size();
    for (int i = 0; i < output.numVoices; ++i)
    {
        const int id = output.voices[i].id;
        const auto supportedEnd = confirmed.begin() + supported;
        auto kept = std::find_if (unsupported.begin(), unsupported.end(), [id] (const Unsupported& u) { return u.id == id; });
        if (std::find (confirmed.begin(), supportedEnd, id) != supportedEnd)
        {
            if (kept != unsupported.end())
                unsupported.erase (kept);
            continue;
        }
        const bool before = std::find (lastSupported.begin(), lastSupported.end(), id) != lastSupported.end();
        if (kept == unsupported.end() && before && ruleOn (kUnsupportedHold) && ! isRetired (id) && unsupported.size() < unsupported.capacity())
            kept = unsupported.insert (unsupported.end(), { id, 0 });
        if (kept != unsupported.end() && ! isRetired (id) && ++kept->blocks <= unsupportedHoldBlocks)
            confirmed.push_back (id);
    }
    unsupported.erase (std::remove_if (unsupported.begin(), unsupported.end(),
                                       [this] (const Unsupported& u) {
                                           return std::find (confirmed.begin(), confirmed.end(), u.id) == confirmed.end();
                                       }),
                       unsupported.end());
    lastSupported.assign (confirmed.begin(), confirmed.begin() + supported);
    output.RemoveVoicesNotIn (confirmed);
}

void Level1TrackingModule::publish()
{
    faceFrame = output;
    Display shown;
    shown.count = std::min (faceFrame.numVoices, 6);
    for (int v = 0; v < shown.count; ++v)
    {
        const auto& voice = faceFrame.voices[v];
        shown.pitches[v] = voice.GetPitch();
        shown.levels[v] = std::max (1.0f, voice.GetNewestLevel());
        shown.ages[v] = voice.age;
    }
    display.Store (shown);
}

//==============================================================================
QuillmarModule::Apperance Level1TrackingModule::GetApperance()
{
    Apperance a;
    a.width = 2.0f;
    a.colour = ColorGrey (0.3f);
    return a;
}

void Level1TrackingModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (faceTexture != nullptr)
        // Between the wheels and the knobs, clear of the controls.
        faceTexture->DrawText ("VELMORA", { 0.0f, 0.575f, 1.0f, 0.13f }, Style().labelColor, 1, 2);
    RenderUnderrunFlame (title);
}

void Level1TrackingModule::RenderParameterTexture (int index, Texture* texture, bool dark)
{
    // The texture's knob shows its value text only when asked to; the knobs without one take the flag.
    if (texture == nullptr)
        return;
    const float v = renderValue (index, 0.0f);
    char valueText[32];
    switch (index)
    {
        case 0:
            texture->Clear();
            texture->DrawKnob (v, dark, Style(), "?", nullptr, 0);
            break;
        case kInputGain:
            std::snprintf (valueText, sizeof (valueText), "%ddB", (int) std::floor (20.0f * v - 10.0f + 0.5f));
            texture->Clear();
            texture->DrawKnob (v, true, Style(), "INPUT GAIN", valueText, 21);
            break;
        case kGate:
            texture->Clear();
            texture->DrawKnob (v, dark, Style(), "GATE", nullptr, 101);
            break;
        case kNoiseFloor:
            std::snprintf (valueText, sizeof (valueText), "%ddB", std::max ((int) std::floor (20.0f * v - 90.0f + 0.5f), -99));
            texture->Clear();
            texture->DrawKnob (v, true, Style(), "NOISE FLOOR", valueText, 21);
            break;
        case 9:
            texture->Clear();
            texture->DrawKnobFace (false, Style(), nullptr);
            break;
        default:
            break;
    }
}

void Level1TrackingModule::RenderHelpTexture (int helpKind)
{
    if (helpKind == helpKindShown || helpTexture == nullptr)
        return;
    helpKindShown = helpKind;
    helpTexture->Clear();
    if (helpKind != 0)
        return;
    const Canvas2::Style& style = Style();
    const int code = api->GetInstrumentKind();
    if (code == 20 || code == 10)
        helpTexture->DrawInstrumentLogo (20, 0.1f, 0.11f, 1.0f, 0.78f, style.backgroundColor - (style.flat ? 0.05f : 0.1f));
    else
        helpTexture->DrawInstrumentLogo (2, 0.0f, 0.18f, 1.0f, -0.78f, style.backgroundColor - 0.1f);
}

void Level1TrackingModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    ThreadedOstinelModule::Draw (sprite, mouse, render);
    DrawControls (sprite, mouse);
}

void Level1TrackingModule::DrawControls (const Sprite& sprite, MouseState& mouse)
{
    if (modulations == nullptr)
        return;
    const Canvas2::Style& style = Style();
    DrawUnderrunWarning (sprite, mouse);

    const Sprite wheel = api->MakeSprite (sprite, { 0.15f, 0.59f, 0.70f, 0.07f }, 0.0f);
    polyphony.DrawSelector (*api, wheel, wheelTexture, mouse, style, -1);

    const float level = inputLevel.load();
    const float meter = GainToDB (level, -60.0f);
    const auto knobSquare = [&] (float x) {
        const Sprite box = api->MakeSprite (sprite, { x, 0.77f, 0.50f, 0.22f }, 0.0f);
        const float side = std::min (box.ww, box.hh);
        Sprite square = box;
        square.x = box.x + (box.ww - side) / 2.0f;
        square.y = box.y + (box.hh - side) / 2.0f;
        square.ww = side;
        square.hh = side;
        return square;
    };

    const Sprite gainSprite = knobSquare (0.0f);
    if (api->Knob (gainSprite, kInputGain, modulations[kInputGain], mouse))
        api->SetInputGain (20.0f * (float) modulations[kInputGain].Value() - 10.0f);
    if (parameterTextures[kInputGain] != nullptr)
        api->DrawSprite (gainSprite, parameterTextures[kInputGain], 0.0f, (meter + 60.0f) / 60.0f);

    // The gate knob turns grey while the block's strongest salience would open the gate.
    const float most = maximumSalience.load();
    const CanvasColor previous = api->GetColor();
    const bool open = most > (float) modulations[kGate].Value() / 10.0f * 2.0f;
    if (open)
        api->SetColor (CanvasColor::FromBytes (128, 128, 128, 255));
    const Sprite gateSprite = knobSquare (0.5f);
    if (api->Knob (gateSprite, kGate, modulations[kGate], mouse))
        api->SetGate ((float) modulations[kGate].Value());
    if (parameterTextures[kGate] != nullptr)
        api->DrawSprite (gateSprite, parameterTextures[kGate], 0.0f, 5.0f * most);
    if (open)
        api->SetColor (previous);

    const Display shown = display.Load();
    const Sprite prism = api->MakeSprite (sprite, { 0.0f, 0.10f, 1.0f, 0.44f }, 0.0f);
    DrawPrism (api->GetInstrumentKind(), *this, prism, GetLowestNote(), level, shown.ages, shown.pitches, shown.levels,
               shown.count, nullptr, beams, beams2, false, mouse);
    RenderHelpTexture (0);
    api->DrawSprite (prism, helpTexture, 0.0f, 0.0f);
}
} // namespace strumvex
