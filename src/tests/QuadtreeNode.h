#pragma once

#include <cstdint>

namespace tests {

// One node of the terrain's level-of-detail tree: a quad over its area of
// the grid. Its quarters are found through TerrainQuadtree::children.
struct QuadtreeNode {
    float x = 0.0f;
    float z = 0.0f;
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    std::uint32_t indexCount = 0;
    std::int32_t indexOffset = 0; // in bytes
};

} // namespace tests
