#pragma once
// The "Reverb" module: convolution with a room response that is either a ".wav" (or ".wav.bookmark")
// file of the reverbs folder or synthesised from a 64-bit seed whose top bytes are the room size,
// damping and reflections knobs. Parameters: 0 "drywet" (read every block), 2 room size, 3 damping,
// 4 reflections (they shape the next Generate only).
//
// Threads: the face, SelectEntry, GenerateResponse and LoadResponseFile run on the drawing thread
// (under the host processor's lock); every new response is built and prepared there into a new
// ConvolverProcessor and handed over through ResponseHandOver. A module made before the engine had a
// rate builds its first response when the engine prepares it: Prepare (audio thread) asks the prepare
// build thread (BuildRequest), which builds it as construction would have. responseLock keeps that
// build apart from the drawing and loading threads. Process runs on the audio thread, takes the new
// processor at the start of its next block (and with it the response's seed), allocates nothing and
// never destroys a processor.
#include "modules/effects/BuildRequest.h"
#include "modules/effects/FileBasedOstinelModule.h"
#include "modules/effects/ResponseHandOver.h"
#include "modules/effects/RoomResponseSynthesis.h"

#include <atomic>
#include <cstdint>

namespace strumvex
{
class ReverbModule : public FileBasedOstinelModule
{
public:
    enum Parameter
    {
        kDryWet = 0,
        kRoomSize = 2,
        kDamping = 3,
        kReflections = 4
    };
    static constexpr int kReadLimitSeconds = 30;

    ReverbModule (ModuleAPI& api, const LoadData& state);
    ~ReverbModule() override;

    void RenderFace (const std::string& title) override;
    void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) override;
    bool Save (ByteBuffer& text, FileTree* patchFolder) override;
    bool Load (const LoadData& data) override;
    bool LoadBinary (const void* data, size_t size) override;
    void Prepare (bool mode, int sampleRate, int blockSize) override;
    OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) override;
    void RenderParameterTexture (int index, Texture* texture, bool focused) override;
    Apperance GetApperance() override;
    void SelectEntry (const std::string& path) override;

    void GenerateResponse (uint64_t seed);
    bool LoadResponseFile (const juce::File& file);
    bool ReadResponseFile (const juce::File& file, juce::AudioBuffer<float>& buffer, int& rate);
    void SetSeed (uint64_t seed);
    /** A seed from the three room knobs of the drawing row and 40 random bits. */
    uint64_t NewRoomSeed();
    void RenderResponsePreview (Texture* texture);

    uint64_t GetStoredSeed() const { return storedSeed.load(); }
    const juce::AudioBuffer<float>& GetResponse() const { return response; }
    ConvolverProcessor* GetActiveProcessor() const { return handOver.Active(); }
    bool HasPendingProcessor() const { return handOver.HasPending(); }

private:
    void publish (uint64_t seed);
    void buildFirstResponse();
    void buildForEngine();

    std::atomic<uint64_t> storedSeed { DefaultReverbSeed }; // drawing thread; the audio thread on a take
    uint64_t responseSeed = 0;
    juce::AudioBuffer<float> response;
    int responseRate = 44100;
    std::atomic<int> sampleRate { 0 }, blockSize { 0 }; // Prepare (audio thread); read where processors are built
    // clang-format off
    bool refusedFile = false; // a file named by state lies outside the allowed folders
    juce::CriticalSection responseLock; // the response, its source and publishing (not the audio thread)
    bool firstResponseTried = false;    // construction or Prepare's build made (or failed) the first response
    std::atomic<bool> previewStale { false }; // prepare build -> Draw: the preview shows an older response
    // clang-format on
    Texture* generateButton = nullptr;
    Texture* previewTexture = nullptr;
    ResponseHandOver handOver;
    juce::MidiBuffer emptyMidi;
    juce::AudioBuffer<float> work { 2, 256 };                   // the block's copy for the processor
    BuildRequest prepareBuild { [this] { buildForEngine(); } }; // last: it stops first
};
} // namespace strumvex
