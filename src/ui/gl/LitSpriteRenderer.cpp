/*
 * Draws textured sprites from two atlas textures, with either a relief lit from the texture's own
 * height data or a flat look. SpriteStaging collects positions and texture coordinates as parallel
 * arrays, and LitSpriteRenderer owns the OpenGL objects they are sent to. Setup comes first and
 * again for every new context; EnsureAtlasStorage then gives the textures memory. In a frame,
 * sprites are added, Upload sends the arrays, and Draw renders one vertex range with its own clip,
 * light, colour and meter.
 */
#include "ui/gl/LitSpriteRenderer.h"

#include "modules/framework/drawing/Texture.h"
#include "ui/gl/GLPrograms.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
using namespace juce::gl;

namespace
{
// Three vertices a triangle, two floats a vertex; positions and coordinates each take this much.
constexpr size_t stagingFloats = (size_t) SpriteStaging::maxTriangles * 3 * 2;
constexpr GLsizeiptr litStagingBytes = (GLsizeiptr) (stagingFloats * sizeof (float));

// The red channel is a height: differences between neighbouring texels tilt the normal, and equal
// neighbours give (0, 0, 1). A larger pixelSize flattens the relief. Blue is the base grey, green
// decides against meter whether half the ambient colour is added, and alpha is multiplied in last,
// giving the premultiplied colour that the blend function expects.
const char* const litFragmentShader = R"(#version 330
precision mediump float;
in vec2 uv;
uniform float invWidth;
uniform float invHeight;
uniform float pixelSize;
uniform float lightIntensity;
uniform float lightDistance;
uniform float lightX;
uniform float lightY;
uniform float meter;
uniform vec3 ambientColor;
uniform sampler2D tex;
out vec4 color;
float sigmoid (float x) { return x * (1.0 - abs (x) * 0.5); }
void main()
{
    vec4 wave = texture (tex, uv);
    float s01 = textureOffset (tex, uv, ivec2 (-1, 0)).r;
    float s21 = textureOffset (tex, uv, ivec2 (1, 0)).r;
    float s10 = textureOffset (tex, uv, ivec2 (0, -1)).r;
    float s12 = textureOffset (tex, uv, ivec2 (0, 1)).r;
    vec3 va = normalize (vec3 (pixelSize, 0.0, s01 - s21));
    vec3 vb = normalize (vec3 (0.0, pixelSize, s12 - s10));
    vec3 norm = cross (va, vb);
    vec3 pixel = vec3 (gl_FragCoord.x * invWidth - (lightX - 0.5), gl_FragCoord.y * invHeight + (lightY - 0.5), 0.1 * lightDistance);
    vec3 lightDir = normalize (pixel + vec3 (-0.5, -0.5, 0.0));
    vec3 reflected = normalize (reflect (-lightDir, norm));
    float shine = dot (reflected, vec3 (0.0, 0.0, 1.0));
    float grey = sigmoid (shine) + wave.b;
    color = vec4 (grey, grey, grey, 1.0);
    if (wave.g > meter)
        color = vec4 (vec3 (grey) + ambientColor * 0.5, 1.0);
    color *= wave.a;
}
)";

// Uses blue, green and alpha as the lit program does but ignores the height. The light and size
// uniforms do not exist here, so their lookups in Setup yield -1.
const char* const flatFragmentShader = R"(#version 330
precision mediump float;
in vec2 uv;
uniform float meter;
uniform vec3 ambientColor;
uniform sampler2D tex;
out vec4 color;
void main()
{
    vec4 col = texture (tex, uv);
    float grey = col.b;
    color = vec4 (grey, grey, grey, 1.0);
    if (col.g > meter)
        color = vec4 (vec3 (grey) + ambientColor * 0.5, 1.0);
    color *= col.a;
}
)";

// Passing no pixels reserves memory with undefined contents, so a region has to be uploaded before
// it is sampled. The texture stays bound afterwards.
void allocateAtlas (GLuint texture)
{
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, LitSpriteRenderer::atlasSize, LitSpriteRenderer::atlasSize, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, nullptr);
}
} // namespace

SpriteStaging::SpriteStaging() : positions (stagingFloats, 0.0f), coordinates (stagingFloats, 0.0f) {}

// A sprite has six corners in the order AppendQuad writes them. Sprite 2, corner 1 starts at float
// (12 + 1) * 2 = 26.
juce::Point<float> SpriteStaging::GetPosition (int32_t sprite, int corner) const
{
    const size_t at = ((size_t) sprite * 6 + (size_t) corner) * 2;
    return { positions[at], positions[at + 1] };
}

juce::Point<float> SpriteStaging::GetTextureCoordinate (int32_t sprite, int corner) const
{
    const size_t at = ((size_t) sprite * 6 + (size_t) corner) * 2;
    return { coordinates[at], coordinates[at + 1] };
}

