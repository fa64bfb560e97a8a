/*
 * Uploads the terrain mesh, creates its line-drawing pass and records level-of-detail walks over
 * it. Set-up fixes the list of subtrees and gives each a buffer for its selected ranges;
 * recordTerrain then takes a position in that list and fills the matching buffer while recording.
 * Derived tests choose the subtrees and open the render pass.
 */
#include "tests/test_vk/BaseVKTerrainSceneTest.h"

#include "base/vkx/CommandRecorder.h"
#include "base/vkx/Pipeline.h"
#include "base/vkx/VulkanChoices.h"
#include "tests/test_vk/TerrainCommands.h"

namespace tests::test_vk {

namespace {
const char* const shaderPathPrefix = "resources/test2/shaders/vk_shader";
} // namespace

BaseVKTerrainSceneTest::BaseVKTerrainSceneTest(const std::string& name, bool benchmarkMode, float timeLimit)
    : BaseTerrainSceneTest(),
      VKTest(name, benchmarkMode, timeLimit) {}

void BaseVKTerrainSceneTest::setUp() {
    // The pipeline below uses PolygonMode::eLine, which Vulkan allows only with this feature
    // enabled. Checking first makes an unsuitable device fail before any set-up work.
    if (!_physicalDevice.features.fillModeNonSolid)
        base::vkx::fail(vk::Result::eErrorFeatureNotPresent,
                        "The wireframe terrain needs the device feature fillModeNonSolid, which this device lacks");
    VKTest::setUp();
    vertexBuffer =
        _memory.upload(terrain.vertices, vk::BufferUsageFlagBits::eVertexBuffer, commandBuffers[0], _queue.handle);
    indexBuffer =
        _memory.upload(terrain.indices, vk::BufferUsageFlagBits::eIndexBuffer, commandBuffers[0], _queue.handle);

    base::vkx::PipelineState state;
    state.vertexStride = sizeof(glm::vec4);
    state.attributes = {{0, 0, vk::Format::eR32G32B32A32Sfloat, 0}};
    state.polygonMode = vk::PolygonMode::eLine;
    pass.createSwapchainPass(*this, shaderPathPrefix,
                             {{vk::ShaderStageFlagBits::eVertex, 0, TerrainCommands::matrixSize}}, state);
    setAspectRatio(aspectRatio());
    // Room for the most a walk can select, so that no frame allocates.
    subtrees = recordedSubtrees();
    // Cleared first so that a repeated set-up does not append; entry i must belong to subtrees[i].
    rangeOffsets.clear();
    // emplace_back builds a vector of leafCount(node) elements, not one holding that number: a
    // node with 16 leaves gets room for 16 offsets.
    for (const auto node : subtrees)
        rangeOffsets.emplace_back(terrain.leafCount(node));
}

void BaseVKTerrainSceneTest::swapchainRecreated() {
    pass.recreateForSwapchain(*this);
    setAspectRatio(aspectRatio());
}

void BaseVKTerrainSceneTest::releaseSceneObjects() {
    pass.release();
    indexBuffer.release();
    vertexBuffer.release();
}

void BaseVKTerrainSceneTest::beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex,
                                             vk::SubpassContents contents) const {
    pass.beginRenderPass(commandBuffer, imageIndex, extent(), base::vkx::blackClearValue(), contents);
}

// subtree is a position in subtrees, not a node index, and is not range-checked. The caller binds
// the pipeline first. Calls for different subtrees write to different offset buffers, but share
// the observer and matrix, which must not change meanwhile.
std::uint32_t BaseVKTerrainSceneTest::recordTerrain(vk::CommandBuffer commandBuffer, std::size_t subtree) {
    base::vkx::CommandRecorder recorder(commandBuffer);
    TerrainCommands::record(recorder, *pass.pipelineLayout, *vertexBuffer.buffer, *indexBuffer.buffer, mvp(), terrain,
                            observer, subtrees[subtree], rangeOffsets[subtree].data());
    return recorder.drawCount();
}

} // namespace tests::test_vk
