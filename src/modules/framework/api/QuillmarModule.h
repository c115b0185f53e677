#pragma once
// The root interface of every module: the built-in modules (through OstinelModule) and the modules
// of user code libraries, which derive from it directly and are compiled on their own against this
// header. The host calls a module only through the table of virtual operations below, so their order,
// arguments and results are fixed: never reorder, insert or remove one. The class holds no data; the
// defaults here need none, and OstinelModule replaces several of them with the full behaviour.
//
// Threads: processing operations (Prepare, ProcessFrame, ProcessAudio, Process, ObserveFrame) run on
// the audio thread or a module worker and must not allocate, wait on a lock or do I/O; drawing and face
// operations run on the interface's frame thread; Save and Load on patch loading threads.
#include "modules/framework/drawing/Canvas2Style.h"
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/api/LoadData.h"
#include "modules/framework/drawing/MouseState.h"
#include "modules/framework/drawing/Sprite.h"
#include "modules/framework/drawing/drawlist/CanvasColor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace strumvex
{
class AudioBus;
class ByteBuffer;
class FileTree;
class OstinelFrame;
class RenderComponentInterface;
class Texture;
struct MonoBlock;

class QuillmarModule
{
public:
    // How the rack shows the module: width in module-width units; mode 2 adds the main switch of
    // parameter 7 to the default face.
    struct Apperance
    {
        float width = 2.0f;
        int32_t value = 0;
        CanvasColor colour = [] { CanvasColor c; c.a = 255; return c; }();
        int32_t mode = 0;
    };

    virtual ~QuillmarModule() = default;                  // 0
    virtual void RenderFace (const std::string& title) {} // 1
    // True takes over all drawing of the module for the frame.
    virtual bool DrawCustom (const Sprite& sprite, MouseState& mouse, KeyState& keys) { return false; } // 2
    virtual void DrawWithKeys (const Sprite& sprite, MouseState& mouse, KeyState& keys, RenderComponentInterface* render)
    {
        Draw (sprite, mouse, render);
    }                                                                                                        // 3
    virtual void Draw (const Sprite& sprite, MouseState& mouse, RenderComponentInterface* render) {}         // 4
    virtual void DrawOverlay (const Sprite& overlay, MouseState& mouse, RenderComponentInterface* render) {} // 5
    // Returns whether the module had been stopped before.
    virtual bool Stop() { return false; } // 6
    // Called after a processed block when drawing does not hold the module at that moment.
    virtual void ObserveFrame (OstinelFrame* processed) {}                        // 7
    virtual bool Save (ByteBuffer& text, FileTree* patchFolder) { return false; } // 8
    virtual bool Load (const LoadData& data) { return false; }                    // 9
    virtual bool LoadBinary (const void* data, size_t size) { return false; }     // 10
    // A message text, empty when the resource was taken.
    virtual std::string LoadResource (const void* resource) { return "Module dont take resources"; } // 11
    virtual bool ProcessWorkerBlock (int channel, MonoBlock& block) { return false; }                // 12
    // The worker loop of a threaded host; returns when *running turns false.
    virtual bool RunWorker (const std::atomic<bool>* running) { return true; } // 13
    virtual void Prepare (bool mode, int sampleRate, int blockSize) {}         // 14
    virtual bool Reserved15() { return false; }                                // 15
    virtual bool NeedsStringAudio() { return false; }                          // 16
    virtual bool AcceptsStringAudio() { return false; }                        // 17
    virtual bool AcceptsDeepBuffer() { return false; }                         // 18
    virtual bool Reserved19() { return false; }                                // 19
    virtual OstinelFrame* ProcessFrame (OstinelFrame* in) { return in; }       // 20
    // Offline processing of whole 256-sample blocks in place.
    virtual OstinelFrame* ProcessSamples (float* samples, int count) { return nullptr; } // 21
    virtual OstinelFrame* ProcessAudio (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus)
    {
        return Process (bus, frame, chainStatus);
        // clang-format off
    }                                                                                                   // 22
    // clang-format on
    virtual OstinelFrame* Process (AudioBus& bus, OstinelFrame* frame, const uint8_t* chainStatus) { return frame; } // 23
    // clang-format off
    virtual void Reserved24() {}                                                                        // 24
    virtual int Reserved25() { return 0; }                                                              // 25
    virtual bool Reserved26 (const Sprite& sprite, MouseState& mouse) { return false; }                // 26
    virtual bool ParameterNeedsRedraw (int index) { return false; }                                     // 27
    virtual void RenderParameterTexture (int index, Texture* texture, bool focused) {}                  // 28
    // clang-format on
    virtual void RenderParameterTextureLabeled (int index, Texture* texture, bool focused, const std::string& label,
                                                int labelMode) {} // 29
    // The interface style; modules answer with their module API's (ModuleAPI::GetStyle).
    virtual Canvas2::Style& Style() = 0;                  // 30
    virtual Apperance GetApperance() { return {}; }       // 31
    virtual bool OpensModuleView (bool b) { return ! b; } // 32
};
} // namespace strumvex
