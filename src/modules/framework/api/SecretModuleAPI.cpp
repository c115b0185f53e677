/*
 * Gives one module slot its drawing and host services. Textures come from a fixed pool and are
 * filled with button art, text, panels or image frames; drawing calls then turn sprites that refer
 * to them into records, which pile up in call order until they are cleared. Widget records are
 * gathered beside them, so that a parameter can be matched to its place on the face. Parameter,
 * resource and message calls are passed on to the host API, with the slot's own id filled in where
 * the caller gives none.
 */
#include "modules/framework/api/SecretModuleAPI.h"

#include "settings/ByteBuffer.h"
#include "settings/PatchGraphNode.h"
#include "settings/TextConversion.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <chrono>
#include <thread>

namespace strumvex
{
namespace
{
// Sets the list's current colour, so it has to come before the shape or text it is meant for.
void grey (DrawList& list, float level)
{
    list.SetColor (ColorGrey (level));
}
} // namespace

// The host API is used right here, so it must not be null. The pool is allocated whole, which
// keeps each texture at a fixed address while module code holds pointers to it.
SecretModuleAPI::SecretModuleAPI (ModuleAPI* api, int32_t hostId)
    : hostApi (api), textures (std::make_unique<std::array<SecretTexture, poolSize>>()), host (hostId)
{
    // Fetched once and kept; it may be null, in which case StopCpuTimer measures nothing.
    cpuCounter = hostApi->GetCpuCounter (host);
    drawRecords.reserve (16);
}

SecretModuleAPI::~SecretModuleAPI() = default;

// One message is held at a time: a second post before TakePostedMessage replaces the first. The
// lock covers just the pending text, so the host is called without holding it, and the text is
// moved last because both host calls still need it.
void SecretModuleAPI::PostMessage (std::string text)
{
    hostApi->Log (text, true);
    hostApi->SetInfoText (text, true);
    const std::lock_guard<std::mutex> guard (messageLock);
    pendingMessage = std::move (text);
}

// Takes and empties in one step under the lock, so a message is delivered once and a further call
// returns an empty string.
std::string SecretModuleAPI::TakePostedMessage()
{
    const std::lock_guard<std::mutex> guard (messageLock);
    return std::exchange (pendingMessage, std::string());
}

// Hands out pool slots in rising order, and nextTexture is therefore also the number of slots in
// use. The result is never null, so callers draw into it without a check.
SecretTexture* SecretModuleAPI::takeTexture (int32_t kind)
{
    if (nextTexture < poolSize)
    {
        SecretTexture& texture = (*textures)[(size_t) nextTexture++];
        texture.SetKind (kind);
        return &texture;
    }
    // The pool is used up: module code expects a texture, so it gets one that is never shown
    // correctly rather than memory past the pool.
    if (overflowTexture == nullptr)
        overflowTexture = std::make_unique<SecretTexture>();
    // Logged a single time, as a module that keeps asking would otherwise add an entry with each
    // request.
    if (! overflowLogged)
    {
        overflowLogged = true;
        if (hostApi != nullptr)
            hostApi->Log (("Texture pool of host " + std::to_string (host) + " is used up; further textures are not shown").c_str(), true);
    }
    // All requests beyond the pool share this one texture, so what the previous one drew is wiped
    // before the new kind is set.
    overflowTexture->Clear();
    overflowTexture->SetKind (kind);
    return overflowTexture.get();
}

// There is one start value, so timed sections cannot nest: a second start discards the first.
void SecretModuleAPI::StartCpuTimer()
{
    cpuStart = juce::Time::getHighResolutionTicks();
}

void SecretModuleAPI::StopCpuTimer()
{
    if (cpuCounter == nullptr)
        return;
    // Ticks divided by ticks per second give seconds, and the factor 1000 makes milliseconds:
    // 24000 ticks at 10000000 per second are 2.4 ms.
    const double elapsedMs = (double) (juce::Time::getHighResolutionTicks() - cpuStart)
                             / (double) juce::Time::getHighResolutionTicksPerSecond() * 1000.0;
    // The drawing side reads and clears the counter with exchanges of its own.
    std::atomic_ref<float> counter (*cpuCounter);
    // Adds to what is already there, so several timed sections sum up until the reader clears the
    // counter.
    counter.exchange (counter.load() + (float) elapsedMs);
}

// A host id of 0 stands for this object's own slot, here as in Disconnect and RegisterWidget.
void SecretModuleAPI::SetParameterType (int32_t h, int32_t parameter, int32_t type)
{
    hostApi->SetParameterType (h == 0 ? host : h, parameter, type);
}

void SecretModuleAPI::Disconnect (PluginHostID h, int32_t parameter, int32_t kind)
{
    hostApi->Disconnect (h == 0 ? host : h, parameter, kind);
}

// Without a node, the slot's own one is looked up in the patch graph through the instance id in
// its plug-in slot record. If the record or the node is not there, the request is dropped
// silently.
void SecretModuleAPI::LoadPluginResource (PatchGraphNode* node, int32_t type, std::string spec)
{
    if (node == nullptr)
    {
        const PluginSlotRecord* record = hostApi->GetPluginSlot (host);
        if (record == nullptr)
            return;
        node = PatchGraphNode::Find (hostApi->GetPatchGraph(), record->instanceId.load());
        if (node == nullptr)
            return;
    }
    hostApi->LoadPluginResource (node, type, spec);
}

Texture* SecretModuleAPI::CreateTexture (int32_t kind)
{
    return takeTexture (kind);
}

// Compares addresses, so the result is the pool index; null and the shared overflow texture both
// give -1.
int32_t SecretModuleAPI::PlaceOf (const Texture* texture) const
{
    for (int32_t i = 0; i < poolSize; ++i)
        if (&(*textures)[(size_t) i] == texture)
            return i;
    return -1;
}

// Cuts one frame out of a strip whose frames lie side by side. All checks come before takeTexture,
// so a failed load uses up no pool slot.
Texture* SecretModuleAPI::textureFromImage (const juce::Image& decoded, int32_t frame, int32_t frameCount)
{
    // A frame outside the strip would read past the image's rows.
    if (! decoded.isValid() || frameCount < 1 || frame < 0 || frame >= frameCount)
        return nullptr;
    // One known pixel layout, whatever format the file was decoded to.
    const juce::Image image = decoded.convertedToFormat (juce::Image::ARGB);
    const int32_t frameWidth = image.getWidth() / frameCount;
    // Multiplied in 64 bits before dividing, so a wide strip cannot overflow. With a width of 640
    // and 10 frames, frame 3 starts at column 192 and is 64 wide; with 100 and 3, each frame is 33
    // wide and frame 2 starts at 66.
    const int32_t firstColumn = (int32_t) (((int64_t) image.getWidth() * frame) / frameCount);
    SecretTexture* texture = takeTexture (SecretTexture::bitmap);
    texture->SetPixelSize (frameWidth, image.getHeight());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // The pointer starts at the frame's first column, but the stride stays that of the whole
    // strip, so each step down lands in the same column of the next row.
    texture->GetLayer (0).Pixels (pixels.getPixelPointer (firstColumn, 0), pixels.lineStride, frameWidth, image.getHeight());
    return texture;
}

Texture* SecretModuleAPI::LoadImageTexture (std::string path, int32_t frame, int32_t frameCount)
{
    // A juce::File needs an absolute path, so a relative one yields null, which DrawSprite accepts
    // and skips.
    const auto text = ToJuceString (path);
    if (! juce::File::isAbsolutePath (text))
        return nullptr;
    const juce::File file (text);
    juce::Image image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        image = juce::ImageFileFormat::loadFrom (file);
    return textureFromImage (image, frame, frameCount);
}

Texture* SecretModuleAPI::LoadImageTextureFromMemory (const ByteBuffer& bytes, int32_t frame, int32_t frameCount)
{
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge count;
    // the overload below answers 0 with null.
    return LoadImageTextureFromMemory (bytes.data, bytes.size > 0 ? (size_t) bytes.size : 0, frame, frameCount);
}

Texture* SecretModuleAPI::LoadImageTextureFromMemory (const void* bytes, size_t size, int32_t frame, int32_t frameCount)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    juce::Image image = juce::ImageFileFormat::loadFrom (bytes, size);
    if (! image.isValid())
        image = juce::ImageFileFormat::loadFrom (bytes, size);
    return textureFromImage (image, frame, frameCount);
}

