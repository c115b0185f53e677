/*
 * Copies up to two input channels straight to the stereo output and stores short MIDI messages
 * until the host collects them. PrepareExternalAudio must set a rate of at least 1000 before sound
 * passes; below that, as after ReleaseExternalAudio stores 0, a block is silent. Blocks only
 * append to the MIDI store and FlushMidiOutput empties it; its counter is a plain int, so both
 * belong on one thread.
 */
#include "engine/PassThroughEngine.h"
#include <algorithm>

namespace strumvex
{
namespace
{
constexpr int standardTuning[6] = { 40, 45, 50, 55, 59, 64 };
}

std::unique_ptr<AudioEngine> CreateAudioEngine (juce::FileLogger* log)
{
    return std::make_unique<PassThroughEngine> (log);
}

PassThroughEngine::PassThroughEngine (juce::FileLogger* logger) : log (logger)
{
    for (size_t i = 0; i < openStrings.size(); ++i)
        openStrings[i].store (standardTuning[i]);
}

PassThroughEngine::~PassThroughEngine() = default;

void PassThroughEngine::AddObserver (OstinelEngineObserver* observer)
{
    std::lock_guard<std::mutex> guard (observerLock);
    observers.push_back (observer);
}

void PassThroughEngine::RemoveObserver (OstinelEngineObserver* observer)
{
    std::lock_guard<std::mutex> guard (observerLock);
    // Takes out each entry equal to the pointer, so an observer added twice is gone after one
    // call; an unknown pointer changes nothing.
    observers.erase (std::remove (observers.begin(), observers.end(), observer), observers.end());
}

void PassThroughEngine::broadcast (int kind, const juce::String& text)
{
    std::vector<OstinelEngineObserver*> copy;
    {
        std::lock_guard<std::mutex> guard (observerLock);
        copy = observers;
    }
    for (auto* o : copy)
        o->OnMessage (kind, text);
}

void PassThroughEngine::Update()
{
    const int ins = figures.inputChannels.load(), outs = figures.outputChannels.load();
    // The remembered counts start at -1, so the first call logs even when both counts are 0.
    if (ins != lastInputs || outs != lastOutputs)
    {
        lastInputs = ins;
        lastOutputs = outs;
        if (log != nullptr)
            log->logMessage ("Number of audio channels: " + juce::String (ins) + " " + juce::String (outs));
    }
}

void PassThroughEngine::PrepareExternalAudio (int rate) { sampleRate.store (rate > 0 ? rate : 0); }

void PassThroughEngine::ReleaseExternalAudio() { sampleRate.store (0); }

int PassThroughEngine::GetOpenStringNote (int string) const
{
    return string >= 0 && string < 6 ? openStrings[(size_t) string].load() : 0;
}

void PassThroughEngine::SetOpenStringNote (int string, int note)
{
    if (string >= 0 && string < 6)
        openStrings[(size_t) string].exchange (note);
}

bool PassThroughEngine::MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger&)
{
    if (log != nullptr)
    {
        log->logMessage ("Mounting dedicated input " + name);
        log->logMessage ("Error creating dedicated input device");
    }
    return false;
}

void PassThroughEngine::ProcessExternalBlock (const juce::AudioBuffer<float>& input, StereoBlock& output,
                                              juce::MidiBuffer& midi, juce::AudioPlayHead*)
{
    // Silence comes first because the checks below may return early and the copy may be short: 64
    // input samples with an output.count of 128 leave the last 64 at zero.
    std::fill (std::begin (output.left), std::end (output.left), 0.0f);
    std::fill (std::begin (output.right), std::end (output.right), 0.0f);
    const int channels = input.getNumChannels();
    const int samples = std::min (input.getNumSamples(), output.count);
    if (sampleRate.load() < 1000 || input.getNumSamples() > 256 || channels == 0)
        return;

    const float* left = input.getReadPointer (0);
    const float* right = input.getReadPointer (channels > 1 ? 1 : 0);
    std::copy (left, left + samples, output.left);
    std::copy (right, right + samples, output.right);

    for (const auto event : midi)
    {
        // The store fills across blocks until it is flushed; a message that finds 1000 waiting, or
        // is longer than a slot's 3 bytes, is dropped.
        if (midiOutCount >= midiCapacity || event.numBytes > 3)
            continue;
        auto& slot = midiOut[(size_t) midiOutCount++];
        slot.size = event.numBytes;
        std::copy (event.data, event.data + event.numBytes, slot.bytes);
    }
    midi.clear();
}

void PassThroughEngine::FlushMidiOutput (juce::MidiBuffer& destination)
{
    // Events go out in order of arrival, all at sample position 0, as the store keeps no
    // positions.
    for (int i = 0; i < midiOutCount; ++i)
        destination.addEvent (midiOut[(size_t) i].bytes, midiOut[(size_t) i].size, 0);
    midiOutCount = 0;
}
} // namespace strumvex
