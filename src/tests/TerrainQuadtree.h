#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "tests/Heightmap.h"
#include "tests/QuadtreeNode.h"

namespace tests {

// (index count, byte offset in the index list) of one range to draw.
using DrawRangeCallback = std::function<void(std::uint32_t indexCount, std::int32_t byteOffset)>;

// The terrain mesh: one vertex per grid point and a quadtree whose every
// node owns a quad of 6 indices, stored in pre-order.
//
// A node is named by its place in pre-order, which is also the place of its
// quad in the index list. No node is stored: every node of the same size
// splits alike, so the few node sizes of the tree describe it whole (where a
// node's quarters lie, how far each is from the next in pre-order, from which
// squared distance each is drawn whole), and the walk works out the nodes it
// meets from those few descriptions, which stay in the nearest cache. It
// decides four quarters at once, and reports four ranges at once where it
// can.
class TerrainQuadtree {
public:
    using NodeIndex = std::uint32_t;

    static constexpr float heightScale = 0.25f;
    static constexpr std::uint32_t indicesPerNode = 6;
    static constexpr NodeIndex root = 0;

    TerrainQuadtree(float lodThreshold, const Heightmap& heightmap);

    // Reports, depth first, every node far enough from the observer to be
    // drawn whole, and every leaf near it, as drawRange(index count, byte
    // offset). A node is drawn whole once its centre's ground distance over
    // its larger side reaches lodThreshold. Only reads the tree, so it may
    // run on several subtrees at once; allocates nothing.
    template <typename DrawRange>
    void traverse(const glm::vec2& observer, DrawRange&& drawRange, NodeIndex node = root) const;
    // The same walk, writing the byte offsets of the ranges (of 6 indices
    // each) to byteOffsets, which has room for leafCount(node) of them;
    // returns their number.
    std::size_t selectRanges(const glm::vec2& observer, std::int32_t* byteOffsets, NodeIndex node = root) const;

    std::size_t nodeCount() const { return shapes[rootShape].nodes; }
    // The node's record, found from the root (index < nodeCount()).
    QuadtreeNode node(NodeIndex index) const;
    bool isLeaf(NodeIndex index) const { return shapes[locate(index).shape].leaf; }
    // The four quarters of an inner node (not of a leaf): 0 = (x, z), 1 = +x,
    // 2 = +z, 3 = (+x, +z).
    std::array<NodeIndex, 4> children(NodeIndex index) const;
    // The most ranges a walk from the node can report: its leaves.
    std::uint32_t leafCount(NodeIndex index) const { return shapes[locate(index).shape].leaves; }

    // The smallest squared ground distance from which a node whose larger
    // side is largerSide is drawn whole: the distance rule worked out once
    // per node size, so that the walk compares squares and decides exactly as
    // sqrt(d^2) / largerSide >= lodThreshold in float would. Not a number
    // when no distance qualifies.
    static float wholeFromSquaredDistance(float largerSide, float lodThreshold);

    const float lodThreshold;
    std::vector<glm::vec4> vertices;
    std::vector<std::uint32_t> indices;

private:
    typedef float Lanes __attribute__((vector_size(16)));
    typedef std::int32_t Ints __attribute__((vector_size(16)));

    // Everything about the nodes of one size (sizeX x sizeZ cells) that the
    // walk needs, with their quarters relative to the node: four lanes, one
    // per quarter.
    // Coordinates are whole or half numbers far below 2^23: every sum of
    // them is exact.
    struct Shape {
        Lanes quarterCentreX; // the quarter's centre minus the node's corner
        Lanes quarterCentreZ;
        Lanes quarterCornerX; // the quarter's corner minus the node's
        Lanes quarterCornerZ;
        Ints quarterIndex;             // the quarter's place in pre-order minus the node's
        Ints quarterByteOffset;        // the same in bytes of the index list
        Lanes quarterWholeFromSquared; // -infinity for a leaf: drawn whole from anywhere
        std::uint32_t quarterShape[4];
        bool quarterHasFourLeaves[4]; // a node whose quarters are the four leaves after it
        std::uint32_t sizeX = 0;
        std::uint32_t sizeZ = 0;
        bool leaf = true;
        bool fourLeaves = false;
        float wholeFromSquared = 0.0f;
        std::uint32_t nodes = 1; // in a subtree of this size
        std::uint32_t leaves = 1;
    };

    // A node as the walk sees it: its size's description and its corner.
    struct Place {
        std::uint32_t shape;
        std::int32_t cornerX;
        std::int32_t cornerZ;
    };

    std::uint32_t describeShape(std::uint32_t sizeX, std::uint32_t sizeZ);
    std::uint32_t* appendQuads(std::uint32_t gridWidth, std::uint32_t shape, std::uint32_t x0, std::uint32_t z0,
                               std::uint32_t* next);
    Place locate(NodeIndex index) const;

    static constexpr std::int32_t bytesPerNode = indicesPerNode * sizeof(std::uint32_t);
    static std::int32_t byteOffset(NodeIndex index) { return static_cast<std::int32_t>(index) * bytesPerNode; }
    // The offsets of four nodes in a row from the first's.
    static Ints fourFrom(std::int32_t first) {
        return Ints{first, first, first, first} + Ints{0, bytesPerNode, 2 * bytesPerNode, 3 * bytesPerNode};
    }

