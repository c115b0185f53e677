#include "modules/trackers/HighwayTrackerModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/voice/HarmonicMeasurement.h"
#include "modules/framework/voice/PitchFrequency.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/engines/HighwayConstants.h"
#include "recognition/StringAssignment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
using namespace highway;

static_assert (kHighwaySpectrumLength == DFTModule::kHistoryLength, "the engine reads the front end's spectra");

HighwayTrackerModule::HighwayTrackerModule (ModuleAPI& moduleApi, DFTModule* spectralFrontEnd, int voices)
    : OstinelModule (moduleApi, kindThreadedTracker),
      dft (spectralFrontEnd),
      retrigger (std::make_unique<RetriggerTrackerModule2> (moduleApi, spectralFrontEnd)),
      maxVoices (voices),
      histories (std::make_unique<HighwayHistories>()),
      fundamentals (std::make_unique<FundamentalMemo>())
{
}

HighwayTrackerModule::~HighwayTrackerModule() = default;

void HighwayTrackerModule::RenderFace (const std::string& title)
{
    retrigger->RenderFace (title);
    OstinelModule::RenderFace (title);
}

void HighwayTrackerModule::Prepare (bool mode, int rate, int blockSize)
{
    sampleRate = (double) rate;
    retrigger->Prepare (mode, rate, blockSize);
}

OstinelFrame* HighwayTrackerModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    output.durationInMs = sampleRate > 0.0 ? (float) (bus.sampleCount / sampleRate * 1000.0) : 0.0f;
    output.flags = 2;
    if (dft == nullptr || sampleRate <= 0.0)
        return frame;
    const DFTSpectra spectra = dft->spectra;
    if (spectra.longSpectrum == nullptr || spectra.mediumSpectrum == nullptr || spectra.shortSpectrum == nullptr)
        return frame;

    BuildSpectralEvidence (spectra);
    recognised = frame;
    for (int i = 0; i < kBlockSteps; ++i)
        if (! blockSteps[i].rule || (rulesOff & (uint32_t { 1 } << i)) == 0)
            (this->*blockSteps[i].run)();
    if (tracingStarts)
        NoteStarts();
    return &output;
}

// The steps of a block after its spectral evidence, in their order: what each decides, and why.
const HighwayTrackerModule::BlockStep HighwayTrackerModule::blockSteps[] = {
    { "onset-candidates", "the recognisers' young notes are the candidates for new voices",
      &HighwayTrackerModule::CollectOnsetCandidates, false },
    { "end-hinted-partials", "a voice the single-note hint started on a harmonic of a note the recognisers now "
                             "report as just started is that note's partial and ends",
      &HighwayTrackerModule::EndHintedPartials, true },
    { "make-room", "with every voice taken, a voice the recognisers no longer report ends for a new note they found",
      &HighwayTrackerModule::MakeRoom, true },
    { "search", "the best-scoring voice set of the continuation, the hint, the new notes and the replacements "
                "(SearchHypotheses lists them)",
      &HighwayTrackerModule::SearchHypotheses, false },
    { "take-best", "the best set becomes the voices, or none sound", &HighwayTrackerModule::TakeBest, false },
    { "keep-young", "a young voice the best set left out while the recognisers still report it is put back: the "
                    "next strings of a strum pull its estimate off its peaks",
      &HighwayTrackerModule::KeepRecognisedYoungVoices, true },
    { "restart-struck", "a voice whose note the recognisers strike again (let go and reported again as just started, "
                        "or reported younger than in the block before), above its note's lowest sustain level of the "
                        "last few blocks, ends and a new voice takes the note: the old voice bridged the re-pluck, "
                        "and followed its rise into the sustain level, and the new note started late",
      &HighwayTrackerModule::RestartStruckVoices, true },
    { "end-voices", "voices that fell silent or decayed end", &HighwayTrackerModule::RemoveEndedVoices, false },
    { "sustain-levels", "the decaying level of the voices at each note, which a new note must exceed",
      &HighwayTrackerModule::UpdateSustainLevels, false },
    { "strings", "strings are assigned when a voice starts", &HighwayTrackerModule::AssignStrings, false },
};

