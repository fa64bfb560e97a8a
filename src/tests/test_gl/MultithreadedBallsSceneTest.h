#pragma once

#include "tests/test_gl/SimpleBallsSceneTest.h"

namespace tests {
namespace test_gl {

// Test 1 with OpenGL and the ball update spread over one worker per hardware
// thread; every GL call stays on the main thread.
class MultithreadedBallsSceneTest : public SimpleBallsSceneTest {
public:
    MultithreadedBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed = std::nullopt);

    std::uint32_t workerThreads() const override;

protected:
    void updateScene(double time, double timeStep) override;
};

} // namespace test_gl
} // namespace tests
