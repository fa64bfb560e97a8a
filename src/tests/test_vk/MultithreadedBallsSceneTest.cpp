#include "tests/test_vk/MultithreadedBallsSceneTest.h"

#include <numeric>

#include "base/WorkSplit.h"

namespace tests::test_vk {

MultithreadedBallsSceneTest::MultithreadedBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed)
    : BaseVKBallsSceneTest("MultithreadedBallsSceneTest", benchmarkMode, timeLimit, seed) {}

std::uint32_t MultithreadedBallsSceneTest::recordingWorkerCount() const {
    return base::WorkSplit::hardwareWorkerCount();
}

std::uint32_t MultithreadedBallsSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    // The workers move the balls; nothing is updated on the main thread.
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eSecondaryCommandBuffers);
    const auto ranges = base::WorkSplit::remainderToLast(static_cast<std::uint32_t>(balls.size()),
                                                         threadCommandPools.workerCount());
    std::vector<std::uint32_t> draws(ranges.size(), 0);
    const auto secondaries = threadCommandPools.record(
        imageIndex, [&](std::uint32_t worker, const std::vector<vk::CommandBuffer>& own) {
            draws[worker] = recordBallRange(own[0], imageIndex, ranges[worker].first, ranges[worker].last);
        });
    primary.executeCommands(secondaries[0]);
    primary.endRenderPass();
    return std::accumulate(draws.begin(), draws.end(), 0u);
}

std::uint32_t MultithreadedBallsSceneTest::recordBallRange(vk::CommandBuffer secondary, std::uint32_t imageIndex,
                                                           std::uint32_t first, std::uint32_t last) {
    updateBalls(deltaTime, first, last);
    base::vkx::beginSecondary(secondary, *pass.renderPass, *pass.framebuffers[imageIndex]);
    secondary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    const std::uint32_t draws = recordBallDraws(secondary, first, last);
    secondary.end();
    return draws;
}

} // namespace tests::test_vk
