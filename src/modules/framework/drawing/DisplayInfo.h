#pragma once
// What the drawing surface is like, published by the OpenGL server on its render thread and read by
// the module API from any thread: size in physical pixels, pixels per inch and frame rate.
#include <atomic>
#include <cstdint>

namespace strumvex
{
struct DisplayInfo
{
    std::atomic<int32_t> width { 0 };
    std::atomic<int32_t> height { 0 };
    std::atomic<float> ppi { 0.0f };
    std::atomic<int32_t> fps { 1 }; // at least 1
};
} // namespace strumvex
