#pragma once
// A small VST 2 host in plain C++ over our binary-interface header: it opens a plug-in's shared
// library, calls its VSTPluginMain with a host callback and talks to the effect through the
// dispatcher, the parameter calls and processReplacing, the way a VST 2 host does. It keeps the
// events the plug-in sends back during processing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vst2
{
#include "pluginterfaces/vst2.x/aeffectx.h"
}

namespace strumvex::test
{
class Vst2TestHost
{
public:
    // Opens the library; library() is null, and error() says why, when it cannot be opened.
    explicit Vst2TestHost (const std::string& path);
    // Closes the instances still open (a failed test leaves some), then the library.
    ~Vst2TestHost();

    void* library() const { return handle; }
    const std::string& error() const { return errorText; }

    // True when the library exports the entry.
    bool exports (const char* symbol) const;

    // A new instance through VSTPluginMain: opened, set to the rate and block size, resumed.
    // Null when the entry is missing or returns nothing.
    vst2::AEffect* open (double sampleRate = 48000.0, int blockSize = 128);
    // Suspends, closes and forgets an instance that open() made.
    void close (vst2::AEffect* effect);

    static std::intptr_t dispatch (vst2::AEffect* effect, int opcode, int index = 0, std::intptr_t value = 0,
                                   void* ptr = nullptr, float opt = 0.0f);
    // A text the effect writes into a buffer (names, vendor, parameter names).
    static std::string text (vst2::AEffect* effect, int opcode, int index = 0);
    // The effect's state chunk (effGetChunk, the whole bank or the current program), copied out.
    static std::string chunk (vst2::AEffect* effect, bool program = false);
    static void setChunk (vst2::AEffect* effect, const std::string& chunk);
    // Runs blocks of silence, with pause() (about 20 ms) after each, while the plug-in's interface
    // timer runs the commands a restore queued: at least 75 blocks (several of its ticks), then until
    // the chunk is a patch archive, as the plug-in saves a loaded patch, that has not changed for 25
    // blocks; returns the last chunk. A save before a restore has loaded returns the chunk restored,
    // which for a name or a damaged chunk is no archive and stays unchanged too.
    static std::string settledChunk (vst2::AEffect* effect, const std::function<void()>& pause);
    // Whether the chunk begins with a whole zstd frame.
    static bool isArchive (const std::string& chunk);

    // Hands MIDI messages (up to three bytes each, at the given sample offsets) to the effect.
    static void sendMidi (vst2::AEffect* effect, const std::vector<std::vector<std::uint8_t>>& messages,
                          const std::vector<int>& offsets = {});

    // The MIDI bytes of every event the effect handed back through audioMasterProcessEvents.
    std::vector<std::vector<std::uint8_t>> received;
    // Sample rate and block size the host reports when asked.
    double hostSampleRate = 48000.0;
    int hostBlockSize = 128;

private:
    static std::intptr_t callback (vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                   std::intptr_t value, void* ptr, float opt);

    void* handle = nullptr;
    std::vector<vst2::AEffect*> instances;
    std::string errorText;
    vst2::VstTimeInfo timeInfo {};
};
} // namespace strumvex::test
