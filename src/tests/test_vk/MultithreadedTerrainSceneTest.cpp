/*
 * Records the terrain as separate walks from the root's children, each into its own secondary.
 * Set-up in the base class asks recordedSubtrees for the starting nodes, and recordFrame later
 * hands each worker the quarter of the same index. The primary then executes the secondaries and
 * adds up their draws.
 */
#include "tests/test_vk/MultithreadedTerrainSceneTest.h"

namespace tests::test_vk {

MultithreadedTerrainSceneTest::MultithreadedTerrainSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKTerrainSceneTest("MultithreadedTerrainSceneTest", benchmarkMode, timeLimit) {}

std::uint32_t MultithreadedTerrainSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eSecondaryCommandBuffers);
    std::uint32_t draws[quarterCount] = {};
    const auto& secondaries =
        threadCommandPools.record(imageIndex, [&](std::uint32_t quarter, const std::vector<vk::CommandBuffer>& own) {
            draws[quarter] = recordQuarter(own[0], quarter, imageIndex);
        });
    primary.executeCommands(secondaries[0]);
    primary.endRenderPass();
    // Names four entries outright, so it must change together with quarterCount.
    return draws[0] + draws[1] + draws[2] + draws[3];
}

std::vector<TerrainQuadtree::NodeIndex> MultithreadedTerrainSceneTest::recordedSubtrees() const {
    // A leaf root has no children to hand out; the list is then empty and the frame records no
    // draws.
    if (terrain.isLeaf(TerrainQuadtree::root))
        return {};
    const auto quarters = terrain.children(TerrainQuadtree::root);
    return {quarters.begin(), quarters.end()};
}

std::uint32_t MultithreadedTerrainSceneTest::recordQuarter(vk::CommandBuffer secondary, std::uint32_t quarter,
                                                           std::uint32_t imageIndex) {
    base::vkx::beginSecondary(secondary, *pass.renderPass, *pass.framebuffers[imageIndex]);
    secondary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    std::uint32_t draws = 0;
    // Guards the index into the subtree list; without a subtree the secondary is still begun and
    // ended, because the primary executes it regardless.
    if (quarter < recordedSubtreeCount())
        draws = recordTerrain(secondary, quarter);
    secondary.end();
    return draws;
}

} // namespace tests::test_vk
