#include "tests/TerrainQuadtree.h"

#include <algorithm>
#include <cmath>

namespace tests {

namespace {

// Nodes of the subtree over sizeX x sizeZ cells, so that the index list is
// allocated once.
std::uint64_t nodeCount(std::uint32_t sizeX, std::uint32_t sizeZ) {
    if (sizeX < 2 || sizeZ < 2)
        return 1;
    const std::uint32_t halfX = sizeX / 2;
    const std::uint32_t halfZ = sizeZ / 2;
    return 1 + nodeCount(halfX, halfZ) + nodeCount(sizeX - halfX, halfZ) + nodeCount(halfX, sizeZ - halfZ) +
           nodeCount(sizeX - halfX, sizeZ - halfZ);
}

} // namespace

TerrainQuadtree::TerrainQuadtree(float lodThreshold, const Heightmap& heightmap) : lodThreshold(lodThreshold) {
    vertices.reserve(heightmap.samples.size());
    for (std::uint32_t z = 0; z < heightmap.height; ++z)
        for (std::uint32_t x = 0; x < heightmap.width; ++x)
            vertices.emplace_back(static_cast<float>(x), heightmap.at(x, z) * heightScale, static_cast<float>(z),
                                  1.0f);
    indices.reserve(nodeCount(heightmap.width - 1, heightmap.height - 1) * indicesPerNode);
    build(heightmap, root, 0, 0, heightmap.width - 1, heightmap.height - 1);
}

void TerrainQuadtree::build(const Heightmap& heightmap, QuadtreeNode& node, std::uint32_t x0, std::uint32_t z0,
                            std::uint32_t sizeX, std::uint32_t sizeZ) {
    node.x = static_cast<float>(x0);
    node.z = static_cast<float>(z0);
    node.sizeX = static_cast<float>(sizeX);
    node.sizeZ = static_cast<float>(sizeZ);
    node.indexOffset = static_cast<std::int32_t>(indices.size() * sizeof(std::uint32_t));
    node.indexCount = appendQuad(heightmap, x0, z0, sizeX, sizeZ);
    if (sizeX < 2 || sizeZ < 2)
        return;
    for (auto& child : node.children)
        child = std::make_unique<QuadtreeNode>();
    const std::uint32_t halfX = sizeX / 2;
    const std::uint32_t halfZ = sizeZ / 2;
    build(heightmap, *node.children[0], x0, z0, halfX, halfZ);
    build(heightmap, *node.children[1], x0 + halfX, z0, sizeX - halfX, halfZ);
    build(heightmap, *node.children[2], x0, z0 + halfZ, halfX, sizeZ - halfZ);
    build(heightmap, *node.children[3], x0 + halfX, z0 + halfZ, sizeX - halfX, sizeZ - halfZ);
}

std::uint32_t TerrainQuadtree::appendQuad(const Heightmap& heightmap, std::uint32_t x0, std::uint32_t z0,
                                          std::uint32_t sizeX, std::uint32_t sizeZ) {
    const std::uint32_t x1 = x0 + sizeX;
    const std::uint32_t z1 = z0 + sizeZ;
    const auto index = [&heightmap](std::uint32_t x, std::uint32_t z) { return x + z * heightmap.width; };
    indices.insert(indices.end(),
                   {index(x0, z0), index(x1, z0), index(x0, z1), index(x0, z1), index(x1, z0), index(x1, z1)});
    return indicesPerNode;
}

void TerrainQuadtree::traverse(const glm::vec2& observer, const DrawRangeCallback& drawRange,
                               const QuadtreeNode& node) const {
    if (node.isLeaf()) {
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

} // namespace tests