// The hypotheses of the search, in their order.
const HighwayTrackerModule::BlockStep HighwayTrackerModule::searchSteps[] = {
    { "continuation", "the voices as they are", &HighwayTrackerModule::SearchContinuation, false },
    { "hint", "the single-note hint while nothing sounds, where its voice shows on the short spectrum",
      &HighwayTrackerModule::SearchHint, false },
    { "new-notes", "new notes beside the voices: the best one, then the best of the rest beside it while that "
                   "raises the score, so that a chord recognised in one block starts in that block",
      &HighwayTrackerModule::SearchNewNotes, false },
    { "replacements", "each voice removed, and replaced by a new note a little way from it",
      &HighwayTrackerModule::SearchReplacements, false },
};

int HighwayTrackerModule::RuleIndex (const char* name)
{
    for (int i = 0; i < kBlockSteps; ++i)
        if (blockSteps[i].rule && std::strcmp (blockSteps[i].name, name) == 0)
            return i;
    return -1;
}

void HighwayTrackerModule::CollectOnsetCandidates()
{
    onsetCount = 0;
    std::copy_n (reportedPitches, reportedCount, lastReportedPitches);
    std::copy_n (reportedAges, reportedCount, lastReportedAges);
    lastReportedCount = reportedCount;
    reportedCount = 0;
    if (recognised != nullptr)
        for (int i = 0; i < recognised->numVoices && reportedCount < OstinelFrame::kMaxVoices; ++i)
        {
            reportedPitches[reportedCount] = recognised->voices[i].GetPitch();
            reportedAges[reportedCount++] = recognised->voices[i].age;
        }
    if (recognised != nullptr)
        for (int i = 0; i < recognised->numVoices && onsetCount < kMaxOnsetCandidates; ++i)
            if (recognised->voices[i].age <= maxOnsetAge)
                onsetCandidates[onsetCount++] = (float) PitchToFrequency (recognised->voices[i].GetPitch());
}

void HighwayTrackerModule::MakeRoom()
{
    if (recognised != nullptr)
        MakeRoomForRecognisedNotes (*recognised, inputs.spectra[kShortResolution]);
}

void HighwayTrackerModule::TakeBest()
{
    before.AssignLiveVoices (output);
    if (haveBest)
    {
        previousResolution = bestResolution;
        output.numVoices = best.numVoices;
        std::copy_n (best.voices, std::clamp (best.numVoices, 0, OstinelFrame::kMaxVoices), output.voices);
    }
    else
        output.numVoices = 0;
}

void HighwayTrackerModule::BuildSpectralEvidence (const DFTSpectra& spectra)
{
    const float* bySpeed[3] { spectra.shortSpectrum, spectra.mediumSpectrum, spectra.longSpectrum };
    regionMaps.Reset (bySpeed, scoredRegions); // the scoring reads no region beyond
    histories->UpdateMediumHistory (spectra.mediumSpectrum);
    inputs.floor = NoiseFloorLevels (dft->noiseFloor);
    histories->PushShortSpectrum (spectra.shortSpectrum, inputs.floor);
    peaks.Reset (bySpeed, sampleRate, inputs.floor);
    fundamentals->Reset();
    binsPerHz = DFTModule::kHistoryLength / sampleRate;

    inputs.sampleRate = sampleRate;
    inputs.binsPerHz = binsPerHz;
    inputs.blockDurationMs = (float) (DFTModule::kBlock / sampleRate * 1000.0);
    for (int r = 0; r < 3; ++r)
    {
        inputs.spectra[r] = bySpeed[r];
        inputs.regionMaps[r] = nullptr;
        inputs.peaks[r] = nullptr;
    }
    inputs.regionMapsOnDemand = &regionMaps;
    inputs.peaksOnDemand = &peaks;
    inputs.fundamentals = fundamentals.get();
    inputs.stabilityOnDemand = histories.get();
    inputs.sustainLevels = sustainLevels;
}

void HighwayTrackerModule::Consider (const OstinelFrame& candidate, HypothesisResult result)
{
    if (result.score > 0.0f && result.score > bestScore)
    {
        best.AssignLiveVoices (candidate);
        bestScore = result.score;
        bestResolution = result.resolution;
        bestStep = considering;
        haveBest = true;
    }
}

