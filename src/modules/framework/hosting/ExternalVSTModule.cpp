/*
 * Runs the plug-in over one slot's audio and carries notes across in both directions. In each
 * block with a frame, encodeFrame compares the voices with the notes already sent, ProcessMidi
 * runs the plug-in on a scratch copy and crossfades it into the bus, and MidiToFrame rebuilds
 * voices from the resulting MIDI if the plug-in produces any. The sent notes, the voice-to-channel
 * table, the channel states and the returned frame persist between blocks, so blocks must arrive
 * in order and one at a time. Save and Load exchange the main switch and the plug-in's state with
 * a patch.
 */
#include "modules/framework/hosting/ExternalVSTModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "settings/ByteBuffer.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"
#include "settings/TextTreeNode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace strumvex
{
namespace
{
// Voice ids of the voices this module makes from plug-in MIDI.
std::atomic<int32_t> voiceIdCounter { 1001 };

constexpr int kMidiReserve = 4096;
} // namespace

ExternalVSTModule::ExternalVSTModule (ModuleAPI& moduleApi, PluginHostID hostId, OstinelEngine*,
                                      const juce::PluginDescription&, juce::AudioProcessor* hostedPlugin,
                                      int inputs, int outputs, bool takesMidi, bool givesMidi, bool,
                                      const LoadData* load)
    : OstinelModule (moduleApi, kindAudioEffect),
      host (hostId),
      plugin (hostedPlugin),
      inputChannels (inputs),
      outputChannels (outputs),
      acceptsMidi (takesMidi),
      producesMidi (givesMidi),
      scratch ((size_t) kMaxChannels * kMaxBlockSamples, 0.0f)
{
    // Room taken here, in bytes, spares the audio thread an allocation as long as a block's MIDI
    // fits into it.
    toSend.ensureSize (kMidiReserve);
    received.ensureSize (kMidiReserve);
    returnFrame.controllers.reserve (128);
    for (int c = 0; c < kMaxChannels; ++c)
        pointers[(size_t) c] = scratch.data() + (size_t) c * kMaxBlockSamples;
    // The main switch starts fully on the plug-in's output.
    if (modulations != nullptr)
        modulations[0].SetValue (1.0f);
    // Loading comes after the default switch value, which would otherwise overwrite what the patch
    // holds. Because this is a constructor, the call reaches this class's Load and not an override
    // in a derived class.
    if (load != nullptr && load->settings != nullptr)
        Load (*load);
}

std::string ExternalVSTModule::StateFileName (PluginHostID host)
{
    return "plugin " + std::to_string (host) + ".bin";
}

bool ExternalVSTModule::IsStateFileName (const std::string& text)
{
    // The length is tested before the suffix: for fewer than four characters, size() - 4 would
    // wrap around and compare would throw.
    return text.size() <= 99 && text.size() >= 4 && text.compare (text.size() - 4, 4, ".bin") == 0;
}

bool ExternalVSTModule::Save (ByteBuffer& text, FileTree* resources)
{
    SaveParameter (text, "enable", 0);
    if (plugin == nullptr)
        return true;
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    if (state.getSize() == 0)
        return true;
    // With a folder, the entry is written only once the file is, so a patch does not name a file
    // whose writing failed. Without one, a state of 100 bytes still goes inline, while 101 bytes
    // only put the message in place of the patch name.
    if (resources != nullptr)
    {
        const std::string name = StateFileName (host);
        if (resources->WriteFile (name, state.getData(), state.getSize()))
            text.WriteKeyText ("state : ", "\"" + name + "\"", true);
    }
    else if (state.getSize() > kMaxInlineState)
        API().SetPatchName ("Cannot share patch which contains external plugins");
    else
        text.WriteKeyText ("state : ", "\"" + state.toBase64Encoding().toStdString() + "\"", true);
    return true;
}

bool ExternalVSTModule::Load (const LoadData& load)
{
    if (load.settings == nullptr)
        return false;
    if (const auto* state = load.settings->FindChild ("state"))
        loadPluginState (*state, load.resources);
    for (const auto& child : load.settings->children)
        if (child->key == "enable")
            LoadParameter (*child, 0, ModulationDesc());
    return true;
}

void ExternalVSTModule::loadPluginState (const TextTreeNode& state, FileTree* resources)
{
    // The value is the key of the node's single child and must be in quotes, as Save writes it.
    // Any other shape leaves the plug-in's state as it was.
    if (state.children.size() != 1)
        return;
    std::string text = state.children.front()->key;
    if (! StripQuotes (text))
        return;
    if (IsStateFileName (text))
    {
        // A file name is never read as base-64, also when there is no folder to read it from.
        if (resources == nullptr)
            return;
        ByteBuffer bytes;
        const auto error = resources->ReadFile (text, bytes);
        if (! error.empty())
        {
            // The patch name doubles as the place where a read error is shown; the plug-in keeps
            // its present state.
            API().SetPatchName (error);
            return;
        }
        if (plugin != nullptr)
            plugin->setStateInformation (bytes.data, (int) bytes.size);
        return;
    }
    // JUCE's own text format, a byte count and a dot before the encoded data, so standard base-64
    // from elsewhere does not decode here.
    juce::MemoryBlock decoded;
    if (decoded.fromBase64Encoding (ToJuceString (text)) && plugin != nullptr)
        plugin->setStateInformation (decoded.getData(), (int) decoded.getSize());
}

void ExternalVSTModule::Prepare (bool, int rate, int)
{
    if (rate > 0)
        sampleRate = rate;
}

void ExternalVSTModule::encodeFrame (const OstinelFrame& frame)
{
    toSend.clear();
    // Voices gone since the last block end their notes.
    int kept = 0;
    // Compacts the list in place: kept never passes i, so no entry is overwritten before it has
    // been read. The note-offs enter the buffer before the note-ons below at the same sample
    // position, so when a new voice takes over the note of an ended one, the off does not cut the
    // new note.
    for (int i = 0; i < numSentNotes; ++i)
    {
        const auto& sent = sentNotes[(size_t) i];
        bool present = false;
        for (int v = 0; v < frame.numVoices && ! present; ++v)
            present = frame.voices[v].id == sent.id;
        if (present)
            sentNotes[(size_t) kept++] = sent;
        else
            toSend.addEvent (juce::MidiMessage::noteOff (kMidiChannel, sent.note), 0);
    }
    numSentNotes = kept;
    // New voices start theirs.
    for (int v = 0; v < frame.numVoices; ++v)
    {
        const auto& voice = frame.voices[v];
        bool known = false;
        for (int i = 0; i < numSentNotes && ! known; ++i)
            known = sentNotes[(size_t) i].id == voice.id;
        // A voice skipped here is not recorded and is tried again in the next block. Recorded ones
        // count as known at once, so an id that occurs twice in a frame gives one note-on.
        if (known || numSentNotes >= (int) sentNotes.size() || voice.note < 0 || voice.note > 127)
            continue;
        // At least 1, because a note-on with velocity 0 means note-off in MIDI: a level of 0.4
        // rounds to 0 and is sent as 1.
        const auto velocity = (juce::uint8) std::clamp ((int) std::lround (voice.GetNewestLevel()), 1, 127);
        toSend.addEvent (juce::MidiMessage::noteOn (kMidiChannel, voice.note, velocity), 0);
        sentNotes[(size_t) numSentNotes++] = { voice.id, voice.note };
    }
}

// Without a frame the plug-in does not run and the bus stays as it is. The result is either the
// caller's frame or this module's returnFrame, which the next block changes, so callers must not
// keep the pointer.
OstinelFrame* ExternalVSTModule::ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (frame == nullptr)
        return nullptr;
    encodeFrame (*frame);
    ProcessMidi (bus, *frame, toSend, received);
    if (! producesMidi || plugin == nullptr)
        return frame;
    // The range is in semitones: a wheel value of 12288 gives 48 * (0.75 * 2 - 1) = 24 above the
    // note, and the centre, 8192, gives 0.
    MidiToFrame (received, returnFrame, 48.0f);
    return &returnFrame;
}

