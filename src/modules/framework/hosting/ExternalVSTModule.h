#pragma once
// The module of a slot that hosts an external plug-in instance (the instance is owned by its
// ExternalVSTProcessor). Each block it turns the voices of the incoming frame into MIDI note events,
// runs the plug-in over the slot's audio and that MIDI, crossfades the plug-in's output into the bus
// by parameter 0 (the main switch), and, for a plug-in that produces MIDI, turns the plug-in's MIDI
// output back into the voices of its own frame.
//
// A patch keeps the main switch and the plug-in's own state: in a patch folder as the resource file
// "plugin <host>.bin", else (a small state only) inline as base-64 text. Learnable knobs, the
// program wheel, the MIDI settings and the face belong to the full hosted-plug-in module of the
// MIDI subsystem.
//
// Audio thread: ProcessAudio allocates nothing for plug-ins of up to 32 channels (MIDI buffers and
// scratch channels are reserved at construction) and takes no lock of ours.
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/modulation/PluginHostID.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string>
#include <vector>

namespace strumvex
{
class OstinelEngine;

class ExternalVSTModule : public OstinelModule
{
public:
    static constexpr int kMaxChannels = 127;
    static constexpr int kMidiChannel = 1;

    ExternalVSTModule (ModuleAPI& api, PluginHostID host, OstinelEngine* engine, const juce::PluginDescription& description,
                       juce::AudioProcessor* plugin, int inputChannels, int outputChannels, bool acceptsMidi,
                       bool producesMidi, bool knobsEditable, const LoadData* load);

    // Largest plug-in state written inline when there is no folder for its file.
    static constexpr size_t kMaxInlineState = 100;
    // The resource file a host's plug-in state goes to ("plugin <host>.bin"), and whether a state
    // text names such a file rather than holding base-64 state.
    static std::string StateFileName (PluginHostID host);
    static bool IsStateFileName (const std::string& text);

    // Patch threads. Save asks the plug-in for its state while its blocks may be running, as a DAW
    // does; Load runs from the constructor, before the slot is processed.
    bool Save (ByteBuffer& text, FileTree* resources) override;
    bool Load (const LoadData& load) override;

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;

    // One block of the plug-in: received gets the plug-in's MIDI output, the bus the slot's audio.
    void ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend,
                      juce::MidiBuffer& received);

    // Per MIDI channel 1..16 (index 0 unused).
    struct MidiChannelState
    {
        float bend = 0.0f;
        float pressure = 0.0f;
        float brightness = 0.0f;
    };

    // Voices of the received MIDI: note-offs, then controllers, pressure, bends and note-ons, then
    // one update step for every voice.
    void MidiToFrame (const juce::MidiBuffer& received, OstinelFrame& returnFrame, float bendRange);

private:
    struct VoiceChannel
    {
        int32_t id = 0;
        int32_t channel = 0;
    };

    void loadPluginState (const TextTreeNode& state, FileTree* resources);
    void encodeFrame (const OstinelFrame& frame);
    int channelOf (int id) const;
    void setChannelOf (int id, int channel);
    void removeVoicesOf (OstinelFrame& frame, int note, int channel);

    PluginHostID host;
    juce::AudioProcessor* plugin; // not owned
    int inputChannels, outputChannels;
    bool acceptsMidi, producesMidi;
    double sampleRate = 44100.0;

    juce::MidiBuffer toSend, received;
    struct SentNote
    {
        int32_t id = 0;
        int32_t note = 0;
    };
    // Notes sounding in the plug-in for the voices of the previous block.
    std::array<SentNote, OstinelFrame::kMaxVoices> sentNotes {};
    int numSentNotes = 0;

    OstinelFrame returnFrame;
    std::array<VoiceChannel, OstinelFrame::kMaxVoices> voiceChannels {};
    int numVoiceChannels = 0;
    std::array<MidiChannelState, 17> channelStates {};

    std::vector<float> scratch;                 // kMaxChannels blocks of 256 floats
    std::array<float*, kMaxChannels> pointers {};
};
} // namespace strumvex