// Later shapes cover earlier ones: the dark full-size rectangle stays visible as a thin rim around
// the two gradient halves. The upper half reaches down to 0.53 and the lower starts at 0.5, so no
// gap shows between them. A null text leaves the button blank for CreateIconButtonTexture.
Texture* SecretModuleAPI::CreateButtonTexture (const char* text)
{
    const Canvas2::Style& style = hostApi->GetStyle();
    SecretTexture* t = takeTexture (SecretTexture::layered);
    DrawList& c = t->GetLayer (0);
    if (style.flat)
        t->DrawDisplayPanel (style, false);
    else
    {
        t->DrawLightRectangle ({ 0.01f, 0.01f, 0.98f, 0.98f }, 0.5f);
        grey (c, 0.1f);
        c.RoundedRectangle (0, 0, 1, 1, 0.1f, 0);
        c.SetGradient (Gradient::VerticalGreys (0.0f, 0.5f, 10, 170, 112, 93));
        c.RoundedRectangle (0.01f, 0.01f, 0.98f, 0.52f, 0.1f, 0);
        c.SetGradient (Gradient::VerticalGreys (0.5f, 1.0f, 90, 93, 86, 56));
        c.RoundedRectangle (0.01f, 0.5f, 0.98f, 0.48f, 0.1f, 0);
    }
    if (text != nullptr)
    {
        grey (c, style.flat ? style.knobTextColor : 0.15f);
        c.Text (text, 0.05f, 0, 0.9f, 1.0f, 1, 1);
    }
    return t;
}

