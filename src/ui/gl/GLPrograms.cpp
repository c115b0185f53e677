/*
 * Builds GLSL programs in two steps, compile then link, and gathers failures as text in the
 * caller's errors string instead of stopping. The caller tells success by whether that string
 * grew.
 */
#include "ui/gl/GLPrograms.h"

#include "settings/TextConversion.h"

namespace strumvex::GLPrograms
{
using namespace juce::gl;

// With invWidth at 1/800, x = 200 lands at -0.5. The y axis is turned over, so y = 0 is the top
// edge at 1.0.
const char* const spriteVertexShader = R"(#version 330
precision mediump float;
layout (location = 0) in vec2 vert;
layout (location = 1) in vec2 _uv;
uniform float invWidth;
uniform float invHeight;
out vec2 uv;
void main()
{
    uv = _uv;
    gl_Position = vec4 (vert.x * invWidth * 2.0 - 1.0, 1.0 - vert.y * invHeight * 2.0, 0.0, 1.0);
}
)";

juce::String InfoLog (GLuint object, bool program)
{
    char log[512] = {};
    GLsizei length = 0;
    if (program)
        glGetProgramInfoLog (object, (GLsizei) sizeof (log), &length, log);
    else
        glGetShaderInfoLog (object, (GLsizei) sizeof (log), &length, log);
    // length stays 0 if the driver writes nothing, which gives an empty string.
    return ToJuceString (log, (size_t) juce::jlimit (0, (int) sizeof (log), (int) length));
}

GLuint CompileShader (const char* source, GLenum type, juce::String& errors, const char* heading, const char* trailer,
                      bool deleteOnFailure)
{
    const GLuint shader = glCreateShader (type);
    glShaderSource (shader, 1, &source, nullptr);
    glCompileShader (shader);
    GLint ok = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_FALSE)
        return shader;
    // The log is read before the shader is deleted, since it goes with it.
    errors << heading << InfoLog (shader, false) << trailer;
    if (! deleteOnFailure)
        return shader;
    glDeleteShader (shader);
    return 0;
}

GLuint CompileShaderText (const char* source, GLenum type, juce::String& errors)
{
    // A failed shader keeps its name, so LinkProgram can still take it, and the link then fails
    // with its own message.
    return CompileShader (source, type, errors, "Error in compilation of shader: ", "\n", false);
}

GLuint LinkProgram (GLuint vertexShader, GLuint fragmentShader, juce::String& errors)
{
    const GLuint program = glCreateProgram();
    glAttachShader (program, vertexShader);
    glAttachShader (program, fragmentShader);
    glLinkProgram (program);
    GLint ok = GL_FALSE;
    glGetProgramiv (program, GL_LINK_STATUS, &ok);
    if (ok == GL_FALSE)
        errors << "Error in linking of shaders: " << InfoLog (program, true) << "\n";
    // An attached shader is just marked here; OpenGL frees it together with the program.
    glDeleteShader (vertexShader);
    glDeleteShader (fragmentShader);
    return program;
}

void SetUniform (GLint location, float value)
{
    if (location != -1)
        glUniform1f (location, value);
}
} // namespace strumvex::GLPrograms
