/*
 * Runs the transport and drives the actor block by block. Process works out the position, beats
 * and tempo, lets a running host override them, publishes the result, has the actor render, and
 * last carries out a pending start or stop command. Other threads reach this state through atomics
 * and stored records, so their changes take effect at the next block. Observers hear of messages
 * and transport changes. Processors no longer wanted are parked in a retired list and destroyed by
 * Update or the destructor once nobody else holds them.
 */
#include "engine/OstinelEngine.h"

#include "engine/ExternalAudioSystem.h"
#include "engine/OstinelEngineObserver.h"
#include "engine/OstinelPlayer.h"
#include "media/MediaFileReader.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/framework/modulation/EngineBeatClock.h"
#include "modules/framework/api/PluginDisplayName.h"
#include "modules/framework/hosting/VSTHostProcessor.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// juce::Logger keeps logMessage protected; the engine writes to the logger it was given, not to
// whichever logger happens to be the process's current one.
struct LoggerAccess : juce::Logger
{
    // Naming the member through the derived class satisfies the protected access, yet the
    // pointer's type belongs to juce::Logger, so it can be called on any logger and still reaches
    // that logger's own override.
    static void write (juce::Logger& logger, const juce::String& text) { (logger.*(&LoggerAccess::logMessage)) (text); }
};
} // namespace

OstinelEngine::OstinelEngine (juce::Logger& engineLogger) : logger (engineLogger)
{
    LoggerAccess::write (logger, "Initializing platform");
    platform = std::make_unique<Platform>();
    platform->AddObserver (this);

    sampleRate.store (0);
    // Both callbacks capture this engine, so the device must be destroyed before the observers and
    // the rate it uses. The rate is read at each call, not fixed here.
    dedicatedInput = std::make_unique<DedicatedInputDevice> ([this] (const juce::String& text) { BroadcastMessage (0, text); },
                                                             [this] { return sampleRate.load(); });

    LoggerAccess::write (logger, "Initializing plugin formats");
    pluginFormatManager.addDefaultFormats();

    RegisterMediaFormats (audioFormatManager);

    LoggerAccess::write (logger, "Ostinel Engine is ready");
}

OstinelEngine::~OstinelEngine()
{
    // The order matters. The input device goes first because its callbacks use this object, and
    // the platform loses its observers before the engine is taken apart. Stop must run while
    // observers and actors still exist, and it also calls the external audio system, which
    // therefore has to outlive the engine.
    BroadcastMessage (0, "Shutting down OSTINEL Engine...");
    dedicatedInput.reset();
    while (FreeRetiredProcessor())
    {
    }
    platform->ClearObservers();
    Stop();
    BroadcastMessage (0, "Engine stopped");
    actors.clear();
    observers.clear();
    platform.reset();
}

void OstinelEngine::AddObserver (OstinelEngineObserver* observer) { observers.push_back (observer); }

void OstinelEngine::RemoveObserver (OstinelEngineObserver* observer)
{
    // Walking backwards keeps the indices still to be visited valid after an erase, and removes an
    // observer that was added more than once.
    for (auto i = (ptrdiff_t) observers.size() - 1; i >= 0; --i)
    {
        if (observers[(size_t) i] != observer)
            continue;
        observers.erase (observers.begin() + i);
        // Give back storage once the array is well below its capacity.
        const auto remaining = observers.size();
        // With a capacity of 32 and 5 observers left, the list moves to storage for 8. The floor
        // of 8 avoids reallocating over and over for small lists.
        if (observers.capacity() > 2 * remaining)
        {
            const auto wanted = std::max<size_t> (remaining, 8);
            if (wanted < observers.capacity())
            {
                std::vector<OstinelEngineObserver*> smaller;
                smaller.reserve (wanted);
                smaller.assign (observers.begin(), observers.end());
                observers.swap (smaller);
            }
        }
    }
}

void OstinelEngine::BroadcastMessage (int level, const juce::String& text)
{
    // The list is walked in place, so an observer must not add or remove observers from inside
    // OnMessage. The same holds for the transport notifications.
    for (auto* observer : observers)
        observer->OnMessage (level, text);
}

bool OstinelEngine::MountDedicatedInputDevice (const juce::String& name, const juce::BigInteger& channels)
{
    return dedicatedInput->Mount (name, channels);
}

