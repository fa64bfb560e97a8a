#include "framework/BenchmarkableTest.h"

#include <cfloat>
#include <iostream>

#include <GLFW/glfw3.h>

namespace framework {

BenchmarkableTest::BenchmarkableTest(bool benchmarkMode, float timeLimit, Clock clock)
    : benchmarkMode(benchmarkMode),
      timeLimit(timeLimit),
      minFrameTime(DBL_MAX),
      clock(clock ? std::move(clock) : Clock([] { return glfwGetTime(); })) {}

void BenchmarkableTest::startTimer() {
    if (!benchmarkMode)
        return;
    startTime = clock();
    frameCount = 0;
}

void BenchmarkableTest::updateStatistics(double frameTime) {
    if (!benchmarkMode)
        return;
    ++frameCount;
    if (minFrameTime > frameTime)
        minFrameTime = frameTime;
    if (frameTime > maxFrameTime)
        maxFrameTime = frameTime;
    elapsedTime = clock() - startTime;
    // The warm-up second is not counted. When the frame that ends it also ends
    // the run, restarting would leave no frame to average over, so the run
    // then keeps every frame since startTimer.
    if (!warmedUp && elapsedTime >= warmUpDuration && !timeLimitReached()) {
        startTimer();
        warmedUp = true;
    }
}

std::string BenchmarkableTest::formatMilliseconds(double seconds) {
    return std::to_string(seconds * 1000.0) + "ms";
}

std::string BenchmarkableTest::formatFps(double seconds) {
    if (!(seconds > 0.0))
        return "---";
    return std::to_string(1.0 / seconds);
}

void BenchmarkableTest::printResults() {
    if (!benchmarkMode)
        return;
    const double averageFrameTime = elapsedTime / static_cast<double>(frameCount);
    std::cout << "Frame rate statistics" << std::endl
              << "=====================" << std::endl
              << "  Minimum frame time: " << formatMilliseconds(minFrameTime) << std::endl
              << "  Maximum frame time: " << formatMilliseconds(maxFrameTime) << std::endl
              << "  Average frame time: " << formatMilliseconds(averageFrameTime) << std::endl
              << std::endl
              << "  Maximum FPS: " << formatFps(minFrameTime) << std::endl
              << "  Minimum FPS: " << formatFps(maxFrameTime) << std::endl
              << "  Average FPS: " << formatFps(averageFrameTime) << std::endl;
}

} // namespace framework
