#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace murmurelle {

// A captured or rendered image: 8-bit BGRA pixels, rows from the top, `bytesPerRow` at least
// 4 × width. The one pixel format that capture produces and recognition reads.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> bgra;

    bool isEmpty() const { return width <= 0 || height <= 0 || bgra.size() < bytesPerRow * std::size_t(height); }
    const std::uint8_t* pixel(int x, int y) const {
        return bgra.data() + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
    }

    bool operator==(const PixelImage&) const = default;
};

}  // namespace murmurelle