void ExternalVSTModule::ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, juce::MidiBuffer const& midiIn,
                                     juce::MidiBuffer& midiOut)
{
    // JUCE passes MIDI in and out through one buffer, so the input is copied into midiOut first.
    // The two must be different buffers, since this clear would otherwise empty the input.
    midiOut.clear();
    if (plugin == nullptr)
        return;
    midiOut.addEvents (midiIn, 0, -1, 0);
    if (encoded.playHead != nullptr)
        plugin->setPlayHead (encoded.playHead);

    const float mix = processing != nullptr ? std::clamp ((float) processing[0].Value(), 0.0f, 1.0f) : 1.0f;
    // The scratch channels lie kMaxBlockSamples apart; a longer block would run into the next
    // channel.
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    // A JUCE plug-in reads and writes the same channels, so the buffer needs the larger count: one
    // input and two outputs take the stereo path.
    const int channels = std::max (inputChannels, outputChannels);

    // Target and dry may be the same array, since each sample is read before it is written. With
    // mix 0.25, dry 0.8 and wet 0.4 give 0.6 + 0.1 = 0.7.
    const auto mixBack = [&] (float* target, const float* dry, const float* wet) {
        for (int i = 0; i < n; ++i)
            target[i] = dry[i] * (1.0f - mix) + wet[i] * mix;
    };

    if (channels == 1)
    {
        MonoBlock& mono = bus.MakeMono();
        mono.count = n;
        // The plug-in works on a copy, because the bus must still hold the dry signal for the
        // crossfade.
        float* wet = pointers[0];
        std::memcpy (wet, mono.samples, sizeof (float) * (size_t) n);
        juce::AudioBuffer<float> buffer (pointers.data(), 1, n);
        plugin->processBlock (buffer, midiOut);
        mixBack (mono.samples, mono.samples, wet);
    }
    else if (channels >= 2 && channels < 128)
    {
        StereoBlock& stereo = bus.MakeStereo();
        stereo.count = n;
        std::memcpy (pointers[0], stereo.left, sizeof (float) * (size_t) n);
        std::memcpy (pointers[1], stereo.right, sizeof (float) * (size_t) n);
        // The buffer has as many channels as the plug-in expects, but only the first two exchange
        // audio with the bus.
        juce::AudioBuffer<float> buffer (pointers.data(), channels, n);
        plugin->processBlock (buffer, midiOut);
        mixBack (stereo.left, stereo.left, pointers[0]);
        mixBack (stereo.right, stereo.right, pointers[1]);
    }
    else
    {
        // With no channels, or more than there are scratch pointers, the plug-in is not run and
        // the bus is silenced whatever the mix.
        if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
            bus.strings->Clear();
        if (bus.stereo != nullptr)
        {
            std::fill (std::begin (bus.stereo->left), std::end (bus.stereo->left), 0.0f);
            std::fill (std::begin (bus.stereo->right), std::end (bus.stereo->right), 0.0f);
        }
        if (bus.mono != nullptr)
            std::fill (std::begin (bus.mono->samples), std::end (bus.mono->samples), 0.0f);
    }
}