void HighwayTrackerModule::SearchHypotheses()
{
    if (output.numVoices == 0)
        previousResolution = kShortResolution;
    inputs.previousResolution = previousResolution;
    bestScore = 0.0f;
    bestResolution = kShortResolution;
    haveBest = false;
    hintedId = 0;
    for (const BlockStep& step : searchSteps)
    {
        considering = step.name;
        (this->*step.run)();
    }
}

void HighwayTrackerModule::SearchContinuation()
{
    hypothesis.AssignLiveVoices (output);
    continued = EvaluateHypothesis (hypothesis, inputs);
    Consider (hypothesis, continued);
}

void HighwayTrackerModule::SearchHint()
{
    const float* shortSpectrum = inputs.spectra[kShortResolution];
    // The mono hint, only while nothing sounds. Started on the short spectrum, its voice must match three
    // harmonics or the strongest peak there, which the passing notes of a chord change do not show. A note
    // the polyphonic recogniser reports need not: beside strings struck just before, which the tracker does
    // not follow yet, the short window shows a strum's string too faintly for a few blocks.
    // Nor on a note the recognisers report as sounding since before its last onset window: that string was
    // not struck again, and its voice, ended on the decay, would start a second time.
    if (output.numVoices == 0 && dft->hintPitch > 0.0f && dft->hintAge <= maxHintAge && ! IsOldReportedNote (dft->hintPitch))
    {
        const float f = (float) PitchToFrequency (dft->hintPitch);
        const int count = IsNewNoteCandidate (sampleRate, f, shortSpectrum, sustainLevels, inputs.floor) ? 1 : 0;
        ExtensionChoice choice;
        const HypothesisResult hinted = ExtendHypothesis (output, &f, count, inputs, work, extended, &choice);
        hintedId = choice.candidate >= 0 ? choice.id : 0;
        if (hinted.score > 0.0f
            && (hinted.resolution != kShortResolution || ShowsOnShortSpectrum (extended.voices[0], peaks.Get (kShortResolution))))
            Consider (extended, hinted);
    }
}

void HighwayTrackerModule::SearchNewNotes()
{
    const float* shortSpectrum = inputs.spectra[kShortResolution];
    float accepted[kMaxOnsetCandidates];
    // New notes beside the voices: the best one, then the best of the rest beside it while that raises
    // the score, so that the strings of a chord recognised in one block start in that block. The voices
    // joined so far are scored on where they won: beside a voice followed alone on the short window a
    // set of three was tried only on the long one, which does not yet hold the new strings.
    if (output.numVoices < maxVoices)
    {
        int count = 0;
        for (int c = 0; c < onsetCount; ++c)
            if (IsNewNoteCandidate (sampleRate, onsetCandidates[c], shortSpectrum, sustainLevels, inputs.floor))
                accepted[count++] = onsetCandidates[c];
        // A voice whose note the recognisers report as just started gives way to a new note when it alone
        // rejects the set holding both: a voice taken from a chord's partials, every harmonic of it another
        // string's, rejected each set with the new string in it while it sounded, and that string never
        // started. A real string
        // that gives way so is put back after the choice while the recognisers report it.
        int32_t yielding[OstinelFrame::kMaxVoices];
        int yieldingCount = 0;
        // So does a young voice only the single-note hint started, which the recognisers never reported,
        // and a voice whose note they no longer report: one started on a note they reported for a block
        // under a string, on that string's partials, or followed on after they let its string go, kept
        // every new string it overlapped out.
        for (int k = 0; k < output.numVoices; ++k)
        {
            const OstinelFrame::Voice& voice = output.voices[k];
            const bool young = voice.age <= maxOnsetAge
                               && (IsOnsetCandidate (voice.GetPitch())
                                   || std::find (hintedIds, hintedIds + hintedCount, voice.id) != hintedIds + hintedCount);
            if (young || ! IsReportedNote (voice.GetPitch()))
                yielding[yieldingCount++] = voice.id;
        }
        ExtensionChoice choice;
        HypothesisResult result = ExtendHypothesis (output, accepted, count, inputs, work, extended, &choice,
                                                    yielding, yieldingCount);
        // A voice put back in the last block that the spectra still do not bear out keeps every new note
        // from joining it: the new notes are then tried beside the other voices.
        const OstinelFrame* base = &output;
        if (! (result.score > 0.0f) && keptCount > 0)
        {
            withoutKept.AssignLiveVoices (output);
            for (int i = withoutKept.numVoices - 1; i >= 0; --i)
                if (std::find (keptIds, keptIds + keptCount, withoutKept.voices[i].id) != keptIds + keptCount)
                    withoutKept.RemoveVoiceAt (i);
            choice = {};
            considering = "new-notes without the voices put back";
            result = ExtendHypothesis (withoutKept, accepted, count, inputs, work, extended, &choice, yielding,
                                       yieldingCount);
            base = &withoutKept;
        }
        Consider (extended, result);
        joined.AssignLiveVoices (*base);
        while (choice.candidate >= 0 && joined.numVoices + 1 < maxVoices
               && AddNewVoice (joined, accepted[choice.candidate], choice.id, inputs))
        {
            std::copy (accepted + choice.candidate + 1, accepted + count, accepted + choice.candidate);
            --count;
            choice = {};
            inputs.previousResolution = result.resolution;
            const HypothesisResult more = ExtendHypothesis (joined, accepted, count, inputs, work, extended, &choice,
                                                            yielding, yieldingCount);
            if (! (more.score > result.score))
                break;
            Consider (extended, more);
            result = more;
        }
        inputs.previousResolution = previousResolution;
    }
}

