/*
 * Builds, re-creates and releases the objects that one render pass draws with. The render pass,
 * layouts and shaders are made once, while framebuffers and pipeline depend on the window's extent
 * and are made again with each new swapchain. The saved pipelineState makes that possible without
 * asking the caller again.
 */
#include "base/vkx/PassResources.h"

#include "base/vkx/Application.h"
#include "base/vkx/Own.h"

namespace base::vkx {

// Each module is loaded in a local and moved into its member afterwards, so an exception while
// loading leaves that member as it was.
void PassResources::loadShaders(vk::Device device, const std::string& pathPrefix) {
    ShaderModule vertex(device);
    vertex.load(pathPrefix + ".vert.spv");
    vertexShader = std::move(vertex);
    ShaderModule fragment(device);
    fragment.load(pathPrefix + ".frag.spv");
    fragmentShader = std::move(fragment);
}

namespace {

// Plain handles, still owned by the window: they are valid only until its image views are re-made.
std::vector<vk::ImageView> swapchainViews(const Window& window) {
    std::vector<vk::ImageView> views;
    for (const auto& view : window._imageViews)
        views.push_back(*view);
    return views;
}

} // namespace

void PassResources::createSwapchainPass(const Application& application, const std::string& shaderPathPrefix,
                                        const std::vector<vk::PushConstantRange>& pushConstants, PipelineState state) {
    const vk::Device device = *application._device;
    const Window& window = application._window;
    // The order matters: framebuffers need the render pass, and the pipeline needs the shaders,
    // the layout and the render pass.
    renderPass = createColorRenderPass(device, window._surfaceFormat.format);
    framebuffers = createFramebuffers(device, *renderPass, swapchainViews(window), nullptr, window._extent);
    loadShaders(device, shaderPathPrefix);
    descriptorSetLayout = own(device, device.createDescriptorSetLayout({}));
    pipelineLayout = createPipelineLayout(device, *descriptorSetLayout, pushConstants);
    pipelineState = std::move(state);
    createPipeline(device, window._extent);
}

void PassResources::createPipeline(vk::Device device, vk::Extent2D extent) {
    // Works on a copy, so that the stored state never holds an extent or shader handles that could
    // go stale.
    PipelineState state = pipelineState;
    state.vertexShader = vertexShader.handle();
    state.fragmentShader = fragmentShader.handle();
    state.extent = extent;
    pipeline = createGraphicsPipeline(device, state, *pipelineLayout, *renderPass);
}

void PassResources::recreateForSwapchain(const Application& application) {
    const vk::Device device = *application._device;
    const Window& window = application._window;
    // The render pass is kept, so the new views must have the format it was made with, and a depth
    // image must already cover the new extent.
    framebuffers = createFramebuffers(device, *renderPass, swapchainViews(window), *depthImage.view, window._extent);
    createPipeline(device, window._extent);
}

void PassResources::beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::Extent2D extent,
                                    vk::ArrayProxyNoTemporaries<const vk::ClearValue> clearValues,
                                    vk::SubpassContents contents) const {
    // Framebuffers follow the order of the swapchain's image views, so the acquired image's index
    // picks the right one.
    commandBuffer.beginRenderPass(
        vk::RenderPassBeginInfo(*renderPass, *framebuffers[imageIndex], vk::Rect2D({0, 0}, extent), clearValues),
        contents);
}

void PassResources::release() {
    pipeline.reset();
    pipelineLayout.reset();
    sampler.reset();
    descriptorSetLayout.reset();
    // Only the handle is cleared; resetting the pool on the next line frees the set itself.
    descriptorSet = nullptr;
    descriptorPool.reset();
    vertexShader.destroy();
    fragmentShader.destroy();
    framebuffers.clear();
    renderPass.reset();
    depthImage.release();
}

} // namespace base::vkx
