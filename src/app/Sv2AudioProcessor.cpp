#include "app/Sv2AudioProcessor.h"
#include "app/PatchCommands.h"
#include "app/PluginCommands.h"
#include "app/PatchService.h"
#include "app/PreferencesFiles.h"
#include "app/SetupDedicatedAudioCommand.h"
#include "app/Sv2AudioProcessorEditor.h"
#include "engine/OstinelEngine.h"
#include "settings/AppDataFolder.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
std::atomic<int> instanceCounter { 0 };
static_assert (Sv2AudioProcessor::numParameters == kStateParameterCount, "the state chunk stores every parameter");

juce::AudioChannelSet inputLayoutFor (int channels)
{
    if (channels == 2)
        return juce::AudioChannelSet::stereo();
    // VST3 has no wide left and right speakers: JUCE's wrapper would tell hosts an arrangement of
    // speakers the set does not have, shifting by a negative count for them. The VST3 plug-in declares
    // the 7.1 SDDS set instead, eight speakers VST3 names in the same order.
    if (channels == 8)
        return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3
                   ? juce::AudioChannelSet::create7point1SDDS()
                   : juce::AudioChannelSet::octagonal();
    return juce::AudioChannelSet::mono();
}

// Marks the end of a restore's loading: the command queue runs it after the loading command has ended.
// One the queue destroys unrun (dropped from a full queue, or cleared) marks it too: the loading
// command, queued before it, has then gone the same way, so nothing of that restore is still to load.
class RestoreLoadedCommand : public StrumvexCommand
{
public:
    RestoreLoadedCommand (std::atomic<int>& loadedCount, int restore) : loaded (loadedCount), number (restore) {}
    ~RestoreLoadedCommand() override { mark(); }

    juce::String Invoke() override
    {
        mark();
        return {};
    }

private:
    void mark()
    {
        for (int seen = loaded.load(); seen < number && ! loaded.compare_exchange_weak (seen, number);)
        {
        }
    }

    std::atomic<int>& loaded;
    const int number;
};

// The product name without its trailing version number: "Strumvex 3" becomes "Strumvex".
juce::String productNameWithoutVersion (const juce::String& name)
{
    const int blank = name.lastIndexOfChar (' ');
    if (blank > 0 && name.substring (blank + 1).getIntValue() > 0)
        return name.substring (0, blank);
    return name;
}

// Moves the events of pending that fall before sample n into taken; the rest stay pending, n samples
// earlier. later is the scratch buffer the rest pass through (all three keep their reserved room).
void TakeMidiBefore (juce::MidiBuffer& pending, juce::MidiBuffer& later, juce::MidiBuffer& taken, int n)
{
    later.clear();
    for (const auto event : pending)
    {
        if (event.samplePosition < n)
            taken.addEvent (event.data, event.numBytes, event.samplePosition);
        else
            later.addEvent (event.data, event.numBytes, event.samplePosition - n);
    }
    pending.swapWith (later);
}
} // namespace

//==============================================================================
SVAudioProcessorParameter::SVAudioProcessorParameter (Sv2AudioProcessor& owner, int n) : processor (owner), number (n) {}

float SVAudioProcessorParameter::getValue() const { return processor.GetParameterValue (number); }

void SVAudioProcessorParameter::setValue (float newValue) { processor.SetParameterValue (number, newValue); }

juce::String SVAudioProcessorParameter::getName (int maximumStringLength) const
{
    return (maximumStringLength < 7 ? "p" : "param ") + juce::String (number);
}

//==============================================================================
int Sv2AudioProcessor::SampleFifo::write (const float* source, int count)
{
    const auto scope = fifo.write (count);
    if (scope.blockSize1 > 0)
        std::copy (source, source + scope.blockSize1, samples.data() + scope.startIndex1);
    if (scope.blockSize2 > 0)
        std::copy (source + scope.blockSize1, source + scope.blockSize1 + scope.blockSize2, samples.data() + scope.startIndex2);
    return scope.blockSize1 + scope.blockSize2;
}

int Sv2AudioProcessor::SampleFifo::read (float* destination, int count)
{
    const auto scope = fifo.read (count);
    if (scope.blockSize1 > 0)
        std::copy (samples.data() + scope.startIndex1, samples.data() + scope.startIndex1 + scope.blockSize1, destination);
    if (scope.blockSize2 > 0)
        std::copy (samples.data() + scope.startIndex2, samples.data() + scope.startIndex2 + scope.blockSize2,
                   destination + scope.blockSize1);
    return scope.blockSize1 + scope.blockSize2;
}

