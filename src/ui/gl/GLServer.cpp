/*
 * Runs the window's frame from start to finish on the OpenGL context's thread. A frame waits for
 * its pace, updates the render loop, takes the views' records from the top view down, packs and
 * uploads their textures, then turns the grouped records into vertices and batches. Those batches
 * are signed, and an unchanged signature lets the stored picture be shown again instead of being
 * drawn. The records are used by address until the vertices are made, so the views must stay on
 * the stack until the view queues are processed at the end. Other threads leave sizes and requests
 * for the next frame to pick up.
 */
#include "ui/gl/GLServer.h"

#include "modules/framework/api/ModuleAPI.h"
#include "modules/framework/drawing/SecretTexture.h"
#include "settings/TextConversion.h"
#include "ui/RenderComponent.h"
#include "ui/View.h"
#include "ui/atlas/SpriteRasterizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace strumvex
{
using namespace juce::gl;

GLServer::GLServer (ModuleAPI* moduleApi, RenderComponent* renderLoop, juce::Component* target, DisplayInfo* display)
    : api (moduleApi), loop (renderLoop), component (target), info (display),
      fonts (moduleApi != nullptr ? moduleApi->GetStyle() : Canvas2::Style()), lines (std::make_unique<LineRenderer>()),
      sprites (std::make_unique<LitSpriteRenderer>()), bitmaps (std::make_unique<BitmapRenderer>())
{
    log ("Begin initialising OPENGL");
    // JUCE wants the renderer, version and pixel format set before the context is attached, which
    // AttachTo does later. With continuous repainting nobody has to ask for a frame, so paceFrame
    // is what slows the loop down.
    context.setRenderer (this);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    juce::OpenGLPixelFormat format (8, 8, 0, 0);
    context.setPixelFormat (format);
    context.setContinuousRepainting (true);
    context.setComponentPaintingEnabled (false);
    log ("End initialising OPENGL");
}

GLServer::~GLServer()
{
    stopTimer();
    Wake(); // a frame waiting at the idle pace ends now rather than holding the detach up
    // Detaching in the destructor's body runs openGLContextClosing while the renderers still
    // exist.
    context.detach();
}

void GLServer::Wake()
{
    {
        // Set under the lock so that paceFrame cannot test the flag, miss the change and then
        // sleep through the notification.
        const std::lock_guard<std::mutex> guard (paceLock);
        woken = true;
    }
    paceWake.notify_one();
}

void GLServer::log (const juce::String& text)
{
    if (api != nullptr)
        api->Log (ToUtf8 (text).c_str(), true);
}

void GLServer::AttachTo (juce::Component& target)
{
    component = &target;
    context.attachTo (target);
}

void GLServer::Detach()
{
    Wake();
    context.detach();
}

// Stores the size and leaves the rest to renderOpenGL, which notices the difference from lastWidth
// and lastHeight on its own thread. A display of 192 dpi at scale 2 gives 96, and the lower bound
// on the scale avoids a division by zero.
void GLServer::SetSize (int w, int h, int cw, int ch)
{
    width = w;
    height = h;
    clientWidth = cw;
    clientHeight = ch;
    // The desktop's logical pixels per inch, read here on the message thread for the next frame.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        desktopPpi = (float) (display->dpi / std::max (display->scale, 1.0e-3));
}

bool GLServer::IsAtlasFull (int atlas)
{
    return atlases[atlas == 0 ? 0 : 1].full != 0;
}

bool GLServer::GetFrameStats (int* renderRate, int* frameRate, int* calls)
{
    int render = 0, frame = 0;
    stats.Get (render, frame);
    if (renderRate != nullptr)
        *renderRate = render;
    if (frameRate != nullptr)
        *frameRate = frame;
    if (calls != nullptr)
        *calls = drawCalls.load();
    return true;
}

bool GLServer::RequestScreenshot()
{
    // Several requests before the next drawn frame give one file, because the frame takes the flag
    // back to 0. A request made while the surface is too small stays pending.
    screenshot.exchange (1);
    return true;
}

void GLServer::timerCallback()
{
    stopTimer(); // no frame-rate limit: the context repaints continuously
}

void GLServer::newOpenGLContextCreated()
{
    // Setup errors are logged and nothing more; frames still run afterwards.
    juce::String errors = lines->Setup();
    errors += sprites->Setup (api != nullptr ? api->GetStyle() : Canvas2::Style());
    errors += bitmaps->Setup();
    if (errors.isNotEmpty())
    {
        log ("Error! Failed to create OPENGL context:\n");
        log (errors);
    }
    else
    {
        log ("Created OPENGL context");
    }
    // A context made again has empty textures and none of the old programs: both atlases are packed
    // and drawn anew.
    atlases[0].Reset();
    atlases[1].Reset();
    // Makes the next frame pack the textures of a view's sprites whether or not they changed; the
    // records themselves are drawn from the frame after.
    redrawAll = true;
    frameTarget = frameColour = 0; // names of the old context, if it went without closing
    signature.Forget();
}

void GLServer::openGLContextClosing()
{
    // JUCE calls this with the context still current, which the deletions need.
    releaseFrameTarget();
    sprites->Release();
    lines->Release();
    bitmaps->Release();
}

void GLServer::uploadAtlasRegion (int atlasIndex, const juce::Image& image, const AtlasBatch::Rect& place)
{
    const juce::Image::BitmapData data (image, 0, 0, place.w, place.h);
    if (data.pixelStride != 4)
        return; // atlas regions are always ARGB
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, sprites->GetAtlasTexture (atlasIndex));
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    // OpenGL counts the row length in pixels, so a stride of 1024 bytes is 256. It goes back to 0
    // afterwards, or later uploads would step through their rows with this image's width.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, data.lineStride / 4);
    glTexSubImage2D (GL_TEXTURE_2D, 0, place.x, place.y, place.w, place.h, GL_RGBA, GL_UNSIGNED_BYTE, data.getLinePointer (0));
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
}

