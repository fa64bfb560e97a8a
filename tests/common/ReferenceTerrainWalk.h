#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "tests/QuadtreeNode.h"

namespace reference {

// The terrain's level-of-detail tree as its rule reads: every node on the
// heap with owning pointers to its four quarters, and the walk that takes
// the square root and divides at every inner node. The flat tree's walk
// must report the same ranges in the same order for every observer.
struct TerrainNode : tests::QuadtreeNode {
    std::array<std::unique_ptr<TerrainNode>, 4> children;
};

using Range = std::pair<std::uint32_t, std::int32_t>; // (index count, byte offset)

class TerrainWalk {
public:
    // The tree over a grid of width x height points.
    TerrainWalk(float lodThreshold, std::uint32_t width, std::uint32_t height) : lodThreshold(lodThreshold) {
        build(root, 0, 0, width - 1, height - 1);
    }

    void traverse(const glm::vec2& observer, const std::function<void(std::uint32_t, std::int32_t)>& drawRange,
                  const TerrainNode& node) const {
        if (!node.children[0]) {
            drawRange(node.indexCount, node.indexOffset);
            return;
        }
        const float centreX = node.x + node.sizeX * 0.5f;
        const float centreZ = node.z + node.sizeZ * 0.5f;
        const float dx = centreX - observer.x;
        const float dz = centreZ - observer.y;
        const float distance = std::sqrt(dx * dx + dz * dz);
        const float largerSide = node.sizeX > node.sizeZ ? node.sizeX : node.sizeZ;
        if (distance / largerSide >= lodThreshold) {
            drawRange(node.indexCount, node.indexOffset);
            return;
        }
        for (const auto& child : node.children)
            traverse(observer, drawRange, *child);
    }

    std::vector<Range> ranges(const glm::vec2& observer, const TerrainNode& node) const {
        std::vector<Range> result;
        traverse(
            observer, [&result](std::uint32_t count, std::int32_t offset) { result.emplace_back(count, offset); },
            node);
        return result;
    }
    std::vector<Range> ranges(const glm::vec2& observer) const { return ranges(observer, root); }

    float lodThreshold;
    TerrainNode root;

private:
    void build(TerrainNode& node, std::uint32_t x0, std::uint32_t z0, std::uint32_t sizeX, std::uint32_t sizeZ) {
        node.x = static_cast<float>(x0);
        node.z = static_cast<float>(z0);
        node.sizeX = static_cast<float>(sizeX);
        node.sizeZ = static_cast<float>(sizeZ);
        node.indexCount = 6;
        node.indexOffset = static_cast<std::int32_t>(nodes++ * 6 * sizeof(std::uint32_t));
        if (sizeX < 2 || sizeZ < 2)
            return;
        for (auto& child : node.children)
            child = std::make_unique<TerrainNode>();
        const std::uint32_t halfX = sizeX / 2;
        const std::uint32_t halfZ = sizeZ / 2;
        build(*node.children[0], x0, z0, halfX, halfZ);
        build(*node.children[1], x0 + halfX, z0, sizeX - halfX, halfZ);
        build(*node.children[2], x0, z0 + halfZ, halfX, sizeZ - halfZ);
        build(*node.children[3], x0 + halfX, z0 + halfZ, sizeX - halfX, sizeZ - halfZ);
    }

    std::uint32_t nodes = 0;
};

} // namespace reference
