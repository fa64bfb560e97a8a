/*
 * Holds a square of height samples, read from a raw binary file or handed over by the caller, and
 * looks one up by grid point. Only the path constructor checks the length, so at() can still throw
 * for a sample that a short vector lacks.
 */
#include "tests/Heightmap.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "base/core/File.h"

namespace tests {

namespace {

std::vector<std::uint8_t> fileSamples(const std::string& path) {
    const std::vector<char> bytes = base::File::readBinaryBytes(path);
    constexpr std::size_t sampleCount = std::size_t(Heightmap::gridSize) * Heightmap::gridSize;
    // A shorter file cannot fill the grid; bytes beyond it are never read.
    if (bytes.size() < sampleCount)
        throw std::runtime_error("tests::Heightmap > Not a " + std::to_string(Heightmap::gridSize) + " x " +
                                 std::to_string(Heightmap::gridSize) + " heightmap (" + std::to_string(bytes.size()) +
                                 " bytes, fewer than " + std::to_string(sampleCount) + "): '" + path + "'");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

Heightmap::Heightmap(const std::string& path) : samples(fileSamples(path)) {}

Heightmap::Heightmap(std::vector<std::uint8_t> samples) : samples(std::move(samples)) {}

std::uint8_t Heightmap::at(std::uint32_t x, std::uint32_t y) const {
    if (x >= width || y >= height)
        throw std::invalid_argument("Attempting to access out-of-range heightmap field");
    // x picks a run of 1024 samples and y the place in it: (2, 3) is byte 2 * 1024 + 3 = 2051.
    return samples.at(std::size_t(x) * gridSize + y);
}

} // namespace tests