void GLServer::batchView (int atlasIndex, View* view, const std::vector<Sprite>& records, bool redraw)
{
    AtlasBatch& atlas = atlases[atlasIndex];
    // A set, so a texture shared by many sprites is packed once. Without a redraw, just the
    // textures that changed and have a non-empty first layer go in.
    std::set<SecretTexture*> textures;
    for (const Sprite& r : records)
    {
        if (r.kind != RecordKind::sprite || r.texture == nullptr)
            continue;
        auto* t = static_cast<SecretTexture*> (r.texture);
        if (redraw || (t->IsChanged() && t->GetLayer (0).GetSize() > 0))
            textures.insert (t);
    }
    if (OpenGLBatchTextures (atlas, textures, redraw) == -1 && atlas.reported == 0)
    {
        // Remembered in the atlas so that the message is not set again on every frame that fails.
        atlas.reported = 1;
        if (api != nullptr)
            api->SetPatchName ("Error: Not enough graphics memory allocated!");
    }
    if (redraw)
        return; // placed and rasterised this frame, drawn from the next
    GroupDrawRecords (records, groups[atlasIndex]);
}

void GLServer::paceFrame()
{
    double least = minimumFrameTime.load();
    std::unique_lock<std::mutex> lock (paceLock);
    // Takes a wake-up that came while the last frame was being drawn, so that input ends the idle
    // pace even if no wait was under way.
    if (std::exchange (woken, false))
    {
        idle = false;
        repeatedFrames = 0;
    }
    // The first frame has no start to measure from, and a minimum of zero or less turns pacing
    // off, the idle pace included.
    if (frameStart == 0 || least <= 0.0)
        return;
    if (idle.load())
        least = std::max (least, idleFrameSeconds);
    // Measured from the start of the last frame, so the time spent drawing counts: with a minimum
    // of 0.016 and 0.010 already gone, the wait is 0.006 seconds.
    const double since = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - frameStart);
    if (since >= least)
        return;
    // The lock is released during the wait, which lets Wake set the flag. The predicate sends a
    // spurious wake-up back to waiting, and a timeout leaves the idle state as it was.
    if (paceWake.wait_for (lock, std::chrono::duration<double> (least - since), [this] { return woken; }))
    {
        // Input during the wait: this frame starts now, at the full pace.
        woken = false;
        idle = false;
        repeatedFrames = 0;
    }
}

