#pragma once
// A module API host side for view tests: the fake interface of the framework tests with a canvas
// whose size the test sets, and helpers that read what a texture's colour layer draws.
#include "modules/framework/api/MotherModuleAPI.h"
#include "modules/framework/drawing/KeyState.h"
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include "modules/common/ModuleHostFakes.h"

#include <string>

namespace strumvex::test
{
class CanvasInterface : public FakeInterface
{
public:
    CanvasSize GetCanvasSize() override { return canvas; }
    CanvasSize canvas { 1000, 700 };
};

struct UiHost
{
    UiHost() { services.fps = 50; }

    DataFolderScope data;
    CanvasInterface services;
    MotherModuleAPI api { &services, "Strumvex", 6 };
};

// The first text the texture's colour layer draws, or "" when it draws none.
inline std::string firstText (const Texture* texture)
{
    if (texture == nullptr)
        return {};
    DrawListReader reader (texture->GetLayer (0));
    DrawCommand c;
    while (reader.Next (c))
        if (c.Op() == DrawOp::Text)
            return std::string (c.Text());
    return {};
}

inline KeyState keysOf (std::initializer_list<Keys::KeyPress> presses)
{
    KeyState keys;
    keys.presses.assign (presses.begin(), presses.end());
    return keys;
}
} // namespace strumvex::test
