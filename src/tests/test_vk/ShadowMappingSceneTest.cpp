/*
 * Draws each object twice a frame, into the shadow map and then into the swapchain image, with one
 * recorder serving both passes.
 */
#include "tests/test_vk/ShadowMappingSceneTest.h"

#include "base/vkx/CommandRecorder.h"

namespace tests::test_vk {

ShadowMappingSceneTest::ShadowMappingSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKShadowMappingSceneTest("ShadowMappingSceneTest", benchmarkMode, timeLimit) {}

std::uint32_t ShadowMappingSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    const auto frame = frameMatrices();
    const auto objectCount = static_cast<std::uint32_t>(objectBuffers.size());
    base::vkx::CommandRecorder recorder(primary);
    const auto& shadowPass = passes.shadowPass;
    const auto& scenePass = passes.scenePass;

    // Bindings belong to the command buffer, not to the render pass, so they may be set before the
    // pass begins.
    recorder.bindPipeline(*shadowPass.pipeline);
    passes.beginShadowPass(primary, imageIndex, vk::SubpassContents::eInline);
    ShadowCommands::recordShadowPass(recorder, *shadowPass.pipelineLayout, objectBuffers, 0, objectCount);
    primary.endRenderPass();

    // Has to stand between the two passes, as the scene pass samples what the first one wrote.
    passes.recordShadowMapBarrier(primary);

    recorder.bindPipeline(*scenePass.pipeline);
    recorder.bindDescriptorSet(*scenePass.pipelineLayout, scenePass.descriptorSet);
    passes.beginScenePass(primary, imageIndex, extent(), vk::SubpassContents::eInline);
    ShadowCommands::recordScenePass(recorder, *scenePass.pipelineLayout, objectBuffers, frame, 0, objectCount);
    primary.endRenderPass();
    // Takes in both passes, so 10 objects count as 20 draws.
    return recorder.drawCount();
}

} // namespace tests::test_vk
