/*
 * Draws batches of atlas sprites with OpenGL, each batch through the fragment program of its
 * effect id. After Setup, a frame collects quads with Add, sends them with Upload and draws ranges
 * of them with Draw. Programs are compiled the first time Draw meets their id, kept in the effects
 * map with the frame of their last use, and deleted by Sweep once idle. The OpenGL context must be
 * current for all calls that touch buffers or programs.
 */
#include "ui/gl/BitmapRenderer.h"

#include "modules/framework/drawing/Texture.h"
#include "ui/gl/GLPrograms.h"

#include <cmath>

namespace strumvex
{
using namespace juce::gl;

namespace
{
// Three vertices of two floats make 24 bytes per triangle. The cast comes first so that the
// product is computed in the wide type.
constexpr GLsizeiptr stagingBytes = (GLsizeiptr) SpriteStaging::maxTriangles * 3 * 2 * (GLsizeiptr) sizeof (float);
} // namespace

juce::String BitmapRenderer::Setup()
{
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFrontFace (GL_CCW);
    glEnable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST);
    glGenVertexArrays (1, &vertexArray);
    glGenBuffers (1, &positionBuffer);
    glGenBuffers (1, &coordinateBuffer);
    coordinatesPending = 1;
    effects.clear(); // programs of an earlier context are gone with it
    return {};
}

void BitmapRenderer::BeginFrame()
{
    // Looked up with find, since operator[] would insert an empty entry that Draw would take for a
    // compiled program.
    const auto plain = effects.find (0);
    if (plain == effects.end())
        return;
    glUseProgram (plain->second.program);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUniform1i (glGetUniformLocation (plain->second.program, "bitmapTex"), 0);
    glActiveTexture (GL_TEXTURE0);
    glBindVertexArray (vertexArray);
}

VertexRange BitmapRenderer::Add (const DrawGroup& group, const Sprite* records)
{
    return AddSprites (group, records, [this] (const Sprite& r) {
        // Position and size are rounded separately, so a sprite keeps its pixel size wherever it
        // stands. With a width of 20.4, x = 10.6 gives 11 to 31 and x = 10.4 gives 10 to 30;
        // rounding the right edge instead would make the second 21 wide.
        const float left = std::floor (r.x + 0.5f), top = std::floor (r.y + 0.5f);
        const float right = left + std::floor (r.ww + 0.5f), bottom = top + std::floor (r.hh + 0.5f);
        if (TextureKindOf (r) == 3)
            AppendQuad (left, top, right, bottom, 0.0f, 0.0f, 1.0f, 1.0f); // an effect quad shows the whole square
        else
            AppendAtlasQuad (left, top, right, bottom, r);
    });
}

void BitmapRenderer::Upload()
{
    // Until a first effect has been compiled the buffers have no storage. CompileEffect then
    // allocates them and sends the staged vertices itself, so the first frame is drawn too.
    if (! effects.empty() && triangleCount != 0)
        UploadStaging (positionBuffer, coordinateBuffer);
}

