/*
 * Builds the terrain's vertices, the pre-order index list and one description per node size, then
 * answers questions about single nodes from those descriptions. The constructor describes the
 * root's size first, which recursively describes the smaller ones, and the node count found that
 * way sizes the index list before the quads are written. Vertex order, quad order and the
 * quarters' places in pre-order have to agree, because a node's number alone gives its byte offset
 * in the index list. After construction the methods here only read this state.
 */
#include "tests/TerrainQuadtree.h"

#include <cstring>
#include <limits>

namespace tests {

namespace {

// Copies the bit pattern unchanged rather than converting the number: 0x3f800000 becomes 1.0f.
float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The quarters of a node of sizeX x sizeZ cells: corner offsets and sizes,
// in quarter order.
struct QuarterLayout {
    std::uint32_t cornerX, cornerZ, sizeX, sizeZ;
};

// An odd side gives its spare cell to the far quarters, so the four cover the node without gap or
// overlap: 1023 splits into 511 and 512.
std::array<QuarterLayout, 4> quartersOf(std::uint32_t sizeX, std::uint32_t sizeZ) {
    const std::uint32_t halfX = sizeX / 2;
    const std::uint32_t halfZ = sizeZ / 2;
    return {{{0, 0, halfX, halfZ},
             {halfX, 0, sizeX - halfX, halfZ},
             {0, halfZ, halfX, sizeZ - halfZ},
             {halfX, halfZ, sizeX - halfX, sizeZ - halfZ}}};
}

// Halving a side of one cell would leave quarters of zero width, so a node stops splitting as soon
// as either side is that short, even if the other is longer.
bool isLeafSize(std::uint32_t sizeX, std::uint32_t sizeZ) { return sizeX < 2 || sizeZ < 2; }

} // namespace

TerrainQuadtree::TerrainQuadtree(float lodThreshold, const Heightmap& heightmap) : lodThreshold(lodThreshold) {
    // The last sample is the one a short heightmap lacks first: asking for
    // it fails as asking for any missing one would, and the others need no
    // check of their own.
    if (heightmap.width > 0 && heightmap.height > 0)
        heightmap.at(heightmap.width - 1, heightmap.height - 1);
    vertices.resize(std::size_t(heightmap.width) * heightmap.height);
    glm::vec4* vertex = vertices.data();
    // Vertices run along x first, so grid point (x, z) is vertex x + z * width, which appendQuads
    // counts on. The samples run along z first, hence the different index into them.
    for (std::uint32_t z = 0; z < heightmap.height; ++z)
        for (std::uint32_t x = 0; x < heightmap.width; ++x)
            *vertex++ = glm::vec4(static_cast<float>(x),
                                  heightmap.samples[std::size_t(x) * Heightmap::gridSize + z] * heightScale,
                                  static_cast<float>(z), 1.0f);
    // Sizes count cells, not points: 1024 points along a side span 1023 cells.
    rootShape = describeShape(heightmap.width - 1, heightmap.height - 1);
    // appendQuads writes through a bare pointer, so the list must have its full length beforehand.
    indices.resize(std::size_t(shapes[rootShape].nodes) * indicesPerNode);
    appendQuads(heightmap.width, rootShape, 0, 0, indices.data());
}

float TerrainQuadtree::wholeFromSquaredDistance(float largerSide, float lodThreshold) {
    // The rule as it reads, on a squared distance. Both the square root and
    // the division round correctly, so the rule never turns false again as
    // the squared distance grows: the first float from which it holds is
    // the whole answer, found by bisecting the bit patterns of 0 .. infinity.
    const auto drawnWhole = [&](float squaredDistance) {
        return std::sqrt(squaredDistance) / largerSide >= lodThreshold;
    };
    std::uint32_t low = 0;            // +0
    std::uint32_t high = 0x7f800000u; // +infinity
    // Even infinity fails when lodThreshold is not a number. The NaN returned then makes the
    // walk's comparisons with it false, so inner nodes split down to the leaves.
    if (!drawnWhole(floatFromBits(high)))
        return std::numeric_limits<float>::quiet_NaN();
    if (drawnWhole(floatFromBits(low)))
        return 0.0f;
    // The rule fails at low and holds at high throughout, and bit patterns of non-negative floats
    // sort like their values, so the loop ends with high as the first float that passes. For a
    // side of 2 and a threshold of 3 that is 36, as sqrt(36) / 2 = 3.
    while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        (drawnWhole(floatFromBits(middle)) ? high : low) = middle;
    }
    return floatFromBits(high);
}

