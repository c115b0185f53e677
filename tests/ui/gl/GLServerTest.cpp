// The OpenGL server in a real window under Xvfb with Mesa's software renderer.
#include "ui/gl/GLServer.h"

#include "modules/framework/drawing/SecretTexture.h"
#include "ui/RenderComponent.h"
#include "ui/UiTestHost.h"
#include "ui/View.h"

#include "common/TestSupport.h"
#include "common/XDisplay.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// Frames of the picture that began with a module still announced as dragged, and announcements made.
std::atomic<int> staleDrags { 0 }, dragAnnouncements { 0 };

// A lit panel on the left, a falling curve in the middle and a bitmap of four colours on the right;
// with an effect id, the bitmap is drawn with that effect. The panel moves down by shift. Each frame ends
// announcing a dragged module.
class PictureView : public View
{
public:
    PictureView (ModuleAPI* api, int effectId) : View (api, 0)
    {
        lit = GetAPI()->CreateTexture (SecretTexture::layered);
        lit->DrawRectangle ({ 0, 0, 1, 1 }, 0.1f, 0.0f, 0.8f);
        lit->DrawLightRectangle ({ 0, 0, 1, 1 }, 0.5f);
        bitmap = GetAPI()->CreateTexture (SecretTexture::bitmap);
        bitmap->SetSize (2, 2); // an image keeps its own size, however large it is shown
        static_cast<SecretTexture*> (bitmap)->SetEffectId (effectId);
        // Pixels stored blue, green, red, alpha: red, green, blue and white quarters.
        const uint8_t pixels[] = { 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255 };
        bitmap->GetLayer (0).Pixels (pixels, 8, 2, 2);
        for (int i = 0; i < 32; ++i)
            curve[i] = { (float) i / 31.0f, 1.0f - (float) i / 31.0f };
    }

    bool _Draw (const Sprite& area, const MouseState&, const KeyState&) override
    {
        int32_t id = 0;
        Sprite dragged;
        if (GetAPI()->GetDraggedModule (id, dragged))
            ++staleDrags;
        SetColor (CanvasColor::FromBytes (255, 255, 255));
        DrawTexture (Sprite::Sub (area, 0.05f, 0.2f + shift.load(), 0.25f, 0.6f), lit);
        DrawCurve (Sprite::Sub (area, 0.4f, 0.2f, 0.2f, 0.6f), RecordKind::pointCurve, curve, 32, 0.01f, 0.0f, 1.0f);
        DrawTexture (Sprite::Sub (area, 0.7f, 0.2f, 0.2f, 0.6f), bitmap);
        Sprite face = Sprite::Sub (area, 0.05f, 0.2f, 0.25f, 0.6f);
        face.texture = lit;
        GetAPI()->SetDraggedModule (1005, face);
        ++dragAnnouncements;
        return true;
    }

    static inline std::atomic<float> shift { 0.0f };

private:
    Texture* lit = nullptr;
    Texture* bitmap = nullptr;
    PointF curve[32];
};

// Opens the picture whenever the stack is empty (views close on every display change), counts the
// frames and knows the last frame number.
class PictureLoop : public RenderComponent
{
public:
    PictureLoop (ModuleAPI* api, int effect) : RenderComponent (api), effectId (effect) {}
    int GetRedrawMode() const override { return 0; }
    void Update (int, int, bool, bool) override
    {
        if (GetViewCount() == 0 && GetOpenQueueCount() == 0)
            OpenView (new PictureView (api, effectId));
        frameNumber = GetFrameNumber();
        ++frames;
        // A picture that moves a little every frame, as a running meter does.
        if (moving.load())
            PictureView::shift = (frames.load() % 2) != 0 ? 0.0f : 0.01f;
    }
    std::atomic<int> frames { 0 }, frameNumber { 0 };
    std::atomic<bool> moving { false };
    const int effectId;
};

// The host side of the module API, with effect 5 a body that does not compile and effect 7 one that
// changes with the time; counts the asks.
class EffectHost : public test::UiHost
{
public:
    struct API : MotherModuleAPI
    {
        using MotherModuleAPI::MotherModuleAPI;
        std::string GetShader (int32_t index, void*& data) override
        {
            ++asks;
            data = parameters;
            if (index == 7)
                return "o = vec4 (fract (t), 0.0, 0.0, 1.0);\n";
            return index == 5 ? "o = vec4 (undefinedThing, 1.0);\n" : std::string();
        }
        std::atomic<int> asks { 0 };
        float parameters[4] = { 0, 0, 0, 0 };
    } effects { &services, "Strumvex", 6 };
};

int countStarting (const std::vector<std::string>& lines, const std::string& start)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind (start, 0) == 0 ? 1 : 0;
    return n;
}