    // The walk, handing ranges to emit.one(offset) and, four at a time,
    // emit.four(offsets).
    template <typename Emit>
    void walk(const glm::vec2& observer, NodeIndex node, Emit& emit) const;
    template <typename Emit>
    void walkQuarters(std::uint32_t shape, float cornerX, float cornerZ, std::int32_t byteOffset, Lanes observerX,
                      Lanes observerZ, Emit& emit) const;
    // The same with the quarters' decisions already taken.
    template <typename Emit>
    void walkQuarters(const Shape& shape, const Ints& whole, float cornerX, float cornerZ, std::int32_t byteOffset,
                      Lanes observerX, Lanes observerZ, Emit& emit) const;
    // Which of the four quarters of a node of the shape, its corner given,
    // are drawn whole: the same float operations, lane by lane, as for one
    // node (the centre, exact; the differences, their squares and their sum).
    static Ints wholeQuarters(const Shape& shape, float cornerX, float cornerZ, Lanes observerX, Lanes observerZ) {
        const Lanes dx = (Lanes{cornerX, cornerX, cornerX, cornerX} + shape.quarterCentreX) - observerX;
        const Lanes dz = (Lanes{cornerZ, cornerZ, cornerZ, cornerZ} + shape.quarterCentreZ) - observerZ;
        return (dx * dx + dz * dz) >= shape.quarterWholeFromSquared;
    }
    static bool allOf(const Ints& lanes) { return (lanes[0] & lanes[1] & lanes[2] & lanes[3]) != 0; }
    template <typename Emit>
    void emitLeaves(std::uint32_t shape, NodeIndex index, Emit& emit) const;

    std::vector<Shape> shapes;
    std::uint32_t rootShape = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> shapeBySize;
};

template <typename Emit>
void TerrainQuadtree::walk(const glm::vec2& observer, NodeIndex node, Emit& emit) const {
    const Place place = locate(node);
    const Shape& shape = shapes[place.shape];
    // No distance compares with an observer that is not a number: every
    // inner node splits, down to the leaves.
    if (std::isnan(observer.x) || std::isnan(observer.y)) {
        emitLeaves(place.shape, node, emit);
        return;
    }
    const float dx = (static_cast<float>(place.cornerX) + static_cast<float>(shape.sizeX) * 0.5f) - observer.x;
    const float dz = (static_cast<float>(place.cornerZ) + static_cast<float>(shape.sizeZ) * 0.5f) - observer.y;
    if (shape.leaf || dx * dx + dz * dz >= shape.wholeFromSquared) {
        emit.one(byteOffset(node));
    } else if (shape.fourLeaves) {
        emit.four(fourFrom(byteOffset(node + 1)));
    } else {
        const Lanes observerX = {observer.x, observer.x, observer.x, observer.x};
        const Lanes observerZ = {observer.y, observer.y, observer.y, observer.y};
        walkQuarters(place.shape, static_cast<float>(place.cornerX), static_cast<float>(place.cornerZ),
                     byteOffset(node), observerX, observerZ, emit);
    }
}

template <typename Emit>
void TerrainQuadtree::emitLeaves(std::uint32_t shapeIndex, NodeIndex index, Emit& emit) const {
    const Shape& shape = shapes[shapeIndex];
    if (shape.leaf) {
        emit.one(byteOffset(index));
        return;
    }
    for (int k = 0; k < 4; ++k)
        emitLeaves(shape.quarterShape[k], index + static_cast<NodeIndex>(shape.quarterIndex[k]), emit);
}

template <typename Emit>
void TerrainQuadtree::walkQuarters(std::uint32_t shapeIndex, float cornerX, float cornerZ, std::int32_t byteOffset,
                                   Lanes observerX, Lanes observerZ, Emit& emit) const {
    const Shape& shape = shapes[shapeIndex];
    walkQuarters(shape, wholeQuarters(shape, cornerX, cornerZ, observerX, observerZ), cornerX, cornerZ, byteOffset,
                 observerX, observerZ, emit);
}

template <typename Emit>
void TerrainQuadtree::walkQuarters(const Shape& shape, const Ints& whole, float cornerX, float cornerZ,
                                   std::int32_t byteOffset, Lanes observerX, Lanes observerZ, Emit& emit) const {
    const Ints offsets = Ints{byteOffset, byteOffset, byteOffset, byteOffset} + shape.quarterByteOffset;
    if (allOf(whole)) {
        emit.four(offsets);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        if (whole[k]) {
            emit.one(offsets[k]);
        } else if (shape.quarterHasFourLeaves[k]) {
            emit.four(fourFrom(offsets[k] + bytesPerNode));
        } else {
            // Decided here rather than in a call of its own: most quarters
            // that split have all their own quarters drawn whole.
            const Shape& quarter = shapes[shape.quarterShape[k]];
            const float quarterX = cornerX + shape.quarterCornerX[k];
            const float quarterZ = cornerZ + shape.quarterCornerZ[k];
            const Ints quarterWhole = wholeQuarters(quarter, quarterX, quarterZ, observerX, observerZ);
            if (allOf(quarterWhole))
                emit.four(Ints{offsets[k], offsets[k], offsets[k], offsets[k]} + quarter.quarterByteOffset);
            else
                walkQuarters(quarter, quarterWhole, quarterX, quarterZ, offsets[k], observerX, observerZ, emit);
        }
    }
}

template <typename DrawRange>
void TerrainQuadtree::traverse(const glm::vec2& observer, DrawRange&& drawRange, NodeIndex node) const {
    struct Emit {
        DrawRange& drawRange;
        void one(std::int32_t offset) { drawRange(indicesPerNode, offset); }
        void four(const Ints& offsets) {
            for (int k = 0; k < 4; ++k)
                drawRange(indicesPerNode, offsets[k]);
        }
    } emit{drawRange};
    walk(observer, node, emit);
}

} // namespace tests
