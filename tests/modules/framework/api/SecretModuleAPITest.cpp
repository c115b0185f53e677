/*
 * Exercises SecretModuleAPI against a fake host and checks what its calls leave behind: log lines,
 * texture places, draw-list commands, draw records and widget records. Each test builds its own
 * FakeHost and then one or more module APIs on the host's api member, so the host is destroyed
 * last. Texture contents are read back through a DrawListReader on a layer, while sprites, curves
 * and shapes are read from the queued records. The image tests encode each pixel's position in its
 * colour, which lets them prove which part of a strip was loaded.
 */
#include "modules/framework/api/SecretModuleAPI.h"
#include "modules/common/ModuleHostFakes.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include "common/TestSupport.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strumvex
{
namespace
{
// The host side over test services; parameter types there are host * 100 + parameter.
struct FakeHost : test::TestHost
{
    // Reads the log anew on each call, so a test can check it before and after a step.
    std::vector<std::string> logged() { return test::readLogLines (api); }
    // Refers to the host's own style, so a change here reaches textures created afterwards. The
    // base class is constructed before this member, so api is ready when the reference is bound.
    Canvas2::Style& style = api.GetStyle();
};

Sprite apiBox (float x, float y, float w, float h)
{
    Sprite s;
    s.x = x;
    s.y = y;
    s.ww = w;
    s.hh = h;
    return s;
}

// A strip whose pixels say where they come from: red = column % 256, green = column / 256, blue = row.
juce::MemoryBlock pngStrip (int width, int height)
{
    // The image starts uncleared, which is fine because the loops write every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x % 256), (juce::uint8) (x / 256), (juce::uint8) y, (juce::uint8) 255));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    EXPECT_TRUE (png.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

// Column of the image that the first pixel of a Pixels row came from (bytes blue, green, red, alpha).
int sourceColumn (const uint8_t* pixel)
{
    // Undoes the colour coding of pngStrip: column 299 is stored as red 43 and green 1, and 43 +
    // 256 * 1 gives 299 again.
    return pixel[2] + 256 * pixel[1];
}

TEST (SecretModuleAPI, PostedMessagesAreLoggedAndKeptPerModuleUntilTaken)
{
    FakeHost host;
    // Two modules share one host, which shows that a waiting message belongs to the module while
    // the log belongs to the host.
    SecretModuleAPI first (&host.api, 1), second (&host.api, 2);
    EXPECT_EQ (first.TakePostedMessage(), "");
    first.PostMessage ("No parser for sample format");
    first.PostMessage ("Error loading sampler");
    EXPECT_EQ (second.TakePostedMessage(), "") << "another module has none";
    EXPECT_EQ (first.TakePostedMessage(), "Error loading sampler") << "the latest one waits";
    EXPECT_EQ (first.TakePostedMessage(), "") << "taken once";
    const auto lines = host.logged();
    // Has to end the test on failure, because size() - 2 is unsigned and would wrap round with
    // fewer than two lines.
    ASSERT_GE (lines.size(), 2u);
    EXPECT_EQ (lines[lines.size() - 2], "No parser for sample format") << "logged even without verbose mode";
    EXPECT_EQ (lines.back(), "Error loading sampler");
}

TEST (SecretModuleAPI, HandsOutTexturesFromPlaceSeven)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 12);
    EXPECT_EQ (api.GetHost(), 12);
    Texture* first = api.CreateTexture (1);
    Texture* second = api.CreateTexture (2);
    EXPECT_EQ (api.PlaceOf (first), 7);
    EXPECT_EQ (api.PlaceOf (second), 8);
    EXPECT_EQ (static_cast<SecretTexture*> (first)->GetKind(), 1);
    EXPECT_EQ (static_cast<SecretTexture*> (second)->GetKind(), 2);
}

TEST (SecretModuleAPI, AUsedUpPoolHandsOutADummyAndLogsOnce)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 3);
    // 193 textures fill places 7 to 199, the last being 7 + 192.
    for (int i = 0; i < 193; ++i)
        ASSERT_EQ (api.PlaceOf (api.CreateTexture (1)), 7 + i);
    EXPECT_TRUE (host.logged().empty());

    // Both requests exceed the pool, yet the log gains a single line. The caller still gets a
    // texture it can draw on, recognisable by place -1.
    Texture* extra = api.CreateTexture (1);
    Texture* another = api.CreateTexture (2);
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (api.PlaceOf (extra), -1);
    EXPECT_EQ (host.logged().size(), 1u);
    another->DrawFlatPanel(); // drawable like any other texture
    EXPECT_FALSE (another->IsEmpty());
}