// Runs the message loop until the condition holds or a minute passes.
template <typename Condition>
bool pumpUntil (Condition condition)
{
    for (int i = 0; i < 6000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

juce::Colour pixel (const juce::Image& image, float fx, float fy)
{
    return image.getPixelAt ((int) (fx * (float) image.getWidth()), (int) (fy * (float) image.getHeight()));
}

bool near (juce::Colour c, int r, int g, int b, int tolerance)
{
    return std::abs (c.getRed() - r) <= tolerance && std::abs (c.getGreen() - g) <= tolerance && std::abs (c.getBlue() - b) <= tolerance;
}

// How many pixels differ from the reference by more than the tolerance in any channel.
int differingPixels (const juce::Image& image, const juce::Image& reference, int tolerance)
{
    int differing = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            differing += near (image.getPixelAt (x, y), reference.getPixelAt (x, y).getRed(), reference.getPixelAt (x, y).getGreen(),
                               reference.getPixelAt (x, y).getBlue(), tolerance)
                             ? 0
                             : 1;
    return differing;
}

// A window with a server on a desktop of its own.
struct Rig
{
    explicit Rig (ModuleAPI& moduleApi, int effectId = 0, double minimumFrameTime = GLServer::minimumFrameSeconds)
        : api (moduleApi), loop (&moduleApi, effectId)
    {
        PictureView::shift = 0.0f;
        window.setOpaque (true);
        window.setSize (320, 200);
        window.addToDesktop (0);
        window.setVisible (true);
        server = std::make_unique<GLServer> (&api, &loop, &window, &info);
        server->SetMinimumFrameTime (minimumFrameTime);
        server->SetSize (320, 200, 320, 200);
        server->AttachTo (window);
    }
    ~Rig()
    {
        server->Detach();
        server.reset();
        window.removeFromDesktop();
    }

    bool runFrames (int count)
    {
        const int until = loop.frames.load() + count;
        return pumpUntil ([&] { return loop.frames.load() >= until; });
    }

    std::vector<std::string>& readLog()
    {
        for (auto& line : test::readLogLines (api))
            log.push_back (std::move (line));
        return log;
    }

    juce::Image screenshot (const juce::String& name)
    {
        const juce::File file = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (name);
        server->RequestScreenshot();
        pumpUntil ([&] { return countStarting (readLog(), "Screenshot written: " + file.getFullPathName().toStdString()) == 1; });
        return juce::ImageFileFormat::loadFrom (file);
    }

    ModuleAPI& api;
    PictureLoop loop;
    juce::Component window;
    DisplayInfo info;
    std::unique_ptr<GLServer> server;
    std::vector<std::string> log;
};

// HOME, and so the desktop, in a folder of the test's own: the tests run side by side, and a shared
// desktop would number one test's screenshot "(2)" while it waits for the plain name.
struct DesktopScope
{
    DesktopScope()
    {
        home.child ("Desktop").createDirectory();
        setenv ("HOME", home.path().c_str(), 1);
    }
    test::TempFolder home;
};

// What every server test needs: its own desktop folder, JUCE's GUI, and X errors ignored.
struct ServerTestScope
{
    ServerTestScope() { test::ignoreXErrors(); }
    DesktopScope desktop;
    juce::ScopedJuceInitialiser_GUI gui;
};

const juce::File reference = juce::File (STRUMVEX_FIXTURES_DIR).getChildFile ("ui/glserver-picture.png");
} // namespace

TEST (GLServer, DrawsTheFrameAndWritesScreenshots)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    test::UiHost host;
    Rig rig (host.api);
    ASSERT_TRUE (rig.runFrames (10));
    EXPECT_EQ (countStarting (rig.readLog(), "Begin initialising OPENGL"), 1);
    EXPECT_EQ (countStarting (rig.log, "Created OPENGL context"), 1);
    EXPECT_EQ (countStarting (rig.log, "Error!"), 0);
    EXPECT_EQ (countStarting (rig.log, "Display change: 320x200, scale 1"), 1);
    EXPECT_GE (rig.info.fps.load(), 1);
    EXPECT_EQ (rig.info.width.load(), 320);
    EXPECT_EQ (rig.info.height.load(), 200);

    // The view opened on the first frame was placed and rasterised on its first framed frame and is
    // drawn from then on: three draw calls (lit sprite, line, bitmap).
    int render = 0, fps = 0, calls = 0;
    ASSERT_TRUE (rig.server->GetFrameStats (&render, &fps, &calls));
    EXPECT_EQ (calls, 3);

    for (const char* name : { "SV3Screenshot.png", "SV3Screenshot(2).png" })
    {
        SCOPED_TRACE (name);
        const juce::Image shot = rig.screenshot (name);
        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getWidth(), 320);
        EXPECT_EQ (shot.getHeight(), 200);
        EXPECT_TRUE (near (pixel (shot, 0.02f, 0.05f), 26, 26, 26, 1)) << pixel (shot, 0.02f, 0.05f).toString();
        EXPECT_TRUE (near (pixel (shot, 0.5f, 0.95f), 26, 26, 26, 1));
        EXPECT_GT (pixel (shot, 0.175f, 0.5f).getBrightness(), 0.3f);  // the lit panel
        EXPECT_GT (pixel (shot, 0.5f, 0.5f).getBrightness(), 0.2f);    // the curve crosses its box's middle
        EXPECT_TRUE (near (pixel (shot, 0.45f, 0.3f), 26, 26, 26, 2)); // but not its upper left
        // The bitmap's quarters in their own colours.
        EXPECT_TRUE (near (pixel (shot, 0.75f, 0.35f), 255, 0, 0, 2)) << pixel (shot, 0.75f, 0.35f).toString();
        EXPECT_TRUE (near (pixel (shot, 0.85f, 0.35f), 0, 255, 0, 2)) << pixel (shot, 0.85f, 0.35f).toString();
        EXPECT_TRUE (near (pixel (shot, 0.75f, 0.65f), 0, 0, 255, 2)) << pixel (shot, 0.75f, 0.65f).toString();
        EXPECT_TRUE (near (pixel (shot, 0.85f, 0.65f), 255, 255, 255, 2)) << pixel (shot, 0.85f, 0.65f).toString();
        const juce::Image expected = juce::ImageFileFormat::loadFrom (reference);
        ASSERT_TRUE (expected.isValid()) << reference.getFullPathName();
        EXPECT_LE (differingPixels (shot, expected, 6), 64);
    }

    // A resize is one display change.
    rig.window.setSize (400, 250);
    rig.server->SetSize (400, 250, 400, 250);
    ASSERT_TRUE (rig.runFrames (5));
    EXPECT_EQ (countStarting (rig.readLog(), "Display change: "), 2);
    EXPECT_EQ (countStarting (rig.log, "Display change: 400x250"), 1);
}

