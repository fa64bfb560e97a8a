#include "tests/test_vk/BaseVKBallsSceneTest.h"

#include "base/vkx/Pipeline.h"

namespace tests::test_vk {

namespace {
const char* const vertexShaderPath = "resources/test1/shaders/vk_shader.vert.spv";
const char* const fragmentShaderPath = "resources/test1/shaders/vk_shader.frag.spv";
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

    renderPass = base::vkx::createColorRenderPass(device, _window._surfaceFormat.format);
    std::vector<vk::ImageView> views;
    for (const auto& view : _window._imageViews)
        views.push_back(*view);
    framebuffers = base::vkx::createFramebuffers(device, *renderPass, views, nullptr, {_window._width, _window._height});

    base::vkx::ShaderModule vertex(device);
    vertex.load(vertexShaderPath);
    vertexShader = std::move(vertex);
    base::vkx::ShaderModule fragment(device);
    fragment.load(fragmentShaderPath);
    fragmentShader = std::move(fragment);

    descriptorSetLayout = device.createDescriptorSetLayoutUnique({});
    pipelineLayout = base::vkx::createPipelineLayout(
        device, *descriptorSetLayout,
        {{vk::ShaderStageFlagBits::eVertex, positionOffset, vec4Size},
         {vk::ShaderStageFlagBits::eFragment, colorOffset, vec4Size}});

    base::vkx::PipelineState state;
    state.vertexShader = vertexShader.handle();
    state.fragmentShader = fragmentShader.handle();
    state.vertexStride = sizeof(glm::vec4);
    state.attributes = {{0, 0, vk::Format::eR32G32B32A32Sfloat, 0}};
    state.extent = vk::Extent2D(_window._width, _window._height);
    pipeline = base::vkx::createGraphicsPipeline(device, state, *pipelineLayout, *renderPass);
}

void BaseVKBallsSceneTest::tearDown() {
    _device->waitIdle();
    pipeline.reset();
    pipelineLayout.reset();
    descriptorSetLayout.reset();
    vertexShader.destroy();
    fragmentShader.destroy();
    framebuffers.clear();
    renderPass.reset();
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
    const vk::RenderPassBeginInfo info(*renderPass, *framebuffers[imageIndex],
                                       vk::Rect2D({0, 0}, {_window._width, _window._height}),
                                       base::vkx::blackClearValue());
    commandBuffer.beginRenderPass(info, contents);
}

void BaseVKBallsSceneTest::recordBallDraws(vk::CommandBuffer commandBuffer, std::uint32_t first,
                                           std::uint32_t last) const {
    commandBuffer.bindVertexBuffers(0, *vertexBuffer.buffer, vk::DeviceSize(0));
    const auto vertexCount = static_cast<std::uint32_t>(sphereVertices.size());
    for (std::uint32_t i = first; i < last; ++i) {
        const Ball& ball = balls[i];
        commandBuffer.pushConstants(*pipelineLayout, vk::ShaderStageFlagBits::eVertex, positionOffset, vec4Size,
                                    &ball.position);
        commandBuffer.pushConstants(*pipelineLayout, vk::ShaderStageFlagBits::eFragment, colorOffset, vec4Size,
                                    &ball.color);
        commandBuffer.draw(vertexCount, 1, 0, 0);
    }
}

} // namespace tests::test_vk
