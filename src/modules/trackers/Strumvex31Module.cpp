/*
 * Runs a resonator analysis and its note decisions on each input block and hands the resulting
 * frame to the host. The wanted rate crosses from the audio thread through an atomic, and the
 * analysis thread designs the banks before the first block at that rate.
 */
#include "modules/trackers/Strumvex31Module.h"

namespace strumvex
{
Strumvex31Module::Strumvex31Module (ModuleAPI& moduleApi, DedicatedInputSource& engine)
    : DirectInputThreadedOstinelModule (moduleApi, engine, kindThreadedTracker, 1, true, "bank tracker")
{
    api->SetTrackingRange (40, 88);
    api->SetInstrumentKind (10);
}

Strumvex31Module::~Strumvex31Module()
{
    // The analysis must end before the banks it uses go.
    Stop();
}

void Strumvex31Module::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    RenderUnderrunFlame (title);
}

void Strumvex31Module::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    ThreadedOstinelModule::Draw (sprite, mouse, render);
    DrawUnderrunWarning (sprite, mouse);
}

void Strumvex31Module::PrepareWorker (int rate)
{
    wantedRate.store (rate);
}

OstinelFrame* Strumvex31Module::ProcessBlock128 (AudioBus& bus)
{
    const int rate = wantedRate.load();
    // The rate is zero until PrepareWorker has run, so no frame goes out before then.
    if (rate <= 0)
        return nullptr;
    if (rate != builtRate)
    {
        // Noted before Prepare, so a refused design is logged once, not retried at every block.
        builtRate = rate;
        sampleRate = rate;
        if (! analysis.Prepare (rate))
            api->Log ("Strumvex 3.1: the resonator banks refused their design; the tracker stays silent", true);
    }

    float* x = bus.MakeMono().samples;
    const int n = bus.sampleCount;
    analysis.Process (x, n);
    decisions.Decide (analysis, frame);
    // sampleRate is a double, which keeps the fraction: 128 samples at 48000 Hz give about 2.67
    // ms.
    frame.durationInMs = (float) (n / sampleRate * 1000.0);
    decisions.WriteVoices (frame);
    return &frame;
}
} // namespace strumvex
