#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/TestInterface.h"

namespace framework {

// Frame statistics of a benchmark run: a one-second warm-up, then frames are
// counted until the time limit has run out.
class BenchmarkableTest : public TestInterface {
public:
    // Seconds on a monotonic clock; the window library's timer by default.
    using Clock = std::function<double()>;

    static constexpr double warmUpDuration = 1.0;

    BenchmarkableTest(bool benchmarkMode, float timeLimit, Clock clock = {});
    ~BenchmarkableTest() override = default;

    void printResults() override;

    void startTimer();
    void updateStatistics(double frameTime);
    bool timeLimitReached() const { return benchmarkMode && elapsedTime >= timeLimit; }

    // Report formatting: "16.666667ms" and "60.000000" (or "---" for x <= 0).
    static std::string formatMilliseconds(double seconds);
    static std::string formatFps(double seconds);

protected:
    bool benchmarkMode;
    bool warmedUp = false;
    double timeLimit;
    double minFrameTime;
    double maxFrameTime = 0.0;
    double startTime = 0.0;
    double elapsedTime = 0.0;
    std::uint32_t frameCount = 0;

private:
    Clock clock;
};

} // namespace framework
