/*
 * Collects the audio passing through a slot in two memory buffers and turns them into a WAV file
 * at the end. Process copies each block to the write position and then advances writeIndex with
 * release order, so WriteRecording, which loads it with acquire, finds every frame below it
 * complete. The helper thread reads the same index to keep readyFrames ahead of it. News of a full
 * buffer travels the other way, through filled, to Draw. Prepare has to come first: with a sample
 * rate of zero neither Process nor WriteRecording does anything.
 */
#include "modules/effects/RecordWavModule.h"

#include "modules/framework/voice/AudioBus.h"
#include "settings/FileTree.h"
#include "settings/TextConversion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace strumvex
{
std::string RecordingFileName (const juce::Time& when)
{
    char text[64];
    // JUCE counts months from 0, so March arrives as 2 and needs the + 1 to print as 03. The space
    // between hour and minute keeps 1:12 and 11:02 apart, although neither number is padded.
    std::snprintf (text, sizeof (text), "rec %d%02d%02d %d %d.wav", when.getYear() - 2000, when.getMonth() + 1,
                   when.getDayOfMonth(), when.getHours(), when.getMinutes());
    return text;
}

// The helper thread of touchAhead.
class RecordWavModule::PageToucher : public juce::Thread
{
public:
    // The module reference is bound before the body starts the thread, so run can use it at once.
    explicit PageToucher (RecordWavModule& m) : juce::Thread ("record pages"), module (m) { startThread(); }
    // A timeout of -1 waits for run to return instead of killing the thread in mid-write. Stopping
    // also wakes the thread from its 100 ms wait, so the join is short.
    ~PageToucher() override { stopThread (-1); }

    void run() override
    {
        while (! threadShouldExit())
        {
            module.touchAhead (false);
            wait (100);
        }
    }

private:
    RecordWavModule& module;
};

RecordWavModule::RecordWavModule (ModuleAPI& moduleApi, const LoadData&)
    : OstinelModule (moduleApi, kindAudioEffect),
      // Pages are touched only ahead of the recording (a long one is rare; most stay untouched).
      left (std::make_unique_for_overwrite<float[]> ((size_t) kCapacity)),
      right (std::make_unique_for_overwrite<float[]> ((size_t) kCapacity)),
      clock ([] { return juce::Time::getCurrentTime(); })
{
    // Runs before the helper exists, so two threads never advance readyFrames together. With
    // writeIndex at 0 it touches every 1024th frame up to 220160 and leaves readyFrames at 221184,
    // the first step past the lead of 220500.
    touchAhead (true);
    toucher = std::make_unique<PageToucher> (*this);
    api->SetParameterType (0, kRecord, 3);
    if (modulations != nullptr)
    {
        modulations[kRecord].SetValue (0.0f);
        modulations[kLevel].SetValue (0.85f);
    }
}

RecordWavModule::~RecordWavModule()
{
    // Joins the helper first, as it uses both buffers and the indices through its module
    // reference.
    toucher.reset();
    WriteRecording();
}

void RecordWavModule::touchAhead (bool beforeRecording)
{
    // One write a page; what it writes the recording overwrites. Pages within the margin of the write
    // position are left to the audio thread (only when this thread fell behind).
    constexpr int pageFrames = 4096 / (int) sizeof (float);
    constexpr int margin = 8 * pageFrames;
    // Resumes where the last pass ended, so a pass that finds the lead still full costs two loads
    // and no write.
    int at = readyFrames.load();
    for (;;)
    {
        // Loaded again on every round, because the recording moves on while this loop runs.
        const int written = writeIndex.load (std::memory_order_acquire);
        if (at >= std::min (kCapacity, written + kLeadFrames))
            break;
        // A zero written behind the write position would erase recorded sound, so a late helper
        // jumps forward. With at = 250000 and written = 300000 it goes on at 308192; the jump
        // itself writes nothing, and the next round checks the limit again before touching a page.
        if (! beforeRecording && at < written + margin)
            at = written + margin;
        else
        {
            // volatile keeps the compiler from dropping a store whose value nobody reads; the
            // store itself is what makes the system supply the page.
            static_cast<volatile float*> (left.get())[at] = 0.0f;
            static_cast<volatile float*> (right.get())[at] = 0.0f;
            at += pageFrames;
        }
        readyFrames.store (std::min (at, kCapacity), std::memory_order_release);
    }
}

void RecordWavModule::Prepare (bool, int rate, int)
{
    sampleRate = (double) rate;
}

OstinelFrame* RecordWavModule::Process (AudioBus& bus, OstinelFrame* frame, const uint8_t*)
{
    if (processing == nullptr || processing[kRecord].Value() < 0.5 || sampleRate <= 0.0)
        return frame;
    const int n = std::clamp ((int) bus.sampleCount, 0, kMaxBlockSamples);
    const int at = writeIndex.load (std::memory_order_relaxed);
    // A block that would reach the end is refused whole, so a recording holds at most kCapacity -
    // 1 frames. With blocks of 256 the last one accepted ends at frame 26459904.
    if (at + n >= kCapacity)
    {
        // Full: the switch goes off; what was recorded stays. The shown switch belongs to the drawing
        // thread, which turns it off when it next draws.
        filled.store (true, std::memory_order_release);
        processing[kRecord].SetValue (0.0f);
        return frame;
    }
    // Orders the page toucher's writes ahead of this block's before them.
    (void) readyFrames.load (std::memory_order_acquire);
    float* l = left.get() + at;
    float* r = right.get() + at;
    if (bus.layout == AudioBus::kStereo && bus.stereo != nullptr)
    {
        std::copy_n (bus.stereo->left, n, l);
        std::copy_n (bus.stereo->right, n, r);
    }
    else if (bus.layout == AudioBus::kMono && bus.mono != nullptr)
    {
        std::copy_n (bus.mono->samples, n, l);
        std::copy_n (bus.mono->samples, n, r);
    }
    else if (bus.layout == AudioBus::kStrings && bus.strings != nullptr)
    {
        bus.GetMono (scratch);
        std::copy_n (scratch, n, l);
        std::copy_n (scratch, n, r);
    }
    else
        return frame;
    // Advanced only after both channels are copied. The branch for an unusable layout returns
    // earlier, so such a block leaves no gap of unwritten frames in the recording.
    writeIndex.store (at + n, std::memory_order_release);
    return frame;
}

juce::File RecordWavModule::WriteRecording()
{
    const int frames = writeIndex.load (std::memory_order_acquire);
    if (written || frames <= kMinimumFrames || sampleRate <= 0.0)
        return {};
    // Set before the first attempt, so the destructor neither repeats a file written by an earlier
    // call nor retries a failed one. A recording that is still too short returns above without
    // setting it and can be written later.
    written = true;

    // The common way out for failures: removes the partial file, reports the reason in the log and
    // to the user, and returns an invalid file. Failures before the partial file is named pass an
    // empty one.
    const auto fail = [this] (const std::string& why, const juce::File& partial) {
        partial.deleteFile();
        api->Log ("Record Wav: " + why, true);
        api->PostMessage ("Recording not saved: " + why);
        return juce::File();
    };

    auto tree = OpenFileTree ("Temp", false, true);
    if (tree == nullptr)
        return fail ("no \"Temp\" folder", {});
    const juce::File folder (ToJuceString (tree->GetFullPath()));
    if (! folder.isDirectory())
        return fail ("no \"Temp\" folder", {});

    const juce::File partial = folder.getNonexistentChildFile (".recording", ".part", false);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partial, 16384);
        if (stream->failedToOpen())
            return fail ("cannot write " + partial.getFullPathName().toStdString(), partial);
        juce::WavAudioFormat wav;
        // The writer takes over the stream only when it is created successfully, which is why the
        // unique_ptr lets go of it after the null test and not in this call.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
        if (writer == nullptr)
            return fail ("no WAV writer", partial);
        (void) stream.release(); // the writer owns it now
        const float* channels[] = { left.get(), right.get() };
        if (! writer->writeFromFloatArrays (channels, 2, frames))
            return fail ("writing failed", partial);
        // Has to happen before the size is checked below, since buffered data and the final header
        // reach the disk here. For 44101 frames the check then expects at least 352852 bytes.
        writer.reset(); // completes the header and closes the file
    }
    // Header plus 8 bytes a frame: anything shorter was cut off (a full disk).
    if (partial.getSize() < 44 + (juce::int64) frames * 8)
        return fail ("the file is incomplete", partial);

    // A second recording in the same minute gets a number instead of replacing the first.
    const juce::String name (RecordingFileName (clock()));
    juce::File target = folder.getChildFile (name);
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (name.dropLastCharacters (4) + " (" + juce::String (n) + ").wav");
    if (! partial.moveFileTo (target))
        return fail ("cannot rename to " + target.getFullPathName().toStdString(), partial);
    return target;
}

