/*
 * Keeps a copy of the engine's program table that other threads edit, and carries it into the
 * engine between renders. The setters and SetState change the copy and raise the edited flag under
 * bankLock; takeEdits, called from Prepare and Process, copies the table back and reselects the
 * current program. Process then turns the difference between two voice frames into MIDI for the
 * engine to render. Initialise must run first, because the copy is blank until the engine's
 * programs have been read.
 */
#include "modules/synths/Synth.h"

#include "modules/framework/api/LoadData.h"
#include "modules/framework/voice/AudioBus.h"
#include "modules/synths/TrackedSynthModule.h"

#include <algorithm>
#include <cstring>

namespace strumvex
{
namespace
{
constexpr int kMidiBufferBytes = 4096;

// The read is bounded by the field, so a name that fills all 24 bytes without a terminator ends at
// the field's edge.
std::string nameOf (const Synth::Program& p)
{
    return std::string (p.name, strnlen (p.name, sizeof (p.name)));
}
} // namespace

// The derived class's engine does not exist yet, so the table is read later, in Initialise. The
// clamp keeps numPrograms within the bank: 0 becomes 1, and 20 becomes 8.
Synth::Synth (std::string nameText, std::string descriptiveText, int programCount)
    : name (std::move (nameText)), descriptiveName (std::move (descriptiveText)),
      numPrograms (std::clamp (programCount, 1, kMaxPrograms))
{
    midi.ensureSize (kMidiBufferBytes);
    previousFrame.controllers.reserve (128);
    stateFrame.controllers.reserve (128);
}

void Synth::Initialise (const LoadData* loadData)
{
    {
        // The scope ends before SetState, which takes the same lock: a SpinLock is not re-entrant
        // and would wait for itself forever.
        const juce::SpinLock::ScopedLockType lock (bankLock);
        for (int i = 0; i < numPrograms; ++i)
            std::memcpy (&bank[(size_t) i], engineProgram (i), sizeof (Program));
    }
    if (loadData != nullptr && loadData->state != nullptr && loadData->state->begin != nullptr)
        SetState (loadData->state->begin, (size_t) (loadData->state->end - loadData->state->begin));
}

std::string Synth::GetProgramName (int index)
{
    if (index < 0 || index >= numPrograms)
        return "Default";
    const juce::SpinLock::ScopedLockType lock (bankLock);
    return nameOf (bank[(size_t) index]);
}

std::string Synth::GetCurrentProgramName()
{
    return GetProgramName (currentProgram.load());
}

void Synth::SetCurrentProgram (int index)
{
    if (index < 0 || index >= numPrograms)
        return;
    const juce::SpinLock::ScopedLockType lock (bankLock);
    currentProgram.store (index);
    edited.store (true);
}

std::string Synth::GetParameterName (int index)
{
    return index >= 0 && index < kNumParameters ? parameterName (index) : "";
}

double Synth::GetParameter (int index)
{
    if (index < 0 || index >= kNumParameters)
        return 0.0;
    const juce::SpinLock::ScopedLockType lock (bankLock);
    return bank[(size_t) currentProgram.load()].parameters[index];
}

void Synth::SetParameter (int index, double value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const juce::SpinLock::ScopedLockType lock (bankLock);
    bank[(size_t) currentProgram.load()].parameters[index] = (float) value;
    edited.store (true);
}

std::string Synth::GetParameterText (int index)
{
    if (index < 0 || index >= kNumParameters)
        return {};
    return valueText (index, (float) GetParameter (index)) + " " + parameterUnit (index);
}

bool Synth::SetState (const void* data, size_t size)
{
    if (data == nullptr || size != kStateSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*> (data);
    int32_t index = 0;
    std::memcpy (&index, bytes, 4);
    if (index < 0 || index >= numPrograms)
        return false;
    // The record is decoded into a local, and the refusals all come before the lock, so a refused
    // state leaves the bank as it was and the lock is held only for the copy.
    Program program;
    std::memcpy (&program, bytes + 4, sizeof (Program));
    // Values from outside that are not numbers, or lie outside 0..1, would reach the engine's
    // arithmetic as they are.
    for (auto& v : program.parameters)
        v = UnitValue (v);
    program.name[sizeof (program.name) - 1] = 0;
    const juce::SpinLock::ScopedLockType lock (bankLock);
    currentProgram.store (index);
    bank[(size_t) index] = program;
    edited.store (true);
    return true;
}

void Synth::GetState (juce::MemoryBlock& block)
{
    const juce::SpinLock::ScopedLockType lock (bankLock);
    const int32_t index = currentProgram.load();
    block.append (&index, 4);
    block.append (&bank[(size_t) index], sizeof (Program));
}

void Synth::GetPluginDescription (juce::PluginDescription& out)
{
    out.name = juce::String (name);
    out.descriptiveName = juce::String (descriptiveName);
    out.pluginFormatName = "Built-in";
    out.category = "Synths";
    out.manufacturerName = "Velmora";
    out.version = "1.0";
    out.fileOrIdentifier = juce::String (name);
    out.lastFileModTime = juce::Time (2016, 1, 1, 1, 1, 0, 0, true);
    out.isInstrument = true;
    out.numInputChannels = 0;
    out.numOutputChannels = 2;
    out.hasSharedContainer = false;
}

void Synth::takeEdits()
{
    if (! edited.load())
        return;
    const juce::SpinLock::ScopedTryLockType lock (bankLock);
    // A missed lock leaves the flag raised, so the next call tries again.
    if (! lock.isLocked())
        return;
    // Cleared while the lock is held: cleared after it, an edit made in between would lose its
    // flag and wait for the next edit.
    edited.store (false);
    for (int i = 0; i < numPrograms; ++i)
        std::memcpy (engineProgram (i), &bank[(size_t) i], sizeof (Program));
    // Comes after the copy because it recalculates from the program values.
    setEngineProgram (currentProgram.load());
}

bool Synth::Prepare (int rate, int)
{
    const bool before = MarkPrepared();
    sampleRate = rate;
    takeEdits();
    setEngineSampleRate ((float) rate);
    return before;
}

OstinelFrame* Synth::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    takeEdits();
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    UpdateVoiceState (frame != nullptr ? *frame : empty, stateFrame, 0, idMap, false);
    midi.clear();
    EncodeFrameToMidi (stateFrame, previousFrame, voiceMap, 0, 7, 1, midi, false, true, 0, sampleRate, n, 0.0f, nullptr,
                       nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
    // Becomes the reference for the next block, so it must follow the encoding; done earlier, the
    // two frames would be equal and no change would be found.
    previousFrame = stateFrame;

    auto& stereo = bus.MakeStereo();
    // The full buffers are cleared rather than the first n samples, so nothing of an earlier block
    // remains past a short one.
    std::fill (std::begin (stereo.left), std::end (stereo.left), 0.0f);
    std::fill (std::begin (stereo.right), std::end (stereo.right), 0.0f);
    stereo.count = n;
    render (stereo.left, stereo.right, n, midi);
    return nullptr;
}
} // namespace strumvex
