#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "tests/Heightmap.h"
#include "tests/QuadtreeNode.h"

namespace tests {

// (index count, byte offset in the index list) of one range to draw.
using DrawRangeCallback = std::function<void(std::uint32_t indexCount, std::int32_t byteOffset)>;

// The terrain mesh: one vertex per grid point and a quadtree whose every
// node owns a quad of 6 indices, stored in pre-order.
class TerrainQuadtree {
public:
    static constexpr float heightScale = 0.25f;
    static constexpr std::uint32_t indicesPerNode = 6;

    TerrainQuadtree(float lodThreshold, const Heightmap& heightmap);

    // Reports, depth first, every node far enough from the observer to be
    // drawn whole, and every leaf near it. Only reads the tree, so it may run
    // on several subtrees at once.
    void traverse(const glm::vec2& observer, const DrawRangeCallback& drawRange, const QuadtreeNode& node) const;

    float lodThreshold;
    QuadtreeNode root;
    std::vector<glm::vec4> vertices;
    std::vector<std::uint32_t> indices;

private:
    void build(const Heightmap& heightmap, QuadtreeNode& node, std::uint32_t x0, std::uint32_t z0,
               std::uint32_t sizeX, std::uint32_t sizeZ);
    std::uint32_t appendQuad(const Heightmap& heightmap, std::uint32_t x0, std::uint32_t z0,
                             std::uint32_t sizeX, std::uint32_t sizeZ);
};

} // namespace tests