TEST (SecretModuleAPI, ImageStripsGiveOneFrame)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    const juce::MemoryBlock png = pngStrip (300, 100);

    struct Case
    {
        int frame, frameCount, width, firstColumn;
    };
    // The frame width is the strip width divided by the frame count, rounded down. For frame 1 of
    // 7, 300 / 7 gives 42, so the frame covers columns 42 to 83 and the strip's last 6 columns
    // belong to no frame.
    const Case cases[] = { { 2, 3, 100, 200 }, { 0, 3, 100, 0 }, { 1, 7, 42, 42 }, { 0, 1, 300, 0 } };
    for (const auto& c : cases)
    {
        auto* t = static_cast<SecretTexture*> (api.LoadImageTextureFromMemory (png.getData(), png.getSize(), c.frame, c.frameCount));
        ASSERT_NE (t, nullptr);
        EXPECT_EQ (t->GetKind(), SecretTexture::bitmap);
        EXPECT_EQ (t->GetWidth(), c.width);
        EXPECT_EQ (t->GetHeight(), 100);

        DrawListReader reader (t->GetLayer (0));
        DrawCommand pixels;
        ASSERT_TRUE (reader.Next (pixels));
        ASSERT_EQ (pixels.Op(), DrawOp::Pixels);
        EXPECT_EQ (pixels.PixelWidth(), c.width);
        EXPECT_EQ (pixels.PixelHeight(), 100);
        EXPECT_EQ (sourceColumn (pixels.PixelRow (0)), c.firstColumn);
        // The last pixel of the last row, at 4 bytes a pixel. For frame 2 of 3 it must come from
        // column 200 + 100 - 1 = 299.
        const uint8_t* last = pixels.PixelRow (99) + 4 * (c.width - 1);
        EXPECT_EQ (sourceColumn (last), c.firstColumn + c.width - 1);
        EXPECT_EQ (last[0], 99) << "blue holds the row";
        EXPECT_EQ (last[3], 255);
        // The frame is a single Pixels command, with nothing else in the layer.
        EXPECT_FALSE (reader.Next (pixels));
    }
}

TEST (SecretModuleAPI, ImageFilesLoadAndBadImagesUseNoPlace)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    test::TempFolder folder;
    const juce::MemoryBlock png = pngStrip (30, 10);
    // The length is passed explicitly because PNG data contains zero bytes, which would cut a
    // plain C string short.
    const juce::File file = folder.write ("strip.png", std::string ((const char*) png.getData(), png.getSize()));
    Texture* t = api.LoadImageTexture (file.getFullPathName().toStdString(), 1, 3);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (api.PlaceOf (t), 7);

    const std::string garbage = "not an image at all";
    EXPECT_EQ (api.LoadImageTextureFromMemory (garbage.data(), garbage.size(), 0, 1), nullptr);
    EXPECT_EQ (api.LoadImageTexture (folder.child ("missing.png").getFullPathName().toStdString(), 0, 1), nullptr);
    // Frames count from 0, so a strip of 3 has frames 0 to 2 and 3 is refused.
    EXPECT_EQ (api.LoadImageTextureFromMemory (png.getData(), png.getSize(), 3, 3), nullptr) << "frame outside the strip";
    EXPECT_EQ (api.LoadImageTextureFromMemory (png.getData(), png.getSize(), 0, 0), nullptr) << "no frames";
    // Place 8 directly follows the one good image at 7, so the four failed loads took no place.
    EXPECT_EQ (api.PlaceOf (api.CreateTexture (1)), 8);
}

