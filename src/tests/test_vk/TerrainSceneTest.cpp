/*
 * Records the terrain into the primary command buffer, inline and on the calling thread.
 */
#include "tests/test_vk/TerrainSceneTest.h"

namespace tests::test_vk {

TerrainSceneTest::TerrainSceneTest(bool benchmarkMode, float timeLimit)
    : BaseVKTerrainSceneTest("TerrainSceneTest", benchmarkMode, timeLimit) {}

std::uint32_t TerrainSceneTest::recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) {
    // Must come before recordTerrain, because TerrainCommands leaves binding the pipeline to its
    // caller.
    primary.bindPipeline(vk::PipelineBindPoint::eGraphics, *pass.pipeline);
    beginRenderPass(primary, imageIndex, vk::SubpassContents::eInline);
    const std::uint32_t draws = recordTerrain(primary, 0);
    primary.endRenderPass();
    return draws;
}

} // namespace tests::test_vk
