#pragma once
// The module API side that one module instance (or one view) owns: its host slot, its pool of
// 200 textures, its current colour and the draw and widget records of the current frame.
// Drawing operations run on the render thread while a frame is drawn.
#include "modules/framework/ModuleDrawingHost.h"
#include "modules/framework/SecretTexture.h"
#include "modules/framework/Sprite.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class Image;
}

namespace strumvex
{
// Where a parameter's control is on screen in the current frame.
struct WidgetRecord
{
    int32_t host = 0;
    int32_t parameter = 0;
    int32_t parameterType = 0;
    Sprite sprite;
};

class SecretModuleAPI
{
public:
    static constexpr int32_t poolSize = 200;
    static constexpr int32_t firstTexture = 7; // places 0 to 6 are never handed out

    SecretModuleAPI (ModuleDrawingHost* hostApi, int32_t host);
    ~SecretModuleAPI();
    SecretModuleAPI (const SecretModuleAPI&) = delete;
    SecretModuleAPI& operator= (const SecretModuleAPI&) = delete;

    int32_t GetHost() const { return host; }

    // Textures stay owned by this object; the module keeps the pointers for its lifetime.
    Texture* CreateTexture (int32_t kind);
    Texture* LoadImageTexture (const std::string& path, int32_t frame, int32_t frameCount);
    Texture* LoadImageTextureFromMemory (const void* bytes, size_t size, int32_t frame, int32_t frameCount);
    Texture* CreateButtonTexture (const char* text);
    Texture* CreateTextTexture (const char* text);
    Texture* CreateIconButtonTexture (const char* svgPath, float x, float y, float w, float h);
    Texture* CreateButtonTextureDark (const char* text);
    Texture* CreateButtonTextureLight (const char* text);
    Texture* CreatePanelTexture (const char* text, const Canvas2::Style& style, bool flag);
    void InvalidateTextures();

    // Draw records of the current frame.
    void ClearDrawRecords();
    const std::vector<Sprite>& GetDrawRecords() const { return drawRecords; }
    const std::vector<WidgetRecord>& GetWidgetRecords() const { return widgetRecords; }
    void AddDrawRecord (const Sprite& sprite) { drawRecords.push_back (sprite); }
    void AddWidgetRecord (const WidgetRecord& record) { widgetRecords.push_back (record); }
    void AddTintedRecord (const Sprite& sprite);
    CanvasColor GetColor() const { return colour; }
    void SetColor (uint32_t argb) { colour = Color (argb); }
    void SetColor (CanvasColor c) { colour = c; }
    Sprite GetWindowSprite() const;
    Sprite MakeSprite (const Sprite& parent, Bounds bounds, float aspect) const;
    void DrawSprite (const Sprite& sprite, Texture* texture, float aspect, float meter);
    void DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect, float meter);
    void DrawSprite (const Sprite& parent, Texture* texture, Bounds bounds, float aspect);
    void DrawTexture (const Sprite& sprite, Texture* texture, float aspect, float meter) { DrawSprite (sprite, texture, aspect, meter); }
    void DrawPointLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness, float low, float high);
    void DrawLine (const Sprite& sprite, const PointF* points, int32_t count, float thickness, float low, float high, bool flag);
    void AddShapeRecord (float a, float b, float c, float d);
    void RegisterWidget (int32_t h, int32_t parameter, const Sprite& sprite);

    // The pool place a texture was handed out from, or -1 (for tests and diagnostics).
    int32_t PlaceOf (const Texture* texture) const;

private:
    SecretTexture* takeTexture (int32_t kind);
    Texture* textureFromImage (const juce::Image& image, int32_t frame, int32_t frameCount);
    SecretTexture* raisedButton();
    void addCurve (const Sprite& sprite, uint8_t kind, const PointF* points, int32_t count, float thickness, float low, float high);

    ModuleDrawingHost* hostApi;
    std::unique_ptr<std::array<SecretTexture, poolSize>> textures;
    // Handed out, shared, once the pool is used up, so that module code never gets null.
    std::unique_ptr<SecretTexture> overflowTexture;
    bool overflowLogged = false;
    int32_t nextTexture = firstTexture;
    CanvasColor colour = CanvasColor::FromBytes (0, 0, 0, 255);
    int32_t host;
    std::vector<Sprite> drawRecords;
    std::vector<WidgetRecord> widgetRecords;
};
} // namespace strumvex