TEST (SecretModuleAPI, DrawSpriteQueuesTintedRecords)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    Texture* t = api.CreateTexture (1);
    // The packed colour is alpha, red, green, blue: 0x10, 0x20 and 0x30 are the 16, 32 and 48
    // expected in the record.
    api.SetColor (0xff102030u);

    api.DrawSprite (apiBox (0, 0, 100, 100), t, 0, 0.25f);
    api.DrawSprite (apiBox (0, 0, 100, 100), t, 2, 0.5f);
    api.DrawSprite (apiBox (0, 0, 100, 100), nullptr, 0, 0.5f);
    const auto& records = api.GetDrawRecords();
    ASSERT_EQ (records.size(), 2u) << "a null texture is skipped";
    EXPECT_EQ (records[0].ww, 100.0f);
    EXPECT_EQ (records[0].meter, 0.25f);
    EXPECT_EQ (records[0].colour, CanvasColor::FromBytes (16, 32, 48, 255));
    // The second draw leaves a box 50 high, centred in the original 100: y = (100 - 50) / 2 = 25.
    // The texture itself then reports that height too.
    EXPECT_EQ (records[1].y, 25.0f);
    EXPECT_EQ (records[1].hh, 50.0f);
    EXPECT_EQ (records[1].texture, t);
    EXPECT_EQ (static_cast<SecretTexture*> (t)->GetHeight(), 50);

    api.ClearDrawRecords();
    EXPECT_TRUE (api.GetDrawRecords().empty());
}

TEST (SecretModuleAPI, MakeSpriteTurnsNegativeHeightsRound)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    const Sprite parent = apiBox (0, 0, 200, 100);
    // Both boxes span 0.5 to 0.9 of the parent's height: a start of 0.9 with height -0.4 is the
    // same as a start of 0.5 with height 0.4. Rounding may differ slightly, hence the float
    // comparisons.
    const Sprite a = api.MakeSprite (parent, { 0.1f, 0.9f, 0.5f, -0.4f }, 0);
    const Sprite b = api.MakeSprite (parent, { 0.1f, 0.5f, 0.5f, 0.4f }, 0);
    EXPECT_FLOAT_EQ (a.x, b.x);
    EXPECT_FLOAT_EQ (a.y, b.y);
    EXPECT_FLOAT_EQ (a.ww, b.ww);
    EXPECT_FLOAT_EQ (a.hh, b.hh);
}

TEST (SecretModuleAPI, CurvesFollowTheirSprite)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    const PointF points[] = { { 0, 0 }, { 1, 1 } };
    api.SetColor (CanvasColor::FromBytes (1, 2, 3, 4));
    // One point makes no line, and the call then queues nothing at all, not even the sprite's
    // record.
    api.DrawPointLine (apiBox (0, 0, 100, 70), points, 1, 2, 0, 1);
    EXPECT_TRUE (api.GetDrawRecords().empty());

    api.DrawPointLine (apiBox (0, 0, 100, 70), points, 2, 2, 0, 1);
    api.DrawLine (apiBox (0, 0, 100, 700), points, 2, 2, 1, -1, true);
    const auto& records = api.GetDrawRecords();
    // Each curve call queues two records, the sprite first and its curve right after, so the
    // curves sit at 1 and 3.
    ASSERT_EQ (records.size(), 4u);
    EXPECT_EQ (records[0].kind, 0);
    EXPECT_EQ (records[1].kind, 1);
    // Compares addresses: the record points at the caller's array, which must therefore outlive
    // the records.
    EXPECT_EQ (records[1].points, points);
    EXPECT_EQ (records[1].CurveCount(), 2);
    EXPECT_FLOAT_EQ (records[1].CurveThickness(), 0.2f);
    EXPECT_EQ (records[1].colour, CanvasColor::FromBytes (1, 2, 3, 4));
    EXPECT_EQ (records[3].kind, 3);
    // The same thickness of 2 gave 0.2 in the box 70 high; in the one 700 high it reaches the
    // upper limit of 0.5.
    EXPECT_FLOAT_EQ (records[3].CurveThickness(), 0.5f) << "at most half";
    EXPECT_EQ (records[3].CurveHigh(), -1.0f);
}

