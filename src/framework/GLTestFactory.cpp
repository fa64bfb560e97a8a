#include <memory>

#include "framework/TestLauncher.h"

namespace framework {

int runGLTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit) {
    (void)benchmark;
    (void)timeLimit;
    return reportUnknownTest("OpenGL", testNumber, multithreaded);
}

} // namespace framework