//==============================================================================
Sv2AudioProcessor::Sv2AudioProcessor (int inputChannels)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", inputLayoutFor (inputChannels), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      strumvexInterface (productNameWithoutVersion ("Strumvex 3"), "3.0.68", (int) wrapperType, {},
                         instanceCounter.fetch_add (1), {})
{
    // Room for a few hundred short messages, so that queuing MIDI on the audio thread does not grow it.
    engineMidi.ensureSize (8192);
    for (auto* buffer : { &blockMidi, &hostMidi, &laterMidi, &hostInMidi, &hostInLater })
        buffer->ensureSize (8192);
    setLatencySamples (fullRateWait);
    // MIDI Control (host 32) lives as long as the processor; patches only give it state.
    strumvexInterface.GetPatchService().LoadSettingsAndMidiControl();
    for (int n = 1; n <= numParameters; ++n)
    {
        parameterValues[(size_t) (n - 1)].store (0.0f);
        parameterChanged[(size_t) (n - 1)].store (false);
        addParameter (new SVAudioProcessorParameter (*this, n));
    }
}

Sv2AudioProcessor::~Sv2AudioProcessor()
{
    if (lookAndFeel != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    strumvexInterface.StopAudioServices();
    rightUpsampler.reset();
    leftUpsampler.reset();
    for (auto& d : downsamplers)
        d.reset();
}

float Sv2AudioProcessor::GetParameterValue (int number) const
{
    return number >= 1 && number <= numParameters ? parameterValues[(size_t) (number - 1)].load() : 0.0f;
}

void Sv2AudioProcessor::SetParameterValue (int number, float value)
{
    if (number < 1 || number > numParameters)
        return;
    parameterValues[(size_t) (number - 1)].store (value);
    parameterChanged[(size_t) (number - 1)].store (true);
}

void Sv2AudioProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    sampleRate = (int) std::floor (rate + 0.5);
    if (sampleRate <= 48000)
    {
        strumvexInterface.PrepareToPlay (rate, maximumBlockSize);
    }
    else
    {
        strumvexInterface.PrepareToPlay (rate * 0.5, maximumBlockSize / 2);
        auto designed = [] {
            auto r = std::make_unique<HalfbandResampler>();
            r->DesignCoefficients (8, 0.01);
            return r;
        };
        leftUpsampler = designed();
        rightUpsampler = designed();
        for (auto& d : downsamplers)
            d = designed();
    }
    // After the resamplers: a preparation starts them afresh, with the FIFOs' silence.
    ResetBuffers();
    setLatencySamples (GetDelaySamples());
}

int Sv2AudioProcessor::GetDelaySamples() const
{
    if (! IsHalfRate() || leftUpsampler == nullptr)
        return fullRateWait;
    return 2 * halfRateWait + (int) std::lround (leftUpsampler->GetRoundTripDelay());
}

void Sv2AudioProcessor::releaseResources()
{
    strumvexInterface.ReleaseResources();
    ResetBuffers();
    sampleRate = 0;
    for (auto& d : downsamplers)
        d.reset();
    leftUpsampler.reset();
    rightUpsampler.reset();
}

void Sv2AudioProcessor::memoryWarningReceived() { strumvexInterface.LogMessage ("Warning: Too high memory usage", true); }

void Sv2AudioProcessor::ResetBuffers()
{
    fifos[8].reset();
    fifos[9].reset();
    for (int k = 0; k < 8; ++k)
        fifos[(size_t) k].reset();
    bufferingRing.fill (0.0f);
    inputCarried = outputCarried = false;
    hostPosition = enginePosition = 0;
    streamStarted = false;
    hostInMidi.clear();
    hostMidi.clear();
    // The fixed delay: the output starts with as much silence as input may wait for an engine block.
    if (sampleRate > 0)
    {
        scratch.fill (0.0f);
        for (int left = IsHalfRate() ? halfRateWait : fullRateWait; left > 0;)
        {
            const int chunk = std::min (left, (int) scratch.size());
            fifos[8].write (scratch.data(), chunk);
            fifos[9].write (scratch.data(), chunk);
            left -= chunk;
        }
    }
}

bool Sv2AudioProcessor::IsInputSetFed (const juce::AudioChannelSet& set, bool vst3)
{
    if (vst3)
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo()
               || set == juce::AudioChannelSet::create5point1() || set == juce::AudioChannelSet::create7point1SDDS();
    const int channels = set.size();
    return channels == 1 || channels == 2 || channels == 6 || channels == 8;
}

