#pragma once
// Sprites drawn with the plain bitmap program or with an effect program whose fragment body comes
// from the module API; compiled programs are kept per effect id and dropped after 1200 frames
// without use. Render thread only.
#include "ui/gl/LitSpriteRenderer.h"

#include <functional>
#include <map>
#include <string>

namespace strumvex
{
class RenderComponent;
struct MouseState;

class BitmapRenderer : public SpriteStaging
{
public:
    static constexpr int32_t unusedFrames = 1200;

    struct Effect
    {
        GLuint program = 0;
        int32_t lastUse = 0;
        GLint invWidth = -1, invHeight = -1, m = -1, r = -1, t = -1, p = -1;
        const float* parameters = nullptr;
        bool failed = false; // did not compile or link: draws nothing until swept
    };

    juce::String Setup();
    void BeginFrame();
    VertexRange Add (const DrawGroup& group, const Sprite* records);
    void Upload();
    // source supplies an effect's fragment source (and its parameters) on first use.
    using SourceOf = std::function<std::string (int effectId, void** parameters)>;
    void Draw (const DrawBatch& batch, int32_t width, int32_t height, float mouseX, float mouseY, float time, int32_t frame,
               GLuint atlasTexture, const SourceOf& source);
    juce::String CompileEffect (int32_t effectId, const std::string& source, const float* parameters);
    // Whether the effect's picture may change from frame to frame however still its records are: its
    // program reads the time, the pointer or the effect's parameters, or is not compiled yet.
    bool Animates (int32_t effectId) const;
    // The effect is shown in this frame without being drawn (the frame before is shown again).
    void MarkUsed (int32_t effectId, int32_t frame);
    // Deletes the programs not used in the last 1200 frames.
    void Sweep (int32_t frame);
    // A new context: the cached programs belonged to the old one.
    void DropEffects() { effects.clear(); }
    void Release();

    const std::map<int32_t, Effect>& GetEffects() const { return effects; }

private:
    GLuint vertexArray = 0, positionBuffer = 0, coordinateBuffer = 0;
    std::map<int32_t, Effect> effects;
};
} // namespace strumvex