Texture* SecretModuleAPI::CreateTextTexture (const char* text)
{
    SecretTexture* t = takeTexture (SecretTexture::layered);
    t->DrawRectangle ({ 0, 0, 1, 1 }, 0.1f, 0, 0.1f);
    if (text != nullptr)
    {
        DrawList& c = t->GetLayer (0);
        grey (c, hostApi->GetStyle().knobTextColor);
        c.Text (text, 0.05f, 0, 0.9f, 1.0f, 1, 1);
    }
    return t;
}

// The icon goes into the same layer after the blank button, and so on top of it, in the colour a
// button text would have.
Texture* SecretModuleAPI::CreateIconButtonTexture (const char* svgPath, float x, float y, float w, float h)
{
    Texture* t = CreateButtonTexture (nullptr);
    const Canvas2::Style& style = hostApi->GetStyle();
    DrawList& c = t->GetLayer (0);
    grey (c, style.flat ? style.knobTextColor : 0.15f);
    c.SvgPath (svgPath, x, y, w, h);
    return t;
}

// Shared base of the dark and light text buttons. It ignores the host's style, and the caller
// draws its text last so that it lies over the gradients.
SecretTexture* SecretModuleAPI::raisedButton()
{
    SecretTexture* t = takeTexture (SecretTexture::layered);
    DrawList& c = t->GetLayer (0);
    grey (c, 0.1f);
    c.RoundedRectangle (0, 0, 1, 1, 0.1f, 0);
    c.SetGradient (Gradient::VerticalGreys (0.0f, 0.5f, 15, 170, 112, 93));
    c.RoundedRectangle (0.01f, 0.02f, 0.98f, 0.52f, 0.1f, 0);
    c.SetGradient (Gradient::VerticalGreys (0.5f, 1.0f, 80, 93, 86, 56));
    c.RoundedRectangle (0.01f, 0.5f, 0.98f, 0.46f, 0.1f, 0);
    return t;
}

Texture* SecretModuleAPI::CreateButtonTextureDark (const char* text)
{
    SecretTexture* t = raisedButton();
    DrawList& c = t->GetLayer (0);
    c.SetColor (CanvasColor::FromBytes (51, 51, 51));
    c.Text (text, 0, 0, 1, 1, 1, 1);
    return t;
}

Texture* SecretModuleAPI::CreateButtonTextureLight (const char* text)
{
    SecretTexture* t = raisedButton();
    DrawList& c = t->GetLayer (0);
    grey (c, 1.0f);
    c.Text (text, 0, 0, 1, 1, 1, 1);
    return t;
}

// Colours come from the style passed in, not from the host's current one.
Texture* SecretModuleAPI::CreatePanelTexture (const char* text, const Canvas2::Style& style, bool flag)
{
    SecretTexture* t = takeTexture (SecretTexture::layered);
    t->Clear();
    t->DrawDisplayPanel (style, flag);
    if (text != nullptr)
    {
        DrawList& c = t->GetLayer (0);
        grey (c, style.knobTextColor);
        c.Text (text, 0.05f, 0, 0.9f, 1.0f, 1, 0);
    }
    return t;
}

