/*
 * Ties each row of the benchmark's test table to a function that constructs its scene class. The
 * makers come from two templates, one forwarding the seed and one leaving it out. The table
 * therefore holds no scene, and one is constructed only when its maker is called with the run's
 * options.
 */
#include "framework/program/StandardTests.h"

#include <memory>

#include "tests/test_gl/MultithreadedBallsSceneTest.h"
#include "tests/test_gl/ShadowMappingSceneTest.h"
#include "tests/test_gl/SimpleBallsSceneTest.h"
#include "tests/test_gl/TerrainSceneTest.h"
#include "tests/test_vk/MultithreadedBallsSceneTest.h"
#include "tests/test_vk/MultithreadedShadowMappingSceneTest.h"
#include "tests/test_vk/MultithreadedTerrainSceneTest.h"
#include "tests/test_vk/ShadowMappingSceneTest.h"
#include "tests/test_vk/SimpleBallsSceneTest.h"
#include "tests/test_vk/TerrainSceneTest.h"

namespace framework {

namespace {

// Test needs a constructor taking the benchmark options and the time limit; a class without one
// fails to compile where the table names it. options.seed has no effect on these rows.
template <typename Test>
TestEntry::Maker maker() {
    return [](const RunOptions& options) { return std::make_unique<Test>(options.benchmark, options.timeLimit); };
}

// Used for the balls rows, whose random starting positions, colours and directions depend on the
// seed.
template <typename Test>
TestEntry::Maker seededMaker() {
    return [](const RunOptions& options) {
        return std::make_unique<Test>(options.benchmark, options.timeLimit, options.seed);
    };
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Tests 2 and 3 have no multithreaded OpenGL row.
const TestTable& standardTests() {
    namespace gl = tests::test_gl;
    namespace vk = tests::test_vk;
    // The number, API and variant (-m) a command line names, the scene, the
    // class, whether -ramp can run it, and its maker.
    static const TestTable table({
        {1, Api::OpenGL, false, "balls", "SimpleBallsSceneTest", true, seededMaker<gl::SimpleBallsSceneTest>()},
        {1, Api::OpenGL, true, "balls", "MultithreadedBallsSceneTest", true,
         seededMaker<gl::MultithreadedBallsSceneTest>()},
        {1, Api::Vulkan, false, "balls", "SimpleBallsSceneTest", true, seededMaker<vk::SimpleBallsSceneTest>()},
        {1, Api::Vulkan, true, "balls", "MultithreadedBallsSceneTest", true,
         seededMaker<vk::MultithreadedBallsSceneTest>()},
        {2, Api::OpenGL, false, "terrain", "TerrainSceneTest", false, maker<gl::TerrainSceneTest>()},
        {2, Api::Vulkan, false, "terrain", "TerrainSceneTest", false, maker<vk::TerrainSceneTest>()},
        {2, Api::Vulkan, true, "terrain", "MultithreadedTerrainSceneTest", false,
         maker<vk::MultithreadedTerrainSceneTest>()},
        {3, Api::OpenGL, false, "shadow mapping", "ShadowMappingSceneTest", false, maker<gl::ShadowMappingSceneTest>()},
        {3, Api::Vulkan, false, "shadow mapping", "ShadowMappingSceneTest", false, maker<vk::ShadowMappingSceneTest>()},
        {3, Api::Vulkan, true, "shadow mapping", "MultithreadedShadowMappingSceneTest", false,
         maker<vk::MultithreadedShadowMappingSceneTest>()},
    });
    return table;
}

} // namespace framework