std::uint32_t TerrainQuadtree::describeShape(std::uint32_t sizeX, std::uint32_t sizeZ) {
    // Each size is described once and then shared; without this lookup the recursion would visit
    // every node of the tree instead of every size.
    const auto known = shapeBySize.find({sizeX, sizeZ});
    if (known != shapeBySize.end())
        return known->second;
    Shape shape;
    shape.sizeX = sizeX;
    shape.sizeZ = sizeZ;
    shape.leaf = isLeafSize(sizeX, sizeZ);
    if (!shape.leaf) {
        const float largerSide = static_cast<float>(sizeX > sizeZ ? sizeX : sizeZ);
        shape.wholeFromSquared = wholeFromSquaredDistance(largerSide, lodThreshold);
        shape.fourLeaves = true;
        // Place 0 of the subtree is the node itself, so its first quarter comes at 1.
        std::uint32_t quarterIndex = 1;
        shape.leaves = 0;
        const auto layout = quartersOf(sizeX, sizeZ);
        for (int k = 0; k < 4; ++k) {
            const QuarterLayout& quarter = layout[k];
            // The recursive call can grow shapes and move its elements. That is why the reference
            // to the quarter is taken only afterwards, and why this node's own description stays a
            // local until it is complete.
            const std::uint32_t own = describeShape(quarter.sizeX, quarter.sizeZ);
            const Shape& quarterShape = shapes[own];
            shape.quarterShape[k] = own;
            shape.quarterCornerX[k] = static_cast<float>(quarter.cornerX);
            shape.quarterCornerZ[k] = static_cast<float>(quarter.cornerZ);
            shape.quarterCentreX[k] = static_cast<float>(quarter.cornerX) + static_cast<float>(quarter.sizeX) * 0.5f;
            shape.quarterCentreZ[k] = static_cast<float>(quarter.cornerZ) + static_cast<float>(quarter.sizeZ) * 0.5f;
            shape.quarterIndex[k] = static_cast<std::int32_t>(quarterIndex);
            shape.quarterByteOffset[k] = byteOffset(quarterIndex);
            shape.quarterWholeFromSquared[k] =
                quarterShape.leaf ? -std::numeric_limits<float>::infinity() : quarterShape.wholeFromSquared;
            shape.quarterHasFourLeaves[k] = quarterShape.fourLeaves;
            shape.fourLeaves = shape.fourLeaves && quarterShape.leaf;
            // The next quarter starts after this one's whole subtree. A 3 x 3 node has quarters of
            // 1 x 1, 2 x 1, 1 x 2 and 2 x 2 cells at places 1, 2, 3 and 4; the last holds 5 nodes,
            // so the total is 9 nodes and 7 leaves.
            quarterIndex += quarterShape.nodes;
            shape.leaves += quarterShape.leaves;
        }
        shape.nodes = quarterIndex;
    }
    const auto index = static_cast<std::uint32_t>(shapes.size());
    shapes.push_back(shape);
    shapeBySize.emplace(std::make_pair(sizeX, sizeZ), index);
    return index;
}

