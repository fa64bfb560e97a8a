#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <utility>
#include <tuple>

#include <gtest/gtest.h>

#include "Combinations.h"
#include "ProcessRunner.h"

namespace e2e {

// What a picture of a scene must show, and how two pictures of one scene
// (OpenGL and Vulkan) are compared. The cameras and observers move with
// time, so pictures are compared by what stays: the share of drawn pixels,
// the colour palette, and for the shadow scene the share of lit and of
// shadowed floor; and, so that a picture upside down fails, how the drawn
// pixels divide between the window's top and bottom halves, the palette of
// each half, and the side the light comes from.

struct Rgb {
    int r, g, b;
};

// The clear colours: 0.1 grey in every OpenGL test and in the Vulkan shadow
// scene, black in the Vulkan balls and terrain.
constexpr Rgb greyClear{26, 26, 26};
constexpr Rgb blackClear{0, 0, 0};

// The clear colour of a combination's frames, by its API and scene: the one
// table of the Vulkan scenes' clear colours.
inline Rgb clearOf(const Combination& combination) {
    static const std::map<std::string, Rgb> vulkanClears = {
        {"balls", blackClear}, {"terrain", blackClear}, {"shadow mapping", greyClear}};
    return combination.gl() ? greyClear : forScene(vulkanClears, combination.scene);
}

inline bool isBackground(const std::uint8_t* pixel, Rgb clear) {
    return std::abs(pixel[0] - clear.r) <= 8 && std::abs(pixel[1] - clear.g) <= 8 && std::abs(pixel[2] - clear.b) <= 8;
}

inline double drawnShare(const Screenshot& shot, Rgb clear) {
    std::size_t drawn = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
        drawn += !isBackground(&shot.rgb[i], clear);
    return double(drawn) / double(shot.rgb.size() / 3);
}

// The window's top or bottom half, or all of it.
enum class Part { Whole, Top, Bottom };

inline std::pair<std::size_t, std::size_t> byteRange(const Screenshot& shot, Part part) {
    const std::size_t middle = std::size_t(shot.width) * std::size_t(shot.height / 2) * 3;
    switch (part) {
    case Part::Top: return {0, middle};
    case Part::Bottom: return {middle, shot.rgb.size()};
    case Part::Whole: break;
    }
    return {0, shot.rgb.size()};
}

// Share of the drawn pixels in each of 8 x 8 x 8 colour bins.
inline std::map<std::tuple<int, int, int>, double> palette(const Screenshot& shot, Rgb clear, Part part = Part::Whole) {
    std::map<std::tuple<int, int, int>, double> bins;
    std::size_t drawn = 0;
    const auto [begin, end] = byteRange(shot, part);
    for (std::size_t i = begin; i + 2 < end; i += 3) {
        if (isBackground(&shot.rgb[i], clear))
            continue;
        ++drawn;
        bins[{shot.rgb[i] / 32, shot.rgb[i + 1] / 32, shot.rgb[i + 2] / 32}] += 1.0;
    }
    for (auto& bin : bins)
        bin.second /= double(drawn ? drawn : 1);
    return bins;
}

// 1 for the same palette, 0 for palettes with no colour in common.
inline double paletteOverlap(const Screenshot& a, Rgb clearA, const Screenshot& b, Rgb clearB,
                             Part part = Part::Whole) {
    const auto pa = palette(a, clearA, part);
    const auto pb = palette(b, clearB, part);
    double overlap = 0.0;
    for (const auto& [bin, share] : pa) {
        const auto other = pb.find(bin);
        if (other != pb.end())
            overlap += std::min(share, other->second);
    }
    return overlap;
}

// The share of the drawn pixels that lie in the window's top half. A
// picture upside down has the complement.
inline double topShare(const Screenshot& shot, Rgb clear) {
    std::size_t top = 0, drawn = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        if (isBackground(&shot.rgb[i], clear))
            continue;
        ++drawn;
        top += i / 3 < std::size_t(shot.width) * std::size_t(shot.height / 2);
    }
    return double(top) / double(drawn ? drawn : 1);
}

