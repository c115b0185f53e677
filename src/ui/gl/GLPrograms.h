#pragma once
// Compiling and linking the interface's GLSL programs, and the vertex shader the sprite programs
// share. Render thread only, with the OpenGL context current.
#include <juce_opengl/juce_opengl.h>

namespace strumvex::GLPrograms
{
// Positions in surface pixels (origin top left) to clip space; passes the texture coordinate on.
extern const char* const spriteVertexShader;

// Compiles a shader; a failure appends heading, the log (at most 512 bytes) and trailer to errors
// and, with deleteOnFailure, deletes the shader and answers 0.
GLuint CompileShader (const char* source, GLenum type, juce::String& errors, const char* heading, const char* trailer,
                      bool deleteOnFailure);

// Compiles a shader; a failure appends "Error in compilation of shader: " and the log (at most 512
// bytes) and a line feed to errors. The shader name is returned either way.
GLuint CompileShaderText (const char* source, GLenum type, juce::String& errors);

// Links the two shaders into a program and deletes them; a failure appends "Error in linking of
// shaders: ", the log and a line feed. The program name is returned either way.
GLuint LinkProgram (GLuint vertexShader, GLuint fragmentShader, juce::String& errors);

// A shader's (or, with program, a program's) information log, at most 512 bytes.
juce::String InfoLog (GLuint object, bool program);

// Sets a uniform only where the program has it.
void SetUniform (GLint location, float value);
} // namespace strumvex::GLPrograms