// Every node's quad from next on, in pre-order: two triangles over its four
// corners. Returns the end of what it wrote.
std::uint32_t* TerrainQuadtree::appendQuads(std::uint32_t gridWidth, std::uint32_t shapeIndex, std::uint32_t x0,
                                            std::uint32_t z0, std::uint32_t* next) {
    const Shape& shape = shapes[shapeIndex];
    const std::uint32_t x1 = x0 + shape.sizeX;
    const std::uint32_t z1 = z0 + shape.sizeZ;
    const auto index = [gridWidth](std::uint32_t x, std::uint32_t z) { return x + z * gridWidth; };
    // With a grid width of 1024, the one-cell quad at (0, 0) gets 0, 1, 1024 and 1024, 1, 1025.
    // Both triangles share the diagonal and wind the same way.
    for (const std::uint32_t corner :
         {index(x0, z0), index(x1, z0), index(x0, z1), index(x0, z1), index(x1, z0), index(x1, z1)})
        *next++ = corner;
    if (shape.leaf)
        return next;
    // The node's own quad is already written and the quarters follow in layout order, which is the
    // numbering that quarterIndex describes.
    for (int k = 0; k < 4; ++k)
        next = appendQuads(gridWidth, shape.quarterShape[k], x0 + static_cast<std::uint32_t>(shape.quarterCornerX[k]),
                           z0 + static_cast<std::uint32_t>(shape.quarterCornerZ[k]), next);
    return next;
}

// Descends from the root, adding up places and corners. The index must be below nodeCount(), since
// a leaf has no quarters to descend into.
TerrainQuadtree::Place TerrainQuadtree::locate(NodeIndex index) const {
    Place place{rootShape, 0, 0};
    NodeIndex at = root;
    while (at != index) {
        const Shape& shape = shapes[place.shape];
        // Takes the last quarter that starts at or before index. In a 3 x 3 tree, index 6 first
        // picks quarter 3 (place 4, corner (1, 1)), then that node's quarter 1 (place 6, corner
        // (2, 1)).
        int k = 3;
        while (k > 0 && index < at + static_cast<NodeIndex>(shape.quarterIndex[k]))
            --k;
        at += static_cast<NodeIndex>(shape.quarterIndex[k]);
        place = {shape.quarterShape[k], place.cornerX + static_cast<std::int32_t>(shape.quarterCornerX[k]),
                 place.cornerZ + static_cast<std::int32_t>(shape.quarterCornerZ[k])};
    }
    return place;
}

QuadtreeNode TerrainQuadtree::node(NodeIndex index) const {
    const Place place = locate(index);
    QuadtreeNode record;
    record.x = static_cast<float>(place.cornerX);
    record.z = static_cast<float>(place.cornerZ);
    record.sizeX = static_cast<float>(shapes[place.shape].sizeX);
    record.sizeZ = static_cast<float>(shapes[place.shape].sizeZ);
    record.indexCount = indicesPerNode;
    record.indexOffset = byteOffset(index);
    return record;
}

std::size_t TerrainQuadtree::selectRanges(const glm::vec2& observer, std::int32_t* byteOffsets, NodeIndex node) const {
    struct Emit {
        std::int32_t* next;
        void one(std::int32_t offset) { *next++ = offset; }
        void four(const Ints& offsets) {
            // Single offsets move next by 4 bytes, so it may not be aligned for a 16-byte vector;
            // memcpy works at any alignment.
            std::memcpy(next, &offsets, sizeof offsets);
            next += 4;
        }
    } emit{byteOffsets};
    walk(observer, node, emit);
    return static_cast<std::size_t>(emit.next - byteOffsets);
}

std::array<TerrainQuadtree::NodeIndex, 4> TerrainQuadtree::children(NodeIndex index) const {
    // Meaningful for inner nodes only, because describeShape fills quarterIndex for those alone.
    const Shape& shape = shapes[locate(index).shape];
    return {index + shape.quarterIndex[0], index + shape.quarterIndex[1], index + shape.quarterIndex[2],
            index + shape.quarterIndex[3]};
}

} // namespace tests
