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

template <typename Test>
TestEntry::Maker maker() {
    return [](const RunOptions& options) { return std::make_unique<Test>(options.benchmark, options.timeLimit); };
}

template <typename Test>
TestEntry::Maker seededMaker() {
    return [](const RunOptions& options) {
        return std::make_unique<Test>(options.benchmark, options.timeLimit, options.seed);
    };
}

} // namespace

const TestTable& standardTests() {
    namespace gl = tests::test_gl;
    namespace vk = tests::test_vk;
    static const TestTable table({
        {1, Api::OpenGL, false, "SimpleBallsSceneTest", seededMaker<gl::SimpleBallsSceneTest>()},
        {1, Api::OpenGL, true, "MultithreadedBallsSceneTest", seededMaker<gl::MultithreadedBallsSceneTest>()},
        {1, Api::Vulkan, false, "SimpleBallsSceneTest", seededMaker<vk::SimpleBallsSceneTest>()},
        {1, Api::Vulkan, true, "MultithreadedBallsSceneTest", seededMaker<vk::MultithreadedBallsSceneTest>()},
        {2, Api::OpenGL, false, "TerrainSceneTest", maker<gl::TerrainSceneTest>()},
        {2, Api::Vulkan, false, "TerrainSceneTest", maker<vk::TerrainSceneTest>()},
        {2, Api::Vulkan, true, "MultithreadedTerrainSceneTest", maker<vk::MultithreadedTerrainSceneTest>()},
        {3, Api::OpenGL, false, "ShadowMappingSceneTest", maker<gl::ShadowMappingSceneTest>()},
        {3, Api::Vulkan, false, "ShadowMappingSceneTest", maker<vk::ShadowMappingSceneTest>()},
        {3, Api::Vulkan, true, "MultithreadedShadowMappingSceneTest", maker<vk::MultithreadedShadowMappingSceneTest>()},
    });
    return table;
}

} // namespace framework
