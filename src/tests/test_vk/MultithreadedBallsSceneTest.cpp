/*
 * Splits moving and recording the balls over the recording workers. recordFrame opens the render
 * pass, divides the frame's draws into shares, lets each worker run recordBallRange on its share,
 * then executes the resulting secondaries and sums their draws. Each worker writes only its own
 * balls and its own entry of workerDraws, so no locking is needed there.
 */
#include "tests/test_vk/MultithreadedBallsSceneTest.h"

#include <numeric>

#include "base/core/WorkSplit.h"

namespace tests::test_vk {

MultithreadedBallsSceneTest::MultithreadedBallsSceneTest(bool benchmarkMode, float timeLimit,
                                                         std::optional<std::uint32_t> seed)
    : BaseVKBallsSceneTest("MultithreadedBallsSceneTest", benchmarkMode, timeLimit, seed) {}

std::uint32_t MultithreadedBallsSceneTest::recordingWorkerCount() const {
    return base::WorkSplit::hardwareWorkerCount();
}

std::uint32_t MultithreadedBallsSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    // The workers move the balls; nothing is updated on the main thread. Each
    // moves and draws balls of its own, also when a ramp's frame draws a ball
    // more than once.
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eSecondaryCommandBuffers);
    const std::uint32_t frameDraws = drawsThisFrame(ballCount);
    // Sized by the actual worker count, because the lambda indexes shares and workerDraws by
    // worker.
    shares.resize(threadCommandPools.workerCount());
    drawShares(frameDraws, shares);
    workerDraws.assign(shares.size(), 0);
    const auto& secondaries =
        threadCommandPools.record(imageIndex, [&](std::uint32_t worker, const std::vector<vk::CommandBuffer>& own) {
            workerDraws[worker] =
                recordBallRange(own[0], imageIndex, shares[worker].first, shares[worker].last, frameDraws);
        });
    primary.executeCommands(secondaries[0]);
    primary.endRenderPass();
    return std::accumulate(workerDraws.begin(), workerDraws.end(), 0u);
}

std::uint32_t MultithreadedBallsSceneTest::recordBallRange(vk::CommandBuffer secondary, std::uint32_t imageIndex,
                                                           std::uint32_t first, std::uint32_t last,
                                                           std::uint32_t frameDraws) {
    // The move has to come before recording: push constants are copied into the command buffer
    // when recorded, so a later move would not show in this frame.
    updateBalls(deltaTime, first, last);
    // The secondary names the render pass and framebuffer it continues, which must fit those the
    // primary began for imageIndex.
    base::vkx::beginSecondary(secondary, *pass.renderPass, *pass.framebuffers[imageIndex]);
    // A secondary does not inherit the primary's bound pipeline, so each one binds its own.
    secondary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    const std::uint32_t draws = recordBallDraws(secondary, first, last, frameDraws);
    secondary.end();
    return draws;
}

} // namespace tests::test_vk
