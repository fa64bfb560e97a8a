#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace tests {

// One node of the terrain's level-of-detail tree: a quad over its area of
// the grid and, for inner nodes, its four quarters.
struct QuadtreeNode {
    float x = 0.0f;
    float z = 0.0f;
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    std::uint32_t indexCount = 0;
    std::int32_t indexOffset = 0; // in bytes
    // 0: (x, z) quarter, 1: +x, 2: +z, 3: (+x, +z); all null for a leaf.
    std::array<std::unique_ptr<QuadtreeNode>, 4> children;

    bool isLeaf() const { return !children[0]; }
};

} // namespace tests