TEST (SecretModuleAPI, ShapesAndWidgets)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 12);
    api.AddShapeRecord (1, 2, 3, 4);
    ASSERT_EQ (api.GetDrawRecords().size(), 1u);
    EXPECT_EQ (api.GetDrawRecords()[0].kind, 4);
    EXPECT_EQ (api.GetDrawRecords()[0].hh, 4.0f);
    EXPECT_EQ (api.GetWindowSprite().ww, 1000.0f);

    // Host 0 stands for the module's own host, here 12, so parameter 3 gets type 12 * 100 + 3 =
    // 1203. Another number, such as 5 below, is kept.
    api.RegisterWidget (0, 3, apiBox (1, 2, 3, 4));
    api.RegisterWidget (5, 4, apiBox (1, 2, 3, 4));
    ASSERT_EQ (api.GetWidgetRecords().size(), 2u);
    EXPECT_EQ (api.GetWidgetRecords()[0].host, 12);
    EXPECT_EQ (api.GetWidgetRecords()[0].parameterType, 1203);
    EXPECT_EQ (api.GetWidgetRecords()[1].host, 5);
    // Clearing the draw records drops the widget records as well.
    api.ClearDrawRecords();
    EXPECT_TRUE (api.GetWidgetRecords().empty());
}

TEST (SecretModuleAPI, InvalidateTexturesMarksOnlyDrawnOnes)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    Texture* drawn = api.CreateTexture (1);
    Texture* blank = api.CreateTexture (1);
    drawn->DrawFlatPanel();
    // Both flags are reset first, so that a set flag afterwards can only come from
    // InvalidateTextures.
    drawn->GetLayer (0).SetChanged (false);
    blank->GetLayer (0).SetChanged (false);
    api.InvalidateTextures();
    EXPECT_TRUE (drawn->IsChanged());
    EXPECT_FALSE (blank->IsChanged());
}

TEST (SecretModuleAPI, ButtonTexturesFollowTheStyle)
{
    FakeHost host;
    SecretModuleAPI api (&host.api, 1);
    // Lists the command numbers of layer 0 in drawing order; the other layers are not included.
    auto commandsOf = [] (const Texture* t) {
        std::vector<int> ops;
        DrawListReader reader (t->GetLayer (0));
        DrawCommand c;
        while (reader.Next (c))
            ops.push_back (c.Op());
        return ops;
    };

    Texture* raised = api.CreateButtonTexture ("Play");
    EXPECT_TRUE (raised->ContainsText ("Play"));
    EXPECT_EQ (commandsOf (raised), (std::vector<int> { 5, 16, 6, 16, 6, 16, 5, 15 }));
    EXPECT_FALSE (raised->GetLayer (2).GetSize() == 0) << "lit behind the text";

    // The flat style leaves out the two middle 6, 16 pairs of the raised button.
    host.style.flat = true;
    Texture* flat = api.CreateButtonTexture ("Play");
    EXPECT_EQ (commandsOf (flat), (std::vector<int> { 5, 16, 5, 15 }));

    Texture* icon = api.CreateIconButtonTexture ("M 0 0 L 1 1", 0.2f, 0.2f, 0.6f, 0.6f);
    EXPECT_EQ (commandsOf (icon).back(), DrawOp::SvgPath);
    // The flat style is still on here, yet the dark button keeps the full raised sequence.
    Texture* dark = api.CreateButtonTextureDark ("Stop");
    EXPECT_EQ (commandsOf (dark), (std::vector<int> { 5, 16, 6, 16, 6, 16, 5, 15 }));
    // A null text is accepted and leaves just the first two commands, without the closing 5, 15 of
    // the buttons.
    Texture* text = api.CreateTextTexture (nullptr);
    EXPECT_EQ (commandsOf (text), (std::vector<int> { 5, 16 }));
}
} // namespace
} // namespace strumvex
