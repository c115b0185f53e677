/*
 * Feeds the engine one bus per host block, filled from live input or from an input recording,
 * along with the block's program and controller changes. A file moves through atomic hand-offs:
 * SetInputFile puts it in the pending slot, TakePendingFile makes it active at the start of a
 * block, and Retire queues it once it is replaced. FreeRetired deletes the queue from Prepare,
 * Release, the destructor or the opening of another file, so ProcessBlock itself deletes no file.
 * A sample rate of zero marks the stopped state, in which blocks come out silent.
 */
#include "engine/ExternalAudioSystem.h"

#include "engine/OstinelEngine.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
namespace
{
// Marks a request to drop the input file in the pending slot.
AudioSystemFile* dropMarker()
{
    // Only the address matters: it differs from null and from every real file. It must never be
    // dereferenced or deleted, so whoever empties the pending slot compares against it first.
    static char marker;
    return reinterpret_cast<AudioSystemFile*> (&marker);
}

// Controller changes kept per block; more in one block of 128 samples are not expected and are
// dropped rather than allocating on the audio thread.
constexpr size_t maxControllersPerBlock = 1024;
} // namespace

ExternalAudioSystem::ExternalAudioSystem (OstinelEngine* owner) : engine (owner)
{
    // Every layout's buffer is made here so the audio thread only switches between them.
    bus.MakeMono();
    bus.MakeStereo();
    bus.MakeStrings();
    bus.layout = AudioBus::kNone;
    controllers.reserve (maxControllersPerBlock);
}

ExternalAudioSystem::~ExternalAudioSystem()
{
    // No block may run any more, since activeFile is deleted here without a hand-over. A file can
    // be pending, active or retired, and all three places are emptied.
    if (auto* pending = pendingFile.exchange (nullptr); pending != nullptr && pending != dropMarker())
        delete pending;
    delete activeFile;
    FreeRetired();
}

void ExternalAudioSystem::Prepare (int rate)
{
    FreeRetired();
    // A running engine is suspended before it is prepared again; a rate of zero leaves it
    // suspended.
    if (sampleRate.load() > 0)
    {
        engine->SuspendProcessing();
        sampleRate.store (0);
    }
    sampleRate.store (rate);
    if (rate > 0)
        engine->PrepareProcessing (rate);
}

void ExternalAudioSystem::Release()
{
    if (sampleRate.load() > 0)
        engine->SuspendProcessing();
    sampleRate.store (0);
    FreeRetired();
}

bool ExternalAudioSystem::SetInputFile (const juce::File& path)
{
    if (path == juce::File())
    {
        // This branch may run on the audio thread, so a file still waiting in the slot is retired
        // instead of deleted, and FreeRetired is not called.
        if (auto* previous = pendingFile.exchange (dropMarker()); previous != nullptr && previous != dropMarker())
            Retire (previous);
        return hasInputFile.exchange (false);
    }

    FreeRetired();
    auto file = std::make_unique<AudioSystemFile> (path, (double) sampleRate.load());
    if (! file->IsReadable())
    {
        lastError = "Cannot play " + path.getFullPathName() + ": " + file->GetError() + "; the current input stays";
        if (engine != nullptr)
            engine->BroadcastMessage (1, lastError);
        return false;
    }
    lastError = {};
    // Ownership passes to the slot. A file found there was never taken by a block and is retired;
    // the one now playing stays active until the next block swaps it.
    if (auto* previous = pendingFile.exchange (file.release()); previous != nullptr && previous != dropMarker())
        Retire (previous);
    hasInputFile.store (true);
    return true;
}

void ExternalAudioSystem::Retire (AudioSystemFile* file)
{
    // When another thread pushes first, compare_exchange_weak reloads head, so nextRetired is set
    // again before the next try.
    auto* head = retiredFiles.load();
    do
        file->nextRetired = head;
    while (! retiredFiles.compare_exchange_weak (head, file));
}

void ExternalAudioSystem::FreeRetired()
{
    // One exchange takes the whole list, so other threads can keep pushing onto a new one while
    // this one is deleted.
    auto* file = retiredFiles.exchange (nullptr);
    while (file != nullptr)
    {
        auto* next = file->nextRetired;
        delete file;
        file = next;
    }
}

void ExternalAudioSystem::TakePendingFile()
{
    auto* pending = pendingFile.exchange (nullptr);
    if (pending == nullptr)
        return;
    if (activeFile != nullptr)
        Retire (activeFile);
    activeFile = pending == dropMarker() ? nullptr : pending;
}

int64_t ExternalAudioSystem::GetFileReadPosition() const
{
    return activeFile != nullptr ? activeFile->GetReadPosition() : -1;
}

void ExternalAudioSystem::ProcessBlock (const juce::AudioBuffer<float>& input, StereoBlock& output,
                                        juce::MidiBuffer& midi, juce::AudioPlayHead* hostPlayHead)
{
    // Silence is written first because the early return below leaves the output as it is.
    std::fill (std::begin (output.left), std::end (output.left), 0.0f);
    std::fill (std::begin (output.right), std::end (output.right), 0.0f);
    TakePendingFile();

    const int samples = input.getNumSamples();
    const int channels = input.getNumChannels();
    if (sampleRate.load() < 1000 || samples > kMaxBlockSamples || channels == 0)
        return;

    int program = -1;
    controllers.clear();
    for (const auto event : midi)
    {
        const auto message = event.getMessage();
        if (message.isController())
        {
            // The reserved capacity is the limit, so emplace_back never reallocates here.
            if (controllers.size() < controllers.capacity())
                controllers.emplace_back (message.getControllerNumber(), message.getControllerValue());
        }
        else if (message.isProgramChange())
            program = message.getProgramChangeNumber();
    }

    const int count = std::min (samples, kMaxBlockSamples);
    bus.sampleCount = count;
    if (activeFile != nullptr)
    {
        bus.layout = AudioBus::kMono;
        bus.mono->count = count;
        const auto readPosition = activeFile->ReadMono (bus.mono->samples, count);
        const int key = activeFile->RegionKeyAt (readPosition);
        engine->Process (bus, output, program, controllers, hostPlayHead, readPosition, activeFile->GetTotalLength(), key);
    }
    else
    {
        if (channels == 1)
        {
            bus.layout = AudioBus::kMono;
            bus.mono->count = count;
            std::memcpy (bus.mono->samples, input.getReadPointer (0), sizeof (float) * (size_t) count);
        }
        else if (channels == 2)
        {
            bus.layout = AudioBus::kStereo;
            bus.stereo->count = count;
            std::memcpy (bus.stereo->left, input.getReadPointer (0), sizeof (float) * (size_t) count);
            std::memcpy (bus.stereo->right, input.getReadPointer (1), sizeof (float) * (size_t) count);
        }
        else if (channels >= 6)
        {
            auto& strings = bus.MakeStrings();
            // Strings without an input channel must be silent rather than hold the previous block:
            // with 6 channels, only 0 to 5 are copied.
            strings.Clear();
            strings.frames = count;
            for (auto& pair : strings.channels)
                pair.count = count;
            for (int k = 0; k < std::min (channels, HexAudioBlock::kNumChannels); ++k)
                std::memcpy (strings.Channel (k), input.getReadPointer (k), sizeof (float) * (size_t) count);
        }
        else
        {
            // Three to five channels fit no layout; the engine still runs and gets the MIDI
            // changes, but no audio.
            bus.layout = AudioBus::kNone;
        }
        engine->Process (bus, output, program, controllers, hostPlayHead, -1, -1, -1);
    }
    midi.clear();
}
} // namespace strumvex