// Marks the filled textures among the slots handed out so far; empty ones are passed over.
void SecretModuleAPI::InvalidateTextures()
{
    for (int32_t i = 0; i < nextTexture; ++i)
    {
        SecretTexture& texture = (*textures)[(size_t) i];
        if (! texture.IsEmpty())
            texture.GetLayer (0).SetChanged (true);
    }
}

void SecretModuleAPI::ClearDrawRecords()
{
    drawRecords.clear();
    widgetRecords.clear();
}

// Works on a copy, so the caller's sprite keeps its own colour. The tint is the colour member at
// the moment of the call; changing it later does not affect records already added.
void SecretModuleAPI::AddTintedRecord (const Sprite& sprite)
{
    Sprite record = sprite;
    record.colour = colour;
    drawRecords.push_back (record);
}

Sprite SecretModuleAPI::GetWindowSprite()
{
    const CanvasSize size = hostApi->GetCanvasSize();
    return Sprite (size.width, size.height);
}

// A negative height means the bounds extend upwards from y: y 0.8 with h -0.3 becomes y 0.5 with h
// 0.3. An aspect of 0 skips the fitting.
Sprite SecretModuleAPI::MakeSprite (const Sprite& parent, Bounds bounds, float aspect)
{
    if (bounds.h < 0.0f)
    {
        bounds.y += bounds.h;
        bounds.h = -bounds.h;
    }
    const Sprite sprite = Sprite::Sub (parent, bounds);
    return aspect != 0.0f ? sprite.FitAspect (aspect) : sprite;
}

void SecretModuleAPI::DrawSprite (const Sprite& sprite, Texture* texture, float aspect, float meter)
{
    // Nothing to show, for example after an image failed to load.
    if (texture == nullptr)
        return;
    Sprite r = aspect != 0.0f ? sprite.FitAspect (aspect) : sprite;
    r.meter = meter;
    r.texture = texture;
    // Set after the aspect fitting, so the texture gets the size it is really shown at.
    texture->SetSize (r.ww, r.hh);
    AddTintedRecord (r);
}

void SecretModuleAPI::DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect, float meter)
{
    DrawSprite (Sprite::Sub (parent, bounds), texture, aspect, meter);
}

// The overload taking a meter overwrites the sprite's value, so the one the sub-sprite already has
// is passed along to preserve it.
void SecretModuleAPI::DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect)
{
    const Sprite sub = Sprite::Sub (parent, bounds);
    DrawSprite (sub, texture, aspect, sub.meter);
}

// Adds two records, the sprite itself and then the curve, and the order matters to anything that
// reads them in sequence. Fewer than two points make no line, and then neither record is added.
void SecretModuleAPI::addCurve (const Sprite& sprite, uint8_t kind, const PointF* points, int32_t count, float thickness,
                                float low, float high)
{
    if (count < 2 || points == nullptr)
        return;
    const int32_t height = hostApi->GetCanvasSize().height;
    AddTintedRecord (sprite);
    // The thickness is a fraction of the sprite's height measured against the canvas height.
    const float t = height > 0 ? std::min (sprite.hh / (float) height * thickness, 0.5f) : 0.0f;
    Sprite curve;
    Sprite::Curve (curve, kind, points, count, t, low, high);
    AddTintedRecord (curve);
}

void SecretModuleAPI::DrawPointLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness, float low, float high)
{
    addCurve (sprite, 1, points, count, thickness, low, high);
}

void SecretModuleAPI::DrawLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness, float low, float high, bool flag)
{
    addCurve (sprite, flag ? 3 : 2, points, count, thickness, low, high);
}

// Starts from the window sprite for the remaining fields; the four values replace its position and
// size as they are, with no scaling by a parent.
void SecretModuleAPI::AddShapeRecord (float a, float b, float c, float d)
{
    Sprite r = GetWindowSprite();
    r.kind = 4;
    r.x = a;
    r.y = b;
    r.ww = c;
    r.hh = d;
    AddTintedRecord (r);
}

// The parameter's type is read at registration, so SetParameterType has to come first for the
// record to carry the new type.
void SecretModuleAPI::RegisterWidget (int32_t h, int32_t parameter, const Sprite& sprite)
{
    if (h == 0)
        h = host;
    widgetRecords.push_back ({ h, parameter, hostApi->GetParameterType (h, parameter), sprite });
}

// Zero or a negative count still sleeps for 100 microseconds, so a loop that polls with it does
// not spin at full load.
void SleepMilliseconds (int n)
{
    if (n > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (n));
    else
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}
} // namespace strumvex