void GLServer::countFrame (bool repeated)
{
    // Each kind of frame resets the other's count, so the pace changes after an unbroken run and
    // not at a single odd frame. Between the two thresholds idle keeps its value. Input does not
    // wait for a run, since paceFrame clears idle directly.
    if (repeated)
    {
        changedFrames = 0;
        if (++repeatedFrames >= idleAfterRepeatedFrames)
            idle = true;
    }
    else
    {
        repeatedFrames = 0;
        if (++changedFrames >= busyAfterChangedFrames)
            idle = false;
    }
}

bool GLServer::ensureFrameTarget (int w, int h, GLint screen)
{
    // The picture is kept while the size holds. After a failure frameTarget is 0, so the next
    // frame tries again and this one is drawn straight to the window.
    if (frameTarget != 0 && frameTargetWidth == w && frameTargetHeight == h)
        return true;
    releaseFrameTarget();
    signature.Forget(); // a new picture holds nothing yet
    glGenRenderbuffers (1, &frameColour);
    glBindRenderbuffer (GL_RENDERBUFFER, frameColour);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer (GL_RENDERBUFFER, 0);
    glGenFramebuffers (1, &frameTarget);
    glBindFramebuffer (GL_FRAMEBUFFER, frameTarget);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frameColour);
    const bool complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The caller's framebuffer is bound again before either return, since drawing without a
    // picture goes to whatever is bound.
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) screen);
    if (! complete)
    {
        releaseFrameTarget();
        return false;
    }
    frameTargetWidth = w;
    frameTargetHeight = h;
    return true;
}

void GLServer::releaseFrameTarget()
{
    if (frameTarget != 0)
        glDeleteFramebuffers (1, &frameTarget);
    if (frameColour != 0)
        glDeleteRenderbuffers (1, &frameColour);
    frameTarget = frameColour = 0;
    frameTargetWidth = frameTargetHeight = 0;
}

bool GLServer::repeatsLastFrame (int w, int h, float pixelSize)
{
    // The signature covers everything the batches and staged vertices hold, so the vertices must
    // be complete before this is called.
    signature.Begin();
    signature.Add (w);
    signature.Add (h);
    signature.Add (pixelSize);
    bool animated = false;
    for (const DrawBatch& b : batches)
    {
        signature.Add (b.kind);
        signature.Add (b.textureKind);
        signature.Add (b.effectId);
        signature.Add (b.viewIndex);
        signature.Add (b.firstVertex);
        signature.Add (b.vertexCount);
        signature.Add (b.thicknessOrMeter);
        signature.Add (&b.colour, sizeof b.colour);
        signature.Add (b.light, sizeof b.light);
        signature.Add (b.clip, sizeof b.clip);
        if ((b.textureKind == 2 || b.textureKind == 3) && bitmaps->Animates (b.effectId))
            animated = true;
    }
    sprites->Sign (signature);
    bitmaps->Sign (signature);
    lines->Sign (signature);
    // Kept even for a frame that is drawn: the next one compares with it.
    const bool same = signature.Finish();
    // The signature does not hold the atlas pixels, so an upload could change the picture under
    // identical draw calls. Time, pointer and effect parameters are not in it either, which is why
    // an animated effect forces a drawing.
    return same && uploaded.load() == 0 && ! animated;
}

