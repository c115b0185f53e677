// Draw lists: walks the commands and reads every field of every command, inside and outside its bounds.
#include "FuzzCheck.h"
#include "modules/framework/drawing/drawlist/DrawListReader.h"

#include <cstdint>
#include <limits>

namespace
{
void readFields (const strumvex::DrawCommand& command)
{
    (void) command.IsKnown();
    (void) command.Colour();
    (void) command.Text();
    (void) command.FontName();
    (void) command.Alignment();
    (void) command.Font();
    for (int32_t i = 0; i < 40; ++i)
        (void) command.Float (i);
    const auto points = command.PointCount();
    for (int32_t i = -1; i <= points; ++i)
        (void) command.Point (i);
    const auto values = command.ValueCount();
    for (int32_t i = -1; i <= values; ++i)
        (void) command.Value (i);
    // A pixel row that is given lies inside the command; none is given past the last.
    const int64_t height = command.PixelHeight();
    for (const int64_t row : { (int64_t) -1, (int64_t) 0, height / 2, height - 1 })
        if (const auto* pixels = row >= std::numeric_limits<int32_t>::min() ? command.PixelRow ((int32_t) row) : nullptr)
            FUZZ_CHECK (pixels >= command.Bytes()
                        && pixels - command.Bytes() + 4 * (int64_t) command.PixelWidth() <= command.Size());
    FUZZ_CHECK (command.PixelRow ((int32_t) height) == nullptr);
    const auto gradient = command.GradientRecord();
    for (int32_t i = -1; i <= 3; ++i)
    {
        const auto position = strumvex::GradientStopPosition (gradient, i);
        FUZZ_CHECK (position >= 0.0f && position <= 1.0f);
    }
    (void) command.I32At (std::numeric_limits<int32_t>::max());
    (void) command.StringAt (std::numeric_limits<int32_t>::min());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int32_t>::max())
        return 0;
    strumvex::DrawListReader reader (data, (int32_t) size);
    strumvex::DrawCommand command;
    int32_t previous = 0;
    while (reader.Next (command))
    {
        // Each command lies inside the list, right where the previous one ended.
        FUZZ_CHECK (command.Offset() == previous && command.Size() > 0);
        FUZZ_CHECK ((int64_t) command.Offset() + command.Size() <= (int64_t) size);
        previous = command.Offset() + command.Size();
        readFields (command);
    }
    return 0;
}
