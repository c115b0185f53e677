#pragma once
// The "Record Wav" module: while its switch (parameter 0) is on it appends the audio passing through
// its slot to two 600-second buffers (at 44100 Hz); when the module is destroyed and more than a
// second was recorded, it writes the recording as a stereo 32-bit float WAV file into the data
// folder's "Temp" folder, named "rec " and the local date and time ("rec 260305 9 7.wav"). A name
// already taken gets a number ("rec 260305 9 7 (2).wav"). The file is written under a hidden
// temporary name and renamed when complete, so a "rec" file is never seen half written. The audio
// passes unchanged; the module keeps no settings.
//
// Audio thread: Process allocates nothing, takes no lock and writes no fresh page. The buffers are
// allocated with the module, their pages touched ahead of the recording (the first five seconds with
// the module, then by a helper thread that keeps five seconds ahead of the write position, looking
// every 100 ms), and the file is written on the thread that destroys it.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace strumvex
{
// "rec " year-2000, two-digit month and day, hour and minute without leading zeros, ".wav".
std::string RecordingFileName (const juce::Time& when);

class RecordWavModule : public OstinelModule
{
public:
    static constexpr int kRecord = 0;
    static constexpr int kLevel = 1;
    static constexpr int kCapacity = 26'460'000;  // frames: 600 seconds at 44100 Hz
    static constexpr int kMinimumFrames = 44'100; // a recording must be longer to be written
    static constexpr int kLeadFrames = 220'500;   // pages touched ahead of the recording: 5 seconds

    using Clock = std::function<juce::Time()>;

    RecordWavModule (ModuleAPI& api, const LoadData& state);
    ~RecordWavModule() override;

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;

    // The local time the file is named after (the system clock unless a test sets another).
    void SetClock (Clock newClock) { clock = std::move (newClock); }
    int GetRecordedFrames() const { return writeIndex.load(); }
    // Frames from the start whose pages have been touched.
    int GetReadyFrames() const { return readyFrames.load(); }
    // Writes the recording now (the destructor does it); returns the file written, or an invalid file.
    juce::File WriteRecording();

private:
    class PageToucher;
    // Touches the pages of both buffers up to the lead ahead of the write position; before the
    // recording can have begun (construction) from the start, else never just ahead of it.
    void touchAhead (bool beforeRecording);

    double sampleRate = 0.0;              // set by Prepare before the first block
    std::unique_ptr<float[]> left, right; // kCapacity frames each; audio thread writes
    std::atomic<int> writeIndex { 0 };    // audio thread writes, the destroying thread reads
    std::atomic<bool> filled { false };   // audio thread -> drawing thread: the switch is to go off
    float scratch[kMaxBlockSamples] {};   // the string layout's mono mix (audio thread)
    bool written = false;
    Clock clock;
    std::atomic<int> readyFrames { 0 };   // the page toucher writes
    std::unique_ptr<PageToucher> toucher; // last: it stops first
};
} // namespace strumvex
