/*
 * Turns curve records into a vertex list on the CPU and draws it with a program whose fragment
 * shader computes the soft edge. Setup needs a current OpenGL context and has to succeed before
 * anything is drawn. In a frame, Clear resets the count, Add appends a group's points and returns
 * the range they occupy, Upload sends the whole list, and Draw turns a range into an offset in a
 * fixed element buffer. A range is meaningful only until the next Clear.
 */
#include "ui/gl/LineRenderer.h"

#include "ui/gl/GLPrograms.h"

#include <cmath>

namespace strumvex
{
using namespace juce::gl;

namespace
{
// Corners 0 and 1 of a quad sit at the start point, 2 and 3 at the end point, with side
// alternating between -1 and 1. Each corner is pushed out by uSize both along and across the
// segment, which leaves room for the soft ends. A segment of no length takes a fixed direction, so
// nothing is divided by zero.
const char* const vertexSource = R"(#version 330
precision highp float;
in vec2 aStart;
in vec2 aEnd;
in float aIdx;
uniform float uSize;
out vec4 uvl;
const float EPS = 1E-6;
void main()
{
    float idx = mod (aIdx, 4.0);
    vec2 current = aStart;
    float tang = -1.0;
    if (idx >= 2.0)
    {
        current = aEnd;
        tang = 1.0;
    }
    float side = (mod (idx, 2.0) - 0.5) * 2.0;
    vec2 delta = aEnd - aStart;
    float len = length (delta);
    vec2 dir = len > EPS ? delta / len : vec2 (1.0, 0.0);
    vec2 norm = vec2 (-dir.y, dir.x);
    uvl = vec4 (tang, side, len, mod (aIdx, 8.0));
    gl_Position = vec4 (current + (tang * dir + norm * side) * uSize, 0.0, 1.0);
}
)";

// Opacity falls off as a Gaussian across the line, and two erf terms give its integral along the
// segment. Sigma is a quarter of uSize, so at the quad's side edge the factor is exp(-8), about
// 0.0003, and no hard border shows. For dashes, aIdx modulo 8 runs from 0 to 3 in one quad and
// from 4 to 7 in the next; the 3.9 threshold drops the latter.
const char* const fragmentSource = R"(#version 330
precision highp float;
in vec4 uvl;
uniform float uSize;
uniform float pieceWise;
uniform vec4 uColor;
out vec4 fragColor;
const float EPS = 1E-6;
const float SQRT2 = 1.4142135623730951;
const float TAUR = 2.5066282746310002;
float erf (float x)
{
    float s = sign (x);
    float a = abs (x);
    float t = 1.0 + (0.278393 + (0.230389 + (0.000972 + 0.078108 * a) * a) * a) * a;
    t *= t;
    return s - s / (t * t);
}
float gaussian (float x, float sigma)
{
    return exp (-(x * x) / (2.0 * sigma * sigma)) / (TAUR * sigma);
}
void main()
{
    if (pieceWise > 0.5 && uvl.w > 3.9)
        discard;
    float len = uvl.z;
    vec2 xy = vec2 ((len / 2.0 + uSize) * uvl.x + len / 2.0, uSize * uvl.y);
    float sigma = uSize / 4.0;
    float alpha;
    if (len < EPS)
        alpha = exp (-dot (xy, xy) / (2.0 * sigma * sigma)) / 2.0 / sqrt (uSize);
    else
        alpha = (erf ((len - xy.x) / SQRT2 / sigma) + erf (xy.x / SQRT2 / sigma))
              * exp (-(xy.y * xy.y) / (2.0 * sigma * sigma)) / 2.0 / uSize * uSize;
    fragColor = vec4 (uColor.rgb, uColor.a * alpha);
}
)";

GLuint compile (const char* source, GLenum type, juce::String& errors)
{
    return GLPrograms::CompileShader (source, type, errors, "\nError in compilation of shader:\n", "", true);
}
} // namespace

// Add writes through a raw pointer, so the staging has its full size from the start and never
// grows.
LineRenderer::LineRenderer() : staging ((size_t) stagingVertices * 2, 0.0f) {}

