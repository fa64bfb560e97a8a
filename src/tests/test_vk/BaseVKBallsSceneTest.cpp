#include "tests/test_vk/BaseVKBallsSceneTest.h"

#include "base/vkx/Pipeline.h"

namespace tests::test_vk {

namespace {
const char* const shaderPathPrefix = "resources/test1/shaders/vk_shader";
// Push constants: bytes 0..15 and 16..31 of a Ball record.
constexpr std::uint32_t positionOffset = 0;
constexpr std::uint32_t colorOffset = 16;
constexpr std::uint32_t vec4Size = 16;
} // namespace

BaseVKBallsSceneTest::BaseVKBallsSceneTest(const std::string& name, bool benchmarkMode, float timeLimit)
    : BaseBallsSceneTest(), VKTest(name, benchmarkMode, timeLimit) {}

BaseVKBallsSceneTest::~BaseVKBallsSceneTest() {
    // After a failed run frames may still be in flight on what the members hold.
    waitForIdleDevice();
}

void BaseVKBallsSceneTest::setUp() {
    const vk::Device device = *_device;
    const auto imageCount = static_cast<std::uint32_t>(_window._images.size());
    initScene();

    commandPool.create(device, _queue.familyIndex);
    commandBuffers = commandPool.allocate(vk::CommandBufferLevel::ePrimary, imageCount);
    threadCommandPools.create(device, _queue.familyIndex, workerCount(), imageCount);
    vertexBuffer = _memory.upload(sphereVertices, vk::BufferUsageFlagBits::eVertexBuffer, commandBuffers[0],
                                  _queue.handle);
    frames.create(device, imageCount);

    base::vkx::PipelineState state;
    state.vertexStride = sizeof(glm::vec4);
    state.attributes = {{0, 0, vk::Format::eR32G32B32A32Sfloat, 0}};
    pass.createSwapchainPass(*this, shaderPathPrefix,
                             {{vk::ShaderStageFlagBits::eVertex, positionOffset, vec4Size},
                              {vk::ShaderStageFlagBits::eFragment, colorOffset, vec4Size}},
                             state);
}

void BaseVKBallsSceneTest::tearDown() {
    _device->waitIdle();
    pass.release();
    frames.destroyFences();
    frames.destroySemaphores();
    vertexBuffer.release();
    threadCommandPools.destroy();
    commandPool.destroy();
    commandBuffers.clear();
    balls.clear();
    sphereVertices.clear();
}

void BaseVKBallsSceneTest::beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex,
                                           vk::SubpassContents contents) const {
    pass.beginRenderPass(commandBuffer, imageIndex, {_window._width, _window._height}, base::vkx::blackClearValue(),
                         contents);
}

void BaseVKBallsSceneTest::recordBallDraws(vk::CommandBuffer commandBuffer, std::uint32_t first,
                                           std::uint32_t last) const {
    commandBuffer.bindVertexBuffers(0, *vertexBuffer.buffer, vk::DeviceSize(0));
    const auto vertexCount = static_cast<std::uint32_t>(sphereVertices.size());
    for (std::uint32_t i = first; i < last; ++i) {
        const Ball& ball = balls[i];
        commandBuffer.pushConstants(*pass.pipelineLayout, vk::ShaderStageFlagBits::eVertex, positionOffset, vec4Size,
                                    &ball.position);
        commandBuffer.pushConstants(*pass.pipelineLayout, vk::ShaderStageFlagBits::eFragment, colorOffset, vec4Size,
                                    &ball.color);
        commandBuffer.draw(vertexCount, 1, 0, 0);
    }
}

} // namespace tests::test_vk
