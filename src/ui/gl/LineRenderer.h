#pragma once
// Anti-aliased curves drawn as soft quads, one per segment, solid or dashed. Each point of a curve is
// staged as four identical vertices in normalised device coordinates; the vertex shader spreads
// them into a quad from the point to the next one. Render thread only.
#include "ui/gl/DrawGroup.h"
#include "ui/gl/FrameSignature.h"

#include <juce_opengl/juce_opengl.h>

#include <vector>

namespace strumvex
{
struct VertexRange
{
    int64_t first = 0;
    int64_t count = 0;
};

class LineRenderer
{
public:
    static constexpr int32_t stagingVertices = 600000;
    static constexpr int32_t drawableVertices = 16384; // what the static index data addresses
    static constexpr int32_t maxCurvePoints = 256;

    LineRenderer();

    // Makes the program and the buffers; the error text is empty on success.
    juce::String Setup();
    void Clear() { vertexCount = 0; }
    // Stages the curves of a line group: its records come in pairs, the rectangle the curve is
    // drawn in and the curve record. Curves that would not fit the staging are left out.
    VertexRange Add (const DrawGroup& group, const Sprite* records, int32_t width, int32_t height);
    void Upload();
    void Draw (const DrawBatch& batch);
    void Release();

    int32_t GetVertexCount() const { return vertexCount; }
    // Vertex i's two coordinates.
    const float* GetVertex (int32_t i) const { return staging.data() + 2 * (size_t) i; }
    // Adds the staged vertices to a frame's signature.
    void Sign (FrameSignature& signature) const
    {
        signature.Add (vertexCount);
        signature.Add (staging.data(), (size_t) vertexCount * 2 * sizeof (float));
    }

private:
    std::vector<float> staging;
    int32_t vertexCount = 0;
    uint8_t pointsAdded = 0;
    GLuint program = 0, vertexArray = 0, indexBuffer = 0, elementBuffer = 0, pointBuffer = 0;
};
} // namespace strumvex
