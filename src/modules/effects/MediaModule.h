#pragma once
// The media players: an audio file played along with the patch, started on the engine's beat grid
// when the transport runs, replacing the slot's audio while the module is enabled (parameter 0), and
// stopped and rewound when the transport stops or the module is switched off. MediaModule is the
// shared base (the player, its position for the face, the progress bar); BackingMediaModule (its own
// header) plays a file chosen from a folder of music, LoopMediaModule a loop that a patch resource
// names and shows the tempos its length fits.
//
// Threads. The players are owned by shared pointers on the opening side (message or loading thread);
// the audio thread reaches the current one through an atomic pointer, which it announces in a hazard
// slot for the length of a block. A replaced player is kept in a retired list until it is neither
// announced nor held elsewhere, and freed by the 1000 ms timer on the message thread, so a player is
// never freed on, or under, the audio thread. This build has no video playback: video files play their
// sound only.
//
// Audio thread: Process and Player::Render allocate nothing and take no lock.
#include "modules/framework/hosting/ModuleDrawing.h"
#include "modules/framework/hosting/OstinelModule.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace strumvex
{
// Media files larger than this are not opened: the reader holds the whole file in memory.
inline constexpr juce::int64 kMaxMediaFileBytes = (juce::int64) 1 << 30;

class MediaModule : public OstinelModule, private juce::Timer
{
public:
    static constexpr int kEnable = 0;

    // One opened file: its reader, the interpolators that convert it to the engine rate, and where
    // playback stands.
    class Player
    {
    public:
        Player (ModuleAPI& api, const std::string& path, double sampleRate);
        ~Player();

        // Audio thread: a block of n samples into the stereo block (see the module's header).
        void Render (StereoBlock& block, int n, const TransportInfo& transport);
        // Audio thread: goes back to the start; playback begins again on a beat.
        void Rewind();
        // Message thread, every second: keeps a video in step. This build has no video playback: the
        // first call for a video file logs that only its sound plays.
        void UpdateVideo();

        const std::string& GetPath() const { return path; }
        double GetLength() const { return length; }
        bool HasAudio() const { return readerSource != nullptr; }
        int GetPosition() const { return position.load (std::memory_order_relaxed); }
        bool IsPlaying() const { return started.load (std::memory_order_relaxed) && playing.load (std::memory_order_relaxed); }
        const std::vector<int>& GetTempoCandidates() const { return tempos; }

    private:
        void seek (double seconds);
        // File samples per engine sample.
        double ratio() const;
        // n samples at the engine rate into the two channels.
        void resample (float* const* channels, int n);

        ModuleAPI& api;
        const std::string path;
        const double sampleRate;
        bool videoAllowed = true;
        double length = 0.0;
        std::atomic<int> position { 0 }; // samples; audio thread writes, face and timer read
        // Audio thread: playback has begun since the last rewind, and has not yet run past the end of
        // the file (which starts it again on the next beat).
        std::atomic<bool> started { false };
        std::atomic<bool> playing { false };
        std::vector<int> tempos;
        double fileRate = 0.0;
        // The file converted to the engine rate: its samples read ahead into fileBlock (held of them
        // not used yet) and interpolated per channel (read straight at the same rate). No transport source (its start and its end of
        // file post change messages) and no resampling source (it locks every block).
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        juce::AudioBuffer<float> fileBlock;
        int held = 0;
        bool primed = false; // the interpolators have their latency's worth of the file since the seek
        juce::LagrangeInterpolator interpolators[2];
    };

    // Up to five whole tempos from 60 to 199 bpm at which a file of that many seconds holds a whole
    // number of beats (within 0.01 beat).
    static std::vector<int> TempoCandidates (double lengthSeconds);
    // Whether a file name is one of the video kinds (".mp4", ".m4v", ".avi", ".mov", in any case).
    static bool IsVideoFile (const std::string& path);

    MediaModule (ModuleAPI& api);
    ~MediaModule() override;

    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    // "enable" and "file" (a quoted path the resource rule allows).
    bool Load (const LoadData& data) override;

    // Loading or message thread: plays the file at path from now on (nothing without an engine rate).
    void OpenMedia (const std::string& path);
    virtual void SetFolder (const std::string& path) = 0;

    // Not for the audio thread.
    std::shared_ptr<Player> GetPlayer();
    double GetLength() const { return length.load(); }
    double GetPosition() const { return position.load(); }
    // The progress bar's width share (0 when no bar is drawn).
    float ProgressWidth() const;
    // Message thread: frees the replaced players the audio thread no longer holds (the timer does it).
    void ReleaseRetiredPlayers();
    size_t GetRetiredCount();

protected:
    void StartTimerTick() { startTimer (1000); }
    // A "file" or "folder" value: the text inside one pair of double quotes, empty for any other form
    // and for a path the resource rule refuses (outside the data folder and the backing tracks folder).
    std::string QuotedResourcePath (const std::string& value);

    int32_t sampleRate = 0;
    std::atomic<double> length { 0.0 };
    std::atomic<double> position { 0.0 }; // seconds; audio thread writes for the face
    Texture* progressTexture = nullptr;

private:
    void timerCallback() override;

    std::mutex playersLock;                       // opening threads, faces and the timer; never the audio thread
    std::shared_ptr<Player> owned;                // the current player (playersLock)
    std::vector<std::shared_ptr<Player>> retired; // replaced players not yet freed (playersLock)
    std::atomic<Player*> current { nullptr };     // opening side -> audio thread
    std::atomic<Player*> inUse { nullptr };       // audio thread: the player of the running block
};

// "Backing Loop": a loop given by a patch resource or a saved "file"; writes no settings.
class LoopMediaModule : public MediaModule
{
public:
    LoopMediaModule (ModuleAPI& api, const LoadData& state);
    LoopMediaModule (ModuleAPI& api, const std::string& path);
    ~LoopMediaModule() override;

    void RenderFace (const std::string& title) override;
    void SetFolder (const std::string&) override {}
    // "BPM: " and each tempo candidate after a blank; empty without a player.
    std::string TempoText();
};
} // namespace strumvex