// How much brighter a drawn pixel is than the drawn pixel below it, on
// average (0..255 of the sum of the channels / 3): above 0 for a scene lit
// from above, below 0 upside down.
inline double litFromAbove(const Screenshot& shot, Rgb clear) {
    const std::size_t row = std::size_t(shot.width) * 3;
    double sum = 0.0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + row + 2 < shot.rgb.size(); i += 3) {
        const std::uint8_t* upper = &shot.rgb[i];
        const std::uint8_t* lower = &shot.rgb[i + row];
        if (isBackground(upper, clear) || isBackground(lower, clear))
            continue;
        sum += (upper[0] + upper[1] + upper[2] - lower[0] - lower[1] - lower[2]) / 3.0;
        ++pairs;
    }
    return sum / double(pairs ? pairs : 1);
}

// Floor tiles (grey 0.4 and 0.5) in the sun are near white; in shadow they
// get ambient and sky light only and stay bluish grey, bluer than the cubes
// and the sphere.
inline bool litFloor(int r, int, int b) { return r >= 140 && b >= r && b - r <= 20; }
inline bool shadowedFloor(int r, int, int b) { return r >= 80 && r <= 120 && b >= r + 18; }

inline double share(const Screenshot& shot, bool (*predicate)(int, int, int)) {
    return double(shot.countPixels(predicate)) / double(shot.rgb.size() / 3);
}

// Over the camera's orbit about 7 to 9 % of the window is lit floor and 17 to
// 22 % shadowed floor.
inline void expectLitAndShadowedFloor(const Screenshot& shot) {
    EXPECT_GT(share(shot, litFloor), 0.03);
    EXPECT_GT(share(shot, shadowedFloor), 0.08);
}

// The brightness of a pixel, and the mean over a rectangle (cut to the picture).
inline double luminance(const Screenshot& shot, int x, int y) {
    const std::uint8_t* pixel = &shot.rgb[(std::size_t(y) * shot.width + x) * 3];
    return (pixel[0] + pixel[1] + pixel[2]) / 3.0;
}

inline double meanLuminance(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, shot.width), y1 = std::min(y1, shot.height);
    double sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += luminance(shot, x, y);
    return sum / std::max(1.0, double(x1 - x0) * double(y1 - y0));
}

// A scene held still, whose projection keeps its vertical field of view, is
// the same picture at every window size: scaled to the new height about the
// centre, showing more or less on the sides. Over a grid of 16 x 8 cells of
// the part the two pictures share, the correlation of the cells'
// brightness: here at least 0.97 for the real thing, at most 0.83 for a
// picture cut off, or drawn into a corner of a larger window.
inline double fittedCorrelation(const Screenshot& first, const Screenshot& shot) {
    const double scale = shot.height / double(first.height);
    const int left = std::max(0, int(std::ceil(shot.width / 2.0 - first.width / 2.0 * scale)));
    const int right = std::min(shot.width, int(shot.width / 2.0 + first.width / 2.0 * scale));
    std::vector<double> now, then;
    constexpr int columns = 16, rows = 8;
    const auto inFirst = [&](int coordinate, int centre, int firstCentre) {
        return int(firstCentre + (coordinate - centre) / scale);
    };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const int x0 = left + column * (right - left) / columns,
                      x1 = left + (column + 1) * (right - left) / columns;
            const int y0 = row * shot.height / rows, y1 = (row + 1) * shot.height / rows;
            now.push_back(meanLuminance(shot, x0, y0, x1, y1));
            then.push_back(meanLuminance(
                first, inFirst(x0, shot.width / 2, first.width / 2), inFirst(y0, shot.height / 2, first.height / 2),
                inFirst(x1, shot.width / 2, first.width / 2), inFirst(y1, shot.height / 2, first.height / 2)));
        }
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0.0;
        for (double value : values)
            sum += value;
        return sum / double(values.size());
    };
    const double meanNow = mean(now), meanThen = mean(then);
    double covariance = 0.0, varianceNow = 0.0, varianceThen = 0.0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        covariance += (now[i] - meanNow) * (then[i] - meanThen);
        varianceNow += (now[i] - meanNow) * (now[i] - meanNow);
        varianceThen += (then[i] - meanThen) * (then[i] - meanThen);
    }
    return covariance / std::sqrt(std::max(varianceNow * varianceThen, 1e-12));
}

} // namespace e2e