void GLServer::drawBatches (int w, int h, float pixelSize)
{
    // A scissor rectangle left on would confine the clear to part of the surface.
    glDisable (GL_SCISSOR_TEST);
    glClearColor (0.1f, 0.1f, 0.1f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    sprites->BeginFrame();
    bitmaps->BeginFrame();

    // Upload and draw, in record order.
    sprites->Upload();
    lines->Upload();
    bitmaps->Upload();
    // Effects take their time from the frame number, not from a clock: frame 120 gives 2.0 at any
    // frame rate.
    const MouseState& mouse = loop->GetFrameMouse();
    // The order of the batches is the order of painting, so batches of one program may not be
    // gathered together across others.
    for (const DrawBatch& b : batches)
    {
        if (b.kind > RecordKind::clip)
            continue;
        if (b.kind >= RecordKind::valueCurve && b.kind <= RecordKind::dashedCurve)
            lines->Draw (b);
        else if (b.textureKind == 2 || b.textureKind == 3)
            bitmaps->Draw (b, w, h, (float) mouse.mx, (float) mouse.my, (float) loop->GetFrameNumber() / 60.0f,
                           loop->GetFrameNumber(), sprites->GetAtlasTexture (b.viewIndex), [this] (int id, void** parameters) {
                               return loop->GetEffectShaderSource (id, parameters);
                           });
        else
            sprites->Draw (b, w, h, pixelSize);
    }
    glBindVertexArray (0);
    glDisable (GL_SCISSOR_TEST);
}

void GLServer::renderOpenGL()
{
    paceFrame();

    // Frame rate.
    const int64_t t0 = juce::Time::getHighResolutionTicks();
    // The first frame counts as one second long.
    const double dt = frameStart == 0 ? 1.0 : juce::Time::highResolutionTicksToSeconds (t0 - frameStart);
    const int fps = stats.FrameStarted (dt);
    if (info != nullptr)
        info->fps.exchange (fps);
    frameStart = t0;

    // Size; nothing is drawn on a surface under 10 pixels.
    const double scale = context.getRenderingScale();
    renderScale = (float) scale;
    // Read once, so the whole frame works with one size even if SetSize runs meanwhile. At scale
    // 1.5 a width of 801 gives 1201.5 and rounds to 1202.
    const int logicalWidth = width.load(), logicalHeight = height.load();
    const int physicalWidth = (int) std::floor (scale * logicalWidth + 0.5);
    const int physicalHeight = (int) std::floor (scale * logicalHeight + 0.5);
    // Leaving here skips the frame counter, the view queues and the screenshot, but frameStart is
    // already set, so pacing goes on.
    if (physicalWidth < 10 || physicalHeight < 10 || loop == nullptr)
        return;

    // A display change closes every view and tells the loop the size is not stable.
    bool stable = true;
    if (logicalWidth != lastWidth || logicalHeight != lastHeight)
    {
        const float dpi = desktopPpi.load();
        if (dpi > 10.0f && info != nullptr)
        {
            info->width.exchange (physicalWidth);
            info->height.exchange (physicalHeight);
            info->ppi.exchange (dpi);
        }
        log ("Display change: " + juce::String (logicalWidth) + "x" + juce::String (logicalHeight) + ", scale "
             + juce::String (scale) + ", dpi " + juce::String (dpi));
        lastWidth = logicalWidth;
        lastHeight = logicalHeight;
        loop->CloseAllViews();
        stable = false;
    }

    // The style, the dragged module, the render loop's own update, this frame's keys.
    if (api != nullptr)
    {
        bumpScale = (float) api->GetStyle().pixelScale;
        // No module is dragged unless a face announces one while this frame is drawn.
        api->SetDraggedModule (0, Sprite (1, 1));
    }
    loop->Update (physicalWidth, physicalHeight, true, stable);
    KeyState keys;
    loop->TakeQueuedKeys (keys);

    // Views, top down: each frames itself, its textures are packed and its records grouped.
    groups[0].clear();
    groups[1].clear();
    const int viewCount = (int) loop->GetViewCount();
    // Addresses of the views' own record lists, read again when the vertices are made.
    std::vector<Sprite>* recordsOf[2] = { nullptr, nullptr };
    const Sprite area (physicalWidth, physicalHeight);
    for (int i = viewCount - 1; i >= 0; --i)
    {
        View* view = loop->GetView (i);
        if (view == nullptr)
            continue;
        std::vector<Sprite>& records = loop->FrameView (area, view, keys);
        keys.presses.clear(); // only the top view sees this frame's keys
        // TakeRedrawFlag stands first so that it is called even when redrawAll is set; the other
        // way round the call would be skipped.
        const bool redraw = view->TakeRedrawFlag() || redrawAll;
        // The second atlas serves the upper view of exactly two. In any other case the index is 0,
        // and a view whose id differs from its index gets no batches and has all views closed.
        const int atlasIndex = (i == 1 && viewCount == 2) ? 1 : 0;
        if (view->GetId() == atlasIndex)
        {
            batchView (atlasIndex, view, records, redraw);
            recordsOf[atlasIndex] = &records;
        }
        else
        {
            loop->CloseAllViews();
        }
        // Set after this view was framed, so it affects the views below it and not the view
        // itself.
        if (view->CapturesMouse())
            loop->GetFrameMouse().mute = true;
    }
    redrawAll = false;

    // Atlas upload (views are still on the stack until the queues are processed).
    uploaded = 0;
    // The upload writes into parts of existing textures, so their storage has to be there first.
    sprites->EnsureAtlasStorage();
    for (int i = 0; i < viewCount && i < 2; ++i)
    {
        View* view = loop->GetView (i);
        const bool flat = view != nullptr && view->GetAPI() != nullptr && view->GetAPI()->GetStyle().flat;
        AtlasBatch& atlas = atlases[i];
        const bool any = SpriteRasterizer::UpdateAtlas (atlas, i, 1.0f / (float) scale, flat, &fonts, sprites->AllocateFlag(),
                                                        sprites->CoordinatesPendingFlag(),
                                                        [this] (int index, const juce::Image& image, const AtlasBatch::Rect& place) {
                                                            uploadAtlasRegion (index, image, place);
                                                        });
        if (any)
        {
            // The lists are emptied once something was uploaded; otherwise they stay as they are
            // for the next frame.
            uploaded = 1;
            atlas.bitmapList.Clear();
            atlas.colourList.Clear();
            atlas.rebuild = 0;
            atlas.heightList.Clear();
            atlas.lightList.Clear();
        }
    }

    // Vertices, views bottom up; a view's groups stop where a renderer's room ends.
    sprites->Clear();
    lines->Clear();
    bitmaps->Clear();
    batches.clear();
    // View 0 goes first, so the batches of view 1 are painted over it.
    for (int i = 0; i < 2; ++i)
    {
        if (recordsOf[i] == nullptr)
            continue;
        const std::vector<Sprite>& records = *recordsOf[i];
        for (const DrawGroup& g : groups[i])
        {
            if (g.kind > RecordKind::clip)
                continue;
            const Sprite* first = records.data() + g.first;
            VertexRange range;
            int64_t limit = spriteVertexLimit;
            if (g.IsLineGroup())
            {
                range = lines->Add (g, first, physicalWidth, physicalHeight);
                limit = LineRenderer::drawableVertices;
            }
            else if (g.textureKind == 2 || g.textureKind == 3)
            {
                range = bitmaps->Add (g, first);
            }
            else
            {
                range = sprites->Add (g, first);
            }
            // Ends this view's groups, while the other view still gets its turn. A range that ends
            // exactly at the limit is accepted.
            if (range.first + range.count > limit)
                break;
            if (range.count == 0)
                continue;
            DrawBatch b;
            b.kind = g.kind;
            b.textureKind = g.textureKind;
            b.effectId = g.effectId;
            b.viewIndex = i;
            b.firstVertex = range.first;
            b.vertexCount = range.count;
            // In a line group the first record is the rectangle and the second the curve, which
            // holds the thickness. A group of one has no second record, and reading it would reach
            // into the next group, so the meter stands in.
            b.thicknessOrMeter = g.IsLineGroup() && g.count > 1 ? first[1].CurveThickness() : g.meter;
            b.colour = g.colour;
            std::copy (g.light, g.light + 4, b.light);
            std::copy (g.clip, g.clip + 4, b.clip);
            batches.push_back (b);
        }
    }
    drawCalls = (int32_t) batches.size();

    // Drawn into the frame's picture, or that picture as it is when nothing would change it; then
    // copied to the window. Without a picture (the driver refused one) every frame is drawn on the
    // window itself.
    const float pixelSize = bumpScale * 800.0f / (float) physicalHeight;
    GLint screen = 0;
    // The window's framebuffer need not be number 0, so the binding is asked for and restored
    // later.
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &screen);
    const bool pictured = ensureFrameTarget (physicalWidth, physicalHeight, screen);
    // Without a picture there is nothing to show again, so the frame counts as changed and never
    // leads towards the idle pace.
    const bool repeated = pictured && repeatsLastFrame (physicalWidth, physicalHeight, pixelSize);
    countFrame (repeated);
    if (! repeated)
    {
        if (pictured)
            glBindFramebuffer (GL_FRAMEBUFFER, frameTarget);
        glViewport (0, 0, physicalWidth, physicalHeight);
        drawBatches (physicalWidth, physicalHeight, pixelSize);
        ++drawnFrames;
    }
    else
    {
        // Sweep goes by the last use, so without this a program whose picture stands still for
        // 1200 frames would be deleted while on screen.
        for (const DrawBatch& b : batches)
            if (b.textureKind == 2 || b.textureKind == 3)
                bitmaps->MarkUsed (b.effectId, loop->GetFrameNumber());
    }
    if (pictured)
    {
        // The scissor test also limits a blit, and a repeated frame has not passed through
        // drawBatches to turn it off. Both rectangles are the same size, so pixels are copied one
        // to one.
        glBindFramebuffer (GL_READ_FRAMEBUFFER, frameTarget);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, (GLuint) screen);
        glDisable (GL_SCISSOR_TEST);
        glBlitFramebuffer (0, 0, physicalWidth, physicalHeight, 0, 0, physicalWidth, physicalHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) screen);
    }

    // Views closed or opened during the frame leave or join the stack now that their records are
    // drawn (a closed view's records must not outlive it).
    loop->ProcessViewQueues();

    // Statistics, the frame counter, and the sweep of unused effect programs.
    stats.FrameRendered (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0));
    int renderRate = 0, frameRate = 0;
    stats.Get (renderRate, frameRate);
    loop->PublishFrameStatistics (renderRate, frameRate, drawCalls);
    loop->SetAtlasFull (IsAtlasFull (0));
    loop->AdvanceFrame();
    bitmaps->Sweep (loop->GetFrameNumber());

    // Screenshot.
    if (screenshot.exchange (0) != 0)
        writeScreenshot (physicalWidth, physicalHeight);
}

