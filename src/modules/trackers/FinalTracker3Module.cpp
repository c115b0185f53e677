/*
 * Drives one block of note decisions from the spectra of the owner's DFTModule. Process lets
 * AnalyseBlock scan the candidates, choose the note set and update the working voices under the
 * lock, then publishes those voices into the output frame after the lock is released. The working
 * frame, the faded notes and the started voices carry over from block to block, so blocks must
 * come in order, each after the DFTModule has made its spectra.
 */
#include "modules/trackers/FinalTracker3Module.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/engines/FinalTracker3NoteSets.h"
#include "modules/trackers/engines/FinalTracker3Voices.h"
#include "modules/trackers/engines/NoiseFloorLevels.h"

namespace strumvex
{
FinalTracker3Module::FinalTracker3Module (ModuleAPI& moduleApi, DFTModule* frontEnd, const std::atomic<int32_t>* lowest,
                                          const std::atomic<int32_t>* highest)
    : OstinelModule (moduleApi, kindInstrument),
      dft (frontEnd),
      lowestNote (lowest),
      highestNote (highest),
      state (std::make_unique<FinalTracker3State>())
{
    working.controllers.reserve (128);
    output.controllers.reserve (128);
    ownFaceTexture = moduleApi.CreateTexture (1);
}

FinalTracker3Module::~FinalTracker3Module() = default;

void FinalTracker3Module::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (ownFaceTexture != nullptr)
        ownFaceTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.8f);
}

void FinalTracker3Module::Draw (const Sprite&, MouseState&, RenderComponentInterface*)
{
    const juce::ScopedLock wait (lock);
}

void FinalTracker3Module::Prepare (bool, int rate, int)
{
    sampleRate = (double) rate;
}

void FinalTracker3Module::AnalyseBlock()
{
    const juce::ScopedLock analysing (lock);
    // One block is 256 samples, which is about 5.33 ms at 48000 Hz.
    working.durationInMs = (float) (256.0 / sampleRate * 1000.0);
    working.flags = 512;
    const DFTSpectra& spectra = dft->spectra;
    // Without all three spectra the working voices stay as the previous block left them.
    if (spectra.longSpectrum == nullptr || spectra.mediumSpectrum == nullptr || spectra.shortSpectrum == nullptr)
        return;
    const NoiseFloorLevels floor (dft->noiseFloor);
    ScanCandidates (*state, floor, spectra, sampleRate, *lowestNote, *highestNote);
    const NoteSet chosen = ChooseNoteSet (*state, spectra, sampleRate, rulesOff);
    UpdateWorkingVoices (working, chosen, state->p1, floor, spectra, sampleRate, faded, &started, rulesOff, &state->salient);
}

OstinelFrame* FinalTracker3Module::Process (AudioBus&, OstinelFrame*, const uint8_t*)
{
    output.flags = 512;
    // The rate is 0 until Prepare has run, and the block duration divides by it.
    if (sampleRate <= 0.0 || dft == nullptr)
        return &output;
    AnalyseBlock();
    if (dft->spectra.mediumSpectrum != nullptr)
        PublishVoices (working, output, dft->spectra.mediumSpectrum, sampleRate, &started, rulesOff);
    return &output;
}
} // namespace strumvex