// Only the staged part is signed; leftovers of a longer earlier frame lie beyond it and cannot
// make equal frames look different.
void SpriteStaging::Sign (FrameSignature& signature) const
{
    const size_t floats = (size_t) triangleCount * 6;
    signature.Add (triangleCount);
    signature.Add (positions.data(), floats * sizeof (float));
    signature.Add (coordinates.data(), floats * sizeof (float));
}

// Writes without a bounds check, so the caller must leave room for two more triangles below
// maxTriangles.
void SpriteStaging::AppendQuad (float left, float top, float right, float bottom, float u0, float v0, float u1, float v1)
{
    float* p = positions.data() + (size_t) triangleCount * 6;
    float* t = coordinates.data() + (size_t) triangleCount * 6;
    // Both arrays must list the corners in the same order, since vertex i takes its position and
    // its coordinate from the same index. The two triangles share the diagonal from right top to
    // left bottom.
    const float corners[12] = { right, bottom, right, top, left, bottom, right, top, left, top, left, bottom };
    const float uvs[12] = { u1, v1, u1, v0, u0, v1, u1, v0, u0, v0, u0, v1 };
    std::copy (corners, corners + 12, p);
    std::copy (uvs, uvs + 12, t);
    triangleCount += 2;
}

juce::String LitSpriteRenderer::Setup (const Canvas2::Style& style)
{
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFrontFace (GL_CCW);
    glEnable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST);
    juce::String errors;
    const GLuint vs = GLPrograms::CompileShaderText (GLPrograms::spriteVertexShader, GL_VERTEX_SHADER, errors);
    const GLuint fs = GLPrograms::CompileShaderText (style.flat ? flatFragmentShader : litFragmentShader, GL_FRAGMENT_SHADER, errors);
    program = GLPrograms::LinkProgram (vs, fs, errors);
    // Leaves before any texture or buffer is made.
    if (errors.isNotEmpty())
        return errors;

    glGenTextures (2, atlas);
    for (GLuint texture : atlas)
    {
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Nearest filtering copies texels unblended and needs no mipmaps, which are never created.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glUseProgram (program);
    invWidth = glGetUniformLocation (program, "invWidth");
    invHeight = glGetUniformLocation (program, "invHeight");
    pixelSizeAt = glGetUniformLocation (program, "pixelSize");
    meter = glGetUniformLocation (program, "meter");
    ambientColor = glGetUniformLocation (program, "ambientColor");
    lightIntensity = glGetUniformLocation (program, "lightIntensity");
    lightDistance = glGetUniformLocation (program, "lightDistance");
    lightX = glGetUniformLocation (program, "lightX");
    lightY = glGetUniformLocation (program, "lightY");

    glGenVertexArrays (1, &vertexArray);
    glBindVertexArray (vertexArray);
    glGenBuffers (1, &positionBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, positionBuffer);
    glBufferData (GL_ARRAY_BUFFER, litStagingBytes, nullptr, GL_DYNAMIC_DRAW);
    // The pointer captures whichever array buffer is bound at this moment, so each buffer is bound
    // just before its own attribute is described.
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenBuffers (1, &coordinateBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, coordinateBuffer);
    glBufferData (GL_ARRAY_BUFFER, litStagingBytes, nullptr, GL_STATIC_DRAW);
    glVertexAttribPointer (1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray (0);
    glEnableVertexAttribArray (1);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    // A new context has empty textures: both atlases are given storage and drawn again.
    allocate = 1;
    storage = false;
    // The new buffer has no coordinates yet, and UploadStaging sends them only while this is set.
    coordinatesPending = 1;
    return {};
}

// Binds the first atlas merely as a starting state; Draw picks the atlas again for its batch.
void LitSpriteRenderer::BeginFrame()
{
    glUseProgram (program);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUniform1i (glGetUniformLocation (program, "tex"), 0);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, atlas[0]);
    glBindVertexArray (vertexArray);
}

// Does nothing once storage exists, because allocating again would discard the pictures in the
// atlases. A zero name means that Setup has not made the textures.
void LitSpriteRenderer::EnsureAtlasStorage()
{
    if (storage || atlas[0] == 0)
        return;
    allocateAtlas (atlas[0]);
    allocateAtlas (atlas[1]);
    storage = true;
}

// Scales the texture's place from atlas texels to the range 0 to 1, so a left edge at half the
// atlas size becomes 0.5. The record must have a texture, and one already placed in the atlas.
void SpriteStaging::AppendAtlasQuad (float left, float top, float right, float bottom, const Sprite& record)
{
    const Bounds a = record.texture->GetAtlasRect();
    const float s = 1.0f / (float) LitSpriteRenderer::atlasSize;
    AppendQuad (left, top, right, bottom, a.x * s, a.y * s, (a.x + a.w) * s, (a.y + a.h) * s);
}

