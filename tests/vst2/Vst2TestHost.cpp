/*
 * Loads a VST 2 binary and plays the host's side for it: it opens and closes instances, sends them
 * opcodes, chunks and MIDI, and answers their callbacks. Opening calls the library's entry, stores
 * this host in the effect's user field and switches the instance on; from then on the callback
 * finds the host through that field. MIDI that instances send out collects in one list shared by
 * the whole host. The library has to stay loaded while an instance exists, so the destructor
 * closes those still open before unloading it.
 */
#include "Vst2TestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <zstd.h>

namespace strumvex::test
{
namespace
{
// VSTPluginMain may call back before it returns the effect, so the host that is opening an
// instance is found through this pointer (the tests open instances on one thread).
Vst2TestHost* opening = nullptr;

using MainCall = vst2::AEffect* (*) (vst2::audioMasterCallback);
} // namespace

// A failed load does not throw: the handle stays null, the loader's message is kept, and open and
// exports then return null and false. RTLD_NOW resolves all symbols here, so a missing one fails
// the load instead of a later call.
Vst2TestHost::Vst2TestHost (const std::string& path)
{
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        errorText = ::dlerror();
}

Vst2TestHost::~Vst2TestHost()
{
    // close takes the instance off the list before anything else, so each turn shortens the list
    // and the loop ends.
    while (! instances.empty())
        close (instances.back());
    if (handle != nullptr)
        ::dlclose (handle);
}

bool Vst2TestHost::exports (const char* symbol) const
{
    return handle != nullptr && ::dlsym (handle, symbol) != nullptr;
}

vst2::AEffect* Vst2TestHost::open (double sampleRate, int blockSize)
{
    if (handle == nullptr)
        return nullptr;
    auto main = reinterpret_cast<MainCall> (::dlsym (handle, "VSTPluginMain"));
    if (main == nullptr)
        return nullptr;
    // Stored before the entry is called, because the plug-in may ask for both from inside it. The
    // host keeps one pair, so the latest open decides what all its instances are told.
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    opening = this;
    auto* effect = main (&Vst2TestHost::callback);
    opening = nullptr;
    if (effect == nullptr)
        return nullptr;
    // This has to come before effOpen: the opening pointer is already null again, so a callback
    // made during effOpen can find the host only through this field.
    effect->user = this;
    instances.push_back (effect);
    dispatch (effect, vst2::effOpen);
    // Sample rate and block size are set while the instance is still off, so it knows both when
    // effMainsChanged switches it on.
    dispatch (effect, vst2::effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    dispatch (effect, vst2::effSetBlockSize, 0, blockSize);
    dispatch (effect, vst2::effMainsChanged, 0, 1);
    dispatch (effect, vst2::effStartProcess);
    return effect;
}

// A pointer that is not on the list is ignored, so closing twice does nothing. The rest undoes
// open in reverse order, and after effClose the effect must not be used again.
void Vst2TestHost::close (vst2::AEffect* effect)
{
    const auto found = std::find (instances.begin(), instances.end(), effect);
    if (found == instances.end())
        return;
    instances.erase (found);
    dispatch (effect, vst2::effStopProcess);
    dispatch (effect, vst2::effMainsChanged, 0, 0);
    dispatch (effect, vst2::effClose);
}

std::intptr_t Vst2TestHost::dispatch (vst2::AEffect* effect, int opcode, int index, std::intptr_t value, void* ptr, float opt)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

std::string Vst2TestHost::text (vst2::AEffect* effect, int opcode, int index)
{
    // Zeroed first, so an opcode the plug-in does not answer reads as an empty string. The last
    // byte is forced to zero afterwards, which limits the text to 255 characters.
    char buffer[256] {};
    dispatch (effect, opcode, index, 0, buffer);
    buffer[sizeof (buffer) - 1] = 0;
    return buffer;
}

std::string Vst2TestHost::chunk (vst2::AEffect* effect, bool program)
{
    void* data = nullptr;
    const auto size = dispatch (effect, vst2::effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    // Copied by size, not up to a zero byte, since chunks are binary. The memory belongs to the
    // plug-in, and the copy stays valid whatever it does with that memory later.
    return std::string (static_cast<const char*> (data), (size_t) size);
}

void Vst2TestHost::setChunk (vst2::AEffect* effect, const std::string& chunk)
{
    // The opcode takes a writable pointer, hence the copy. It is freed when this method returns,
    // so the plug-in has to take what it needs during the call.
    std::vector<char> copy (chunk.begin(), chunk.end());
    dispatch (effect, vst2::effSetChunk, 0, (std::intptr_t) copy.size(), copy.data());
}

std::string Vst2TestHost::settledChunk (vst2::AEffect* effect, const std::function<void()>& pause)
{
    std::vector<float> silence (128, 0.0f);
    std::vector<std::vector<float>> out ((size_t) effect->numOutputs, std::vector<float> (128));
    std::vector<float*> inputs ((size_t) effect->numInputs, silence.data()), outputs;
    for (auto& o : out)
        outputs.push_back (o.data());
    std::string last;
    // Runs at least 75 rounds, then until 25 in a row have repeated the archive before them, and
    // at most 500. If the chunk last changes in round 70, counting from 0, the count reaches 25 in
    // round 95 and the loop ends. With a pause of 20 ms that is 1.5 seconds at least and about 10
    // at most. After 500 rounds the last chunk is returned even if it never settled.
    for (int i = 0, same = 0; i < 500 && (i < 75 || same < 25); ++i)
    {
        effect->processReplacing (effect, inputs.data(), outputs.data(), 128);
        pause();
        auto now = chunk (effect);
        // A chunk that is not an archive sets the count back to 0 even when it repeats, so a patch
        // still saved as its name does not pass for settled.
        same = (isArchive (now) && now == last) ? same + 1 : 0;
        last = std::move (now);
    }
    return last;
}

bool Vst2TestHost::isArchive (const std::string& chunk)
{
    constexpr unsigned char magic[4] = { 0x28, 0xB5, 0x2F, 0xFD };
    // The size is checked first so that memcmp stays inside the chunk. The zstd call walks the
    // frame's block headers and fails on a frame that is cut short, but it does not decompress
    // anything.
    return chunk.size() > sizeof (magic) && std::memcmp (chunk.data(), magic, sizeof (magic)) == 0
           && ! ZSTD_isError (ZSTD_findFrameCompressedSize (chunk.data(), chunk.size()));
}

void Vst2TestHost::sendMidi (vst2::AEffect* effect, const std::vector<std::vector<std::uint8_t>>& messages,
                             const std::vector<int>& offsets)
{
    // Sized once and never grown, because the list below stores pointers to these elements. Both
    // buffers live until the dispatch at the end returns.
    std::vector<vst2::VstMidiEvent> events (messages.size());
    std::vector<char> list (sizeof (vst2::VstEvents) + messages.size() * sizeof (vst2::VstEvent*));
    auto* header = reinterpret_cast<vst2::VstEvents*> (list.data());
    header->numEvents = (vst2::VstInt32) messages.size();
    for (size_t i = 0; i < messages.size(); ++i)
    {
        auto& e = events[i];
        std::memset (&e, 0, sizeof (e));
        e.type = vst2::kVstMidiType;
        e.byteSize = sizeof (e);
        // Messages without an offset of their own start at frame 0 of the block.
        e.deltaFrames = i < offsets.size() ? offsets[i] : 0;
        // A short event holds three data bytes: longer messages are cut and shorter ones keep
        // zeros at the end.
        for (size_t b = 0; b < messages[i].size() && b < 3; ++b)
            e.midiData[b] = (char) messages[i][b];
        header->events[i] = reinterpret_cast<vst2::VstEvent*> (&e);
    }
    dispatch (effect, vst2::effProcessEvents, 0, 0, header);
}

std::intptr_t Vst2TestHost::callback (vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32, std::intptr_t,
                                      void* ptr, float)
{
    // Before open has set the user field this falls back to the host that is opening. Both can be
    // null, so the cases that use the host check it first.
    auto* host = effect != nullptr && effect->user != nullptr ? static_cast<Vst2TestHost*> (effect->user) : opening;
    switch (opcode)
    {
        case vst2::audioMasterVersion:
            return kVstVersion;
        case vst2::audioMasterCurrentId:
            return 0;
        case vst2::audioMasterGetSampleRate:
            return host != nullptr ? (std::intptr_t) host->hostSampleRate : 0;
        case vst2::audioMasterGetBlockSize:
            return host != nullptr ? host->hostBlockSize : 0;
        case vst2::audioMasterGetCurrentProcessLevel:
            return 0;
        case vst2::audioMasterGetTime:
            if (host == nullptr)
                return 0;
            // The answer points into the host object, so it stays valid after the return, and the
            // next request writes the same structure again. The flags mark only tempo and time
            // signature as valid.
            host->timeInfo.sampleRate = host->hostSampleRate;
            host->timeInfo.tempo = 120.0;
            host->timeInfo.timeSigNumerator = 4;
            host->timeInfo.timeSigDenominator = 4;
            host->timeInfo.flags = vst2::kVstTempoValid | vst2::kVstTimeSigValid;
            return (std::intptr_t) &host->timeInfo;
        case vst2::audioMasterProcessEvents:
            if (host != nullptr && ptr != nullptr)
            {
                const auto* list = static_cast<const vst2::VstEvents*> (ptr);
                for (int i = 0; i < list->numEvents; ++i)
                {
                    const auto* e = list->events[i];
                    if (e == nullptr || e->type != vst2::kVstMidiType)
                        continue;
                    const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*> (e);
                    // The bytes are copied during the call, so nothing here depends on the
                    // plug-in's list afterwards. Three bytes are stored even for a shorter
                    // message, and entries pile up until a test clears them.
                    host->received.push_back ({ (std::uint8_t) midi->midiData[0], (std::uint8_t) midi->midiData[1],
                                                (std::uint8_t) midi->midiData[2] });
                }
                return 1;
            }
            return 0;
        case vst2::audioMasterGetVendorString:
            if (ptr != nullptr)
                std::strcpy (static_cast<char*> (ptr), "Probe Works");
            return 1;
        case vst2::audioMasterGetProductString:
            if (ptr != nullptr)
                std::strcpy (static_cast<char*> (ptr), "Vst2TestHost");
            return 1;
        case vst2::audioMasterCanDo:
            if (ptr != nullptr)
            {
                const std::string what = static_cast<const char*> (ptr);
                // Anything not listed gets 0, the answer for "don't know", rather than a firm no.
                return what == "sendVstEvents" || what == "sendVstMidiEvent" || what == "receiveVstEvents"
                               || what == "receiveVstMidiEvent" || what == "sizeWindow"
                           ? 1
                           : 0;
            }
            return 0;
        default:
            return 0;
    }
}
} // namespace strumvex::test
