/*
 * Merges received MIDI into a frame of voices in two passes. The first applies the messages in
 * order, adding and removing voices and updating the state of their channel; the second gives each
 * voice its pitch, level and brightness. voiceChannels links a voice id to the channel of its
 * note-on and has to change together with the frame.
 */
#include "modules/midi/MidiToFrame.h"

#include "modules/framework/hosting/ModuleDrawing.h"

#include <algorithm>

namespace strumvex
{
namespace
{
// The voices of one note whose note-on came on this channel leave the frame and the map.
void RemoveVoicesOf (OstinelFrame& frame, ReturnVoiceChannels& voiceChannels, int note, int channel)
{
    for (int v = 0; v < frame.numVoices;)
    {
        // The id is read before the removal because the map entry is erased with it afterwards.
        // The index does not advance after a removal, since another voice may have taken that
        // place.
        const int id = frame.voices[v].id;
        const int32_t* on = voiceChannels.Find (id);
        if (frame.voices[v].note == note && on != nullptr && *on == channel)
        {
            frame.RemoveVoiceAt (v);
            voiceChannels.Erase (id);
        }
        else
            ++v;
    }
}
} // namespace

void MidiToFrame (const juce::MidiBuffer& received, OstinelFrame& frame, ReturnVoiceChannels& voiceChannels,
                  MidiChannelStates& states, float bendRange)
{
    for (const auto metadata : received)
    {
        const juce::MidiMessage m = metadata.getMessage();
        const int channel = m.getChannel();
        if (channel < 1 || channel > 16)
            continue;
        // The channel number is the index without subtracting 1, so the array must reach index 16.
        auto& state = states[(size_t) channel];
        if (m.isNoteOff (true))
            RemoveVoicesOf (frame, voiceChannels, m.getNoteNumber(), channel);
        else if (m.isController())
        {
            if (m.getControllerNumber() == 74)
                state.brightness = (float) m.getControllerValue() / 127.0f;
        }
        else if (m.isAftertouch())
            state.pressure = (float) m.getAfterTouchValue();
        else if (m.isChannelPressure())
            state.pressure = (float) m.getChannelPressureValue();
        else if (m.isPitchWheel())
            state.bend = PitchBendToSemitones (m.getPitchWheelValue(), (float) (int) bendRange);
        else if (m.isNoteOn (false))
        {
            const int note = m.getNoteNumber();
            const int velocity = m.getVelocity();
            // A repeated note on the same channel replaces its voice instead of adding a second
            // one.
            RemoveVoicesOf (frame, voiceChannels, note, channel);
            // The id is taken also when the note is refused.
            const int id = NextVoiceId();
            // An eighth voice is still accepted, a ninth is not. Set comes last in the condition,
            // so a note refused for its number or for lack of room leaves no map entry.
            if (note < 2 || note > 127 || frame.numVoices > 7 || ! voiceChannels.Set (id, channel))
                continue;
            auto& voice = frame.voices[frame.numVoices++];
            voice = OstinelFrame::Voice (id, note, (float) note, (float) velocity, 0.5f, false, -1);
            voice.age -= 1;
            // The velocity serves as the level until a pressure message arrives on the channel.
            state.pressure = (float) velocity;
        }
    }

    // Runs even when no message came. Note 60 with a bend of 0.5 gets pitch 60.5; voices without a
    // map entry keep their own values, with a level of at least 1.
    for (int v = 0; v < frame.numVoices; ++v)
    {
        auto& voice = frame.voices[v];
        if (const int32_t* channel = voiceChannels.Find (voice.id))
        {
            const auto& state = states[(size_t) *channel];
            voice.Update (voice.sourcePitch, (float) voice.note + state.bend, state.pressure, state.brightness);
        }
        else
            voice.Update (voice.sourcePitch, voice.GetPitch(), std::max (voice.GetNewestLevel(), 1.0f),
                          voice.GetNewestBrightness());
    }
}
} // namespace strumvex
