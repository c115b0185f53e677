#pragma once
// The host processor of one occupied host slot: through it the engine prepares, feeds and drains the
// slot, the patch code saves and loads it, and the interface draws its module face.
//
// Threads: Prepare, ProcessFrame, Process and the three stage flags run on the audio thread and must
// not allocate, wait on a lock or do I/O. RefreshFace, DrawModule and the identifier, description and
// appearance queries run on the interface's frame thread; construction, Save and Load on patch loading
// threads; destruction on the message thread.
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/api/ModuleAPIRecords.h"
#include "modules/framework/drawing/MouseState.h"
#include "modules/framework/hosting/Processor2.h"
#include "modules/framework/api/QuillmarModule.h"
#include "modules/framework/drawing/Sprite.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace strumvex
{
class ByteBuffer;
class FileTree;
class OstinelFrame;
class RenderComponentInterface;
struct LoadData;

class VSTHostProcessor : public Processor2
{
public:
    using Apperance = QuillmarModule::Apperance;

    virtual void Stop() {}                                     // 25
    virtual std::string GetIdentifier() { return "??"; }       // 26
    virtual bool SetState (const void* data, size_t size) = 0; // 27
    // Writes the slot's settings text; binary files go into patchFolder.
    // clang-format off
    virtual bool Save (ByteBuffer& text, FileTree* patchFolder) { return false; }                 // 28
    virtual bool Load (const LoadData& data) { return false; }                                    // 29
    virtual int GetNumInputChannels() = 0;                                                        // 30
    virtual int GetNumOutputChannels() = 0;                                                       // 31
    virtual bool NeedsStringAudio() { return false; }                                             // 32
    virtual bool AcceptsStringAudio() { return false; }                                           // 33
    virtual bool AcceptsDeepBuffer() { return false; }                                            // 34
    virtual OstinelFrame* ProcessFrame (OstinelFrame* in) { return in; }                         // 35
    // clang-format on
    virtual OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) { return nullptr; } // 36
    // clang-format off
    virtual int Reserved37() { return 0; } // NOLINT(bugprone-virtual-near-miss): a reserved slot of the table // 37
    virtual int Reserved38() { return 0; }                                                        // 38
    virtual bool HasEditor() { return false; }                                                    // 39
    virtual void RefreshFace() {}                                                                 // 40
    // clang-format on
    virtual void DrawModule (const Sprite& face, const Sprite& overlay, MouseState& mouse, KeyState& keys,
                             RenderComponentInterface* render) {} // 41
    virtual Apperance GetApperance (int unused, int perColumn);   // 42
    // Returns whether the processor had been prepared before.
    virtual bool Prepare (int sampleRate, int blockSize) { return MarkPrepared(); } // 43

    bool IsPrepared() const { return prepared.load() != 0; }
    bool MarkPrepared() { return prepared.exchange (1) != 0; }

private:
    // Set once, by the first block; never cleared (the module view waits for it before drawing).
    std::atomic<uint8_t> prepared { 0 };
};

// Prepares a processor that has not been prepared yet, at the engine's rate and block size; off the
// audio thread, before the processor reaches it or while it is stopped.
void PrepareHostProcessor (VSTHostProcessor& processor, int sampleRate, int blockSize);

// One block of a slot on the audio thread: prepares the processor the first time it runs (only when
// no rate was known before it was installed), converts the
// incoming frame (the input frame goes on when the processor gives none) and processes the audio.
// Without an input frame no frame goes on. Returns the outgoing frame.
OstinelFrame* ProcessHostBlock (VSTHostProcessor& processor, AudioBus& bus, OstinelFrame* in, const uint8_t* chainStatus,
                                int sampleRate);
// The slot record keeps a copy of the processor's appearance record, field for field.
inline SlotAppearance ToSlotAppearance (const VSTHostProcessor::Apperance& a)
{
    SlotAppearance slot;
    slot.width = a.width;
    slot.value = a.value;
    slot.colour = a.colour;
    slot.mode = a.mode;
    return slot;
}
static_assert (sizeof (SlotAppearance) == sizeof (VSTHostProcessor::Apperance));
static_assert (offsetof (SlotAppearance, colour) == offsetof (VSTHostProcessor::Apperance, colour));
} // namespace strumvex
