#pragma once
// The OpenGL back end of the interface. It owns the OpenGL context attached to the editor's root
// component and renders every frame on JUCE's OpenGL render thread: the render component updates
// itself, every open view draws its records, the textures they use are packed into the two atlases
// and rasterised where they changed, and the records are grouped into draw calls for the line, lit
// sprite and bitmap programs. It also keeps the frame statistics, publishes the surface's size,
// pixel density and frame rate (DisplayInfo), and writes screenshots to the desktop.
//
// Frames are drawn into a picture of the surface's size and copied to the window. A frame that
// would draw exactly what the frame before drew (the same draw calls over the same vertices, no atlas
// upload, no program that animates by itself) copies the picture again instead: an idle window costs
// a copy a frame, not a drawing of every sprite. Frames start at most about 60 times a second, so a
// renderer that no display paces (Mesa's software rendering, a window off screen) does not spin.
// Once half a second of frames has shown nothing new, frames start only ten times a second, until
// input wakes the server (Wake) or two frames in a row change (a meter that moves, a note tracked).
//
// Threads: construction, destruction, SetSize, AttachTo, Detach and the timer on the message thread;
// the context callbacks and everything a frame does on the render thread. The size, the pixel
// density and the screenshot request cross between them as atomics.
#include "modules/framework/drawing/DisplayInfo.h"
#include "ui/atlas/AtlasBatch.h"
#include "ui/atlas/RasterFonts.h"
#include "ui/gl/BitmapRenderer.h"
#include "ui/gl/DrawGroup.h"
#include "ui/gl/FrameSignature.h"
#include "ui/gl/FrameStats.h"
#include "ui/gl/LineRenderer.h"
#include "ui/gl/LitSpriteRenderer.h"
#include "ui/gl/SpriteServer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace strumvex
{
class ModuleAPI;
class RenderComponent;
class View;

class GLServer : public SpriteServer, private juce::OpenGLRenderer, private juce::Timer
{
public:
    GLServer (ModuleAPI* api, RenderComponent* loop, juce::Component* component, DisplayInfo* info);
    ~GLServer() override;

    void AttachTo (juce::Component& target) override;
    void Detach() override;
    void SetSize (int width, int height, int clientWidth, int clientHeight) override;
    float GetRenderScale() override { return renderScale.load(); }
    bool IsAtlasFull (int atlas) override;
    bool WasAtlasUploaded() override { return uploaded.load() != 0; }
    bool GetFrameStats (int* renderRate, int* frameRate, int* drawCalls) override;
    bool RequestScreenshot() override;

    static constexpr int32_t spriteVertexLimit = 19999;
    // A frame starts no sooner than this after the one before: just under a 60 Hz display's refresh,
    // so a display that paces frames itself is never slowed.
    static constexpr double minimumFrameSeconds = 0.016;

    // Frames in a row that show the one before again, after which frames start at the idle pace.
    static constexpr int idleAfterRepeatedFrames = 30;
    // Changed frames in a row that end the idle pace.
    static constexpr int busyAfterChangedFrames = 2;
    // The least time between two frame starts at the idle pace.
    static constexpr double idleFrameSeconds = 0.1;

    // Message thread, before the server is attached: the least time between two frame starts (0: none,
    // and no idle pace either).
    void SetMinimumFrameTime (double seconds) { minimumFrameTime = seconds; }
    // Any thread: input arrived; the next frame starts at once and frames keep the full pace.
    void Wake();
    // Whether frames start at the idle pace. Any thread.
    bool IsIdle() const { return idle.load(); }
    // Frames drawn so far; a frame that showed the one before again is not counted. Any thread.
    int64_t GetDrawnFrames() const { return drawnFrames.load(); }

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void timerCallback() override;

    void paceFrame();
    // Render thread: moves the pace between full and idle by whether this frame showed the last one.
    void countFrame (bool repeated);
    bool ensureFrameTarget (int w, int h, GLint screen);
    void releaseFrameTarget();
    bool repeatsLastFrame (int w, int h, float pixelSize);
    void drawBatches (int w, int h, float pixelSize);
    void batchView (int atlasIndex, View* view, const std::vector<Sprite>& records, bool redraw);
    void uploadAtlasRegion (int atlasIndex, const juce::Image& image, const AtlasBatch::Rect& place);
    void writeScreenshot (int width, int height);
    void log (const juce::String& text);

    juce::OpenGLContext context;
    ModuleAPI* api;
    RenderComponent* loop;
    juce::Component* component;
    DisplayInfo* info;
    RasterFonts fonts;
    AtlasBatch atlases[2];
    std::unique_ptr<LineRenderer> lines;
    std::unique_ptr<LitSpriteRenderer> sprites;
    std::unique_ptr<BitmapRenderer> bitmaps;
    FrameStats stats;

    std::atomic<int32_t> width { 0 }, height { 0 }, clientWidth { 0 }, clientHeight { 0 };
    std::atomic<float> desktopPpi { 0.0f };
    std::atomic<float> renderScale { 1.0f };
    std::atomic<uint8_t> screenshot { 0 };
    std::atomic<int32_t> uploaded { 0 }, drawCalls { 0 };
    std::atomic<double> minimumFrameTime { minimumFrameSeconds };
    std::atomic<int64_t> drawnFrames { 0 };
    std::atomic<bool> idle { false };

    // Input cuts the wait of the idle pace short.
    std::mutex paceLock;
    std::condition_variable paceWake;
    bool woken = false; // under paceLock

    // Render thread.
    int32_t lastWidth = 0, lastHeight = 0;
    int64_t frameStart = 0;
    int repeatedFrames = 0, changedFrames = 0;
    bool redrawAll = false; // a new context: every view's textures are placed and drawn again
    float bumpScale = 2.0f;
    std::vector<DrawGroup> groups[2];
    std::vector<DrawBatch> batches;
    // The picture frames are drawn into, and what its frame was made of.
    GLuint frameTarget = 0, frameColour = 0;
    int frameTargetWidth = 0, frameTargetHeight = 0;
    FrameSignature signature;
};
} // namespace strumvex