bool Sv2AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return ! layouts.inputBuses.isEmpty() && IsInputSetFed (layouts.getMainInputChannelSet(), wrapperType == wrapperType_VST3);
}

void Sv2AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    auto& engine = strumvexInterface.GetEngine();
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    const int i = getTotalNumInputChannels();
    const int o = getTotalNumOutputChannels();

    engine.SetHostFigures (n, i, o);
    engine.SetNonRealtime (isNonRealtime());
    if (n <= 0)
        return;
    if (isNonRealtime())
        awaitRestoredPatch();
    if (! streamStarted)
        startStreamAtTimeline();

    // The host's events wait for the engine block that holds their sample, counted in engine samples
    // from the first input sample no engine block has taken yet.
    const int64_t notYetTaken = (IsHalfRate() ? hostPosition / 2 : hostPosition) - enginePosition;
    for (const auto event : midi)
    {
        const int64_t at = notYetTaken + (IsHalfRate() ? event.samplePosition / 2 : event.samplePosition);
        hostInMidi.addEvent (event.data, event.numBytes, (int) std::max<int64_t> (0, at));
    }

    for (int p = 1; p <= numParameters; ++p)
    {
        // Clearing the flag before reading the value means a change that lands in between is
        // sent again with the next block rather than lost.
        if (! parameterChanged[(size_t) (p - 1)].exchange (false))
            continue;
        const auto value = (int) std::floor (parameterValues[(size_t) (p - 1)].load() * 127.0f + 0.5f);
        const juce::uint8 message[3] = { 0xB0, (juce::uint8) p, (juce::uint8) juce::jlimit (0, 127, value) };
        engineMidi.addEvent (message, 3, 0);
    }

    midi.clear();
    blockStart = hostPosition;
    for (int start = 0; start < n; start += pieceSamples)
    {
        const int count = std::min (pieceSamples, n - start);
        writeInput (buffer, start, count, c, i);
        runEngineBlocks (c, i);
        readOutput (buffer, start, count, c, o);
        hostPosition += count;
    }
    handOverMidi (midi, n);
    publishBuffering();
}

void Sv2AudioProcessor::startStreamAtTimeline()
{
    streamStarted = true;
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;
    // A pre-roll before the timeline's start is not taken: the count starts at 0 then.
    if (const auto samples = position->getTimeInSamples(); samples.hasValue() && *samples > 0)
        strumvexInterface.GetEngine().GetOstinelEngine().StartStreamAt (IsHalfRate() ? *samples / 2 : *samples);
}

void Sv2AudioProcessor::awaitRestoredPatch()
{
    while (restoresLoaded.load() < restoresAsked.load() && juce::Time::getMillisecondCounterHiRes() < restoreDeadline.load())
        juce::Thread::sleep (1);
}

void Sv2AudioProcessor::writeInput (const juce::AudioBuffer<float>& buffer, int from, int n, int c, int i)
{
    const int channels = std::min ({ c, i, 8 });
    if (! IsHalfRate())
    {
        if (i == 0)
        {
            scratch.fill (0.0f);
            for (int written = 0; written < n;)
            {
                const int chunk = std::min (n - written, (int) scratch.size());
                fifos[0].write (scratch.data(), chunk);
                written += chunk;
            }
            return;
        }
        for (int k = 0; k < channels; ++k)
            fifos[(size_t) k].write (buffer.getReadPointer (k, from), n);
        return;
    }

    // Half rate: every channel is decimated on its own; an odd sample waits for the next piece.
    const int total = n + (inputCarried ? 1 : 0);
    const int pairs = total / 2;
    const bool carryNext = (total % 2) != 0;
    if (i == 0)
    {
        scratch.fill (0.0f);
        fifos[0].write (scratch.data(), pairs);
        inputCarried = carryNext;
        return;
    }
    if (channels == 0)
        return;
    for (int k = 0; k < channels; ++k)
    {
        const float* source = buffer.getReadPointer (k, from);
        auto& down = *downsamplers[(size_t) k];
        int start = 0, produced = 0;
        if (inputCarried)
        {
            const float joined[2] = { carriedInput[(size_t) k], source[0] };
            down.Downsample (scratch.data(), joined, 1);
            start = produced = 1;
        }
        down.Downsample (scratch.data() + produced, source + start, (n - start) / 2);
        if (carryNext)
            carriedInput[(size_t) k] = source[n - 1];
        fifos[(size_t) k].write (scratch.data(), pairs);
    }
    inputCarried = carryNext;
}

