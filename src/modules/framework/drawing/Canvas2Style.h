#pragma once
// The look of the interface that widgets and screens read: flat or raised, grey levels, fonts.
#include <cstdint>
#include <string>

namespace strumvex::Canvas2
{
struct Style
{
    bool dark = false;
    bool flat = false; // no height relief
    float labelColor = 0.65f;
    float backgroundColor = 0.2f;
    float knobTextColor = 0.63f;
    float knobColor = 0.3f;
    int32_t font = 1;
    float scale = 1.0f;
    int32_t pixelScale = 2;
    float lineHeight = 1.0f;
    float knobInertia = 5.0f;
    std::string moduleFont = "[Module]";
    std::string defaultFont = "[Default]";
    std::string arrowKeys = "patchchange";
    bool tooltips = true;
    // Rows of module faces the modules screen shows (it writes this every frame).
    int32_t rows = 2;
};
} // namespace strumvex::Canvas2