void OstinelEngine::AddActor (std::shared_ptr<OstinelActor> actor) { actors.push_back (std::move (actor)); }

OstinelPlayer* OstinelEngine::GetPlayer (int index) const
{
    if (index < 0 || index >= (int) actors.size())
        return nullptr;
    // The cast gives null when the actor at this index is not a player, so callers must test the
    // result even for a valid index.
    return dynamic_cast<OstinelPlayer*> (actors[(size_t) index].get());
}

void OstinelEngine::SetExternalAudioSystem (ExternalAudioSystem* system) { externalAudioSystem.store (system); }

void OstinelEngine::PrepareProcessing (int rate)
{
    BroadcastMessage (0, "Ostinel Engine processing " + juce::String (rate));
    // Rate and counters are set before the actors are told, so an actor that asks the engine while
    // preparing finds the new values.
    sampleRate.store (rate);
    blockCounter.store (0);
    streamPosition.store (0);
    for (auto& actor : actors)
        actor->PrepareProcessing (rate);
}

void OstinelEngine::SuspendProcessing()
{
    BroadcastMessage (0, "Ostinel Engine suspending " + juce::String (sampleRate.load()));
    // With -1 here the next Process counts its block as 0, whereas the first block after
    // PrepareProcessing counts as 1.
    blockCounter.store (-1);
    for (auto& actor : actors)
        actor->SuspendProcessing();
}

