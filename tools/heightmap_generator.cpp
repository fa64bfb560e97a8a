// Writes the terrain heightmap of test 2: 1024 x 1024 unsigned bytes, the
// sample of grid point (x, z) at offset x * 1024 + z. Rolling hills from
// fractal gradient noise, sharp mountain ridges from ridged noise, and
// flattened valley floors. The output depends only on the fixed seed, so
// every build makes the same file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

constexpr int gridSize = 1024;
constexpr std::uint32_t seed = 0x5eed2024u;

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      (seed + salt) * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Gradient noise in about [-1, 1] with a unit gradient per lattice point.
double gradientNoise(double x, double y, std::uint32_t salt) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx);
    const auto iy = static_cast<std::int32_t>(fy);
    const double tx = x - fx;
    const double ty = y - fy;
    const auto corner = [&](std::int32_t cx, std::int32_t cy) {
        const double angle = hash(ix + cx, iy + cy, salt) * (6.283185307179586 / 4294967296.0);
        return std::cos(angle) * (tx - cx) + std::sin(angle) * (ty - cy);
    };
    const auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const double u = fade(tx);
    const double v = fade(ty);
    const double bottom = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    const double top = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    return (bottom + (top - bottom) * v) * 1.41421356;
}

double fractal(double x, double y, int octaves, std::uint32_t salt) {
    double sum = 0.0, amplitude = 1.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * gradientNoise(x, y, salt + 101u * i);
        norm += amplitude;
        amplitude *= 0.5;
        x *= 2.0;
        y *= 2.0;
    }
    return sum / norm;
}

// Sharp crests where the noise crosses zero; each octave is weighted by the
// one before, so detail gathers on the ridges.
double ridged(double x, double y, int octaves, std::uint32_t salt) {
    double sum = 0.0, amplitude = 1.0, weight = 1.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        double ridge = 1.0 - std::abs(gradientNoise(x, y, salt + 211u * i));
        ridge *= ridge;
        sum += ridge * amplitude * weight;
        norm += amplitude;
        weight = std::clamp(ridge * 1.5, 0.0, 1.0);
        amplitude *= 0.5;
        x *= 2.0;
        y *= 2.0;
    }
    return sum / norm;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.raw" << std::endl;
        return 2;
    }
    std::vector<double> heights(std::size_t(gridSize) * gridSize);
    for (int x = 0; x < gridSize; ++x)
        for (int z = 0; z < gridSize; ++z) {
            const double u = x / 256.0;
            const double v = z / 256.0;
            // A slow warp keeps the ridges from lining up with the grid.
            const double wu = u + 0.35 * fractal(u * 0.7, v * 0.7, 3, 7u);
            const double wv = v + 0.35 * fractal(u * 0.7 + 5.2, v * 0.7 + 1.3, 3, 13u);
            const double hills = 0.5 + 0.5 * fractal(wu, wv, 6, 1u);
            const double mountains = ridged(wu * 0.6, wv * 0.6, 6, 29u);
            // Mountains rise only where the broad shape is high.
            const double mask = std::clamp(0.5 + 0.9 * fractal(u * 0.45 + 3.1, v * 0.45 + 7.9, 2, 41u), 0.0, 1.0);
            heights[std::size_t(x) * gridSize + z] = 0.4 * hills + 0.9 * mountains * mask;
        }
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    const double lowest = *low;
    const double range = std::max(*high - lowest, 1e-9);
    std::vector<char> bytes(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double t = (heights[i] - lowest) / range;
        // Flattened valley floors, steeper upper slopes.
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(std::lround(std::pow(t, 1.15) * 255.0)));
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::cerr << "heightmap_generator: could not write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