juce::String LineRenderer::Setup()
{
    juce::String errors;
    const GLuint vs = compile (vertexSource, GL_VERTEX_SHADER, errors);
    const GLuint fs = compile (fragmentSource, GL_FRAGMENT_SHADER, errors);
    program = glCreateProgram();
    glAttachShader (program, vs);
    glAttachShader (program, fs);
    glLinkProgram (program);
    GLint ok = GL_FALSE;
    glGetProgramiv (program, GL_LINK_STATUS, &ok);
    if (ok == GL_FALSE)
    {
        errors << "\nError in linking of shaders:\n"
               << GLPrograms::InfoLog (program, true);
        glDeleteProgram (program);
        program = 0;
    }
    else
    {
        // OpenGL defers the deletion of an attached shader, so the linked program keeps working.
        glDeleteShader (vs);
        glDeleteShader (fs);
    }
    if (errors.isNotEmpty())
        return errors;

    std::vector<GLshort> indices ((size_t) drawableVertices);
    for (int i = 0; i < drawableVertices; ++i)
        indices[(size_t) i] = (GLshort) i;
    // Quad 1 gives 4, 6, 5 and 5, 6, 7. The last quad, 4095, ends at vertex 16383, which fits both
    // 16-bit types used here.
    std::vector<GLushort> elements;
    elements.reserve ((size_t) drawableVertices / 4 * 6);
    for (int q = 0; q < drawableVertices / 4; ++q)
    {
        const auto b = (GLushort) (4 * q);
        for (GLushort e : { b, (GLushort) (b + 2), (GLushort) (b + 1), (GLushort) (b + 1), (GLushort) (b + 2), (GLushort) (b + 3) })
            elements.push_back (e);
    }

    glGenVertexArrays (1, &vertexArray);
    // The vertex array records the attribute pointers and the element buffer binding. It is
    // unbound first at the end, because clearing the element binding while it is bound would
    // detach the elements.
    glBindVertexArray (vertexArray);
    glGenBuffers (1, &indexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, indexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (indices.size() * sizeof (GLshort)), indices.data(), GL_STATIC_DRAW);
    const GLint idx = glGetAttribLocation (program, "aIdx");
    if (idx >= 0)
    {
        glVertexAttribPointer ((GLuint) idx, 1, GL_SHORT, GL_FALSE, 2, nullptr);
        glEnableVertexAttribArray ((GLuint) idx);
    }
    glGenBuffers (1, &pointBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, pointBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (staging.size() * sizeof (float)), nullptr, GL_DYNAMIC_DRAW);
    const GLint start = glGetAttribLocation (program, "aStart");
    if (start >= 0)
    {
        glVertexAttribPointer ((GLuint) start, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        glEnableVertexAttribArray ((GLuint) start);
    }
    const GLint end = glGetAttribLocation (program, "aEnd");
    if (end >= 0)
    {
        // 32 bytes are four vertices of two floats, the copies of one point. Each vertex thus
        // reads its own point as the start and the following point as the end from the same
        // buffer.
        glVertexAttribPointer ((GLuint) end, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*> ((size_t) 32));
        glEnableVertexAttribArray ((GLuint) end);
    }
    glGenBuffers (1, &elementBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr) (elements.size() * sizeof (GLushort)), elements.data(), GL_STATIC_DRAW);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    return {};
}

