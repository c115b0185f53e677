/*
 * Turns encoded MIDI into a picture of the notes on the first eight channels. ProcessMidi folds
 * the messages of a block into one entry per channel, so the last value of each kind is what
 * remains. Draw reads those entries, computes two rings around RingCentre for each channel with a
 * note, and then draws the velocity rings followed by the pressure rings. RenderFace paints the
 * note columns behind them, and its layout has to agree with the formula in RingCentre.
 */
#include "modules/midi/MIDITroubleshootModule.h"

#include "modules/framework/hosting/ModuleDrawing.h"

#include <cmath>

namespace strumvex
{
namespace
{
constexpr int kLowestNote = 40;
constexpr int kNumColumns = 24;
} // namespace

MIDITroubleshootModule::MIDITroubleshootModule (ModuleAPI& moduleApi, OstinelEngine* ostinelEngine)
    : AbstractMIDIOutputModule (moduleApi, ostinelEngine, juce::PluginDescription(), true, false)
{
    SetProcessor (std::make_unique<AbstractProcessor> (processing));
}

void MIDITroubleshootModule::RenderFace (const std::string& title)
{
    OstinelModule::RenderFace (title);
    if (faceTexture == nullptr)
        return;
    DrawList& height = faceTexture->GetLayer (1);
    // The columns start at 0.25 and are 1/32 wide, so 24 of them fill 0.75 and end at 1.0.
    // RingCentre relies on the same start and span.
    for (int k = 0; k < kNumColumns; ++k)
        height.HeightRectangle (0.25f + (float) k / 32.0f, 0.3f, 1.0f / 32.0f, 0.3f, 0.2f, 0.6f, 0.2f, 0.0f, 0.5f);
}

QuillmarModule::Apperance MIDITroubleshootModule::GetApperance()
{
    Apperance look;
    look.width = 9.0f;
    look.colour = CanvasColor::FromBytes (32, 32, 32, 255);
    return look;
}

void MIDITroubleshootModule::ProcessMidi (AudioBus&, const OstinelFrame&, const juce::MidiBuffer& toSend, juce::MidiBuffer&)
{
    const float range = (float) GetProcessor()->bendRange.load();
    for (const auto event : toSend)
    {
        const auto message = event.getMessage();
        const int channel = message.getChannel();
        // Messages without a channel report 0 and are skipped, as are channels 9 to 16, for which
        // there is no entry.
        if (channel < 1 || channel > kNumChannels)
            continue;
        ChannelEntry& entry = entries[(size_t) (channel - 1)];
        // A note-on with velocity 0 is not accepted here; it falls through to the next branch,
        // which counts it as a note-off.
        if (message.isNoteOn (false))
        {
            entry.note = message.getNoteNumber();
            entry.velocity = (float) message.getVelocity();
        }
        else if (message.isNoteOff (true))
        {
            entry.note = 0;
            entry.velocity = (float) message.getVelocity();
        }
        else if (message.isPitchWheel())
            entry.bend = PitchBendToSemitones (message.getPitchWheelValue(), range);
        else if (message.isChannelPressure())
            entry.pressure = (float) message.getChannelPressureValue();
        else if (message.isControllerOfType (74))
            entry.brightness = (float) message.getControllerValue();
    }
}

PointF MIDITroubleshootModule::RingCentre (int channel) const
{
    const ChannelEntry& e = Entry (channel);
    // The 1/48 is half a column, which centres the ring. Note 52 without bend gives (12/24 + 1/48)
    // * 0.75 + 0.25 = 0.640625, the middle of the column that starts at 0.625. A brightness of 64
    // gives 0.45 for y.
    return { (((float) e.note + e.bend - (float) kLowestNote) / (float) kNumColumns + 1.0f / 48.0f) * 0.75f + 0.25f,
             e.brightness / 128.0f * -0.24f + 0.57f };
}

void MIDITroubleshootModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    AbstractMIDIOutputModule::Draw (sprite.Left (0.4f), mouse, render);

    for (int c = 1; c <= kNumChannels; ++c)
    {
        const ChannelEntry& e = Entry (c);
        if (e.note == 0)
            continue;
        const PointF centre = RingCentre (c);
        // Full velocity or pressure, 127, gives a radius just under 0.1 of the face; the
        // horizontal part is divided by 3 below.
        const float rv = e.velocity / 128.0f / 10.0f, rp = e.pressure / 128.0f / 10.0f;
        for (int j = 0; j < kRingPoints; ++j)
        {
            // Sixteen points at steps of a fifteenth of a turn put the last point on the first,
            // which closes the ring.
            const float a = (float) j * 2.0f * juce::MathConstants<float>::pi / 15.0f;
            velocityRings[(size_t) (c - 1)][(size_t) j] = { centre.x + std::cos (a) * rv / 3.0f, centre.y + std::sin (a) * rv };
            pressureRings[(size_t) (c - 1)][(size_t) j] = { centre.x + std::cos (a) * rp / 3.0f, centre.y + std::sin (a) * rp };
        }
    }

    const auto drawRings = [&] (const auto& rings, float thickness) {
        for (int c = 1; c <= kNumChannels; ++c)
            if (Entry (c).note > 0)
                api->DrawLine (sprite, rings[(size_t) (c - 1)].data(), kRingPoints, thickness, 0.0f, 1.0f, false);
    };
    api->SetColor (CanvasColor::FromBytes (255, 255, 255, 255));
    drawRings (velocityRings, 0.005f);
    api->SetColor (CanvasColor::FromBytes (0, 0, 128, 255));
    drawRings (pressureRings, 0.015f);
}
} // namespace strumvex