void HighwayTrackerModule::SearchReplacements()
{
    float accepted[kMaxOnsetCandidates];
    // Each voice removed, and replaced by a new note a little way from it. While the voices as they are
    // hold, not a voice whose note the recognisers still report as young: a string of a chord, just
    // started, lost to its louder neighbour and came back a few blocks later as a second note.
    for (int k = 0; k < output.numVoices; ++k)
    {
        const OstinelFrame::Voice& removed = output.voices[k];
        const float pk = removed.GetPitch();
        if (continued.score > 0.0f && removed.age <= maxOnsetAge && IsOnsetCandidate (pk))
            continue;
        hypothesis.AssignLiveVoices (output);
        for (int i = 0; i < hypothesis.numVoices; ++i)
            if (hypothesis.voices[i].id == removed.id)
            {
                hypothesis.RemoveVoiceAt (i);
                break;
            }
        const HypothesisResult result = EvaluateHypothesis (hypothesis, inputs);
        Consider (hypothesis, result);
        if (result.score > 0.0f)
            for (int i = 0; i < hypothesis.numVoices; ++i)
                --hypothesis.voices[i].age;

        int count = 0;
        for (int c = 0; c < onsetCount; ++c)
        {
            const float p = FrequencyToPitch (onsetCandidates[c]);
            const float distance = std::abs (p - pk);
            if (distance > replacementNearest && distance < replacementFarthest && std::floor (p + 0.5f) != std::round (pk))
                accepted[count++] = onsetCandidates[c];
        }
        Consider (extended, ExtendHypothesis (hypothesis, accepted, count, inputs, work, extended));
    }
}

// With every voice taken no new note is sought, so a note the recognisers have just found waited until a
// voice ended, or was not started at all: a string beside a note the recognisers took from the other
// strings' partials, while the tracker still followed a note they had let go for it. A voice the
// recognisers no longer report ends then, making room for the new note.
void HighwayTrackerModule::MakeRoomForRecognisedNotes (const OstinelFrame& recognised, const float* shortSpectrum)
{
    if (output.numVoices < maxVoices)
        return;
    bool waiting = false;
    for (int c = 0; c < onsetCount && ! waiting; ++c)
    {
        const float p = FrequencyToPitch (onsetCandidates[c]);
        const OstinelFrame::Voice* near = output.GetVoiceNearestPitch (p);
        waiting = (near == nullptr || std::abs (near->GetPitch() - p) >= nearVoiceSemitones)
                  && IsNewNoteCandidate (sampleRate, onsetCandidates[c], shortSpectrum, sustainLevels, inputs.floor);
    }
    for (int k = output.numVoices - 1; waiting && k >= 0; --k)
    {
        bool reported = false;
        for (int i = 0; i < recognised.numVoices && ! reported; ++i)
            reported = std::abs (recognised.voices[i].GetPitch() - output.voices[k].GetPitch()) < sameNoteSemitones;
        if (! reported)
            output.RemoveVoiceAt (k);
    }
}

