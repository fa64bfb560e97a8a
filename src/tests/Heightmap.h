#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tests {

// A 1024 x 1024 grid of 8-bit height samples; the sample of grid point
// (x, z) is byte x * 1024 + z.
class Heightmap {
public:
    static constexpr std::uint32_t gridSize = 1024;

    // Throws std::runtime_error naming the file when it holds fewer than
    // gridSize x gridSize samples; any bytes beyond them are not used.
    explicit Heightmap(const std::string& path);
    explicit Heightmap(std::vector<std::uint8_t> samples);

    // Throws std::invalid_argument outside the grid and std::out_of_range for
    // a sample that a short file does not have.
    std::uint8_t at(std::uint32_t x, std::uint32_t y) const;

    std::uint32_t width = gridSize;
    std::uint32_t height = gridSize;
    std::vector<std::uint8_t> samples;
};

} // namespace tests
