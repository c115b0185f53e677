#pragma once
// The texts a texture draws, as the tests of faces and screens read them.
#include "modules/framework/drawing/Texture.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <string>
#include <vector>

namespace strumvex::test
{
// Every text the texture's colour layer draws (with the default font or a chosen one), in order.
inline std::vector<std::string> textsOf (const Texture* texture)
{
    std::vector<std::string> texts;
    if (texture == nullptr)
        return texts;
    DrawListReader reader (texture->GetLayer (0));
    DrawCommand c;
    while (reader.Next (c))
        if (c.Op() == DrawOp::Text || c.Op() == DrawOp::TextWithFont)
            texts.emplace_back (c.Text());
    return texts;
}
} // namespace strumvex::test
