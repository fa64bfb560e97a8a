#include "tests/test_vk/SimpleBallsSceneTest.h"

namespace tests::test_vk {

SimpleBallsSceneTest::SimpleBallsSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKBallsSceneTest("SimpleBallsSceneTest", benchmarkMode, timeLimit) {}

void SimpleBallsSceneTest::run() {
    runFrames(frames, [this](std::uint32_t imageIndex) {
        // The previous frame's duration; the window's initial 1.0 s on the first.
        updateBalls(static_cast<float>(_window._frameTime), 0, static_cast<std::uint32_t>(balls.size()));
        return recordCommandBuffer(imageIndex);
    });
}

vk::CommandBuffer SimpleBallsSceneTest::recordCommandBuffer(std::uint32_t imageIndex) {
    const vk::CommandBuffer commandBuffer = commandBuffers[imageIndex];
    frames.waitForImage(imageIndex);
    base::vkx::beginPrimary(commandBuffer);
    commandBuffer.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    beginRenderPass(commandBuffer, imageIndex, vk::SubpassContents::eInline);
    recordBallDraws(commandBuffer, 0, static_cast<std::uint32_t>(balls.size()));
    commandBuffer.endRenderPass();
    commandBuffer.end();
    return commandBuffer;
}

} // namespace tests::test_vk
