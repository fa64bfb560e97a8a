#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// The dependency of a pass that draws into a swapchain image on the image's
// acquire: the submission waits for the acquire semaphore at the
// colour-attachment-output stage, so the pass's layout transition and colour
// writes must wait at that stage too, or they could touch the image while the
// presentation engine still reads it.
vk::SubpassDependency swapchainAcquireDependency();

// One colour attachment in the swapchain format, cleared on load and left
// ready for presentation; one subpass, which waits for the acquire.
vk::UniqueRenderPass createColorRenderPass(vk::Device device, vk::Format format);

// One framebuffer per entry of colourViews; a null colour view or depth view
// is left out of the attachments (a depth-only pass passes null colour views).
std::vector<vk::UniqueFramebuffer> createFramebuffers(vk::Device device, vk::RenderPass renderPass,
                                                      const std::vector<vk::ImageView>& colourViews,
                                                      vk::ImageView depthView, vk::Extent2D extent);

vk::UniquePipelineLayout createPipelineLayout(vk::Device device, vk::DescriptorSetLayout setLayout,
                                              const std::vector<vk::PushConstantRange>& pushConstants);

// The fixed-function state the Vulkan tests share: triangle lists, one
// viewport and scissor over the extent, no culling, one sample, no dynamic
// state. The fields say where a test differs.
struct PipelineState {
    vk::ShaderModule vertexShader;
    vk::ShaderModule fragmentShader;
    std::uint32_t vertexStride = 0;
    std::vector<vk::VertexInputAttributeDescription> attributes;
    vk::Extent2D extent;
    vk::PolygonMode polygonMode = vk::PolygonMode::eFill;
    bool depthTest = false;
    bool colourAttachment = true;
    // The vertex stage's specialization constant 0 (a float) is the extent's
    // aspect ratio, for a projection in the shader.
    bool aspectConstant = false;
};

vk::UniquePipeline createGraphicsPipeline(vk::Device device, const PipelineState& state, vk::PipelineLayout layout,
                                          vk::RenderPass renderPass);

// The clear value of the swapchain image, shared read-only by every frame and worker.
const vk::ClearValue& blackClearValue();

} // namespace base::vkx
