#pragma once
// The instrument settings and the look of the interface that the preference and style files
// set. Modules and screens read them through the module API's host side.
#include <array>
#include <string>

namespace strumvex
{
struct InstrumentSettings
{
    // 0 none, 17 hexaphonic guitar, 20 bass, 30 cello.
    int kind = 0;
    float inputGain = 0.0f;
    float gate = 0.14f;
    float dynamics = 0.33f;
    // The input channel that carries each string.
    std::array<int, 6> stringChannels { 7, 6, 5, 4, 3, 2 };
};

struct InterfaceStyle
{
    bool dark = false;
    bool flat = false;
    float labelColor = 0.65f;
    float backgroundColor = 0.2f;
    float knobTextColor = 0.63f;
    float knobColor = 0.3f;
    int font = 1;
    float scale = 1.0f;
    int pixelScale = 2;
    float lineHeight = 1.0f;
    float knobInertia = 5.0f;
    std::string moduleFont = "[Module]";
    std::string defaultFont = "[Default]";
    std::string arrowKeys = "patchchange";
    bool tooltips = true;
};
} // namespace strumvex
