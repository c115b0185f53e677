// The OpenGL server in a real window under Xvfb with Mesa's software renderer.
#include "ui/gl/GLServer.h"

#include "modules/framework/drawing/SecretTexture.h"
#include "ui/RenderComponent.h"
#include "ui/UiTestHost.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace strumvex
{
namespace
{
bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// A bare virtual X server has no window manager, so atoms that one makes (such as WM_PROTOCOLS) are
// missing and JUCE's window set-up gets X errors that Xlib's default handler turns into an exit.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

// A lit panel on the left, a rising curve in the middle and a bitmap of four colours on the right.
class PictureView : public View
{
public:
    explicit PictureView (ModuleAPI* api) : View (api, 0)
    {
        lit = GetAPI()->CreateTexture (SecretTexture::layered);
        lit->DrawRectangle ({ 0, 0, 1, 1 }, 0.1f, 0.0f, 0.8f);
        lit->DrawLightRectangle ({ 0, 0, 1, 1 }, 0.5f);
        bitmap = GetAPI()->CreateTexture (SecretTexture::bitmap);
        bitmap->SetSize (2, 2); // an image keeps its own size, however large it is shown
        // Pixels stored blue, green, red, alpha: red, green, blue and white quarters.
        const uint8_t pixels[] = { 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255 };
        bitmap->GetLayer (0).Pixels (pixels, 8, 2, 2);
        for (int i = 0; i < 32; ++i)
            curve[i] = { (float) i / 31.0f, 1.0f - (float) i / 31.0f };
    }

    bool _Draw (const Sprite& area, const MouseState&, const KeyState&) override
    {
        SetColor (CanvasColor::FromBytes (255, 255, 255));
        DrawTexture (Sprite::Sub (area, 0.05f, 0.2f, 0.25f, 0.6f), lit);
        DrawCurve (Sprite::Sub (area, 0.4f, 0.2f, 0.2f, 0.6f), RecordKind::pointCurve, curve, 32, 0.01f, 0.0f, 1.0f);
        DrawTexture (Sprite::Sub (area, 0.7f, 0.2f, 0.2f, 0.6f), bitmap);
        return true;
    }

private:
    Texture* lit = nullptr;
    Texture* bitmap = nullptr;
    PointF curve[32];
};

// Opens the picture on the render thread's first frame and counts the frames.
class PictureLoop : public RenderComponent
{
public:
    using RenderComponent::RenderComponent;
    int GetRedrawMode() const override { return 0; }
    void Update (int, int, bool, bool) override
    {
        if (! opened)
        {
            OpenView (new PictureView (api));
            opened = true;
        }
        ++frames;
    }
    std::atomic<int> frames { 0 };
    bool opened = false;
};

std::vector<std::string> takeLog (ModuleAPI& api, std::vector<std::string>& lines)
{
    std::string line;
    char c = 0;
    while (api.ReadLog (&c))
    {
        if (c == '\n')
        {
            lines.push_back (line);
            line.clear();
        }
        else
        {
            line += c;
        }
    }
    return lines;
}

int countStarting (const std::vector<std::string>& lines, const std::string& start)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind (start, 0) == 0 ? 1 : 0;
    return n;
}

// Runs the message loop until the condition holds or ten seconds pass.
template <typename Condition>
bool pumpUntil (Condition condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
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
} // namespace

TEST (GLServer, DrawsTheFrameAndWritesScreenshots)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X server: run under xvfb-run -a";
    const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("glserver", "");
    ASSERT_TRUE (home.getChildFile ("Desktop").createDirectory());
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ignoreXErrors();
        test::UiHost host;
        PictureLoop loop (&host.api);
        juce::Component window;
        window.setOpaque (true);
        window.setSize (320, 200);
        window.addToDesktop (0);
        window.setVisible (true);
        DisplayInfo info;
        std::vector<std::string> log;
        {
            GLServer server (&host.api, &loop, &window, &info);
            server.SetSize (320, 200, 320, 200);
            server.AttachTo (window);
            ASSERT_TRUE (pumpUntil ([&] { return loop.frames.load() >= 10; }));
            takeLog (host.api, log);
            EXPECT_EQ (countStarting (log, "Created OPENGL context"), 1);
            EXPECT_EQ (countStarting (log, "Error!"), 0);
            EXPECT_EQ (countStarting (log, "Display change: 320x200, scale 1"), 1);
            EXPECT_GE (info.fps.load(), 1);
            EXPECT_EQ (info.width.load(), 320);
            EXPECT_EQ (info.height.load(), 200);

            // The view opened on the first frame, was placed and rasterised on its first framed frame
            // and is drawn from then on: three draw calls (lit sprite, line, bitmap).
            int render = 0, fps = 0, calls = 0;
            ASSERT_TRUE (server.GetFrameStats (&render, &fps, &calls));
            EXPECT_EQ (calls, 3);

            for (const char* name : { "SV3Screenshot.png", "SV3Screenshot(2).png" })
            {
                SCOPED_TRACE (name);
                const juce::File file = home.getChildFile ("Desktop").getChildFile (name);
                EXPECT_TRUE (server.RequestScreenshot());
                ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile() && file.getSize() > 0; }));
                pumpUntil ([&] { takeLog (host.api, log); return countStarting (log, "Screenshot written: " + file.getFullPathName().toStdString()) == 1; });
                const juce::Image shot = juce::ImageFileFormat::loadFrom (file);
                ASSERT_TRUE (shot.isValid());
                EXPECT_EQ (shot.getWidth(), 320);
                EXPECT_EQ (shot.getHeight(), 200);
                EXPECT_TRUE (near (pixel (shot, 0.02f, 0.05f), 26, 26, 26, 1)) << pixel (shot, 0.02f, 0.05f).toString();
                EXPECT_TRUE (near (pixel (shot, 0.5f, 0.95f), 26, 26, 26, 1));
                // The lit panel is lighter than the background.
                EXPECT_GT (pixel (shot, 0.175f, 0.5f).getBrightness(), 0.3f);
                // The curve runs from the lower left to the upper right of its box.
                EXPECT_GT (pixel (shot, 0.5f, 0.5f).getBrightness(), 0.2f) << pixel (shot, 0.5f, 0.5f).toString();
                EXPECT_TRUE (near (pixel (shot, 0.45f, 0.3f), 26, 26, 26, 2));
                // The bitmap's quarters in their own colours.
                EXPECT_TRUE (near (pixel (shot, 0.75f, 0.35f), 255, 0, 0, 2)) << pixel (shot, 0.75f, 0.35f).toString();
                EXPECT_TRUE (near (pixel (shot, 0.85f, 0.35f), 0, 255, 0, 2)) << pixel (shot, 0.85f, 0.35f).toString();
                EXPECT_TRUE (near (pixel (shot, 0.75f, 0.65f), 0, 0, 255, 2)) << pixel (shot, 0.75f, 0.65f).toString();
                EXPECT_TRUE (near (pixel (shot, 0.85f, 0.65f), 255, 255, 255, 2)) << pixel (shot, 0.85f, 0.65f).toString();
            }

            // A resize is one display change.
            window.setSize (400, 250);
            server.SetSize (400, 250, 400, 250);
            const int now = loop.frames.load();
            ASSERT_TRUE (pumpUntil ([&] { return loop.frames.load() >= now + 5; }));
            takeLog (host.api, log);
            EXPECT_EQ (countStarting (log, "Display change: "), 2);
            EXPECT_EQ (countStarting (log, "Display change: 400x250"), 1);
            server.Detach();
        }
        window.removeFromDesktop();
    }
    home.deleteRecursively();
}
} // namespace strumvex