void RecordWavModule::Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render)
{
    OstinelModule::Draw (sprite, mouse, render);
    if (modulations == nullptr)
        return;
    const Sprite content = api->MakeSprite (sprite, { 0.05f, 0.0f, 0.9f, 1.0f }, 0.0f);
    // The exchange consumes the request, so it turns the switch off once and a later click can
    // turn it on again.
    if (filled.exchange (false, std::memory_order_acquire))
        modulations[kRecord].SetValue (0.0f);
    // Snaps the stored value to exactly 0 or 1, whatever lay between, before the switch is drawn
    // from it.
    const float on = modulations[kRecord].Value() >= 0.5 ? 1.0f : 0.0f;
    modulations[kRecord].SetValue (on);
    const Sprite box = content.At (0.2f, 0.705f, 0.6f, 0.29f);
    DrawSwitch (box, parameterTextures[kRecord], kRecord, on, ' ', mouse);
    api->RegisterWidget (0, kRecord, box);
}

void RecordWavModule::RenderParameterTexture (int index, Texture* texture, bool focused)
{
    if (texture == nullptr || modulations == nullptr)
        return;
    if (index == kRecord)
    {
        OstinelModule::RenderParameterTexture (index, texture, focused);
        return;
    }
    const float v = (float) modulations[index].Value();
    if (index == kLevel)
    {
        char text[16];
        // Maps 0 to 1 onto -60 to 10 dB, rounded to the nearest whole number: 0.85 gives 59.5 - 60
        // + 0.5 = 0, shown as "0dB".
        std::snprintf (text, sizeof (text), "%idB", (int) std::floor (70.0f * v - 60.0f + 0.5f));
        texture->DrawKnob (v, focused, Style(), "GAIN", text, 0);
        return;
    }
    texture->DrawKnob (v, focused, Style(), "...", "", 0);
}
} // namespace strumvex