// A young voice the best hypothesis left out while the recognisers still report its note is put back at
// their pitch and measured afresh: in a strum the strings that follow 10 to 15 ms later pull the estimate
// of its fundamental off its own peaks for a block or two, and a voice dropped there came back in the
// next block as a second note. The strings struck last keep doing so to the first ones after the
// recognisers have stopped counting those as just started (60 ms in, beside its octave and the lowest
// string's partials). The single-note hint counts while it may start a voice: a string started from it
// before the chord recogniser found it was lost for a block as the next string came in, and started again.
// A strum's first string, followed alone and lost with nothing in its place, is put back once even when
// nothing reports it: the next string's partials land on its own and the recognisers lose it with the
// tracker for a block or more, and it started again 35 ms after its first start. Not while the hint names another note it may still start, which it
// does only while nothing sounds.
void HighwayTrackerModule::KeepRecognisedYoungVoices()
{
    for (int h = heldCount - 1; h >= 0; --h)
        if (before.GetVoiceById (heldIds[h]) == nullptr && output.GetVoiceById (heldIds[h]) == nullptr)
        {
            std::copy (heldIds + h + 1, heldIds + heldCount, heldIds + h);
            --heldCount;
        }
    keptCount = 0;
    for (int k = 0; k < before.numVoices && output.numVoices < maxVoices && keptCount < kMaxOnsetCandidates; ++k)
    {
        const OstinelFrame::Voice& voice = before.voices[k];
        if (voice.age > maxKeptAge || output.GetVoiceById (voice.id) != nullptr)
            continue;
        float pitch = 0.0f;
        bool reported = false;
        for (int c = 0; c < onsetCount && ! reported; ++c)
            if (std::abs (FrequencyToPitch (onsetCandidates[c]) - (float) voice.note) < sameNoteSemitones)
            {
                pitch = FrequencyToPitch (onsetCandidates[c]);
                reported = true;
            }
        for (int c = 0; c < reportedCount && ! reported && voice.age > maxOnsetAge; ++c)
            if (std::abs (reportedPitches[c] - (float) voice.note) < sameNoteSemitones)
            {
                pitch = reportedPitches[c];
                reported = true;
            }
        if (! reported && dft->hintPitch > 0.0f && dft->hintAge <= maxHintAge
            && std::abs (dft->hintPitch - (float) voice.note) < sameNoteSemitones)
        {
            pitch = dft->hintPitch;
            reported = true;
        }
        const bool hintElsewhere = dft->hintPitch > 0.0f && dft->hintAge < maxHintAge
                                   && std::abs (dft->hintPitch - (float) voice.note) >= sameNoteSemitones;
        if (! reported && before.numVoices == 1 && output.numVoices == 0 && voice.age <= maxOnsetAge && ! hintElsewhere
            && std::find (heldIds, heldIds + heldCount, voice.id) == heldIds + heldCount
            && heldCount < OstinelFrame::kMaxVoices)
        {
            heldIds[heldCount++] = voice.id;
            pitch = voice.GetPitch();
            reported = true;
        }
        if (! reported)
            continue;
        if (const OstinelFrame::Voice* near = output.GetVoiceNearestPitch (pitch))
            if (std::abs (near->GetPitch() - pitch) < nearVoiceSemitones)
                continue;
        output.voices[output.numVoices++] = voice;
        UpdateVoiceFromSpectrum (output.voices[output.numVoices - 1], pitch, inputs.spectra[previousResolution],
                                 kHighwayBins, (float) binsPerHz, 1.0f, riseFactor);
        keptIds[keptCount++] = voice.id;
    }
    if (hintedId != 0 && output.GetVoiceById (hintedId) != nullptr && hintedCount < OstinelFrame::kMaxVoices)
        hintedIds[hintedCount++] = hintedId;
}

