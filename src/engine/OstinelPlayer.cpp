/*
 * Turns each block of input into voices and then into stereo output. ProcessBlock runs the
 * processor of the tracker host, merges the voices it reports into a live frame kept from block to
 * block, and hands input and frame to the active output stage. Modulation edits go from the render
 * table through a hand-over table to the table used while processing; the last step only tries its
 * lock, so a block does not wait for a publication. A new output stage waits in a pending pointer
 * until a block makes it the active one.
 */
#include "engine/OstinelPlayer.h"

#include "engine/OstinelEngine.h"
#include "engine/PluginManager.h"
#include "modules/framework/api/MotherModuleAPI.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace strumvex
{
namespace
{
using Voice = OstinelFrame::Voice;

constexpr int kTableEntries = ModulationTables::kNumEntries;
// Room for the controller changes of a busy block, so that copying them into the live frame does
// not allocate.
constexpr size_t kReservedControllers = 256;

// The note a tracker voice would start on: newest pitch + 0.5, rounded down; 0 (never admitted) for
// anything that is no pitch at all.
int NoteOfPitch (float pitch)
{
    // Checked before the cast, since converting a float that an int cannot hold is undefined
    // behaviour.
    if (! std::isfinite (pitch) || std::abs (pitch) > 1.0e6f)
        return 0;
    // A pitch of 59.6 gives floor (60.1) = 60, and 59.4 gives floor (59.9) = 59.
    return (int) std::floor (pitch + 0.5f);
}

// Advances v by one update from the newest values in u's histories, with levels under 1 raised to
// 1.
void StepFrom (Voice& v, const Voice& u)
{
    v.Update (u.sourcePitch, u.pitchHistory.Newest(), std::max (u.levelHistory.Newest(), 1.0f),
              u.brightnessHistory.Newest());
    v.SetPartials (u.partials);
}

// Audio thread: a sample that is not a finite number becomes silence; true when there was one.
bool SilenceNonFiniteSamples (StereoBlock& block)
{
    bool found = false;
    // The arrays are scanned to their end, not just to count, because ProcessBlock fills them
    // whole.
    for (float* channel : { block.left, block.right })
        for (int i = 0; i < kMaxBlockSamples; ++i)
            if (! std::isfinite (channel[i]))
            {
                channel[i] = 0.0f;
                found = true;
            }
    return found;
}
} // namespace

OstinelPlayer::OstinelPlayer (MotherModuleAPI& api, OstinelEngine* engine)
    : OstinelEngineObserver (engine),
      moduleApi (api),
      ostinelEngine (engine),
      handOverTable (std::make_unique<ModulationDesc[]> (kTableEntries)),
      processTable (std::make_unique<ModulationDesc[]> (kTableEntries)),
      parameterTypes (std::make_unique<std::atomic<int32_t>[]> (numHosts * numParameters))
{
    inputChannelBlock.count = inputBlockSamples;
    liveFrame.controllers.reserve (kReservedControllers);
    trackerInputFrame.controllers.reserve (kReservedControllers);

    pluginManagers = std::make_unique<PluginManager[]> (numHosts);
    for (int host = 0; host < numHosts; ++host)
        pluginManagers[(size_t) host].SetEngine (engine);

    patchGraph.children.reserve (8);

    // Every parameter of all three tables starts as a plain value of kind 0.
    const ModulationDesc plain;
    renderTable.Fill (plain);
    std::fill_n (handOverTable.get(), kTableEntries, plain);
    std::fill_n (processTable.get(), kTableEntries, plain);

    for (int i = 0; i < numHosts * numParameters; ++i)
        parameterTypes[(size_t) i].store (7);

    // The output bus's buffers are made here once; every block only resets them.
    outputBus.sampleCount = kMaxBlockSamples;
    // The layout goes back to kNone afterwards: the buffers exist, but the bus carries nothing
    // until a stage has written to it.
    outputBus.MakeMono();
    outputBus.MakeStereo();
    outputBus.MakeStrings();
    outputBus.layout = AudioBus::kNone;

    // Registered last, when the tables and the bus exist, so that no notice reaches a half-built
    // player.
    if (engine != nullptr)
        engine->AddObserver (this);
}

OstinelPlayer::~OstinelPlayer()
{
    if (ostinelEngine != nullptr)
    {
        ostinelEngine->BroadcastMessage (0, "Destroying Plugin Managers");
        // Unregistered before any member is torn down. The base destructor would do the same again
        // through its own pointer, hence the null below.
        ostinelEngine->RemoveObserver (this);
        OstinelEngineObserver::engine = nullptr;
    }
    for (auto& slot : slots)
        slot.loadedName.clear();
    patchGraph.children.clear();
    // delete[] destroys the records from host 99 down to host 0; each stops its processor.
    pluginManagers.reset();
    pendingStage.store (nullptr);
    activeStage.store (nullptr);
    retiredStage.store (nullptr);
}

PluginManager* OstinelPlayer::GetPluginManager (int host)
{
    return IsValidPluginHost (host) ? &pluginManagers[(size_t) host] : nullptr;
}

int OstinelPlayer::FindHostByInstanceId (int32_t instanceId) const
{
    // 0 marks a node without a plug-in, so it must not match a slot whose id is also 0.
    if (instanceId == 0)
        return -1;
    for (int host = 0; host < searchedHosts; ++host)
        if (slots[(size_t) host].instanceId.load() == instanceId)
            return host;
    return -1;
}

// Empties a slot and lets go of its processor; an index out of range is ignored. The modulation
// reset touches only the render table, so blocks see it after the next publication.
void OstinelPlayer::ClearSlot (int host, bool resetModulations)
{
    if (host < 0 || host >= numHosts)
        return;
    if (resetModulations)
        renderTable.ClearHost (host, ModulationDesc());
    slots[(size_t) host].Reset();
    pluginManagers[(size_t) host].SetProcessor (nullptr);
}

// Gives the plug-in targetId to node, or clears its slot when node is null. If A holds 7 and B
// holds 9, moving 7 to B leaves A with 0, clears the slot of 9 and gives B 7. The result is true
// in every case.
bool OstinelPlayer::MovePlugin (int32_t targetId, PatchGraphNode* node)
{
    const juce::ScopedLock lock (playerLock);
    // The old holder is released first. When node itself is the holder, its id is then 0, so the
    // branch below just restores it and does not clear the slot being moved.
    if (auto* holder = PatchGraphNode::Find (&patchGraph, targetId))
        holder->hostId = 0;
    if (node != nullptr)
    {
        if (node->hostId != 0)
        {
            // Looked up before the id is overwritten, as that id is the only link to the slot to
            // be cleared.
            const int previousHost = FindHostByInstanceId (node->hostId);
            node->hostId = targetId;
            if (previousHost >= 0)
                ClearSlot (previousHost, true);
        }
        else
        {
            node->hostId = targetId;
        }
    }
    else if (const int host = FindHostByInstanceId (targetId); host >= 0)
    {
        ClearSlot (host, true);
    }
    return true;
}

void OstinelPlayer::CloseAllPluginWindows()
{
    for (int host = 0; host < numHosts; ++host)
        pluginManagers[(size_t) host].ClosePluginWindow();
}

// Changes the render table only; blocks go on using the old value until PublishModulations is
// called.
bool OstinelPlayer::SetModulation (int host, int parameter, const ModulationDesc& desc)
{
    return renderTable.SetModulation (host, parameter, desc);
}

// Takes ownership of the stage. Null withdraws one that is still waiting and leaves the active
// stage running.
void OstinelPlayer::SetOutputProcessing (OutputProcessing* stage)
{
    // A stage that the audio thread replaced earlier is destroyed here, on the calling thread.
    retiredStage.store (nullptr);
    std::shared_ptr<OutputProcessing> next (stage);
    // Prepared here at the engine's rate when it has one; the audio thread prepares it again only
    // for another rate.
    const int rate = ostinelEngine != nullptr ? ostinelEngine->GetSampleRate() : 0;
    // Without a rate the stage goes out unprepared with a pending rate of 0, which differs from
    // the block's rate, so TakeOverOutputStage prepares it.
    if (next != nullptr && rate > 0)
        next->Prepare ((double) rate);
    // Stored before the stage, so that a block which finds the stage also finds the rate it was
    // prepared for.
    pendingStageRate.store (rate);
    pendingStage.store (std::move (next));
}

void OstinelPlayer::PublishModulations()
{
    const juce::ScopedLock lock (modulationLock);
    // The render table's own mutex keeps every edit out while it is copied.
    renderTable.PublishTo (handOverTable.get(), handOverChanged.data());
    // Raised under the lock; TakeOverModulations compares it with its own count to tell whether
    // there is anything to copy.
    ++publications;
}

// Returns true once a block that began after the publication has taken the table over. False means
// only that none was seen in time, for instance because no blocks are running; the publication
// stays ready for a later block.
bool OstinelPlayer::PublishModulationsAndWait()
{
    PublishModulations();
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const int32_t counter = blockCounter.load();
    // If the counter reads 40, block 41 does not count yet and 42 does. At 48 kHz a block of 128
    // samples lasts about 2.7 ms, so two blocks normally fit into the ten waits.
    for (int i = 0; i < 10 && takenOverBlock.load() <= counter + 1; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return takenOverBlock.load() > counter + 1;
}

bool OstinelPlayer::TakeOverModulations()
{
    // If a publication holds the lock, this block keeps the previous table and the next one tries
    // again.
    const juce::ScopedTryLock lock (modulationLock);
    if (! lock.isLocked())
        return false;
    if (publicationsTaken != publications)
    {
        // Only the rows a publication changed: a whole table is about a megabyte, and the interface
        // publishes with every frame it draws.
        for (int host = 0; host < numHosts; ++host)
            if (handOverChanged[(size_t) host])
            {
                ModulationTables::CopyHost (handOverTable.get(), processTable.get(), host);
                handOverChanged[(size_t) host] = false;
            }
        publicationsTaken = publications;
    }
    // Stamped even when nothing new was published, so the number tells which block last had access
    // to the hand-over table.
    takenOverBlock.exchange (blockCounter.load());
    return true;
}

// Load and exchange are two separate steps, so only one thread at a time may add for a host, or an
// addition is lost.
void OstinelPlayer::AddProcessingTime (int host, float milliseconds)
{
    std::atomic_ref<float> entry (processingTime[(size_t) host]);
    entry.exchange (entry.load() + milliseconds);
}

// Discards waiting events by moving the read end forward. This makes the caller the queues'
// reader, so no other reader may run at the same time.
void OstinelPlayer::DrainEventQueues()
{
    for (size_t q = 0; q < eventQueues.size(); ++q)
        while (eventQueues[q].getNumReady() > 0)
            eventQueues[q].finishedRead (1);
}

void OstinelPlayer::PrepareProcessing (int sampleRate)
{
    // The engine is stopped: every slot and a stage still waiting for the audio thread are prepared
    // here, so the first block only runs them.
    if (auto stage = activeStage.load())
        stage->Prepare ((double) sampleRate);
    if (auto pending = pendingStage.load())
    {
        pending->Prepare ((double) sampleRate);
        // Recorded so that the block taking this stage over sees a matching rate and does not
        // prepare it again.
        pendingStageRate.store (sampleRate);
    }
    for (int host = 0; host < numHosts; ++host)
        if (auto processor = pluginManagers[(size_t) host].GetProcessor())
            PrepareHostProcessor (*processor, sampleRate, OstinelEngine::blockSize);
}

void OstinelPlayer::SuspendProcessing()
{
    for (int host = 0; host < numHosts; ++host)
        if (auto processor = pluginManagers[(size_t) host].GetProcessor())
            processor->SuspendProcessing();
}

// The table is flat, one run of numParameters entries per host, and the indices are not checked.
// Relaxed order is enough because no other data is published through an entry.
int32_t OstinelPlayer::GetParameterType (int32_t host, int32_t parameter)
{
    return parameterTypes[(size_t) (host * numParameters + parameter)].load (std::memory_order_relaxed);
}

void OstinelPlayer::SetParameterType (int32_t host, int32_t parameter, int32_t type)
{
    parameterTypes[(size_t) (host * numParameters + parameter)].store (type, std::memory_order_relaxed);
}

// Points at the host's row of the table that TakeOverModulations rewrites at the start of a block,
// so it should be read from within block processing. Null for a host out of range.
ModulationDesc* OstinelPlayer::GetProcessModulations (int32_t host)
{
    return host >= 0 && host < numHosts ? processTable.get() + host * numParameters : nullptr;
}

// False when the slot has no processor; otherwise the processor's own result. The host index must
// be valid.
bool OstinelPlayer::SaveHostSettings (int32_t host, ByteBuffer& text, FileTree* files)
{
    if (auto processor = pluginManagers[(size_t) host].GetProcessor())
        return processor->Save (text, files);
    return false;
}

void OstinelPlayer::SetOpenStringNote (int32_t string, int32_t note)
{
    if (string >= 0 && string < numStrings)
        openStrings[(size_t) string].store (note);
}

int32_t OstinelPlayer::GetOpenStringNote (int32_t string)
{
    return string >= 0 && string < numStrings ? openStrings[(size_t) string].load() : 0;
}

// The destination must have room for the whole sample array, whatever the length of the last
// block.
void OstinelPlayer::GetLastInputBlock (float* samples)
{
    std::copy (std::begin (inputChannelBlock.samples), std::end (inputChannelBlock.samples), samples);
}

void OstinelPlayer::SignalOutputStage (int64_t a, int64_t b, int64_t c)
{
    // The local shared pointer keeps the stage alive during Draw, even if a block replaces it
    // meanwhile.
    if (auto stage = activeStage.load())
        stage->Draw (a, b, c);
}

// ---- Block processing ----

void OstinelPlayer::MergeTrackerFrame (OstinelFrame& live, const OstinelFrame& tracker)
{
    // Update the voices the tracker still reports; note the others.
    int32_t ended[OstinelFrame::kMaxVoices];
    // Ended voices are noted by id and removed afterwards, because removal changes the array this
    // loop walks. With live voices 3 and 5 and tracker voices 5 and 8, 5 is stepped, 3 is removed
    // and 8 is added.
    int endedCount = 0;
    for (int i = 0; i < live.numVoices; ++i)
    {
        Voice& v = live.voices[i];
        if (const Voice* u = tracker.GetVoiceById (v.id))
            StepFrom (v, *u);
        else
            ended[endedCount++] = v.id;
    }

    // Each id is searched afresh, since an earlier removal may have changed the indices.
    for (int e = 0; e < endedCount; ++e)
        for (int i = 0; i < live.numVoices; ++i)
            if (live.voices[i].id == ended[e])
            {
                live.RemoveVoiceAt (i);
                break;
            }

    for (int t = 0; t < tracker.numVoices; ++t)
    {
        const Voice& u = tracker.voices[t];
        if (live.GetVoiceById (u.id) != nullptr)
            continue;
        const int note = NoteOfPitch (u.pitchHistory.Newest());
        const float level = std::max (u.levelHistory.Newest(), 1.0f);
        // A newest pitch of 127.5 rounds to 128 and is refused. A NaN level passes through
        // std::max but fails the comparison here. A refused voice is considered again in the next
        // block if the tracker still reports it.
        const bool admitted = note >= 2 && note <= 127 && level <= 10000.0f && u.stringIndex >= -1 && u.stringIndex <= 5
                              && live.numVoices < OstinelFrame::kMaxAddedVoices;
        if (! admitted)
            continue;
        // The voice is created on the whole note, say 60, and the step then brings in the measured
        // pitch, say 59.6.
        Voice& v = live.voices[live.numVoices++];
        v = Voice (u.id, note, (float) note, level, 0.5f, false, u.stringIndex);
        // The step below brings it to 1, so that modules downstream see the note as new in this block.
        --v.age;
        StepFrom (v, u);
    }
}

void OstinelPlayer::CopyInputChannel (const AudioBus& input)
{
    // Cleared first, so a missing buffer or a channel the layout lacks gives silence instead of
    // the previous block. On a stereo bus 0 is left, 1 is right and 4 is silent; a mono bus
    // ignores the selection.
    std::fill (std::begin (inputChannelBlock.samples), std::end (inputChannelBlock.samples), 0.0f);
    const int channel = selectedInputChannel.load();
    const float* from = nullptr;
    switch (input.layout)
    {
        case AudioBus::kStereo:
            if (input.stereo != nullptr && (channel == 0 || channel == 1))
                from = channel == 0 ? input.stereo->left : input.stereo->right;
            break;
        case AudioBus::kMono:
            if (input.mono != nullptr)
                from = input.mono->samples;
            break;
        case AudioBus::kStrings:
            if (input.strings != nullptr && channel >= 0 && channel < HexAudioBlock::kNumChannels)
                from = input.strings->Channel (channel);
            break;
        default:
            break;
    }
    if (from != nullptr)
        std::copy_n (from, std::clamp ((int) inputChannelBlock.count, 0, kMaxBlockSamples), inputChannelBlock.samples);
}

void OstinelPlayer::FadeIn (AudioBus& input)
{
    auto fade = [] (float* a, float* b, int count) {
        const int n = std::clamp (count, 0, kMaxBlockSamples);
        const double factor = DecayInXSteps (10000.0, n);
        // The gain grows by a constant factor, so the ramp is exponential; 0.0001 times 10000 is
        // 1, the level aimed at by the end of the block. Both channels share it.
        double gain = 0.0001;
        for (int i = 0; i < n; ++i)
        {
            a[i] = (float) (a[i] * gain);
            if (b != nullptr)
                b[i] = (float) (b[i] * gain);
            gain *= factor;
        }
    };
    switch (input.layout)
    {
        case AudioBus::kStrings:
            if (input.strings != nullptr)
                input.strings->FadeIn();
            break;
        case AudioBus::kStereo:
            if (input.stereo != nullptr)
                fade (input.stereo->left, input.stereo->right, input.stereo->count);
            break;
        case AudioBus::kMono:
            if (input.mono != nullptr)
                fade (input.mono->samples, nullptr, input.mono->count);
            break;
        default:
            break;
    }
}

// Reuses the buffers made in the constructor. They are cleared to their full length, so a short
// block leaves nothing of a longer one behind.
void OstinelPlayer::ResetOutputBus (int sampleCount)
{
    // What a new bus would be: no layout, silent buffers of the block's length.
    outputBus.layout = AudioBus::kNone;
    outputBus.sampleCount = sampleCount;
    auto& mono = *outputBus.mono;
    mono.count = sampleCount;
    std::fill (std::begin (mono.samples), std::end (mono.samples), 0.0f);
    auto& stereo = *outputBus.stereo;
    stereo.count = sampleCount;
    std::fill (std::begin (stereo.left), std::end (stereo.left), 0.0f);
    std::fill (std::begin (stereo.right), std::end (stereo.right), 0.0f);
    auto& strings = *outputBus.strings;
    strings.Clear();
    strings.frames = sampleCount;
    strings.shiftPending = 0;
    for (auto& block : strings.channels)
        block.count = sampleCount;
}

void OstinelPlayer::TakeOverOutputStage (int sampleRate)
{
    if (pendingStage.load() == nullptr)
        return;
    // Taken out in one step and tested again, because SetOutputProcessing may have withdrawn the
    // stage since the check above.
    auto next = pendingStage.exchange (nullptr);
    if (next == nullptr)
        return;
    if (pendingStageRate.load() != sampleRate)
        next->Prepare ((double) sampleRate);
    // The stage it replaces is let go on the message thread (SetOutputProcessing or destruction);
    // whatever still waited there is released by the caller of SetOutputProcessing, not here.
    auto replaced = activeStage.exchange (std::move (next));
    if (replaced != nullptr)
        retiredStage.store (std::move (replaced));
}

// Returns 0 for a rate or length out of range, leaving output untouched, and 1 otherwise. Output
// also stays as passed in when it is disabled or no stage is active.
int OstinelPlayer::ProcessBlock (const AudioBus& constInput, StereoBlock& output, int programChange,
                                 const ControllerChanges& controllers, juce::AudioPlayHead* playHead, int blockIndex,
                                 int sampleRate, int64_t, int64_t, int)
{
    // Counts refused blocks too, and comes before TakeOverModulations, which stamps this number.
    blockCounter.fetch_add (1);

    // The unsigned casts fold two tests into one: a rate below the lowest or a negative length
    // wraps to a huge number, -1 to 4294967295, and fails the upper bound.
    if ((unsigned) sampleRate - (unsigned) lowestRate > (unsigned) (highestRate - lowestRate)
        || (unsigned) constInput.sampleCount > (unsigned) kMaxBlockSamples
        || (unsigned) output.count > (unsigned) kMaxBlockSamples)
        return 0;

    // The engine hands over its owner's bus, which is not const: the player, the patch's first stage,
    // clears it for an empty tracker and fades it in after a load.
    AudioBus& input = const_cast<AudioBus&> (constInput);

    // Copied before anything below can clear or fade the input, so GetLastInputBlock returns it as
    // it arrived.
    CopyInputChannel (input);
    TakeOverOutputStage (sampleRate);
    TakeOverModulations();

    // 128 samples at 48000 Hz give about 2.67 ms.
    const float duration = (float) input.sampleCount / (float) sampleRate * 1000.0f;
    trackerInputFrame.durationInMs = duration;

    OstinelFrame* trackerFrame = pluginManagers[(size_t) trackerHost].Process (input, blockIndex, sampleRate, &trackerInputFrame, nullptr);

    if (trackerFrame != nullptr)
    {
        MergeTrackerFrame (liveFrame, *trackerFrame);
    }
    else
    {
        // Without a tracker result no voice may go on sounding, so all are dropped at once; those
        // reported later start as new. Only a strings bus is silenced, while stereo and mono input
        // pass on.
        liveFrame.numVoices = 0;
        if (input.layout == AudioBus::kStrings && input.strings != nullptr)
            input.strings->Clear();
    }

    liveFrame.durationInMs = duration;
    liveFrame.playHead = playHead;
    liveFrame.programChange = programChange;
    liveFrame.controllers.assign (controllers.begin(), controllers.end());

    // Comes after the tracker, which therefore gets the unfaded input. The flags are only read
    // here, so the ramp repeats in each block while the condition holds.
    if (loadingFlag.load() == 0 && fadedOutFlag.load() != 0)
        FadeIn (input);

    if (outputEnabled.load())
        if (auto stage = activeStage.load())
        {
            const int count = std::min<int> (input.sampleCount, kMaxBlockSamples);
            ResetOutputBus (count);
            stage->Process (*this, input, outputBus, &liveFrame, blockIndex, sampleRate);
            const auto& stereo = outputBus.MakeStereo();
            std::copy (std::begin (stereo.left), std::end (stereo.left), output.left);
            std::copy (std::begin (stereo.right), std::end (stereo.right), output.right);
            // The silencing call must stay on the left of &&: with the operands swapped, it would
            // no longer run once the line had been logged.
            if (SilenceNonFiniteSamples (output) && ! nonFiniteOutputLogged)
            {
                nonFiniteOutputLogged = true;
                moduleApi.Log (kNonFiniteOutputLine, true);
            }
        }
    return 1;
}
} // namespace strumvex