void Sv2AudioProcessor::runEngineBlocks (int c, int i)
{
    constexpr int block = AudioEngine::blockSize;
    const int channels = std::min (std::max (1, i), 8);
    const int fed = std::min ({ c, channels, 8 });
    float* pointers[8];
    for (int k = 0; k < 8; ++k)
        pointers[k] = work[(size_t) k].data();

    auto& engine = strumvexInterface.GetEngine();
    const int64_t hostSamplesPerEngineSample = IsHalfRate() ? 2 : 1;
    const int64_t delay = GetDelaySamples();
    while (fifos[0].ready() >= block)
    {
        for (int k = 0; k < channels; ++k)
            work[(size_t) k].fill (0.0f);
        for (int k = 0; k < fed; ++k)
            fifos[(size_t) k].read (work[(size_t) k].data(), block);

        takeHostMidiForBlock();
        // Refers to the kept work block; up to 32 channels need no allocation.
        const juce::AudioBuffer<float> input (pointers, channels, block);
        engineOutput.count = block;
        std::fill (std::begin (engineOutput.left), std::end (engineOutput.left), 0.0f);
        std::fill (std::begin (engineOutput.right), std::end (engineOutput.right), 0.0f);
        engine.ProcessExternalBlock (input, engineOutput, engineMidi, getPlayHead());
        engineMidi.clear();
        // The block's MIDI comes the fixed delay after the block's first input sample, as its audio does.
        const int64_t due = enginePosition * hostSamplesPerEngineSample + delay - blockStart;
        blockMidi.clear();
        engine.FlushMidiOutput (blockMidi, 0);
        for (const auto event : blockMidi)
            hostMidi.addEvent (event.data, event.numBytes, (int) std::max<int64_t> (0, due));
        enginePosition += block;
        fifos[8].write (engineOutput.left, engineOutput.count);
        fifos[9].write (engineOutput.right, engineOutput.count);
    }
}

void Sv2AudioProcessor::takeHostMidiForBlock()
{
    if (! hostInMidi.isEmpty())
        TakeMidiBefore (hostInMidi, hostInLater, engineMidi, AudioEngine::blockSize);
}

void Sv2AudioProcessor::readOutput (juce::AudioBuffer<float>& buffer, int from, int n, int c, int o)
{
    for (int k = 0; k < std::min (c, o); ++k)
        buffer.clear (k, from, n);

    if (! IsHalfRate())
    {
        if (fifos[8].ready() < n)
            return;
        if (c >= 1 && o >= 1)
            fifos[8].read (buffer.getWritePointer (0, from), n);
        if (c >= 2 && o >= 2)
            fifos[9].read (buffer.getWritePointer (1, from), n);
        return;
    }

    // Half rate: a carried interpolated sample starts the piece; an odd piece leaves one over.
    const int needed = n - (outputCarried ? 1 : 0);
    const int inputs = (needed + 1) / 2;
    if (fifos[8].ready() < inputs)
        return;
    const bool carryNext = 2 * inputs > needed;
    auto upsampleInto = [&] (SampleFifo& fifo, HalfbandResampler& up, float* destination, float& carried) {
        fifo.read (scratch.data(), inputs);
        up.Upsample (upsampled.data(), scratch.data(), inputs);
        int position = 0;
        if (outputCarried)
            destination[position++] = carried;
        std::copy (upsampled.data(), upsampled.data() + needed, destination + position);
        if (carryNext)
            carried = upsampled[(size_t) (2 * inputs - 1)];
    };
    if (c >= 1 && o >= 1)
        upsampleInto (fifos[8], *leftUpsampler, buffer.getWritePointer (0, from), carriedLeft);
    if (c >= 2 && o >= 2)
        upsampleInto (fifos[9], *rightUpsampler, buffer.getWritePointer (1, from), carriedRight);
    if (c >= 1 && o >= 1)
        outputCarried = carryNext;
}

void Sv2AudioProcessor::handOverMidi (juce::MidiBuffer& midi, int n)
{
    TakeMidiBefore (hostMidi, laterMidi, midi, n);
}

void Sv2AudioProcessor::publishBuffering()
{
    auto& figures = strumvexInterface.GetEngine().figures;
    const int buffered = fifos[0].ready() + fifos[8].ready();
    figures.bufferedSamples.store (buffered);
    bufferingIndex = (bufferingIndex + 1) % (int) bufferingRing.size();
    bufferingRing[(size_t) bufferingIndex] = (float) buffered;
    float sum = 0.0f;
    for (int back = 0; back < 64; ++back)
        sum += bufferingRing[(size_t) ((bufferingIndex - back + 256) % 256)];
    const float average = sum * 0.015625f;
    figures.bufferingEstimate.store (average >= 128.0f ? (int) average : 0);
}