int ExternalVSTModule::channelOf (int id) const
{
    for (int i = 0; i < numVoiceChannels; ++i)
        if (voiceChannels[(size_t) i].id == id)
            return voiceChannels[(size_t) i].channel;
    // 0 can stand for "no channel" because MIDI channels count from 1.
    return 0;
}

void ExternalVSTModule::setChannelOf (int id, int channel)
{
    for (int i = 0; i < numVoiceChannels; ++i)
        if (voiceChannels[(size_t) i].id == id)
        {
            voiceChannels[(size_t) i].channel = channel;
            return;
        }
    // When the table is full the entry is dropped, and channelOf then answers 0 for that voice.
    if (numVoiceChannels < (int) voiceChannels.size())
        voiceChannels[(size_t) numVoiceChannels++] = { id, channel };
}

void ExternalVSTModule::removeVoicesOf (OstinelFrame& frame, int note, int channel)
{
    for (int v = 0; v < frame.numVoices;)
    {
        const auto& voice = frame.voices[v];
        if (voice.note == note && channelOf (voice.id) == channel)
        {
            // The id is copied before the shift, because voice refers to the slot that the next
            // voice moves into. For the same reason v does not advance after a removal.
            const int id = voice.id;
            for (int k = v; k + 1 < frame.numVoices; ++k)
                frame.voices[k] = frame.voices[k + 1];
            --frame.numVoices;
            for (int i = 0; i < numVoiceChannels; ++i)
                if (voiceChannels[(size_t) i].id == id)
                {
                    // The last entry fills the gap; order is irrelevant, as lookups go by id.
                    voiceChannels[(size_t) i] = voiceChannels[(size_t) --numVoiceChannels];
                    break;
                }
        }
        else
            ++v;
    }
}

