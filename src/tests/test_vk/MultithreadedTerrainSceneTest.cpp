#include "tests/test_vk/MultithreadedTerrainSceneTest.h"

namespace tests::test_vk {

MultithreadedTerrainSceneTest::MultithreadedTerrainSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKTerrainSceneTest("MultithreadedTerrainSceneTest", benchmarkMode, timeLimit) {}

std::uint32_t MultithreadedTerrainSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eSecondaryCommandBuffers);
    std::uint32_t draws[quarterCount] = {};
    const auto secondaries =
        threadCommandPools.record(imageIndex, [&](std::uint32_t quarter, const std::vector<vk::CommandBuffer>& own) {
            draws[quarter] = recordQuarter(own[0], quarter, imageIndex);
        });
    primary.executeCommands(secondaries[0]);
    primary.endRenderPass();
    return draws[0] + draws[1] + draws[2] + draws[3];
}

std::uint32_t MultithreadedTerrainSceneTest::recordQuarter(vk::CommandBuffer secondary, std::uint32_t quarter,
                                                           std::uint32_t imageIndex) const {
    base::vkx::beginSecondary(secondary, *pass.renderPass, *pass.framebuffers[imageIndex]);
    secondary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    std::uint32_t draws = 0;
    // The root is always split, so its four quarters are the whole walk.
    if (quarter < quarterCount && !terrain.isLeaf(TerrainQuadtree::root))
        draws = recordTerrain(secondary, terrain.children(TerrainQuadtree::root)[quarter]);
    secondary.end();
    return draws;
}

} // namespace tests::test_vk