TEST (GLServer, EveryFrameBeginsWithNoModuleDragged)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    test::UiHost host;
    staleDrags = 0;
    dragAnnouncements = 0;
    {
        Rig rig (host.api);
        ASSERT_TRUE (rig.runFrames (6));
    }
    EXPECT_GE (dragAnnouncements.load(), 3);
    EXPECT_EQ (staleDrags.load(), 0) << "the announcement of one frame reached the next";
}

TEST (GLServer, ARecreatedContextDrawsEverythingAgain)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    test::UiHost host;
    Rig rig (host.api);
    ASSERT_TRUE (rig.runFrames (10));
    rig.server->Detach();
    rig.server->AttachTo (rig.window);
    ASSERT_TRUE (rig.runFrames (10));
    EXPECT_EQ (countStarting (rig.readLog(), "Created OPENGL context"), 2);
    const juce::Image shot = rig.screenshot ("SV3Screenshot.png");
    ASSERT_TRUE (shot.isValid());
    const juce::Image expected = juce::ImageFileFormat::loadFrom (reference);
    ASSERT_TRUE (expected.isValid());
    EXPECT_LE (differingPixels (shot, expected, 6), 64);
}

TEST (GLServer, AnEffectThatDoesNotCompileDrawsNothingUntilTheSweep)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    EffectHost host;
    Rig rig (host.effects, 5, 0.0); // the sweep is 1200 frames away: as fast as frames go
    ASSERT_TRUE (rig.runFrames (10));
    EXPECT_EQ (host.effects.asks.load(), 1);
    const juce::Image shot = rig.screenshot ("SV3Screenshot.png");
    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (near (pixel (shot, 0.8f, 0.5f), 26, 26, 26, 1)) << pixel (shot, 0.8f, 0.5f).toString();
    EXPECT_GT (pixel (shot, 0.175f, 0.5f).getBrightness(), 0.3f); // the rest of the frame is drawn

    // Not asked again before frame 1200; the sweep after it lets the next batch try again.
    ASSERT_TRUE (pumpUntil ([&] { return rig.loop.frameNumber.load() >= 1190; }));
    // On a loaded machine the frames may pass 1200 before this thread runs again: the count read
    // first holds only while the frame number read after it is still below the sweep.
    const int asksBeforeSweep = host.effects.asks.load();
    if (rig.loop.frameNumber.load() < 1200)
        EXPECT_EQ (asksBeforeSweep, 1);
    ASSERT_TRUE (pumpUntil ([&] { return rig.loop.frameNumber.load() >= 1210; }));
    EXPECT_EQ (host.effects.asks.load(), 2);
}
} // namespace strumvex

