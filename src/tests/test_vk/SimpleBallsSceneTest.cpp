/*
 * Moves and draws the balls on the calling thread. Updating and recording both derive their amount
 * from drawsThisFrame(ballCount), so the two stay in step.
 */
#include "tests/test_vk/SimpleBallsSceneTest.h"

namespace tests::test_vk {

SimpleBallsSceneTest::SimpleBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed)
    : BaseVKBallsSceneTest("SimpleBallsSceneTest", benchmarkMode, timeLimit, seed) {}

void SimpleBallsSceneTest::updateScene(double, double timeStep) {
    // The previous frame's duration; the window's initial 1.0 s on the first.
    updateBalls(static_cast<float>(timeStep), 0, movedBalls(drawsThisFrame(ballCount)));
}

std::uint32_t SimpleBallsSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    // Bound once for the whole frame; the draws differ only in their push constants.
    primary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eInline);
    const std::uint32_t draws = recordBallDraws(primary, 0, ballCount, drawsThisFrame(ballCount));
    primary.endRenderPass();
    return draws;
}

} // namespace tests::test_vk