void ExternalVSTModule::MidiToFrame (const juce::MidiBuffer& midi, OstinelFrame& frame, float bendRange)
{
    const auto inRange = [] (int channel) { return channel >= 1 && channel <= 16; };
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        // Passing true also counts note-ons of velocity 0 as note-offs. This pass covers the whole
        // block first, so the voices it frees make room for the note-ons below.
        if (inRange (m.getChannel()) && m.isNoteOff (true))
            removeVoicesOf (frame, m.getNoteNumber(), m.getChannel());
    }
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        const int channel = m.getChannel();
        if (! inRange (channel))
            continue;
        // The state belongs to the channel and outlasts notes and blocks, so a bend received
        // before a note-on still applies to that note.
        auto& state = channelStates[(size_t) channel];
        if (m.isController())
        {
            if (m.getControllerNumber() == 74)
                state.brightness = (float) m.getControllerValue() / 127.0f;
        }
        else if (m.isAftertouch())
            state.pressure = (float) m.getAfterTouchValue();
        else if (m.isChannelPressure())
            state.pressure = (float) m.getChannelPressureValue();
        else if (m.isPitchWheel())
            state.bend = (float) (int) bendRange * ((float) m.getPitchWheelValue() / 16384.0f * 2.0f - 1.0f);
        else if (m.isNoteOn (false))
        {
            const int note = m.getNoteNumber();
            const int velocity = m.getVelocity();
            // A repeated note on the same channel replaces its voice, so one note-off is enough to
            // end it.
            removeVoicesOf (frame, note, channel);
            // The counter is shared by all instances of this module, so their voices do not get
            // the same id.
            const int id = voiceIdCounter.fetch_add (1);
            if (note >= 2 && note <= 127 && frame.numVoices <= 7)
            {
                auto& voice = frame.voices[frame.numVoices++];
                voice = OstinelFrame::Voice (id, note, (float) note, (float) velocity, 0.5f, false, -1);
                voice.age -= 1;
                setChannelOf (id, channel);
                // The velocity serves as the voice's level in the update below until a pressure
                // message on the channel replaces it.
                state.pressure = (float) velocity;
            }
        }
    }
    for (int v = 0; v < frame.numVoices; ++v)
    {
        auto& voice = frame.voices[v];
        const int channel = channelOf (voice.id);
        if (channel != 0)
        {
            // Voices on one channel share its bend, pressure and brightness. A voice without a
            // channel keeps its pitch and brightness, with a level of at least 1.
            const auto& state = channelStates[(size_t) channel];
            voice.Update (voice.sourcePitch, (float) voice.note + state.bend, state.pressure, state.brightness);
        }
        else
            voice.Update (voice.sourcePitch, voice.GetPitch(), std::max (voice.GetNewestLevel(), 1.0f),
                          voice.GetNewestBrightness());
    }
}
} // namespace strumvex
