#pragma once
// The "MIDI Troubleshooter": encodes the voices of its input frame like every MIDI output module and,
// instead of sending the MIDI anywhere, shows it. Per MIDI channel 1..8 it keeps the sounding note,
// bend, velocity, pressure and CC 74 from the encoded messages and draws the note as two rings over
// 24 note columns (MIDI 40..63): placed by note + bend across and CC 74 up, sized by velocity (thin
// white ring) and pressure (thick blue ring). The voices pass on unchanged.
//
// Audio thread: ProcessMidi writes the channel entries and allocates nothing; Draw reads them on the
// drawing side (the host processor's lock keeps the two apart).
#include "modules/midi/AbstractMIDIOutputModule.h"
#include "modules/framework/drawing/drawlist/DrawList.h"

#include <array>

namespace strumvex
{
class MIDITroubleshootModule : public AbstractMIDIOutputModule
{
public:
    static constexpr int kNumChannels = 8;
    static constexpr int kRingPoints = 16;

    // Per shown channel; raw MIDI values except bend (semitones). Note 0 means no note.
    struct ChannelEntry
    {
        int note = 0;
        float bend = 0.0f;
        float velocity = 0.0f;
        float pressure = 0.0f;
        float brightness = 0.0f; // CC 74
    };

    MIDITroubleshootModule (ModuleAPI& api, OstinelEngine* engine);

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    Apperance GetApperance() override;
    void ProcessMidi (AudioBus& bus, const OstinelFrame& encoded, const juce::MidiBuffer& toSend,
                      juce::MidiBuffer& received) override;

    // Channel c (1..8).
    const ChannelEntry& Entry (int channel) const { return entries[(size_t) (channel - 1)]; }
    // The centre of channel c's rings as a fraction of the face.
    PointF RingCentre (int channel) const;

private:
    std::array<ChannelEntry, kNumChannels> entries {};
    // The rings drawn last frame; the drawing reads them until the frame has been drawn.
    std::array<std::array<PointF, kRingPoints>, kNumChannels> velocityRings {}, pressureRings {};
};
} // namespace strumvex