juce::String BitmapRenderer::CompileEffect (int32_t effectId, const std::string& source, const float* parameters)
{
    // The entry is replaced without deleting an earlier program, so call this only for an id not
    // in the map, as Draw does. It stays there after a failure, which keeps Draw from compiling
    // again each frame.
    Effect& effect = effects[effectId] = Effect();
    juce::String errors;
    const GLuint vs = GLPrograms::CompileShaderText (GLPrograms::spriteVertexShader, GL_VERTEX_SHADER, errors);
    const GLuint fs = GLPrograms::CompileShaderText (source.c_str(), GL_FRAGMENT_SHADER, errors);
    effect.program = GLPrograms::LinkProgram (vs, fs, errors);
    // Only the pointer is kept, and Draw reads four floats through it, so the memory must outlive
    // the effect; changed values show in the next draw.
    effect.parameters = parameters;
    if (errors.isNotEmpty())
    {
        effect.failed = true;
        return errors;
    }
    glBindVertexArray (vertexArray);
    // glVertexAttribPointer records the buffer bound at that moment, so each buffer must be bound
    // before its own pointer call. The vertex array keeps both for Draw.
    glBindBuffer (GL_ARRAY_BUFFER, positionBuffer);
    glBufferData (GL_ARRAY_BUFFER, stagingBytes, positions.data(), GL_STATIC_DRAW);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer (GL_ARRAY_BUFFER, coordinateBuffer);
    glBufferData (GL_ARRAY_BUFFER, stagingBytes, coordinates.data(), GL_STATIC_DRAW);
    glVertexAttribPointer (1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray (0);
    glEnableVertexAttribArray (1);
    glUseProgram (effect.program);
    effect.invWidth = glGetUniformLocation (effect.program, "invWidth");
    effect.invHeight = glGetUniformLocation (effect.program, "invHeight");
    effect.r = glGetUniformLocation (effect.program, "r");
    effect.t = glGetUniformLocation (effect.program, "t");
    effect.m = glGetUniformLocation (effect.program, "m");
    effect.p = glGetUniformLocation (effect.program, "p");
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    return {};
}

void BitmapRenderer::Draw (const DrawBatch& batch, int32_t width, int32_t height, float mouseX, float mouseY, float time,
                           int32_t frame, GLuint atlasTexture, const SourceOf& source)
{
    auto found = effects.find (batch.effectId);
    if (found == effects.end())
    {
        void* parameters = nullptr;
        const std::string text = source ? source (batch.effectId, &parameters) : std::string();
        if (CompileEffect (batch.effectId, text, static_cast<const float*> (parameters)).isNotEmpty())
        {
            // Kept, failed, from this frame on: tried again only once the sweep drops it, 1200
            // frames later, rather than in every frame.
            effects[batch.effectId].lastUse = frame;
            return;
        }
        found = effects.find (batch.effectId);
    }
    Effect& effect = found->second;
    if (effect.failed)
        return; // a program that did not compile draws nothing until the sweep lets it be compiled again
    effect.lastUse = frame;
    BeginSpriteDraw (effect.program, batch, height);
    if (effect.r != -1)
        glUniform2f (effect.r, 1000.0f, 1000.0f);
    GLPrograms::SetUniform (effect.t, time);
    if (effect.m != -1)
        glUniform2f (effect.m, mouseX, mouseY);
    if (effect.p != -1 && effect.parameters != nullptr)
        glUniform4f (effect.p, effect.parameters[0], effect.parameters[1], effect.parameters[2], effect.parameters[3]);
    GLPrograms::SetUniform (effect.invWidth, 1.0f / (float) width);
    GLPrograms::SetUniform (effect.invHeight, 1.0f / (float) height);
    glBindVertexArray (vertexArray);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, atlasTexture);
    glDrawArrays (GL_TRIANGLES, (GLint) batch.firstVertex, (GLsizei) batch.vertexCount);
    glBindVertexArray (0);
}

bool BitmapRenderer::Animates (int32_t effectId) const
{
    const auto found = effects.find (effectId);
    // Which uniforms a program uses is known only after compiling, so an unknown id counts as
    // animated and gets drawn, which compiles it.
    if (found == effects.end())
        return true;
    const Effect& e = found->second;
    return ! e.failed && (e.t != -1 || e.m != -1 || e.p != -1);
}

void BitmapRenderer::MarkUsed (int32_t effectId, int32_t frame)
{
    // A program that failed keeps the frame of its failure, so the sweep still lets it be tried again.
    if (auto found = effects.find (effectId); found != effects.end() && ! found->second.failed)
        found->second.lastUse = frame;
}

void BitmapRenderer::Sweep (int32_t frame)
{
    for (auto it = effects.begin(); it != effects.end();)
    {
        // With a limit of 1200, frame 2000 drops an effect last used in frame 799 and keeps one
        // from frame 800. A dropped effect is compiled again when next drawn.
        if (it->second.lastUse < frame - unusedFrames)
        {
            glDeleteProgram (it->second.program);
            it = effects.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void BitmapRenderer::Release()
{
    // Must run while the context is still current, since the names mean nothing outside it.
    glDeleteVertexArrays (1, &vertexArray);
    glDeleteBuffers (1, &positionBuffer);
    glDeleteBuffers (1, &coordinateBuffer);
    for (auto& [id, effect] : effects)
        glDeleteProgram (effect.program);
    vertexArray = positionBuffer = coordinateBuffer = 0;
}
} // namespace strumvex
