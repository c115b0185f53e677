#pragma once
// What a module's own side of the module API needs from the host side to draw: the style, the
// canvas size, the parameter types and the log. The host side implements it.
#include "modules/framework/Canvas2Style.h"

#include <cstdint>

namespace strumvex
{
class ModuleDrawingHost
{
public:
    virtual ~ModuleDrawingHost() = default;
    virtual const Canvas2::Style& GetStyle() const = 0;
    virtual void GetCanvasSize (int32_t& width, int32_t& height) const = 0;
    virtual int32_t GetParameterType (int32_t host, int32_t parameter) const = 0;
    virtual void Log (const char* text, bool force) = 0;
};
} // namespace strumvex
