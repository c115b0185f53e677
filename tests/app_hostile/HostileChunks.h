#pragma once
// State chunks that a host may hand back from a damaged or hostile project, and the run that each
// one must survive: restored into an audio processor, blocks keep coming, the state saves as a patch
// archive again and the processor is released, all within seconds. The same table runs against the
// built VST3 bundle (app tests) and against the processor created in-process in the address build
// (app_hostile tests).
#include "app/StateChunk.h"
#include "settings/ArchiveFileTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace strumvex::test
{
struct HostileChunk
{
    std::string what;
    std::string bytes;
};

// A name form chunk: the header, the name's bytes and a NUL.
inline std::string NameChunk (const std::string& name)
{
    return std::string (StateChunkHeader) + name + std::string (1, '\0');
}

// The name form that starts a real patch, whose saved state the damaged cases are made from.
inline std::string StartPatchChunk() { return NameChunk ("INTRODUCTION"); }

// The name of the reproducer of heap corruption through an unchecked conversion: a stray
// continuation byte, then letters (the name form ends it with its NUL).
inline std::string StrayContinuationName() { return "\x80" + std::string (100, 'A'); }

// An archive chunk (as the plug-in saves it) holding the patch text under the file name.
inline std::string ArchiveChunk (const std::string& fileName, const std::string& patchText)
{
    ArchiveFileTree tree;
    tree.WriteFile (fileName, patchText.data(), patchText.size());
    ByteBuffer packed;
    tree.SaveToBuffer (packed);
    return std::string (reinterpret_cast<const char*> (packed.data), (size_t) packed.size);
}

// Every hostile chunk; saved is a real state of the plug-in build (an archive chunk).
inline std::vector<HostileChunk> HostileChunks (const std::string& saved)
{
    std::vector<HostileChunk> cases;
    std::mt19937 random (18);
    const auto randomBytes = [&random] (size_t count) {
        std::string bytes (count, '\0');
        for (auto& b : bytes)
            b = (char) (random() & 0xff);
        return bytes;
    };

    cases.push_back ({ "random bytes, 1 KiB", randomBytes (1024) });
    cases.push_back ({ "random bytes, 64 KiB", randomBytes (65536) });
    // A zstd frame header declaring a large content, then noise.
    cases.push_back ({ "zstd magic then random bytes", std::string ("\x28\xb5\x2f\xfd\x64\x00\x00\x00\x40", 9) + randomBytes (4096) });

    for (const size_t length : { (size_t) 30, saved.size() / 2, saved.size() - 1 })
        cases.push_back ({ "saved state cut to " + std::to_string (length) + " bytes", saved.substr (0, length) });
    for (const int flips : { 1, 8, 64 })
    {
        auto damaged = saved;
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] ^= (char) (1 << (random() % 8));
        cases.push_back ({ "saved state with " + std::to_string (flips) + " bits flipped", damaged });
    }

    const struct
    {
        const char* what;
        std::string name;
    } names[] = {
        { "name with a stray continuation byte and letters", StrayContinuationName() },
        { "name with invalid UTF-8", "Caf\xc3 \xff\xfe \xed\xa0\x80 \xf8\x88\x80\x80\x80" },
        { "name with an overlong NUL", "Blues\xc0\x80" + std::string (64, 'B') },
        { "name cut by a NUL", std::string ("Blues\0../../x", 13) },
        { "name with line breaks", "Live\nSet\r\n}\n\"x\" : Patch\n{" },
        { "name with quotes", "Say \"hi\" : {\"quoted\"}" },
        { "name of 100,000 bytes", std::string (100000, 'n') },
        { "name climbing out of the patches folder", "../../../../outside/x.patch" },
    };
    for (const auto& n : names)
        cases.push_back ({ n.what, NameChunk (n.name) });

    // Plug-in chunks whose patch text carries such bytes (and a NUL, inside quotes) in its own names.
    const auto stray = StrayContinuationName() + std::string (1, '\0');
    cases.push_back ({ "archive whose patch and host names hold a stray continuation byte",
                       ArchiveChunk ("Stray.patch", "\"" + stray + "\" : Patch\n{\n   host 34 : \"Patch Settings\"\n   {\n   }\n"
                                                                   // clang-format off
                                                    "   host 7 : \"" + stray + "\"\n   {\n      name : \"" + stray + "\"\n   }\n"
                                                    "   host 99999 : Gain\n   {\n   }\n}") });
    // clang-format on
    cases.push_back ({ "archive whose host names a path out of the data folder",
                       ArchiveChunk ("Out.patch", "Out : Patch\n{\n   host 34 : \"Patch Settings\"\n   {\n   }\n"
                                                  "   host 6 : \"Reverb:../../../../outside/x.wav\"\n   {\n   }\n}") });
    return cases;
}

// Ends the process with a message when it is not disarmed in time, so a restore that hangs fails
// its test instead of holding up the whole test run.
class Watchdog
{
public:
    Watchdog (std::string what, std::chrono::seconds limit)
        : guard ([this, what = std::move (what), limit] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! disarmed.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "WATCHDOG: \"%s\" did not finish within %d s\n", what.c_str(), (int) limit.count());
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        disarmed.notify_all();
        guard.join();
    }

private:
    std::mutex mutex;
    std::condition_variable disarmed;
    bool done = false;
    std::thread guard;
};

// How long a whole case (restore, blocks, save, release) may take.
constexpr std::chrono::seconds hostileCaseLimit { 30 };

// What became of a restored chunk.
struct RestoreResult
{
    bool blocksFinite = true; // every output sample was a finite number
    std::string state;        // the state saved afterwards
};

// Restores the chunk, processes blocks while settle() says the restore is still under way (each call
// lets the processor's own threads and timers work), then saves the state and releases.
inline RestoreResult RestoreAndRun (juce::AudioProcessor& processor, const std::string& chunk,
                                    const std::function<bool()>& settle)
{
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);
    processor.setStateInformation (chunk.data(), (int) chunk.size());
    RestoreResult result;
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    bool settling = true;
    for (int b = 0; settling || b < 8; ++b)
    {
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < blockSize; ++s)
                block.setSample (c, s, 0.25f * std::sin ((float) (b * blockSize + s) * 0.05f));
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 24, (juce::uint8) 90), b % blockSize);
        processor.processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < blockSize; ++s)
                result.blocksFinite = result.blocksFinite && std::isfinite (block.getSample (c, s));
        if (settling)
            settling = settle();
    }
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    result.state.assign (static_cast<const char*> (state.getData()), state.getSize());
    processor.releaseResources();
    return result;
}

// Whether the state is a patch archive holding exactly one patch text.
inline bool IsPatchArchive (const std::string& state)
{
    auto tree = OpenArchiveFromZstdMemory (reinterpret_cast<const uint8_t*> (state.data()), state.size());
    if (tree == nullptr)
        return false;
    std::vector<std::string> names;
    tree->List (names, false, ".patch");
    return names.size() == 1;
}
} // namespace strumvex::test