int OstinelEngine::Process (const AudioBus& input, StereoBlock& output, int programChange,
                            const ControllerChanges& controllers, juce::AudioPlayHead* hostPlayHead,
                            int64_t filePosition, int64_t fileLength, int regionKey)
{
    const int counter = blockCounter.fetch_add (1) + 1;
    // Cleared before anything can return, so a block that is refused or has no actor to render it
    // comes out as silence.
    std::fill (std::begin (output.left), std::end (output.left), 0.0f);
    std::fill (std::begin (output.right), std::end (output.right), 0.0f);

    // A block of the wrong size leaves the transport where it is, and a pending command waits for
    // the next good block. The block counter has already advanced.
    if (input.sampleCount != blockSize || output.count != blockSize)
        return 0;

    const int rate = sampleRate.load();
    const double scrub = scrubRate.load();
    if (scrub != 0.0 && rate > 0)
    {
        // The scrub rate is in seconds per block: 0.01 at 48000 Hz moves 480 samples forward,
        // -0.01 moves 480 back.
        const int move = (int) std::floor (scrub * rate + 0.5);
        int current = samplePosition.load();
        // Start and Stop may set the position from another thread. A failed exchange reloads
        // current, so the move applies to the newest value, and the position never falls below 0.
        while (! samplePosition.compare_exchange_weak (current, std::max (0, current + move)))
        {
        }
    }

    const int positionNow = samplePosition.load();
    const int tempoNow = tempo.load();
    const bool playingNow = playing.load();
    const double seconds = rate > 0 ? (double) positionNow / rate : 0.0;
    // Beats are summed block by block instead of derived from the whole position, so a tempo
    // change affects only the time from here on. Half a second at 120 BPM adds 1 quarter note;
    // position 0 restarts the sum.
    const double ppq = positionNow != 0 ? (seconds - previousSeconds) * tempoNow / 60.0 + previousPpq : 0.0;
    previousSeconds = seconds;
    previousPpq = ppq;

    PositionRecord record;
    record.timeInSamples = positionNow;
    record.timeInSeconds = seconds;
    record.ppqPosition = ppq;
    record.bpm = (double) tempoNow;
    record.playing = playingNow;
    position.Store (record);

    // When a file position is given, the count follows the file, so the same place in the file has
    // the same block number on every pass.
    transport.blockCounter = filePosition >= 0 ? (int32_t) (filePosition / blockSize) : counter;
    transport.tempo = tempoNow;
    transport.playing = playingNow;
    transport.recording = 0;
    transport.ppqPosition = ppq;
    // While playing, the beat clock is tied to the position. While stopped it runs on by the
    // length of each block, so whatever follows it keeps moving.
    if (playingNow)
        transport.beatClock = ppq + 4.0;
    else if (rate > 0)
        transport.beatClock += ((double) blockSize / rate) * (tempoNow / 60.0);

    // Advanced only after positionNow was taken, so everything published for this block describes
    // its first sample.
    if (playingNow)
        samplePosition.fetch_add (blockSize);

    juce::AudioPlayHead* chosenPlayHead = &ownPlayHead;
    if (hostPlayHead != nullptr && rate > 0)
    {
        // The host takes over only while it plays or records. Otherwise the engine's own transport
        // and play head stay in force.
        if (const auto host = hostPlayHead->getPosition(); host.hasValue() && (host->getIsPlaying() || host->getIsRecording()))
        {
            // A host without a time signature counts as 4/4. Nothing else in this method resets
            // the signature, so it stays in the transport after the host stops.
            const auto signature = host->getTimeSignature();
            transport.numerator = (int8_t) (signature.hasValue() ? signature->numerator : 4);
            transport.denominator = (int8_t) (signature.hasValue() ? signature->denominator : 4);
            if (const auto bpm = host->getBpm(); bpm.hasValue())
                transport.tempo = (int32_t) *bpm;
            if (const auto hostPpq = host->getPpqPosition(); hostPpq.hasValue())
            {
                transport.ppqPosition = *hostPpq;
                transport.beatClock = *hostPpq;
            }
            // A host that counts samples but gives no quarter notes: derive them at the host's tempo.
            else if (const auto hostSamples = host->getTimeInSamples(); hostSamples.hasValue())
            {
                // Uses the tempo settled just above, the engine's own if the host gave none: 96000
                // samples at 48000 Hz and 120 BPM are 2 seconds, or 4 quarter notes.
                transport.ppqPosition = (double) *hostSamples / rate * transport.tempo / 60.0;
                transport.beatClock = transport.ppqPosition;
            }
            transport.playing = host->getIsPlaying();
            transport.recording = host->getIsRecording() ? 1 : 0;
            chosenPlayHead = hostPlayHead;
        }
    }
    // Modulation sources follow the beat clock whether or not a host gives a play head.
    if (rate > 0)
    {
        CurrentTransport.Store (transport);
        PublishEngineBeatClock (transport.beatClock);
    }
    // A count set through SetBlockCounter lasts only until the next block publishes its own.
    blockCounterOverridden.store (false);
    publishedTransport.Store (transport);

    // Only a single actor is driven; with none or several the output stays silent. The actor's
    // block number is one below the published one, so it starts at 0 after PrepareProcessing.
    if (actors.size() == 1)
        actors.front()->ProcessBlock (input, output, programChange, controllers, chosenPlayHead,
                                      transport.blockCounter - 1, rate, filePosition, fileLength, regionKey);

    streamPosition.fetch_add (blockSize, std::memory_order_relaxed);
    // Taking and clearing the command in one step makes it run once. It comes after rendering, so
    // a start is first heard in the next block. 1 starts, 2 and 3 stop, other values are
    // discarded.
    const int command = transportCommand.exchange (0);
    if (command == 2 || command == 3)
        Stop();
    else if (command == 1)
        StartFromCommand();
    return 0;
}

// Runs on the audio thread when it comes from a posted command, and on the caller's thread through
// StartTransport, so observers must cope with both.
void OstinelEngine::StartFromCommand()
{
    samplePosition.store (0);
    playing.store (true);
    // Two passes, so every observer has finished OnStarting before the first OnStarted.
    for (auto* observer : observers)
        observer->OnStarting();
    for (auto* observer : observers)
        observer->OnStarted();
}

bool OstinelEngine::StartTransport()
{
    StartFromCommand();
    return true;
}

bool OstinelEngine::Stop()
{
    // Nothing checks whether the transport was running, so observers are also notified when it was
    // already stopped.
    samplePosition.store (0);
    playing.store (false);
    for (auto* observer : observers)
        observer->OnStopping();
    for (auto* observer : observers)
        observer->OnStopped();
    // An empty File takes the input file away from the external system, if one is registered.
    if (auto* system = externalAudioSystem.load())
        system->SetInputFile (juce::File());
    return true;
}

int OstinelEngine::GetBlockCounter() const { return GetTransportInfo().blockCounter; }

void OstinelEngine::SetBlockCounter (int counter)
{
    // The value goes in before the flag, so a reader that sees the flag also finds the number.
    blockCounterOverride.store (counter);
    blockCounterOverridden.store (true);
}

