#include <memory>

#include "framework/TestLauncher.h"

namespace framework {

int runVKTest(int testNumber, bool multithreaded, bool benchmark, float timeLimit) {
    (void)benchmark;
    (void)timeLimit;
    return reportUnknownTest("Vulkan", testNumber, multithreaded);
}

} // namespace framework