// A voice the single-note hint started that the recognisers have not reported since, lying a harmonic
// (2nd to 8th) above a note they now report as just started, while the hint no longer names it, is that
// note's partial and ends: at a low string's onset the single-note recogniser can name one of its upper
// partials before the fundamental rises (its sixth partial, 21 ms after the pluck), and the
// voice sounded through the strum beside the string it came from.
void HighwayTrackerModule::EndHintedPartials()
{
    for (int h = hintedCount - 1; h >= 0; --h)
    {
        int slot = -1;
        for (int i = 0; i < output.numVoices && slot < 0; ++i)
            slot = output.voices[i].id == hintedIds[h] ? i : -1;
        bool done = slot < 0, partial = false;
        if (! done)
        {
            const float pitch = output.voices[slot].GetPitch();
            for (int c = 0; c < reportedCount && ! done; ++c)
                done = std::abs (reportedPitches[c] - pitch) < sameNoteSemitones; // confirmed
            const bool hinted = dft->hintPitch > 0.0f && std::abs (dft->hintPitch - pitch) < sameNoteSemitones;
            for (int c = 0; c < onsetCount && ! done && ! hinted && ! partial; ++c)
            {
                const float above = pitch - FrequencyToPitch (onsetCandidates[c]);
                for (int k = lowestHintedHarmonic; k <= highestHintedHarmonic && ! partial; ++k)
                    partial = std::abs (above - 12.0f * std::log2 ((float) k)) < sameNoteSemitones;
            }
        }
        if (partial)
            output.RemoveVoiceAt (slot);
        if (done || partial)
        {
            std::copy (hintedIds + h + 1, hintedIds + hintedCount, hintedIds + h);
            --hintedCount;
        }
    }
}

// A voice older than the onset ages whose note the recognisers report as just started while they let it
// go in the block before, or report younger than they did then, was struck again: the recognisers decided
// the restart on the strike's own rise. When the note also passes the new-note test, the voice ends and a
// new one takes the note at their pitch, measured afresh: followed on, the old voice bridged the re-pluck
// and ended on the attack's dip a block or two later, and the new note started blocks after the
// recognisers had struck it. The test is against the lowest sustain level of the note over the last few
// blocks: the old voice follows the strike's rise into the sustain level before the recognisers strike
// the note, and against that level a re-pluck that rose well over the level before it was refused. Not
// while they go on reporting an older note at the voice beside the young one: that note was not let go.
void HighwayTrackerModule::RestartStruckVoices()
{
    for (int k = 0; k < output.numVoices; ++k)
    {
        OstinelFrame::Voice& voice = output.voices[k];
        if (voice.age <= maxOnsetAge)
            continue;
        bool heldOn = false; // a note the recognisers go on reporting at the voice
        for (int c = 0; c < reportedCount && ! heldOn; ++c)
            heldOn = reportedAges[c] > maxOnsetAge && std::abs (reportedPitches[c] - voice.GetPitch()) < sameNoteSemitones;
        for (int c = 0; c < reportedCount && ! heldOn; ++c)
        {
            if (reportedAges[c] > maxOnsetAge || std::abs (reportedPitches[c] - voice.GetPitch()) >= sameNoteSemitones)
                continue;
            bool struck = true;
            for (int l = 0; l < lastReportedCount && struck; ++l)
                struck = std::abs (lastReportedPitches[l] - reportedPitches[c]) >= sameNoteSemitones
                         || lastReportedAges[l] > reportedAges[c];
            if (! struck
                || ! IsNewNoteCandidate (sampleRate, (float) PitchToFrequency (reportedPitches[c]),
                                         inputs.spectra[kShortResolution], lowestSustainLevels, inputs.floor))
                continue;
            voice.Retrigger (reportedPitches[c], voice.GetLevel(), nullptr);
            UpdateVoiceFromSpectrum (voice, reportedPitches[c], inputs.spectra[previousResolution], kHighwayBins,
                                     (float) binsPerHz, 1.0f, riseFactor);
            break;
        }
    }
}