void SpriteStaging::UploadStaging (GLuint positionBuffer, GLuint coordinateBuffer)
{
    glBindBuffer (GL_ARRAY_BUFFER, positionBuffer);
    // A triangle takes 24 bytes: three vertices of two 4-byte floats.
    glBufferSubData (GL_ARRAY_BUFFER, 0, (GLsizeiptr) triangleCount * 24, positions.data());
    if (coordinatesPending != 0)
    {
        glBindBuffer (GL_ARRAY_BUFFER, coordinateBuffer);
        // Coordinates are sent as the whole array rather than the staged part, and skipped
        // entirely when nothing flagged them.
        glBufferSubData (GL_ARRAY_BUFFER, 0, litStagingBytes, coordinates.data());
        coordinatesPending = 0;
    }
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

VertexRange LitSpriteRenderer::Add (const DrawGroup& group, const Sprite* records)
{
    // Halves round away from zero.
    return AddSprites (group, records, [this] (const Sprite& r) {
        // Position and size are rounded separately, so a sprite keeps its width wherever it moves.
        // With x = 10.4 and ww = 20.4 it spans 10 to 30; rounding the sum 30.8 would make it 21
        // wide.
        const float left = std::round (r.x), top = std::round (r.y);
        AppendAtlasQuad (left, top, std::round (r.ww) + left, std::round (r.hh) + top, r);
    });
}

void LitSpriteRenderer::Upload()
{
    UploadStaging (positionBuffer, coordinateBuffer);
}

// Sets all the state a sprite batch relies on, because a line batch drawn in between changes the
// program and the blend function.
void BeginSpriteDraw (GLuint program, const DrawBatch& batch, int32_t height)
{
    glUseProgram (program);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable (GL_CULL_FACE);
    glFrontFace (GL_CCW);
    glEnable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    // A clip whose width and height both reach a million counts as no clip.
    if (batch.clip[2] < 1.0e6f || batch.clip[3] < 1.0e6f)
    {
        // The clip is measured from the top but the scissor box from the bottom: at height 600, a
        // clip at y 50 that is 100 high starts at 600 - 150 = 450. The test stays enabled after
        // the draw, hence the explicit disable in the other branch.
        glScissor ((GLint) batch.clip[0], (GLint) ((float) height - (batch.clip[3] + batch.clip[1])), (GLsizei) batch.clip[2],
                   (GLsizei) batch.clip[3]);
        glEnable (GL_SCISSOR_TEST);
    }
    else
    {
        glDisable (GL_SCISSOR_TEST);
    }
}

// Upload must have run for the range, and width and height must not be zero.
void LitSpriteRenderer::Draw (const DrawBatch& batch, int32_t width, int32_t height, float pixelSize)
{
    BeginSpriteDraw (program, batch, height);
    GLPrograms::SetUniform (pixelSizeAt, pixelSize);
    GLPrograms::SetUniform (invWidth, 1.0f / (float) width);
    GLPrograms::SetUniform (invHeight, 1.0f / (float) height);
    // A higher meter lowers the threshold and lights more texels: 0 gives 0.99, 0.5 gives 0.49,
    // and 1 is clamped to 0.
    GLPrograms::SetUniform (meter, std::clamp (0.99f - batch.thicknessOrMeter, 0.0f, 1.0f));
    if (ambientColor != -1)
        glUniform3f (ambientColor, batch.colour.r / 255.0f, batch.colour.g / 255.0f, batch.colour.b / 255.0f);
    GLPrograms::SetUniform (lightIntensity, batch.light[2]);
    GLPrograms::SetUniform (lightDistance, batch.light[3]);
    GLPrograms::SetUniform (lightX, batch.light[0]);
    GLPrograms::SetUniform (lightY, batch.light[1]);
    glBindVertexArray (vertexArray);
    glActiveTexture (GL_TEXTURE0);
    // View index 0 reads the first atlas; any other index reads the second.
    glBindTexture (GL_TEXTURE_2D, atlas[batch.viewIndex == 0 ? 0 : 1]);
    glDrawArrays (GL_TRIANGLES, (GLint) batch.firstVertex, (GLsizei) batch.vertexCount);
}

// Needs the context still current. Zeroed atlas names also stop EnsureAtlasStorage from allocating
// until Setup has run again.
void LitSpriteRenderer::Release()
{
    glDeleteVertexArrays (1, &vertexArray);
    glDeleteBuffers (1, &positionBuffer);
    glDeleteBuffers (1, &coordinateBuffer);
    glDeleteTextures (2, atlas);
    glDeleteProgram (program);
    vertexArray = positionBuffer = coordinateBuffer = program = 0;
    atlas[0] = atlas[1] = 0;
}
} // namespace strumvex
