// Outline paths of the three instrument silhouettes shown on tracker faces, drawn upright in a
// box 100 wide and 300 high (the caller flips them with a negative height where needed).
#include "modules/framework/drawing/WidgetRoutines.h"

namespace strumvex::WidgetRoutines
{
namespace
{
// Violin or cello: scroll, long neck, body with two bouts and C-shaped waist.
const char* const bowedString =
    "M 50 4 C 42 4 40 12 44 16 C 46 18 46 22 46 26 L 46 110 "
    "C 30 110 14 118 14 138 C 14 154 24 160 28 166 C 24 172 20 176 20 184 "
    "C 12 190 8 204 8 222 C 8 262 30 292 50 292 C 70 292 92 262 92 222 "
    "C 92 204 88 190 80 184 C 80 176 76 172 72 166 C 76 160 86 154 86 138 "
    "C 86 118 70 110 54 110 L 54 26 C 54 22 54 18 56 16 C 60 12 58 4 50 4 Z";

// Four-string bass guitar: long neck, four tuners on a narrow head, offset double-cut body.
const char* const bassGuitar =
    "M 44 2 L 56 2 L 58 40 L 55 44 L 55 150 "
    "C 62 140 72 132 78 140 C 80 150 74 164 76 176 C 82 186 94 200 94 226 "
    "C 94 268 74 296 50 296 C 26 296 6 268 6 230 C 6 204 18 190 24 180 "
    "C 22 166 14 150 20 138 C 28 130 38 140 45 150 L 45 44 L 42 40 Z "
    "m 2 6 l -6 0 l 0 4 l 6 0 Z m 0 10 l -6 0 l 0 4 l 6 0 Z "
    "m 8 -10 l 6 0 l 0 4 l -6 0 Z m 0 10 l 6 0 l 0 4 l -6 0 Z";

// Electric guitar: six-in-line head, neck, double-cutaway solid body.
const char* const electricGuitar =
    "M 46 4 C 52 2 60 4 60 12 L 58 60 L 54 64 L 54 160 "
    "C 60 150 70 144 76 150 C 80 158 76 170 78 182 C 86 192 96 206 96 228 "
    "C 96 266 76 292 50 292 C 24 292 4 266 4 228 C 4 206 14 192 22 184 "
    "C 22 172 18 158 24 152 C 30 146 40 152 46 160 L 46 64 L 44 60 Z";
} // namespace

const char* InstrumentSilhouette (int kind)
{
    if (kind == 1)
        return bowedString;
    if (kind == 20)
        return bassGuitar;
    return electricGuitar;
}
} // namespace strumvex::WidgetRoutines