// A voice new to the block came from the best set, or else from a rule: the only rule that starts a voice
// outside the search is restart-struck, which gives the voice it restarts a new id.
void HighwayTrackerModule::NoteStarts()
{
    startCount = 0;
    for (int k = 0; k < output.numVoices && startCount < OstinelFrame::kMaxVoices; ++k)
    {
        const OstinelFrame::Voice& voice = output.voices[k];
        if (before.GetVoiceById (voice.id) != nullptr)
            continue;
        VoiceStart& start = starts[startCount++];
        start = {};
        start.id = voice.id;
        start.step = haveBest && best.GetVoiceById (voice.id) != nullptr ? bestStep : "restart-struck";
        for (int c = 0; c < reportedCount; ++c)
            if (start.reportedPitch == 0.0f
                || std::abs (reportedPitches[c] - voice.GetPitch()) < std::abs (start.reportedPitch - voice.GetPitch()))
            {
                start.reportedPitch = reportedPitches[c];
                start.reportedAge = reportedAges[c];
            }
        if (dft->hintPitch > 0.0f)
        {
            start.hintPitch = dft->hintPitch;
            start.hintAge = dft->hintAge;
        }
    }
}

bool HighwayTrackerModule::IsOldReportedNote (float pitch) const
{
    return ! IsOnsetCandidate (pitch) && IsReportedNote (pitch);
}

bool HighwayTrackerModule::IsReportedNote (float pitch) const
{
    for (int c = 0; c < reportedCount; ++c)
        if (std::abs (reportedPitches[c] - pitch) < sameNoteSemitones)
            return true;
    return false;
}

bool HighwayTrackerModule::IsOnsetCandidate (float pitch) const
{
    for (int c = 0; c < onsetCount; ++c)
        if (std::abs (FrequencyToPitch (onsetCandidates[c]) - pitch) < sameNoteSemitones)
            return true;
    return false;
}

void HighwayTrackerModule::RemoveEndedVoices()
{
    for (int i = output.numVoices - 1; i >= 0; --i)
        if (output.voices[i].GetLevel() < silentLevel)
            output.RemoveVoiceAt (i);
    for (int i = output.numVoices - 1; i >= 0; --i)
    {
        const double f = PitchToFrequency (output.voices[i].GetPitch());
        if (histories->HarmonicEnergyRatio (f, binsPerHz) < decayedRatio)
            output.RemoveVoiceAt (i);
    }
}

void HighwayTrackerModule::UpdateSustainLevels()
{
    const float* shortSpectrum = inputs.spectra[kShortResolution];
    for (float& level : sustainLevels)
        level *= sustainDecay;
    for (int i = 0; i < output.numVoices; ++i)
    {
        const float pitch = output.voices[i].GetPitch();
        const long n = std::lround (pitch);
        const float level = MeasureHarmonics ((float) PitchToFrequency (pitch), shortSpectrum, kHighwayBins, binsPerHz,
                                              1.0, nullptr);
        if (n >= lowestSustainNote && n <= highestSustainNote)
            sustainLevels[n] = std::max (sustainLevels[n], level);
    }
    std::copy (std::begin (sustainLevels), std::end (sustainLevels), recentSustainLevels[recentSustainNext]);
    recentSustainNext = (recentSustainNext + 1) % struckLevelBlocks;
    std::copy (std::begin (sustainLevels), std::end (sustainLevels), lowestSustainLevels);
    for (const auto& levels : recentSustainLevels)
        for (int n = 0; n < 128; ++n)
            lowestSustainLevels[n] = std::min (lowestSustainLevels[n], levels[n]);
}

void HighwayTrackerModule::AssignStrings()
{
    bool started = false;
    for (int i = 0; i < output.numVoices; ++i)
        started = started || output.voices[i].age == 1;
    if (! started)
        return;
    int notes[OstinelFrame::kMaxVoices];
    int count = 0;
    for (int i = 0; i < output.numVoices; ++i)
        notes[count++] = output.voices[i].note;
    std::sort (notes, notes + count);
    count = (int) (std::unique (notes, notes + count) - notes);
    int32_t strings[6];
    AssignNotesToStrings (notes, count, strings);
    for (int i = 0; i < output.numVoices; ++i)
        for (int s = 5; s >= 0; --s)
            if (strings[s] == output.voices[i].note)
            {
                output.voices[i].stringIndex = s;
                break;
            }
}
} // namespace strumvex
