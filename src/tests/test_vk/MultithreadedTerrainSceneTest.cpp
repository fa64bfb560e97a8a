#include "tests/test_vk/MultithreadedTerrainSceneTest.h"

namespace tests::test_vk {

MultithreadedTerrainSceneTest::MultithreadedTerrainSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKTerrainSceneTest("MultithreadedTerrainSceneTest", benchmarkMode, timeLimit) {}

void MultithreadedTerrainSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eSecondaryCommandBuffers);
    const auto secondaries =
        threadCommandPools.record(imageIndex, [&](std::uint32_t quarter, const std::vector<vk::CommandBuffer>& own) {
            recordQuarter(own[0], quarter, imageIndex);
        });
    primary.executeCommands(secondaries[0]);
    primary.endRenderPass();
}

void MultithreadedTerrainSceneTest::recordQuarter(vk::CommandBuffer secondary, std::uint32_t quarter,
                                                  std::uint32_t imageIndex) const {
    base::vkx::beginSecondary(secondary, *pass.renderPass, *pass.framebuffers[imageIndex]);
    secondary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    // The root is always split, so its four quarters are the whole walk.
    if (quarter < terrain.root.children.size() && terrain.root.children[quarter])
        recordTerrain(secondary, *terrain.root.children[quarter]);
    secondary.end();
}

} // namespace tests::test_vk