// The returned range covers all curves staged from the group; it has a count of 0 when none
// qualified. Width and height must not be zero, since positions are divided by them.
VertexRange LineRenderer::Add (const DrawGroup& group, const Sprite* records, int32_t width, int32_t height)
{
    const int32_t before = vertexCount;
    const float w = (float) width, h = (float) height;
    // Pairs that lie wholly inside the group: a rectangle without its curve reads nothing beyond.
    for (int32_t k = 0; 2 * k + 1 < group.count; ++k)
    {
        const Sprite& box = records[2 * k];
        const Sprite& curve = records[2 * k + 1];
        if (curve.kind < RecordKind::valueCurve || curve.kind > RecordKind::dashedCurve || curve.points == nullptr)
            continue;
        // The count is a float of the record: anything but a sane number is no curve.
        int32_t n = curve.ww >= 1.0f ? (curve.ww < 1.0e9f ? (int32_t) curve.ww : 1000000000) : 0;
        // Halving repeats until the count fits, so it can land well below the limit: 257 becomes
        // 128, and 600 becomes 150.
        while (n > maxCurvePoints)
            n /= 2;
        // A value curve divides by n - 1 below and so needs two points.
        if (n < (curve.kind == RecordKind::valueCurve ? 2 : 1))
            continue;
        if (vertexCount + 4 * n > stagingVertices)
            break; // no room: the staging is never written past its end
        const float offset = curve.x, scale = curve.y;
        const auto* values = reinterpret_cast<const float*> (curve.points);
        for (int32_t j = 0; j < n; ++j)
        {
            float sx, sy;
            if (curve.kind == RecordKind::valueCurve)
            {
                // Values carry no x of their own and are spread evenly: with 5 values, x = 10 and
                // ww = 100, they land at 10, 35, 60, 85 and 110.
                sx = (float) j / (float) (n - 1) * box.ww + box.x;
                sy = (values[j] * scale + offset) * box.hh + box.y;
            }
            else
            {
                sx = curve.points[j].x * box.ww + box.x;
                sy = (curve.points[j].y * scale + offset) * box.hh + box.y;
            }
            // Pixels count down from the top while device coordinates go up, so y is flipped: 0
            // maps to 1 and h maps to -1.
            const float vx = sx / w * 2.0f - 1.0f, vy = (1.0f - sy / h) * 2.0f - 1.0f;
            float* out = staging.data() + 2 * (size_t) vertexCount;
            for (int c = 0; c < 4; ++c)
            {
                out[2 * c] = vx;
                out[2 * c + 1] = vy;
            }
            vertexCount += 4;
        }
        pointsAdded = 1;
    }
    return { before, vertexCount - before };
}

// Runs after the last Add and before the first Draw of a frame. Replacing the buffer's storage
// leaves the attribute pointers valid, because they refer to the buffer by name.
void LineRenderer::Upload()
{
    glBindBuffer (GL_ARRAY_BUFFER, pointBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) vertexCount * 8, staging.data(), GL_DYNAMIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void LineRenderer::Draw (const DrawBatch& batch)
{
    glUseProgram (program);
    const float thickness = batch.thicknessOrMeter;
    glUniform1f (glGetUniformLocation (program, "uSize"), std::abs (thickness));
    glUniform1f (glGetUniformLocation (program, "pieceWise"), batch.kind == RecordKind::dashedCurve ? 1.0f : 0.0f);
    glUniform4f (glGetUniformLocation (program, "uColor"), batch.colour.r / 255.0f, batch.colour.g / 255.0f,
                 batch.colour.b / 255.0f, batch.colour.a / 255.0f);
    glBindVertexArray (vertexArray);
    glEnable (GL_BLEND);
    // The sign of the thickness selects the blending: zero or more adds light to what is there,
    // negative covers it by alpha. Only the magnitude reaches the shader.
    glBlendFunc (GL_SRC_ALPHA, thickness >= 0.0f ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    // Four vertices per point make six indices, less one quad because the last point has no
    // successor: 5 points are 20 vertices and 24 indices, or 4 segments. A single point or an
    // empty range draws nothing.
    const int64_t indices = batch.vertexCount * 3 / 2 - 6;
    if (indices > 0)
        glDrawElements (GL_TRIANGLES, (GLsizei) indices, GL_UNSIGNED_SHORT,
                        reinterpret_cast<const void*> ((size_t) (batch.firstVertex * 3)));
    glBindVertexArray (0);
    glUseProgram (0);
}

void LineRenderer::Release()
{
    // OpenGL ignores the name 0, so clearing the names makes a second call harmless.
    glDeleteVertexArrays (1, &vertexArray);
    glDeleteBuffers (1, &pointBuffer);
    glDeleteBuffers (1, &indexBuffer);
    glDeleteBuffers (1, &elementBuffer);
    glDeleteProgram (program);
    vertexArray = pointBuffer = indexBuffer = elementBuffer = program = 0;
}
} // namespace strumvex