void GLServer::writeScreenshot (int w, int h)
{
    // A software image keeps its pixels in plain memory, where glReadPixels can write them. They
    // come from the window's framebuffer, which is bound again after the copy.
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        // The image's rows may be padded, so the stride is passed in pixels of 4 bytes and set
        // back to 0 afterwards.
        glPixelStorei (GL_PACK_ROW_LENGTH, data.lineStride / 4);
        glReadPixels (0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, data.getLinePointer (0));
        glPixelStorei (GL_PACK_ROW_LENGTH, 0);
        // OpenGL's rows run bottom-up.
        std::vector<uint8_t> scratch ((size_t) data.lineStride);
        // Swaps rows from the outside in. With h = 5, rows 0 and 4 and rows 1 and 3 change places
        // and the middle row stays.
        for (int i = 0; i < h / 2; ++i)
        {
            uint8_t* a = data.getLinePointer (i);
            uint8_t* b = data.getLinePointer (h - 1 - i);
            std::memcpy (scratch.data(), a, (size_t) data.lineStride);
            std::memcpy (a, b, (size_t) data.lineStride);
            std::memcpy (b, scratch.data(), (size_t) data.lineStride);
        }
    }
    // Picks a name not yet taken, so an earlier screenshot is not overwritten.
    const juce::File file = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                                .getNonexistentChildFile ("SV3Screenshot", ".png", true);
    bool written = false;
    {
        juce::FileOutputStream out (file, 16384);
        juce::PNGImageFormat png;
        written = out.openedOk() && png.writeImageToStream (image, out);
        // Flushed before the status is read, since a full disk may show up only when the buffered
        // bytes are written.
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    log ((written ? "Screenshot written: " : "Screenshot could not be written: ") + file.getFullPathName());
}
} // namespace strumvex
