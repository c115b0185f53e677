#pragma once
// The base of every module that sends the voices of its input frame out as MIDI (the hosted plug-in,
// the MIDI output and the MIDI troubleshooter). Its processor encodes each block's frame into a MIDI
// buffer in one of three conventions (legacy on one channel, one channel per voice, MPE); where the
// MIDI goes is left to the derived module (ProcessMidi).
//
// Parameters: 0 on (above 0.5 the frame passes, exactly 0 also clears the processor's frames),
// 1 legacy channel (floor(value * 15 + 0.5) + 1), 2 strike (note-on velocity), 3 pressure,
// 4 CC 74, 5 glide (pitch offset, +-1 semitone around 0.5), 6 release velocity, 10..15 mappable
// widgets (a mapping -n sends controller n).
//
// Audio thread: ProcessFrame, Process and the processor allocate nothing once constructed: the
// frames, maps and MIDI buffers live as long as the module. The selectors run on the thread that
// draws the face and write the processor's settings atomically; Process reads each once per block.
#include "modules/framework/hosting/OstinelModule.h"
#include "modules/framework/modulation/TransportInfo.h"
#include "modules/framework/voice/OstinelFrame.h"
#include "modules/framework/hosting/EncodeFrameToMidi.h"
#include "modules/midi/MidiToFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace strumvex
{
class OstinelEngine;

class AbstractMIDIOutputModule : public OstinelModule
{
public:
    static constexpr int kOn = 0, kChannel = 1, kStrike = 2, kPressure = 3, kBrightness = 4, kGlide = 5,
                         kRelease = 6, kFirstMapped = 10, kNumMapped = 6;
    static constexpr int kNoMapping = -1000;
    // Room for the set-up burst and a block of sixteen voices' messages.
    static constexpr int kMidiBufferBytes = 8192;

    class AbstractProcessor
    {
    public:
        // row: the host's processing row of parameters (not owned).
        explicit AbstractProcessor (const ModulationDesc* row);
        virtual ~AbstractProcessor() = default;

        // Copies the frame into the input frame and returns that.
        virtual OstinelFrame* ProcessFrame (const OstinelFrame& frame);
        // Encodes the input frame into the MIDI buffer; returns the encoded frame (the input frame,
        // or the legacy frame in the legacy convention).
        virtual OstinelFrame* Process (AudioBus& bus, const OstinelFrame* frame, int unused, const TransportInfo* transport);

        const juce::MidiBuffer& Midi() const { return midi; }
        // The legacy channel this block would use (1..16), or 0 with per-voice channels.
        int CurrentChannel() const;

        // Settings, written by the selectors (any thread) and read once per block.
        std::atomic<bool> mpe { true };
        std::atomic<bool> multiChannel { true };
        std::atomic<int> bendRange { 48 };
        std::atomic<int> pressureMode { 1 };
        std::atomic<int> sampleRate { 0 };
        // Parameters 10..15: -1000 none, -n controller n, from 0 up a plug-in parameter index.
        std::array<std::atomic<int>, kNumMapped> mappings;
        std::atomic<bool> setUpPending { true };

    private:
        void clearFrames();
        void appendSetUpBurst (bool withMpe, int range);

        const ModulationDesc* row;
        OstinelFrame inputFrame, legacyFrame, previousFrame;
        LegacyVoiceMap legacyMap;
        VoiceChannelMap voiceMap;
        MidiSendCache cache;
        bool lastMultiChannel = true, lastMpe = true;
        int lastChannel = 0, lastBendRange = 48;
        juce::MidiBuffer midi;
    };

    // The settings wheels of the face; each acts on this module's processor or parameter row.
    class Selector : public DarkSlotMachineSelector
    {
    public:
        explicit Selector (AbstractMIDIOutputModule& m) : module (m) {}

    protected:
        AbstractMIDIOutputModule& module;
    };

    // The three conventions: "MIDI 1.0 LEGACY", "MIDI 1.0 MULTI-CHANNEL", "MIDI MPE".
    struct FormatSelector : Selector
    {
        using Selector::Selector;
        int GetNumItems() override { return 3; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;
    };

    // "CHANNEL 1" .. "CHANNEL 16": parameter 1 becomes i / 15.
    struct ChannelSelector : Selector
    {
        using Selector::Selector;
        int GetNumItems() override { return 16; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;
    };

    // "NO PRESSURE", "CHANNEL PRESSURE", "AFTER TOUCH": the pressure mode.
    struct AftertouchSelector : Selector
    {
        using Selector::Selector;
        int GetNumItems() override { return 3; }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;
    };

    // "NO BENDS", "BEND RANGE 1" .. "BEND RANGE 48"; another range shows the first item.
    struct BendRangeSelector : Selector
    {
        static constexpr std::array<int, 9> kRanges { 0, 1, 2, 4, 8, 12, 24, 36, 48 };
        using Selector::Selector;
        int GetNumItems() override { return (int) kRanges.size(); }
        std::string GetItemName (int i) override;
        void DoAction (int index) override;
        int SelectedIndex() override;
    };

    // What a mappable slot (parameters 10..15) shows on its parameter texture. Render thread.
    class Widget
    {
    public:
        virtual ~Widget() = default;
        virtual void Render (const ModulationDesc& descriptor, int parameter, Texture* texture,
                             const Canvas2::Style& style) = 0;
    };

    // A knob with a caption: the plug-in parameter's name or "CC <n>". The layout is only kept for
    // the state text.
    class KnobWidget : public Widget
    {
    public:
        explicit KnobWidget (std::string text) : caption (std::move (text)) {}
        void Render (const ModulationDesc& descriptor, int parameter, Texture* texture, const Canvas2::Style& style) override;

        float aspect = 1.0f;
        float x = 0.2f, y = 0.2f, w = 0.2f, h = 0.2f;
        std::string caption;
    };

    AbstractMIDIOutputModule (ModuleAPI& api, OstinelEngine* engine, const juce::PluginDescription& description,
                              bool acceptsMidi, bool producesMidi);
    ~AbstractMIDIOutputModule() override;

    // The face: the settings column (format, legacy channel, pressure, bend range and the hint) and
    // the five expression knobs. Interface frame thread.
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    void ObserveFrame (OstinelFrame* processed) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* ProcessFrame (OstinelFrame* in) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    Apperance GetApperance() override;

    // Once per block after encoding: sends toSend wherever the module sends MIDI and puts any MIDI
    // that comes back into received.
    virtual void ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend,
                              juce::MidiBuffer& received) = 0;

    AbstractProcessor* GetProcessor() const { return processor.get(); }
    const OstinelFrame::Voice& LoudestVoice() const { return loudest; }
    FormatSelector& GetFormatSelector() { return formatSelector; }
    ChannelSelector& GetChannelSelector() { return channelSelector; }
    AftertouchSelector& GetAftertouchSelector() { return aftertouchSelector; }
    BendRangeSelector& GetBendRangeSelector() { return bendRangeSelector; }

protected:
    void SetProcessor (std::unique_ptr<AbstractProcessor> p) { processor = std::move (p); }
    float ParameterValue (int index) const;
    // Silences a slot's audio for a module that puts out none: a strings layout is cleared, the
    // stereo and mono blocks are zeroed. Audio thread.
    static void SilenceBus (AudioBus& bus);

    OstinelEngine* engine;
    juce::PluginDescription description;
    bool showFormatSelector = true;
    bool acceptsMidi, producesMidi;
    bool showOutputSettings = true;
    int moduleWidth;
    double sampleRate = 0.0;
    float belowSettings = 0.0f;     // the face height left to the derived module by the settings column
    Texture* hintTexture = nullptr; // empty unless the derived module fills it
    // Parameters 2..16 for the loudest voice, as the face last showed them.
    std::array<float, 15> faceValues {};
    // The widget of each mappable slot (parameters 10..15); null when the slot is empty.
    std::array<std::unique_ptr<Widget>, kNumMapped> widgets;

private:
    static void CopyTiming (const OstinelFrame& from, OstinelFrame& to);

    FormatSelector formatSelector { *this };
    ChannelSelector channelSelector { *this };
    AftertouchSelector aftertouchSelector { *this };
    BendRangeSelector bendRangeSelector { *this };
    Texture *formatTexture = nullptr, *channelTexture = nullptr, *aftertouchTexture = nullptr,
            *bendRangeTexture = nullptr, *separatorTexture = nullptr;
    OstinelFrame::Voice loudest;
    OstinelFrame emptyFrame, returnFrame;
    // The voices made from MIDI that came back: their channels and each channel's last values.
    ReturnVoiceChannels returnChannels;
    MidiChannelStates channelStates {};
    juce::MidiBuffer received;
    std::unique_ptr<AbstractProcessor> processor;
};
} // namespace strumvex
