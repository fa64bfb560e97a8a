#pragma once

#include "tests/test_vk/BaseVKBallsSceneTest.h"

namespace tests::test_vk {

// Test 1 on Vulkan with -m: every frame one worker per hardware thread moves
// its range of balls and records their draws into its own secondary command
// buffer; the primary executes them in worker order.
class MultithreadedBallsSceneTest : public BaseVKBallsSceneTest {
public:
    MultithreadedBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed = std::nullopt);

protected:
    std::uint32_t recordingWorkerCount() const override;
    // The workers move the balls while they record: this only keeps the step.
    void updateScene(double, double timeStep) override { deltaTime = static_cast<float>(timeStep); }
    std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) override;

private:
    float deltaTime = 0.0f;
    // The balls of each worker, sized on the first frame.
    std::vector<base::WorkRange> shares;
    // Each worker's draws of the frame, beside its share.
    std::vector<std::uint32_t> workerDraws;

    std::uint32_t recordBallRange(vk::CommandBuffer secondary, std::uint32_t imageIndex, std::uint32_t first,
                                  std::uint32_t last, std::uint32_t frameDraws);
};

} // namespace tests::test_vk
