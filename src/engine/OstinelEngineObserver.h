#pragma once
// What the engine announces: transport changes and its log and status lines. Transport notices
// arrive on the audio thread when a posted command causes them (observers must not block there),
// otherwise on the calling thread; messages arrive on the thread that logs.
#include <juce_core/juce_core.h>

namespace strumvex
{
class OstinelEngine;
class OstinelFrame;

class OstinelEngineObserver
{
public:
    OstinelEngineObserver() = default;
    // Binds the observer to an engine, which it leaves again when destroyed. The engine is not
    // asked to add it: whoever binds it also registers it.
    explicit OstinelEngineObserver (OstinelEngine* engine);
    virtual ~OstinelEngineObserver();

    OstinelEngineObserver (const OstinelEngineObserver&) = delete;
    OstinelEngineObserver& operator= (const OstinelEngineObserver&) = delete;

    virtual void Unused1() {}
    virtual void Unused2() {}
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void OnStopping() {}
    virtual void OnStopped() {}
    virtual void OnStarting() {}
    virtual void OnStarted() {}
    virtual void Unused5() {}
    virtual void Unused6 (const juce::String&) {}
    // Sent with an empty text when an engine background job ends (the engine starts none).
    virtual void OnJobFinished (const juce::String&) {}
    virtual void OnMessage (int level, const juce::String& text) {}
    // Only observers with the media flag receive frames of an attached media source.
    virtual void OnMediaFrame (void* mediaSource, OstinelFrame& frame) {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    virtual void Unused9() {}

    OstinelEngine* engine = nullptr;
    bool mediaFlag = false;
};
} // namespace strumvex
