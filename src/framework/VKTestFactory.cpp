/*
 * Turns a test number and the multithreaded flag into one of six Vulkan tests, two for each number
 * from 1 to 3, and hands its ownership to runTest, whose exit status it returns. No result files
 * are passed, so runTest uses its default of none.
 */
#include <memory>

#include "framework/TestLauncher.h"
#include "tests/test_vk/MultithreadedBallsSceneTest.h"
#include "tests/test_vk/MultithreadedShadowMappingSceneTest.h"
#include "tests/test_vk/MultithreadedTerrainSceneTest.h"
#include "tests/test_vk/ShadowMappingSceneTest.h"
#include "tests/test_vk/SimpleBallsSceneTest.h"
#include "tests/test_vk/TerrainSceneTest.h"

namespace framework {

int runVKTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit) {
    using namespace tests::test_vk;
    if (testNumber == 1 && !multithreaded)
        return runTest(std::make_unique<SimpleBallsSceneTest>(benchmark, timeLimit));
    if (testNumber == 1 && multithreaded)
        return runTest(std::make_unique<MultithreadedBallsSceneTest>(benchmark, timeLimit));
    if (testNumber == 2 && !multithreaded)
        return runTest(std::make_unique<TerrainSceneTest>(benchmark, timeLimit));
    if (testNumber == 2 && multithreaded)
        return runTest(std::make_unique<MultithreadedTerrainSceneTest>(benchmark, timeLimit));
    if (testNumber == 3 && !multithreaded)
        return runTest(std::make_unique<ShadowMappingSceneTest>(benchmark, timeLimit));
    if (testNumber == 3 && multithreaded)
        return runTest(std::make_unique<MultithreadedShadowMappingSceneTest>(benchmark, timeLimit));
    // Each pair for 1 to 3 has returned above, so only other numbers, such as 0 or 4, get here,
    // with either value of the flag.
    return reportUnknownTest("Vulkan", testNumber, multithreaded);
}

} // namespace framework
