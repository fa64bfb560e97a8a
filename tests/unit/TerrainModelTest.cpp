/*
 * Checks the terrain quadtree, the heightmap it is built from, the moving observer and the camera
 * matrix against fixed numbers and against a second, straightforward walk. The quadtree checks on
 * the generated heightmap share one scene, built before the suite and freed after it; other tests
 * make flat or short maps of their own. An observer position goes into traverse() or
 * selectRanges(), and the index ranges chosen for it are counted or collected and then compared,
 * order included. Because the scene is shared, a test that moves its observer changes what later
 * tests of the suite see.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceTerrainWalk.h"
#include "tests/BaseTerrainSceneTest.h"

namespace {

using tests::Heightmap;
using tests::QuadtreeNode;
using tests::TerrainQuadtree;
using NodeIndex = TerrainQuadtree::NodeIndex;

// One byte per grid point, 1048576 in all. The grid has 1024 points a side but only 1023 cells.
constexpr std::size_t sampleCount = 1024 * 1024;

// Opens the scene's protected fields to the tests.
class TerrainScene : public tests::BaseTerrainSceneTest {
public:
    using BaseTerrainSceneTest::BaseTerrainSceneTest;
    using BaseTerrainSceneTest::observer;
    using BaseTerrainSceneTest::terrain;
};

// The scene from the generated heightmap (tests run in the build directory);
// built once, since the tree has 1.4 million nodes.
class TerrainFromFile : public ::testing::Test {
protected:
    // Google Test calls this once before the suite's first test, not once per test. The tests
    // therefore share state: WalkReportsTheRangesOfItsObserver expects the observer still at (0,
    // 0), so no other test here may call updateObserver() on this scene.
    static void SetUpTestSuite() { scene = std::make_unique<TerrainScene>(); }
    // Frees the tree when the suite ends instead of holding it until the program exits.
    static void TearDownTestSuite() { scene.reset(); }

    // Counts the calls of the callback and ignores what they carry. The position is the argument,
    // so the scene's own observer is neither read nor moved.
    static std::size_t rangesFrom(const glm::vec2& observer) {
        std::size_t ranges = 0;
        scene->terrain.traverse(observer, [&ranges](std::uint32_t, std::int32_t) { ++ranges; });
        return ranges;
    }

    static std::unique_ptr<TerrainScene> scene;
};
std::unique_ptr<TerrainScene> TerrainFromFile::scene;

// Follows the child links from a node and counts it with everything below it. deepest is only ever
// raised, so the caller starts it at 0 and reads it after the outermost call has returned.
std::size_t countNodes(const TerrainQuadtree& terrain, NodeIndex node, std::size_t depth, std::size_t& deepest) {
    deepest = std::max(deepest, depth);
    std::size_t count = 1;
    // A leaf ends the recursion and counts as 1; children() is asked only of nodes that have some.
    if (!terrain.isLeaf(node))
        for (const NodeIndex child : terrain.children(node))
            count += countNodes(terrain, child, depth + 1, deepest);
    return count;
}

TEST_F(TerrainFromFile, HasOneVertexPerSampleAndSixIndicesPerNode) {
    const TerrainQuadtree& terrain = scene->terrain;
    EXPECT_EQ(terrain.vertices.size(), 1048576u);
    std::size_t deepest = 0;
    // Counted through the links and then compared with the stored count: the two agree only if the
    // links lead to as many nodes as are stored.
    EXPECT_EQ(countNodes(terrain, TerrainQuadtree::root, 1, deepest), 1394009u);
    EXPECT_EQ(terrain.nodeCount(), 1394009u);
    // 1023 halves to 511 and 512, and 512 halves nine more times down to 1: one level for the
    // root, one for 512 and nine below it.
    EXPECT_EQ(deepest, 11u);
    // 1394009 nodes x 6 indices.
    EXPECT_EQ(terrain.indices.size(), 8364054u);
    EXPECT_EQ(terrain.lodThreshold, 64.0f);
}

TEST_F(TerrainFromFile, RootSpansTheGridAndComesFirst) {
    const TerrainQuadtree& terrain = scene->terrain;
    const QuadtreeNode& root = terrain.node(TerrainQuadtree::root);
    const auto child = [&terrain](int quarter) {
        return terrain.node(terrain.children(TerrainQuadtree::root)[quarter]);
    };
    EXPECT_EQ(root.indexOffset, 0);
    EXPECT_EQ(root.indexCount, 6u);
    // Two triangles over the corners of the grid. A vertex's index is z * 1024 + x, so 1023 is
    // (1023, 0), 1047552 = 1023 * 1024 is (0, 1023) and 1048575 is (1023, 1023).
    EXPECT_EQ(std::vector<std::uint32_t>(terrain.indices.begin(), terrain.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 1023, 1047552, 1047552, 1023, 1048575}));
    EXPECT_EQ(root.sizeX, 1023.0f);
    // Offsets are in bytes: the root's 6 indices of 4 bytes each come first, so its first child
    // starts at 24.
    EXPECT_EQ(child(0).indexOffset, 24);
    // Halving 1023 gives 511 and 512; child 1 starts at x = 511.
    EXPECT_EQ(child(0).sizeX, 511.0f);
    EXPECT_EQ(child(1).x, 511.0f);
    // The larger half lies on the far side, 511 + 512 = 1023. Child 1 is the neighbour along x,
    // child 2 the one along z, and child 3 lies across both.
    EXPECT_EQ(child(1).sizeX, 512.0f);
    EXPECT_EQ(child(2).z, 511.0f);
    EXPECT_EQ(child(3).sizeZ, 512.0f);
}

// A change to the split rule or to the threshold shows up here as other counts.
TEST_F(TerrainFromFile, WalkReportsTheRangesOfItsObserver) {
    EXPECT_EQ(rangesFrom({896.0f, 512.0f}), 111259u);
    EXPECT_EQ(rangesFrom({0.0f, 0.0f}), 42643u);
    // The scene starts at (0, 0); at t = 0 the orbit is at (896, 512).
    EXPECT_EQ(scene->observer, glm::vec2(0.0f, 0.0f));
    // Moves the observer of the shared scene for good, so the check for (0, 0) has to come before
    // it.
    scene->updateObserver(0.0);
    EXPECT_EQ(scene->observer, glm::vec2(896.0f, 512.0f));
    EXPECT_EQ(rangesFrom(scene->observer), 111259u);
}

TEST_F(TerrainFromFile, WalkReportsRangesDepthFirstWithinTheIndexList) {
    std::vector<std::int32_t> offsets;
    scene->terrain.traverse({512.0f, 512.0f}, [&offsets](std::uint32_t count, std::int32_t offset) {
        EXPECT_EQ(count, 6u);
        offsets.push_back(offset);
    });
    // Ends the test if nothing was reported, since back() needs an element.
    ASSERT_FALSE(offsets.empty());
    // Pre-order storage and depth-first walk: offsets only grow.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    // The end of the index list in bytes, 8364054 * 4 = 33456216, which fits a signed 32-bit
    // offset.
    EXPECT_LT(offsets.back(), std::int32_t(8364054 * 4));
}

// The first node of the given size in pre-order, or the node count.
NodeIndex findNode(const TerrainQuadtree& terrain, float sizeX, float sizeZ) {
    // Sizes are whole numbers of cells, which floats hold exactly, so == is reliable here.
    for (NodeIndex node = 0; node < terrain.nodeCount(); ++node)
        if (terrain.node(node).sizeX == sizeX && terrain.node(node).sizeZ == sizeZ)
            return node;
    // One past the last valid index: the caller must check the result before passing it to node().
    return static_cast<NodeIndex>(terrain.nodeCount());
}

// A node is drawn whole once distance / larger side reaches the threshold of 64. For a side of 2,
// 128 / 2 = 64 meets it and 127.5 / 2 = 63.75 does not.
TEST_F(TerrainFromFile, NodeOfTwoByTwoCellsSplitsOnlyWithinOneHundredTwentyEightOfItsCentre) {
    const TerrainQuadtree& terrain = scene->terrain;
    const NodeIndex index = findNode(terrain, 2.0f, 2.0f);
    ASSERT_LT(index, terrain.nodeCount());
    const QuadtreeNode& node = terrain.node(index);
    const glm::vec2 centre(node.x + 1.0f, node.z + 1.0f);
    // Starts the walk at this node instead of the root, so no ranges from the rest of the terrain
    // mix in. The observer moves along x alone, which makes the argument its true distance from
    // the centre.
    const auto rangesAt = [&](float distance) {
        std::vector<std::int32_t> offsets;
        terrain.traverse(
            centre + glm::vec2(distance, 0.0f),
            [&offsets](std::uint32_t, std::int32_t offset) { offsets.push_back(offset); }, index);
        return offsets;
    };
    EXPECT_EQ(rangesAt(128.0f), std::vector<std::int32_t>{node.indexOffset});
    const auto split = rangesAt(127.5f);
    // The loop below reads four elements, so a wrong size has to end the test here.
    ASSERT_EQ(split.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(split[k], terrain.node(terrain.children(index)[k]).indexOffset);
    EXPECT_EQ(split[0], node.indexOffset + 24); // pre-order: children follow their parent
}

// Observers against which the flat walk is held to the straightforward one:
// a grid over the terrain and around it, the orbit, and the places where a
// node of each size is exactly at, just inside and just outside the distance
// from which it is drawn whole.
std::vector<glm::vec2> observerSweep(const TerrainQuadtree& terrain) {
    std::vector<glm::vec2> observers;
    // Steps of 76 from -320 give 22 values per axis, the last being 1276: 484 points, some of them
    // beyond each edge of the terrain.
    for (float x = -320.0f; x <= 1344.0f; x += 76.0f)
        for (float z = -320.0f; z <= 1344.0f; z += 76.0f)
            observers.emplace_back(x, z);
    // A separate scene, so that moving its observer leaves the shared one where it is.
    TerrainScene orbit(Heightmap(std::vector<std::uint8_t>(sampleCount, 0)));
    for (int step = 0; step < 64; ++step) {
        // 0.19634954 is pi / 16 seconds. At half a radian per second that is pi / 32 a step, so 64
        // steps go round the circle once.
        orbit.updateObserver(step * 0.19634954);
        observers.push_back(orbit.observer);
    }
    // Odd sides come from halving 1023 again and again: 511, 255, 127, 63, 31 and on down to 3.
    // The other sides are powers of two.
    for (const float side : {2.0f, 3.0f, 4.0f, 8.0f, 16.0f, 31.0f, 32.0f}) {
        for (NodeIndex index = 0; index < terrain.nodeCount(); ++index) {
            const QuadtreeNode& node = terrain.node(index);
            // Leaves are passed over because they cannot split: no distance changes what they
            // draw.
            if (std::max(node.sizeX, node.sizeZ) != side || terrain.isLeaf(index))
                continue;
            const glm::vec2 centre(node.x + node.sizeX * 0.5f, node.z + node.sizeZ * 0.5f);
            const float distance = side * terrain.lodThreshold;
            // The limit and the adjacent float on either side of it, where a rounding difference
            // between the two walks would show. For a side of 31 the limit is 31 * 64 = 1984.
            for (const float d : {std::nextafter(distance, 0.0f), distance, std::nextafter(distance, 1e9f)}) {
                observers.push_back(centre + glm::vec2(d, 0.0f));
                observers.push_back(centre - glm::vec2(0.0f, d));
                // 0.70710678 is 1 / sqrt(2), so the diagonal offset has length d up to rounding.
                observers.push_back(centre + glm::vec2(d, d) * 0.70710678f);
            }
            // One node per side is enough; it adds nine observers, three distances in three
            // directions.
            break;
        }
    }
    return observers;
}

// Both ways of selecting ranges must match the reference in content and order, from the root and
// from each of its quarters. The first observer that differs ends the test.
TEST_F(TerrainFromFile, WalkAndSelectedRangesAreWhatTheStraightforwardWalkReportsFromEveryObserver) {
    const TerrainQuadtree& terrain = scene->terrain;
    const reference::TerrainWalk straightforward(terrain.lodThreshold, 1024, 1024);
    const auto quarters = terrain.children(TerrainQuadtree::root);
    const auto walk = [&terrain](const glm::vec2& observer, NodeIndex node) {
        std::vector<reference::Range> ranges;
        terrain.traverse(
            observer, [&](std::uint32_t count, std::int32_t offset) { ranges.emplace_back(count, offset); }, node);
        return ranges;
    };
    // selectRanges, which both renderers draw from, writes the same offsets.
    std::vector<std::int32_t> selected(terrain.leafCount(TerrainQuadtree::root));
    // selectRanges() writes through a bare pointer and returns how many offsets it wrote. The
    // buffer has one place per leaf, the most a walk can select. It is reused, so places from the
    // returned count on hold leftovers and must not be read.
    const auto select = [&](const glm::vec2& observer, NodeIndex node) {
        std::vector<reference::Range> ranges;
        const std::size_t count = terrain.selectRanges(observer, selected.data(), node);
        for (std::size_t i = 0; i < count; ++i)
            ranges.emplace_back(TerrainQuadtree::indicesPerNode, selected[i]);
        return ranges;
    };
    for (const glm::vec2& observer : observerSweep(terrain)) {
        const auto expected = straightforward.ranges(observer);
        ASSERT_EQ(walk(observer, TerrainQuadtree::root), expected)
            << "observer (" << observer.x << ", " << observer.y << ")";
        ASSERT_EQ(select(observer, TerrainQuadtree::root), expected)
            << "selectRanges, observer (" << observer.x << ", " << observer.y << ")";
        for (int k = 0; k < 4; ++k) {
            // The reference takes its own node object and the flat tree takes an index; both must
            // order the quarters alike for this to compare the same ground.
            const auto quarter = straightforward.ranges(observer, *straightforward.root.children[k]);
            ASSERT_EQ(walk(observer, quarters[k]), quarter)
                << "quarter " << k << ", observer (" << observer.x << ", " << observer.y << ")";
            ASSERT_EQ(select(observer, quarters[k]), quarter)
                << "selectRanges, quarter " << k << ", observer (" << observer.x << ", " << observer.y << ")";
        }
    }
}

// An observer that is not a point on the ground (an infinite or undefined
// time) still gets the straightforward walk's answer, and every leaf.
TEST_F(TerrainFromFile, WalkFromAnObserverThatIsNoNumberMatchesTheStraightforwardWalk) {
    const TerrainQuadtree& terrain = scene->terrain;
    const reference::TerrainWalk straightforward(terrain.lodThreshold, 1024, 1024);
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e30 is finite, but its square is past float's largest value, about 3.4e38, so a squared
    // distance made from it is infinite. Comparisons with NaN are false, so "d >= limit" and "!(d
    // < limit)" would lead to different walks for it.
    for (const glm::vec2 observer : {glm::vec2(infinity, 0.0f), glm::vec2(-infinity, -infinity), glm::vec2(nan, nan),
                                     glm::vec2(1.0e30f, 1.0e30f)}) {
        std::vector<reference::Range> ranges;
        terrain.traverse(observer,
                         [&](std::uint32_t count, std::int32_t offset) { ranges.emplace_back(count, offset); });
        EXPECT_EQ(ranges, straightforward.ranges(observer)) << observer.x << ", " << observer.y;
    }
}

struct DistanceRuleCase {
    float largerSide;
    float lodThreshold;
};

class DistanceRule : public ::testing::TestWithParam<DistanceRuleCase> {};

// The squared distance from which a node is drawn whole is exactly where
// sqrt(d^2) / side >= threshold turns true.
TEST_P(DistanceRule, SquaredThresholdIsWhereTheRuleTurnsTrue) {
    const float side = GetParam().largerSide;
    const float threshold = GetParam().lodThreshold;
    // Worked out in float, rounding included: the limit has to agree with this very expression,
    // not with exact arithmetic.
    const auto rule = [&](float squared) { return std::sqrt(squared) / side >= threshold; };
    const float from = TerrainQuadtree::wholeFromSquaredDistance(side, threshold);
    EXPECT_TRUE(rule(from));
    // With a threshold of 0 the limit is 0, and there is no smaller squared distance to try.
    if (from > 0.0f) {
        EXPECT_FALSE(rule(std::nextafter(from, 0.0f)));
    }
    // 1.0000001f is the float next above 1, and 1e38 is near the top of float's range. At each
    // value one comparison with the limit must answer as the square root and division do.
    for (const float squared : {from * 0.5f, from * 2.0f, from * 1.0000001f, 1.0e38f})
        EXPECT_EQ(rule(squared), squared >= from) << squared;
}

INSTANTIATE_TEST_SUITE_P(Table, DistanceRule,
                         ::testing::Values(DistanceRuleCase{2.0f, 64.0f}, DistanceRuleCase{3.0f, 64.0f},
                                           DistanceRuleCase{511.0f, 64.0f}, DistanceRuleCase{512.0f, 64.0f},
                                           DistanceRuleCase{1023.0f, 64.0f}, DistanceRuleCase{7.0f, 0.3f},
                                           DistanceRuleCase{2.0f, 0.0f}));

// Runs as DistanceRule, while the table above runs as Table/DistanceRule, so a filter for one does
// not select the other.
TEST(DistanceRule, TwoByTwoNodeIsWholeFromOneHundredTwentyEightAndNeverForAnUndefinedThreshold) {
    // (2 * 64) squared: 128 * 128 = 16384.
    EXPECT_EQ(TerrainQuadtree::wholeFromSquaredDistance(2.0f, 64.0f), 16384.0f);
    EXPECT_EQ(TerrainQuadtree::wholeFromSquaredDistance(2.0f, 0.0f), 0.0f);
    // NaN equals nothing, itself included, hence isnan(). As squared >= NaN is false, such a node
    // is never drawn whole.
    EXPECT_TRUE(std::isnan(TerrainQuadtree::wholeFromSquaredDistance(2.0f, std::nanf(""))));
    EXPECT_EQ(TerrainQuadtree::wholeFromSquaredDistance(2.0f, std::numeric_limits<float>::infinity()),
              std::numeric_limits<float>::infinity());
}

struct OrbitCase {
    double seconds;
    // A place on the ground: the second component is the z coordinate.
    glm::vec2 expected;
};

class ObserverOrbit : public ::testing::TestWithParam<OrbitCase> {};

// The circle has its centre at (512, 512) and a radius of 384. After pi seconds the observer has
// made a quarter turn, to (512, 512 + 384), after 2 pi half a turn, and after 4 pi it is back at
// the start.
TEST_P(ObserverOrbit, CirclesTheCentreAtHalfARadianPerSecond) {
    TerrainScene scene(Heightmap(std::vector<std::uint8_t>(sampleCount, 0)));
    scene.updateObserver(GetParam().seconds);
    EXPECT_NEAR(scene.observer.x, GetParam().expected.x, 1e-3f);
    EXPECT_NEAR(scene.observer.y, GetParam().expected.y, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Table, ObserverOrbit,
                         ::testing::Values(OrbitCase{0.0, {896.0f, 512.0f}}, OrbitCase{M_PI, {512.0f, 896.0f}},
                                           OrbitCase{2.0 * M_PI, {128.0f, 512.0f}},
                                           OrbitCase{4.0 * M_PI, {896.0f, 512.0f}}));

// In the samples z runs fastest, offset x * 1024 + z; in the vertices x does, z * 1024 + x. Sample
// 1024 thus becomes vertex 1 with height 255 / 4 = 63.75, and sample 1 becomes vertex 1024 with 8
// / 4 = 2. The unlike values make swapped axes fail.
TEST(Heightmap, VertexHeightsComeFromTheTransposedFileOffsetScaledByAQuarter) {
    std::vector<std::uint8_t> samples(sampleCount, 0);
    samples[1024] = 255; // grid point (x = 1, z = 0)
    samples[1] = 8;      // grid point (x = 0, z = 1)
    const Heightmap heightmap(samples);
    const TerrainQuadtree terrain(64.0f, heightmap);
    EXPECT_EQ(terrain.vertices[1], glm::vec4(1.0f, 63.75f, 0.0f, 1.0f));
    EXPECT_EQ(terrain.vertices[1024], glm::vec4(0.0f, 2.0f, 1.0f, 1.0f));
    EXPECT_EQ(terrain.vertices[0], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(terrain.vertices.back(), glm::vec4(1023.0f, 0.0f, 1023.0f, 1.0f));
}

TEST(Heightmap, OutsideTheGridOrPastAShortFileThrows) {
    const Heightmap full(std::vector<std::uint8_t>(sampleCount, 7));
    EXPECT_EQ(full.at(1023, 1023), 7);
    EXPECT_THROW(full.at(1024, 0), std::invalid_argument);
    // Each coordinate needs its own check: (0, 1024) gives offset 1024, which exists but belongs
    // to (1, 0).
    EXPECT_THROW(full.at(0, 1024), std::invalid_argument);
    // One sample short, so only offset 1023 * 1024 + 1023 = 1048575 is absent. Making the map from
    // samples succeeds; the error comes when that point is read, as building a tree does.
    const Heightmap shortMap(std::vector<std::uint8_t>(sampleCount - 1, 7));
    EXPECT_THROW(shortMap.at(1023, 1023), std::out_of_range);
    EXPECT_THROW(TerrainQuadtree(64.0f, shortMap), std::out_of_range);
}

TEST(Heightmap, MissingFileThrowsRuntimeError) {
    EXPECT_THROW(Heightmap("resources/test2/heightmaps/no_such_file.raw"), std::runtime_error);
}

class HeightmapFileSize : public ::testing::TestWithParam<std::size_t> {};

// A file of fewer than 1024 x 1024 samples is refused with the file's name
// and size; a longer one serves, its surplus unread.
TEST_P(HeightmapFileSize, OnlyTheWholeGridIsRead) {
    const std::size_t size = GetParam();
    // The size is part of the name, so cases running at the same time do not share a file.
    const std::string path = ::testing::TempDir() + "heightmap_size_" + std::to_string(size) + ".raw";
    {
        // The stream lives only in this block, so the file is flushed and closed before Heightmap
        // opens it.
        std::ofstream file(path, std::ios::binary);
        file << std::string(size, '\x05');
    }
    if (size >= sampleCount) {
        EXPECT_EQ(Heightmap(path).at(1023, 1023), 5);
    } else {
        try {
            Heightmap heightmap(path);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "accepted " << size << " bytes";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "tests::Heightmap > Not a 1024 x 1024 heightmap (" +
                                                     std::to_string(size) + " bytes, fewer than 1048576): '" + path +
                                                     "'");
        }
    }
    // The checks above carry on after a mismatch, so the file is removed then too.
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, HeightmapFileSize,
                         ::testing::Values(0, 1, sampleCount - 1, sampleCount, sampleCount + 1));

TEST(Heightmap, GeneratedFileIsTerrainNotNoise) {
    const Heightmap heightmap(tests::BaseTerrainSceneTest::heightmapPath);
    ASSERT_EQ(heightmap.samples.size(), sampleCount);
    // Neighbours differ little (smooth slopes), the whole range is used.
    double neighbourDifference = 0.0;
    // Pairs next to each other in z, 1023 for each of 1024 values of x. Uniformly random bytes
    // would differ by about 85 on average, far above the limit of 2.
    for (std::uint32_t x = 0; x < 1024; ++x)
        for (std::uint32_t z = 0; z + 1 < 1024; ++z)
            neighbourDifference += std::abs(int(heightmap.at(x, z + 1)) - int(heightmap.at(x, z)));
    EXPECT_LT(neighbourDifference / (1024.0 * 1023.0), 2.0);
    const auto [low, high] = std::minmax_element(heightmap.samples.begin(), heightmap.samples.end());
    EXPECT_LE(*low, 5);
    EXPECT_GE(*high, 250);
}

class TerrainCamera : public ::testing::TestWithParam<float> {};

// The aspect ratio is that of the size drawn at: 800 x 600, a window that a
// tiling layout made wide, or one made tall.
TEST_P(TerrainCamera, LooksFromTheEyeAtTheTargetWithFortyFiveTakenAsRadians) {
    const float aspect = GetParam();
    const glm::mat4 mvp = tests::BaseTerrainSceneTest::mvpFor(aspect);
    const glm::vec3 eye(-100.0f, 300.0f, -100.0f);
    const glm::vec3 target(256.0f, 0.0f, 256.0f);
    // The length of (356, -300, 356), about 586.06.
    const float distance = glm::length(target - eye);
    const glm::vec4 centre = mvp * glm::vec4(target, 1.0f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.w, distance, 1e-2f); // clip w is the depth along the line of sight
    // One unit up or right of the target, across the line of sight, lands at
    // 1/tan(22.5 rad) = 1.7925910 (divided by the aspect ratio for x) over
    // the distance in normalised device coordinates: a unit is as long
    // across as up in pixels, whatever the window's shape.
    const glm::vec3 forward = glm::normalize(target - eye);
    const glm::vec3 right = glm::normalize(glm::cross(forward, glm::vec3(0.0f, 1.0f, 0.0f)));
    // The cross product of two perpendicular unit vectors already has length 1. A step along up or
    // right leaves the depth, and with it clip w, at distance.
    const glm::vec3 up = glm::cross(right, forward);
    const glm::vec4 above = mvp * glm::vec4(target + up, 1.0f);
    const glm::vec4 beside = mvp * glm::vec4(target + right, 1.0f);
    // About 1.7925910 / 586.06 = 0.00306. With 45 taken as degrees the factor would be 2.414 and
    // this would fail.
    EXPECT_NEAR(above.y / above.w, 1.7925910f / distance, 1e-6f);
    EXPECT_NEAR(beside.x / beside.w, 1.7925910f / aspect / distance, 1e-6f);
    // Depth -1..1 between the planes 1 and 2000.
    EXPECT_NEAR(centre.z / centre.w, (2000.0f + 1.0f) / 1999.0f - 2.0f * 2000.0f / (1999.0f * distance), 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Aspects, TerrainCamera, ::testing::Values(800.0f / 600.0f, 640.0f / 320.0f, 600.0f / 720.0f));

TEST(TerrainCamera, FollowsTheAspectRatioItIsGiven) {
    tests::BaseTerrainSceneTest scene(tests::Heightmap(std::vector<std::uint8_t>(1024 * 1024, 0)));
    EXPECT_EQ(scene.mvp(), tests::BaseTerrainSceneTest::mvpFor(800.0f / 600.0f)) << "before it is told";
    scene.setAspectRatio(2.0f);
    EXPECT_EQ(scene.mvp(), tests::BaseTerrainSceneTest::mvpFor(2.0f));
}

} // namespace
