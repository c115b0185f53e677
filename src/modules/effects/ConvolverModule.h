#pragma once
// The "Cabinet" module: convolution with a short speaker-cabinet response, read from a ".wav" file of
// the cabinets folder (at most 10 seconds) or synthesised from a 64-bit seed. The face shows the
// response's spectrum, a "Random" button, a "Like" button that remembers the current spectrum and,
// once a cabinet is liked, "Evolve Similar", which searches a second for a seed of similar spectrum.
// Parameter 0 is the main switch; the wet signal is twice the processor's output.
//
// Threads: the face, SelectEntry and the constructors run on the drawing (or loading) thread and build
// the processors of new responses there; the audio thread takes each through ResponseHandOver at its
// next block, and with it the response's seed. Prepare (audio thread) builds nothing itself: it asks
// the prepare build thread (BuildRequest) for a processor at the engine's rate and block size when
// there is none or the last one was made for others, so a cabinet restored before the engine ran, or
// never drawn, plays wet from the first blocks after the build. responseLock keeps that build apart
// from the drawing and loading threads' changes of the response.
#include "modules/effects/BuildRequest.h"
#include "modules/effects/CabinetResponseSynthesis.h"
#include "modules/effects/FileBasedOstinelModule.h"
#include "modules/effects/ResponseHandOver.h"

#include <atomic>
#include <cstdint>

namespace strumvex
{
class ConvolverModule : public FileBasedOstinelModule
{
public:
    static constexpr int kReadLimitSeconds = 10;

    /** "Cabinet": state from the settings text (or the default seed). */
    ConvolverModule (ModuleAPI& api, const LoadData& state);
    /** A cabinet made from the file (a path the factory has checked). */
    ConvolverModule (ModuleAPI& api, const juce::File& file);
    /** A cabinet made from a seed of the given kind; it starts as the liked one. */
    ConvolverModule (ModuleAPI& api, int kind, uint64_t seed);
    ~ConvolverModule() override;

    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void SelectEntry (const std::string& text) override;

    juce::String GetResponseName() const;
    void DrawSpectrumPanel (Texture* texture, const ResponseSpectrum& spectrum);
    /** Remembers the current cabinet as the liked one (the Like button). */
    void Like();

    uint64_t GetStoredSeed() const { return storedSeed.load(); }
    const juce::AudioBuffer<float>& GetResponse() const { return response; }
    int GetResponseRate() const { return responseRate; }
    const juce::String& GetLikedName() const { return likedName; }
    const ResponseSpectrum& GetLikedSpectrum() const { return likedSpectrum; }
    ConvolverProcessor* GetActiveProcessor() const { return handOver.Active(); }
    bool HasPendingProcessor() const { return handOver.HasPending(); }

private:
    void synthesize (uint64_t seed);
    void publish (uint64_t seed);
    bool readFile (const juce::File& file);
    void buildFirstProcessor();
    void buildForEngine();

    std::atomic<int> sampleRate { 0 };
    std::atomic<int> blockSize { 0 };
    juce::CriticalSection responseLock; // response, responseSeed and publishing (not the audio thread)
    int builtRate = 0, builtBlock = 0;  // what the last published processor was prepared for
    int cabinetKind = 1;
    std::atomic<uint64_t> storedSeed { 0 };
    juce::String likedSource;
    std::string shownName;
    uint64_t responseSeed = 0;
    juce::AudioBuffer<float> response;
    int responseRate = 0;
    ResponseHandOver handOver;
    ResponseSpectrum currentSpectrum {};
    ResponseSpectrum likedSpectrum {};
    juce::String likedName;
    Texture* evolveButton = nullptr;
    Texture* randomButton = nullptr;
    Texture* likeButton = nullptr;
    Texture* currentPanel = nullptr;
    Texture* likedPanel = nullptr;
    juce::MidiBuffer emptyMidi;
    BuildRequest prepareBuild { [this] { buildForEngine(); } }; // last: it stops first
};
} // namespace strumvex
