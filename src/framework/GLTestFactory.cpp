/*
 * Builds the OpenGL test that the number and the multithreaded flag select and returns what
 * runTest makes of it. Only test 1 has a multithreaded form: tests 2 and 3 with that flag, like
 * any other number, fall through to reportUnknownTest, whose result is returned instead.
 */
#include <memory>

#include "framework/TestLauncher.h"
#include "tests/test_gl/MultithreadedBallsSceneTest.h"
#include "tests/test_gl/ShadowMappingSceneTest.h"
#include "tests/test_gl/SimpleBallsSceneTest.h"
#include "tests/test_gl/TerrainSceneTest.h"

namespace framework {

int runGLTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit) {
    using namespace tests::test_gl;
    if (testNumber == 1 && !multithreaded)
        return runTest(std::make_unique<SimpleBallsSceneTest>(benchmark, timeLimit));
    if (testNumber == 1 && multithreaded)
        return runTest(std::make_unique<MultithreadedBallsSceneTest>(benchmark, timeLimit));
    if (testNumber == 2 && !multithreaded)
        return runTest(std::make_unique<TerrainSceneTest>(benchmark, timeLimit));
    if (testNumber == 3 && !multithreaded)
        return runTest(std::make_unique<ShadowMappingSceneTest>(benchmark, timeLimit));
    return reportUnknownTest("OpenGL", testNumber, multithreaded);
}

} // namespace framework
