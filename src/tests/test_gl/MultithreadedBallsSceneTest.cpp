#include "tests/test_gl/MultithreadedBallsSceneTest.h"

#include "base/core/WorkSplit.h"
#include "base/core/Workers.h"

namespace tests {
namespace test_gl {

MultithreadedBallsSceneTest::MultithreadedBallsSceneTest(bool benchmarkMode, float timeLimit,
                                                         std::optional<std::uint32_t> seed)
    : SimpleBallsSceneTest("MultithreadedBallsSceneTest", benchmarkMode, timeLimit, seed) {}

std::uint32_t MultithreadedBallsSceneTest::workerThreads() const { return base::WorkSplit::hardwareWorkerCount(); }

void MultithreadedBallsSceneTest::updateScene(double, double timeStep) {
    // The ranges are disjoint, so the workers need no lock; joining them all
    // before drawing is the only synchronisation.
    const std::uint32_t workerCount = base::WorkSplit::hardwareWorkerCount();
    const auto ranges = base::WorkSplit::remainderToLast(movedBalls(drawsThisFrame(ballCount)), workerCount);
    const auto deltaTime = static_cast<float>(timeStep);
    base::Workers::run(workerCount, [this, &ranges, deltaTime](std::uint32_t worker) {
        updateBalls(deltaTime, ranges[worker].first, ranges[worker].last);
    });
}

} // namespace test_gl
} // namespace tests
