/*
 * Holds the GPU side of the balls scene that the recording tests build on. Set-up uploads the
 * sphere mesh and creates the swapchain pass; a derived test then opens the pass with
 * beginRenderPass, binds the pipeline and calls recordBallDraws for its range of balls. The CPU
 * copy of the mesh stays alive until release, because its size supplies the vertex count of every
 * draw.
 */
#include "tests/test_vk/BaseVKBallsSceneTest.h"

#include <nlohmann/json.hpp>

#include "base/vkx/CommandRecorder.h"
#include "base/vkx/Pipeline.h"
#include "tests/test_vk/BallCommands.h"

namespace tests::test_vk {

namespace {
const char* const shaderPathPrefix = "resources/test1/shaders/vk_shader";
} // namespace

BaseVKBallsSceneTest::BaseVKBallsSceneTest(const std::string& name, bool benchmarkMode, float timeLimit,
                                           std::optional<std::uint32_t> seed)
    : BaseBallsSceneTest(seed),
      VKTest(name, benchmarkMode, timeLimit) {}

void BaseVKBallsSceneTest::setUp() {
    VKTest::setUp();
    initScene();
    vertexBuffer =
        _memory.upload(sphereVertices, vk::BufferUsageFlagBits::eVertexBuffer, commandBuffers[0], _queue.handle);

    base::vkx::PipelineState state;
    state.vertexStride = sizeof(glm::vec4);
    state.attributes = {{0, 0, vk::Format::eR32G32B32A32Sfloat, 0}};
    // The aspect ratio is built into the pipeline, so a new swapchain extent needs a new pipeline
    // and not just new framebuffers.
    state.aspectConstant = true;
    // These ranges use the same constants as BallCommands::record: the vertex stage gets bytes
    // 0..15, the fragment stage 16..31. Vulkan requires the stages of each push to match the
    // layout, so change both places together.
    pass.createSwapchainPass(*this, shaderPathPrefix,
                             {{vk::ShaderStageFlagBits::eVertex, BallCommands::positionOffset, BallCommands::vec4Size},
                              {vk::ShaderStageFlagBits::eFragment, BallCommands::colorOffset, BallCommands::vec4Size}},
                             state);
}

void BaseVKBallsSceneTest::swapchainRecreated() { pass.recreateForSwapchain(*this); }

void BaseVKBallsSceneTest::releaseSceneObjects() {
    pass.release();
    vertexBuffer.release();
    balls.clear();
    sphereVertices.clear();
}

void BaseVKBallsSceneTest::beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex,
                                           vk::SubpassContents contents) const {
    pass.beginRenderPass(commandBuffer, imageIndex, extent(), base::vkx::blackClearValue(), contents);
}

// The recorder is local, so the result counts this call alone and callers with several ranges must
// add up the results.
std::uint32_t BaseVKBallsSceneTest::recordBallDraws(vk::CommandBuffer commandBuffer, std::uint32_t first,
                                                    std::uint32_t last, std::uint32_t draws) const {
    base::vkx::CommandRecorder recorder(commandBuffer);
    BallCommands::record(recorder, *pass.pipelineLayout, *vertexBuffer.buffer,
                         static_cast<std::uint32_t>(sphereVertices.size()), balls, first, last, draws);
    return recorder.drawCount();
}

void BaseVKBallsSceneTest::describe(nlohmann::ordered_json& run) const {
    VKTest::describe(run);
    describeBalls(run);
}

} // namespace tests::test_vk
