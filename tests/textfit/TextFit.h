#pragma once
// Whether drawn texts fit: every text operation of a frame's textures is laid out and drawn alone through
// the rasteriser's own text layout, at the size the atlas holds the texture, into an image with room
// around the texture. Its ink must stay inside the texture (a glyph inside its cell) and inside the box
// the operation gave, every line must be drawn whole (no ellipsis, nothing left out by the fitted
// layout), and no ink may lie on another text's ink, within a texture or between sprites on screen.
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"
#include "settings/TextConversion.h"
#include "ui/atlas/RasterFonts.h"
#include "ui/atlas/SpriteRasterizer.h"
#include "ui/atlas/TextLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace strumvex::test
{
class TextFit
{
public:
    // Ink is a pixel of more than a quarter coverage; a pixel of slack is allowed at every edge.
    static constexpr int inkAlpha = 64;
    static constexpr int slack = 1;

    struct Ink
    {
        std::string text;
        juce::Rectangle<float> rect; // in the sprite's or texture's pixels
        float fontHeight = 0.0f;     // as laid out, in the same pixels
    };

    // Checks one texture drawn at w x h logical pixels; the inks of its texts in those pixels.
    std::vector<Ink> CheckTexture (const Texture& texture, float w, float h, const std::string& where)
    {
        const int divisor = atlasDivisor (w, h);
        const int pw = (int) w / divisor, ph = (int) h / divisor;
        std::vector<Ink> inks;
        if (pw <= 0 || ph <= 0)
            return inks;
        const auto key = std::make_pair (&texture, std::make_pair (pw, ph));
        if (auto found = checked.find (key); found != checked.end())
            return found->second;

        const DrawList& layer = texture.GetLayer (0);
        const juce::Image whole = rasterise (layer, -1, pw, ph);
        pictures[key] = whole;
        DrawListReader reader (layer);
        DrawCommand c;
        while (reader.Next (c))
            if (c.Op() == DrawOp::Text || c.Op() == DrawOp::TextWithFont)
                if (auto ink = checkText (c, pw, ph, where); ink.has_value())
                {
                    inks.push_back (*ink);
                    checkShown (layer, c, whole, pw, ph, where);
                }
        for (size_t i = 0; i < inks.size(); ++i)
            for (size_t j = i + 1; j < inks.size(); ++j)
                if (overlap (inks[i].rect, inks[j].rect))
                    fault (where, "\"" + inks[i].text + "\" and \"" + inks[j].text + "\" are drawn over each other");
        for (auto& ink : inks)
        {
            ink.rect = ink.rect * (float) divisor;
            ink.fontHeight *= (float) divisor;
        }
        checked[key] = inks;
        return inks;
    }

    // Checks the textured sprites of a frame, drawn in this order: each text alone, and no text's ink on
    // another's, nor under a later sprite that draws texts of its own.
    void CheckFrame (const std::vector<Sprite>& sprites, const std::string& where)
    {
        struct Placed
        {
            size_t sprite;
            Ink ink;
        };
        std::vector<Placed> placed;
        for (size_t i = 0; i < sprites.size(); ++i)
        {
            const Sprite& s = sprites[i];
            if (s.texture == nullptr || s.kind != 0 || s.ww < 1.0f || s.hh < 1.0f)
                continue;
            for (auto ink : CheckTexture (*s.texture, s.ww, s.hh, where))
            {
                smallest = smallest > 0.0f ? std::min (smallest, ink.fontHeight) : ink.fontHeight;
                ink.rect = ink.rect.translated (s.x, s.y);
                placed.push_back ({ i, ink });
            }
        }
        for (size_t a = 0; a < placed.size(); ++a)
            for (size_t b = a + 1; b < placed.size(); ++b)
                if (placed[a].sprite != placed[b].sprite && overlap (placed[a].ink.rect, placed[b].ink.rect))
                    fault (where, "\"" + placed[a].ink.text + "\" at " + str (placed[a].ink.rect) + " and \"" + placed[b].ink.text
                                      + "\" at " + str (placed[b].ink.rect) + " are drawn over each other");
        // A later sprite that writes texts is a tile of its own: where its pixels cover an earlier text,
        // that text is lost.
        for (const auto& p : placed)
            for (const auto& q : placed)
                if (q.sprite > p.sprite && covers (sprites[q.sprite], p.ink.rect.reduced ((float) slack)))
                {
                    fault (where, "\"" + p.ink.text + "\" at " + str (p.ink.rect) + " is covered by the sprite of \"" + q.ink.text
                                      + "\" at " + str (spriteRect (sprites[q.sprite])));
                    break;
                }
    }

    const std::vector<std::string>& Faults() const { return faults; }
    // The smallest font a text of the frames checked was laid out in, in screen pixels (0: no text).
    float SmallestFont() const { return smallest; }
    std::string Report (size_t most = 30) const
    {
        std::string r;
        for (size_t i = 0; i < faults.size() && i < most; ++i)
            r += faults[i] + "\n";
        if (faults.size() > most)
            r += "... and " + std::to_string (faults.size() - most) + " more\n";
        return r;
    }

private:
    static int atlasDivisor (float w, float h)
    {
        const int sw = (int) w, sh = (int) h;
        return (sw > 4096 || sh > 4096 || (sw > 1024 && (long long) sw * sh > 0x40000)) ? 2 : 1;
    }

    static juce::Rectangle<float> spriteRect (const Sprite& s) { return { s.x, s.y, s.ww, s.hh }; }

    // Whether the sprite's rasterised texture has an opaque pixel inside the area (screen pixels).
    bool covers (const Sprite& s, juce::Rectangle<float> area) const
    {
        const juce::Rectangle<float> overlap = area.getIntersection (spriteRect (s));
        if (overlap.isEmpty() || s.texture == nullptr)
            return false;
        const int divisor = atlasDivisor (s.ww, s.hh);
        const auto found = pictures.find ({ s.texture, { (int) s.ww / divisor, (int) s.hh / divisor } });
        if (found == pictures.end() || ! found->second.isValid())
            return true;
        const juce::Image& picture = found->second;
        const float sx = (float) picture.getWidth() / s.ww, sy = (float) picture.getHeight() / s.hh;
        const juce::Image::BitmapData bits (picture, juce::Image::BitmapData::readOnly);
        const int x0 = std::max (0, (int) std::floor ((overlap.getX() - s.x) * sx));
        const int x1 = std::min (picture.getWidth(), (int) std::ceil ((overlap.getRight() - s.x) * sx));
        const int y0 = std::max (0, (int) std::floor ((overlap.getY() - s.y) * sy));
        const int y1 = std::min (picture.getHeight(), (int) std::ceil ((overlap.getBottom() - s.y) * sy));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (bits.getPixelColour (x, y).getAlpha() > inkAlpha)
                    return true;
        return false;
    }

    static bool overlap (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        return a.reduced ((float) slack).intersects (b.reduced ((float) slack));
    }

    static std::string str (juce::Rectangle<float> r)
    {
        return "(" + std::to_string ((int) r.getX()) + ", " + std::to_string ((int) r.getY()) + ", " + std::to_string ((int) r.getWidth())
               + " x " + std::to_string ((int) r.getHeight()) + ")";
    }

    void fault (const std::string& where, const std::string& what)
    {
        const std::string text = where + ": " + what;
        if (std::find (faults.begin(), faults.end(), text) == faults.end())
            faults.push_back (text);
    }

    // The ink of the glyphs drawn as the layout draws them, in the texture's pixels, or empty.
    static juce::Rectangle<int> inkOf (const TextArrangement& a, int margin, int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            DrawArrangedText (g, a);
        }
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
        int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (bits.getPixelColour (x, y).getAlpha() > inkAlpha)
                {
                    x0 = std::min (x0, x);
                    y0 = std::min (y0, y);
                    x1 = std::max (x1, x);
                    y1 = std::max (y1, y);
                }
        if (x1 < 0)
            return {};
        return { x0 - margin, y0 - margin, x1 - x0 + 1, y1 - y0 + 1 };
    }

    // The texture's colour layer through the sprite rasteriser, without the operation at skip (-1: all).
    // With only set, just the operation at that offset.
    juce::Image rasterise (const DrawList& layer, int32_t skip, int w, int h, int32_t only = -1)
    {
        std::vector<uint8_t> bytes { 1, 0, 0, 0, 0, (uint8_t) (w >> 8), (uint8_t) w, (uint8_t) (h >> 8), (uint8_t) h };
        DrawListReader reader (layer);
        DrawCommand c;
        while (reader.Next (c))
            if (c.Offset() != skip && (only < 0 || c.Offset() == only))
                bytes.insert (bytes.end(), c.Bytes(), c.Bytes() + c.Size());
        juce::Image image (juce::Image::ARGB, w, h, true);
        SpriteRasterizer::RenderIntoImage (bytes.data(), (int32_t) bytes.size(), image, 1.0f, &fonts);
        return image;
    }

    // A text that a later drawing of its texture covers (or that is drawn in its background's colour)
    // changes few of the texture's pixels.
    void checkShown (const DrawList& layer, const DrawCommand& text, const juce::Image& whole, int w, int h, const std::string& where)
    {
        const juce::Image without = rasterise (layer, text.Offset(), w, h);
        const juce::Image::BitmapData a (whole, juce::Image::BitmapData::readOnly), b (without, juce::Image::BitmapData::readOnly);
        const juce::Image alone = rasterise (layer, -1, w, h, text.Offset());
        const juce::Image::BitmapData own (alone, juce::Image::BitmapData::readOnly);
        int changed = 0, ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                changed += a.getPixelColour (x, y) != b.getPixelColour (x, y) ? 1 : 0;
                ink += own.getPixelColour (x, y).getAlpha() > inkAlpha ? 1 : 0;
            }
        if (ink > 0 && 2 * changed < ink)
            fault (where, "\"" + std::string (text.Text()) + "\" in a texture of " + std::to_string (w) + " x " + std::to_string (h)
                              + " is mostly hidden: what is drawn after it covers it");
    }

    // Whether a line drawn with ellipsis on keeps all its characters.
    static bool drawnWhole (const juce::Font& font, const juce::String& line, juce::Rectangle<float> box)
    {
        juce::GlyphArrangement drawn;
        drawn.addCurtailedLineOfText (font, line, 0.0f, 0.0f, box.getWidth(), true);
        juce::String shown;
        for (int i = 0; i < drawn.getNumGlyphs(); ++i)
            shown << juce::String::charToString (drawn.getGlyph (i).getCharacter());
        return shown == line;
    }

    std::optional<Ink> checkText (const DrawCommand& c, int w, int h, const std::string& where)
    {
        const std::string text (c.Text());
        const juce::String juceText = ToJuceString (text);
        if (juceText.trim().isEmpty())
            return std::nullopt;
        const int margin = std::max (w, h);
        const juce::Rectangle<float> box ((float) margin + c.Float (0) * (float) w, (float) margin + c.Float (1) * (float) h,
                                          c.Float (2) * (float) w, c.Float (3) * (float) h);
        if (! (box.getWidth() > 0.0f && box.getHeight() > 0.0f))
            return std::nullopt;
        const bool named = c.Op() == DrawOp::TextWithFont;
        const TextArrangement a = ArrangeText (juceText, box, c.Alignment(), fonts, named ? 0 : c.Font(),
                                               named ? ToJuceString (c.FontName()) : juce::String());
        const std::string what = "\"" + text + "\" in a texture of " + std::to_string (w) + " x " + std::to_string (h);

        if (a.lineCount == 0)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (a.font, a.text, a.box.getX(), a.box.getY(), a.box.getWidth(), a.box.getHeight(),
                                  juce::Justification (36), a.lineLimit, 1.0f);
            juce::String shown, letters;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                if (! glyphs.getGlyph (i).isWhitespace())
                    shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
            for (auto ch : juceText)
                if (! juce::CharacterFunctions::isWhitespace (ch))
                    letters << juce::String::charToString (ch);
            if (shown != letters)
                fault (where, what + " is cut short to \"" + shown.toStdString() + "\"");
        }
        for (int i = 0; i < a.lineCount; ++i)
            if (! drawnWhole (a.font, a.lines[i], a.lineBoxes[i]))
                fault (where, what + " is cut short to fit its box");

        const juce::Rectangle<int> ink = inkOf (a, margin, w, h);
        if (ink.isEmpty())
            return std::nullopt;
        const juce::Rectangle<float> inkRect = ink.toFloat();
        const juce::Rectangle<float> region (0.0f, 0.0f, (float) w, (float) h);
        const juce::Rectangle<float> ownBox = box.translated ((float) -margin, (float) -margin);
        if (! region.expanded ((float) slack).contains (inkRect))
            fault (where, what + " has ink at " + str (inkRect) + ", outside its texture");
        else if (! ownBox.expanded ((float) slack).contains (inkRect))
            fault (where, what + " has ink at " + str (inkRect) + ", outside its box " + str (ownBox));
        return Ink { text, inkRect, a.font.getHeight() };
    }

    RasterFonts fonts;
    float smallest = 0.0f;
    std::vector<std::string> faults;
    std::map<std::pair<const Texture*, std::pair<int, int>>, std::vector<Ink>> checked;
    std::map<std::pair<const Texture*, std::pair<int, int>>, juce::Image> pictures;
};
} // namespace strumvex::test
