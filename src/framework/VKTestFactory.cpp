#include <memory>

#include "framework/TestLauncher.h"
#include "tests/test_vk/MultithreadedBallsSceneTest.h"
#include "tests/test_vk/SimpleBallsSceneTest.h"

namespace framework {

int runVKTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit) {
    if (testNumber == 1 && !multithreaded)
        return runTest(std::make_unique<tests::test_vk::SimpleBallsSceneTest>(benchmark, timeLimit));
    if (testNumber == 1 && multithreaded)
        return runTest(std::make_unique<tests::test_vk::MultithreadedBallsSceneTest>(benchmark, timeLimit));
    return reportUnknownTest("Vulkan", testNumber, multithreaded);
}

} // namespace framework