juce::AudioProcessorEditor* Sv2AudioProcessor::createEditor()
{
    if (lookAndFeel == nullptr)
    {
        lookAndFeel = std::make_unique<SVLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    }
    return new Sv2AudioProcessorEditor (*this);
}

void Sv2AudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto& iface = strumvexInterface;
    iface.CloseAllPluginWindows();
    iface.SavePreferences();
    if (appendRestoringState (destination))
        return;
    const std::string name = iface.currentPatch.name;
    if (wrapperType == wrapperType_Standalone)
    {
        destination.append (DAWStateHeader, std::strlen (DAWStateHeader));
        destination.append (name.c_str(), name.size() + 1);
        return;
    }
    ByteBuffer archive;
    if (auto* operations = iface.GetPatchOperations(); operations != nullptr && operations->SavePatchToBuffer (name, archive))
    {
        destination.append (archive.data, (size_t) archive.size);
        appendParameterValues (destination);
    }
}

bool Sv2AudioProcessor::appendRestoringState (juce::MemoryBlock& destination)
{
    const std::lock_guard<std::mutex> lock (restoringLock);
    if (restoringNumber == 0)
        return false;
    if (restoresLoaded.load() >= restoringNumber)
    {
        // Loaded: the running patch is the restored one from now on.
        restoringNumber = 0;
        std::string().swap (restoringState);
        return false;
    }
    destination.append (restoringState.data(), restoringState.size());
    if (restoringArchive)
        appendParameterValues (destination);
    return true;
}

void Sv2AudioProcessor::appendParameterValues (juce::MemoryBlock& destination) const
{
    std::array<float, numParameters> values {};
    for (int n = 1; n <= numParameters; ++n)
        values[(size_t) (n - 1)] = GetParameterValue (n);
    const auto frame = StateParametersFrame (values.data(), numParameters);
    destination.append (frame.data(), frame.size());
}

void Sv2AudioProcessor::setStateInformation (const void* data, int size)
{
    const auto chunk = ReadStateChunk (data, size);
    if (chunk.form == StateChunk::Form::none)
        return;
    auto& iface = strumvexInterface;
    if (chunk.form != StateChunk::Form::name && wrapperType == wrapperType_Standalone)
        return;
    // As the host's automation does: the controllers go to the engine with the next block.
    auto& parameters = getParameters();
    for (int k = 0; k < std::min (chunk.parameterCount, numParameters); ++k)
        parameters[k]->setValue (chunk.parameters[(size_t) k]);
    // A non-real-time render waits for this load from now on, for a bounded time.
    restoreDeadline.store (juce::Time::getMillisecondCounterHiRes() + restoreWaitMs);
    // Numbered and kept under the lock, so that of two hosts' threads restoring at once the later
    // number keeps its own chunk.
    const std::lock_guard<std::mutex> lock (restoringLock);
    const int restore = restoresAsked.fetch_add (1) + 1;
    restoringNumber = restore;
    restoringArchive = chunk.form == StateChunk::Form::archive;
    if (restoringArchive)
        restoringState.assign (static_cast<const char*> (data), (size_t) chunk.archiveSize);
    else
        restoringState = DAWStateHeader + chunk.name + std::string (1, '\0');
    iface.QueueCommand (new SetupDedicatedAudioCommand());
    iface.QueueCommand (new ScanForPluginsCommand (false, false, {}));
    if (chunk.form == StateChunk::Form::name)
        iface.QueueCommand (new LoadPatchCommand (chunk.name));
    else
        iface.QueueCommand (new LoadDAWPatchCommand (data, size));
    iface.QueueCommand (new RestoreLoadedCommand (restoresLoaded, restore));
}

//==============================================================================
Sv2AudioProcessor* createPluginFilter (bool skipPreferences)
{
    int inputChannels = 1;
    // Only the presence of "forcehex" counts, whatever its value. The folder is not created here.
    const auto preferences = juce::File (ToJuceString (GetAppDataFolder())).getChildFile (PreferencesFiles::folder);
    if (! skipPreferences && preferences.isDirectory())
        if (const auto root = ParseAppDataTextFile (PreferencesFiles::preferencesFile))
            for (const auto& child : root->children)
                if (child->key == "forcehex")
                    inputChannels = 8;
    return new Sv2AudioProcessor (inputChannels);
}
} // namespace strumvex
