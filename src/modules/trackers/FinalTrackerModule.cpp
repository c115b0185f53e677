/*
 * Makes one note decision per block and turns it into a frame of voices. Process passes the
 * owner's spectra, gate and range to DecideNote, stores the indicator for the face, and lets
 * TrackVoices carry the decision into the result frame. State and result persist between blocks,
 * so the decision must come first and the blocks must follow in order.
 */
#include "modules/trackers/FinalTrackerModule.h"

#include "modules/framework/drawing/Texture.h"
#include "modules/trackers/DFTModule.h"
#include "modules/trackers/engines/NoiseFloorLevels.h"

namespace strumvex
{
FinalTrackerModule::FinalTrackerModule (ModuleAPI& moduleApi, DFTModule* frontEnd, const std::atomic<int32_t>* lowest,
                                        const std::atomic<int32_t>* highest)
    : OstinelModule (moduleApi, kindInstrument),
      lowestNote (lowest),
      highestNote (highest),
      dft (frontEnd),
      state (std::make_unique<FinalTrackerState>())
{
    result.controllers.reserve (128);
    ownFaceTexture = moduleApi.CreateTexture (1);
    // Read once here, so a later change in the module API does not reach this stage.
    instrumentCode = moduleApi.GetInstrumentKind();
}

FinalTrackerModule::~FinalTrackerModule() = default;

void FinalTrackerModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (ownFaceTexture != nullptr)
        ownFaceTexture->DrawRectangle ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.0f, 0.0f, 0.8f);
}

void FinalTrackerModule::Draw (const Sprite&, MouseState&, RenderComponentInterface*)
{
    const juce::ScopedLock wait (lock);
}

void FinalTrackerModule::Prepare (bool, int rate, int)
{
    sampleRate = (double) rate;
}

OstinelFrame* FinalTrackerModule::Process (AudioBus&, OstinelFrame*, const uint8_t*)
{
    const juce::ScopedLock processing (lock);
    result.flags = 2;
    if (sampleRate <= 0.0 || dft == nullptr)
        return &result;
    result.durationInMs = (float) (256.0 / sampleRate * 1000.0);
    const DFTSpectra& spectra = dft->spectra;
    // The frame then goes out with its new duration but with the voices of the previous block.
    if (spectra.longSpectrum == nullptr || spectra.mediumSpectrum == nullptr || spectra.shortSpectrum == nullptr)
        return &result;
    // Gate and range are each loaded once, so the whole decision works with the same values even
    // if a knob moves meanwhile.
    const NoteDecision decision = DecideNote (*state, NoiseFloorLevels (dft->noiseFloor), spectra, sampleRate, instrumentCode,
                                              gate.load (std::memory_order_relaxed),
                                              lowestNote->load (std::memory_order_relaxed),
                                              highestNote->load (std::memory_order_relaxed));
    indicator.store (decision.indicator, std::memory_order_relaxed);
    TrackVoices (result, decision, *state, spectra, sampleRate, instrumentCode);
    return &result;
}
} // namespace strumvex