TransportInfo OstinelEngine::GetTransportInfo() const
{
    auto info = publishedTransport.Load();
    if (blockCounterOverridden.load())
        info.blockCounter = blockCounterOverride.load();
    return info;
}

void OstinelEngine::SetHostFigures (int blockSizeOfHost, int inputChannels, int outputChannels)
{
    hostBlockSize.store (blockSizeOfHost);
    hostInputChannels.store (inputChannels);
    hostOutputChannels.store (outputChannels);
}

void OstinelEngine::QueueMidiOutput (const juce::MidiBuffer& buffer)
{
    // The events' own sample positions are not kept: a flush puts them all at one position, in
    // their order.
    for (const auto event : buffer)
        midiOutput.Push (event.data, event.numBytes);
}

void OstinelEngine::FlushMidiOutput (juce::MidiBuffer& hostBuffer, int samplePosition)
{
    midiOutput.FlushTo (hostBuffer, samplePosition);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> OstinelEngine::OstinelPlayHead::getPosition() const
{
    // This is the engine's own position as of the block's start, even while a host drives the
    // published transport.
    const auto record = engine.position.Load();
    PositionInfo info;
    info.setTimeInSamples (record.timeInSamples);
    info.setTimeInSeconds (record.timeInSeconds);
    info.setPpqPosition (record.ppqPosition);
    info.setBpm (record.bpm);
    info.setIsPlaying (record.playing);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}

juce::KnownPluginList& OstinelEngine::GetPluginList (int category)
{
    if (category < 0 || category >= pluginListCount)
        category = 1;
    return pluginLists[(size_t) category];
}

bool OstinelEngine::FindPlugin (int category, const juce::String& name, juce::PluginDescription& description)
{
    // getTypes returns a copy, so the list may change during the search.
    const auto types = GetPluginList (category).getTypes();
    for (const auto& type : types)
    {
        // By identifier or by the name the lists show (exact, case-sensitive).
        if (type.fileOrIdentifier == name || GetPluginDisplayName (type) == name)
        {
            description = type;
            return true;
        }
    }
    return false;
}

void OstinelEngine::RetireProcessor (std::shared_ptr<Processor2> processor)
{
    if (processor == nullptr)
        return;
    const juce::ScopedLock lock (retiredLock);
    // A processor handed in twice is stopped and listed only once.
    if (std::find (retiredProcessors.begin(), retiredProcessors.end(), processor) != retiredProcessors.end())
        return;
    // A host processor stops its module and worker; an engine actor suspends its processing.
    if (auto* host = dynamic_cast<VSTHostProcessor*> (processor.get()))
        host->Stop();
    else
        processor->SuspendProcessing();
    retiredProcessors.push_back (std::move (processor));
}

bool OstinelEngine::FreeRetiredProcessor()
{
    std::shared_ptr<Processor2> freed;
    {
        const juce::ScopedLock lock (retiredLock);
        for (auto it = retiredProcessors.begin(); it != retiredProcessors.end(); ++it)
        {
            // A count of 1 means only this list still holds the processor. One in use elsewhere is
            // passed over and tried again on a later call.
            if (*it == nullptr || it->use_count() == 1)
            {
                freed = std::move (*it);
                retiredProcessors.erase (it);
                break;
            }
        }
        if (freed == nullptr)
            return false;
    }
    // Destroyed outside the lock: a processor may take long to end (its worker joins), and loading
    // threads retiring processors meanwhile must not wait for that.
    freed.reset();
    return true;
}

int OstinelEngine::GetNumRetiredProcessors()
{
    const juce::ScopedLock lock (retiredLock);
    return (int) retiredProcessors.size();
}

void OstinelEngine::Update()
{
    const int inputs = hostInputChannels.load();
    const int outputs = hostOutputChannels.load();
    // Compared with the last announced pair, so a message goes out once per change and not on
    // every update.
    if (inputs != announcedInputChannels || outputs != announcedOutputChannels)
    {
        announcedInputChannels = inputs;
        announcedOutputChannels = outputs;
        BroadcastMessage (0, "Number of audio channels: " + juce::String (inputs) + "/" + juce::String (outputs));
    }
    // Each call frees one processor, and the loop ends when none left in the list can be freed.
    while (FreeRetiredProcessor())
    {
    }
    if (auto* player = GetPlayer (0))
        player->DrainEventQueues();
}
} // namespace strumvex