namespace strumvex
{
TEST (GLServer, AFrameLikeTheOneBeforeIsShownAgainNotDrawn)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    test::UiHost host;
    Rig rig (host.api);
    ASSERT_TRUE (rig.runFrames (10));
    const int64_t drawn = rig.server->GetDrawnFrames();
    EXPECT_GE (drawn, 2); // the first frame with the view and the first that draws it
    ASSERT_TRUE (rig.runFrames (20));
    EXPECT_EQ (rig.server->GetDrawnFrames(), drawn);
    // What the window shows meanwhile is the picture, not an empty or stale surface.
    const juce::Image shown = rig.screenshot ("SV3Screenshot.png");
    ASSERT_TRUE (shown.isValid());
    EXPECT_LE (differingPixels (shown, juce::ImageFileFormat::loadFrom (reference), 6), 64);

    // The panel moves once: one frame is drawn, then that one is shown again.
    PictureView::shift = 0.15f;
    ASSERT_TRUE (rig.runFrames (10));
    EXPECT_EQ (rig.server->GetDrawnFrames(), drawn + 1);
    const juce::Image moved = rig.screenshot ("SV3Screenshot(2).png");
    ASSERT_TRUE (moved.isValid());
    EXPECT_TRUE (near (pixel (moved, 0.175f, 0.25f), 26, 26, 26, 1)) << pixel (moved, 0.175f, 0.25f).toString();
    EXPECT_GT (pixel (moved, 0.175f, 0.9f).getBrightness(), 0.3f);
    // A display change draws again.
    rig.window.setSize (400, 250);
    rig.server->SetSize (400, 250, 400, 250);
    ASSERT_TRUE (rig.runFrames (5));
    EXPECT_GT (rig.server->GetDrawnFrames(), drawn + 1);
}

TEST (GLServer, AnUnchangedWindowSlowsToTheIdlePaceUntilInputOrAMovingPictureComes)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    test::UiHost host;
    Rig rig (host.api);
    const auto framesOver = [&rig] (double seconds) {
        const double start = juce::Time::getMillisecondCounterHiRes();
        const int before = rig.loop.frames.load();
        pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - start >= seconds * 1000.0; });
        return rig.loop.frames.load() - before;
    };
    ASSERT_TRUE (rig.runFrames (GLServer::idleAfterRepeatedFrames + 5));
    EXPECT_TRUE (rig.server->IsIdle());
    const int idleFrames = framesOver (1.0);
    EXPECT_LE (idleFrames, (int) (1.0 / GLServer::idleFrameSeconds) + 2) << "an unchanged window keeps the full pace";
    EXPECT_GT (idleFrames, 0);

    // Input: the next frames come at the full pace.
    rig.server->Wake();
    const double woken = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (rig.runFrames (10));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - woken, 10 * GLServer::idleFrameSeconds * 1000.0 / 2)
        << "input waited for the idle pace";
    ASSERT_TRUE (rig.runFrames (GLServer::idleAfterRepeatedFrames + 5));
    EXPECT_TRUE (rig.server->IsIdle());

    // A picture that changes every frame brings the full pace back without input, and keeps it.
    rig.loop.moving = true;
    ASSERT_TRUE (rig.runFrames (GLServer::busyAfterChangedFrames + 1));
    EXPECT_FALSE (rig.server->IsIdle());
    EXPECT_GT (framesOver (0.5), (int) (0.5 / GLServer::idleFrameSeconds) + 2) << "a moving meter shown at the idle pace";
    EXPECT_FALSE (rig.server->IsIdle());
    rig.loop.moving = false;
}

TEST (GLServer, AnEffectThatReadsTheTimeIsDrawnEveryFrame)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    EffectHost host;
    Rig rig (host.effects, 7);
    ASSERT_TRUE (rig.runFrames (10));
    const int64_t drawn = rig.server->GetDrawnFrames();
    ASSERT_TRUE (rig.runFrames (20));
    // The frame counted last may still be drawing.
    EXPECT_GE (rig.server->GetDrawnFrames() - drawn, 19);
}

TEST (GLServer, FramesStartAtMostAboutSixtyTimesASecond)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    ServerTestScope scope;
    test::UiHost host;
    Rig rig (host.api);
    ASSERT_TRUE (rig.runFrames (5));
    // Nothing paces Xvfb's frames but the server: however fast the machine, the frames seen over a
    // second are no more than the pacing lets start (one more at each end of the span).
    const double start = juce::Time::getMillisecondCounterHiRes();
    const int before = rig.loop.frames.load();
    pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - start >= 1000.0; });
    const int frames = rig.loop.frames.load() - before;
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_LE (frames, (int) (seconds / GLServer::minimumFrameSeconds) + 2) << frames << " frames in " << seconds << " s";
    EXPECT_GT (frames, 0);
}
} // namespace strumvex
