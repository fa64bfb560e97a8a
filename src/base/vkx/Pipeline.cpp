/*
 * Free functions that make the render pass, framebuffers, pipeline layout and graphics pipeline of
 * a pass. They keep no state of their own apart from one constant clear value, and each object
 * made is handed to the caller as its owner. The same render pass has to be compatible with both
 * the framebuffers and the pipeline made for it.
 */
#include "base/vkx/Pipeline.h"

#include "base/core/WindowSize.h"
#include "base/vkx/Own.h"

namespace base::vkx {

// The submission waits for the acquired image at the colour output stage. Naming that stage as the
// source makes the layout transition wait too; without it the transition could run before the
// image is available. No source access is given, as there are no earlier writes to keep.
vk::SubpassDependency swapchainAcquireDependency() {
    return vk::SubpassDependency(VK_SUBPASS_EXTERNAL, 0, vk::PipelineStageFlagBits::eColorAttachmentOutput,
                                 vk::PipelineStageFlagBits::eColorAttachmentOutput, {},
                                 vk::AccessFlagBits::eColorAttachmentWrite);
}

vk::UniqueRenderPass createColorRenderPass(vk::Device device, vk::Format format) {
    // Starting from an undefined layout discards the old pixels, which is fine because the
    // attachment is cleared. The pass ends in the present layout, so no separate barrier is needed
    // before presenting.
    const vk::AttachmentDescription attachment({}, format, vk::SampleCountFlagBits::e1, vk::AttachmentLoadOp::eClear,
                                               vk::AttachmentStoreOp::eStore, vk::AttachmentLoadOp::eDontCare,
                                               vk::AttachmentStoreOp::eDontCare, vk::ImageLayout::eUndefined,
                                               vk::ImageLayout::ePresentSrcKHR);
    const vk::AttachmentReference colour(0, vk::ImageLayout::eColorAttachmentOptimal);
    const vk::SubpassDescription subpass({}, vk::PipelineBindPoint::eGraphics, {}, colour);
    const vk::SubpassDependency dependency = swapchainAcquireDependency();
    return own(device, device.createRenderPass(vk::RenderPassCreateInfo({}, attachment, subpass, dependency)));
}

std::vector<vk::UniqueFramebuffer> createFramebuffers(vk::Device device, vk::RenderPass renderPass,
                                                      const std::vector<vk::ImageView>& colourViews,
                                                      vk::ImageView depthView, vk::Extent2D extent) {
    std::vector<vk::UniqueFramebuffer> framebuffers;
    framebuffers.reserve(colourViews.size());
    // One framebuffer per entry, even a null one. Colour comes first and depth second, as the
    // render pass must number them. A list with a single null view and a depth view gives one
    // framebuffer whose attachment 0 is the depth.
    for (const auto colourView : colourViews) {
        std::vector<vk::ImageView> attachments;
        if (colourView)
            attachments.push_back(colourView);
        if (depthView)
            attachments.push_back(depthView);
        framebuffers.push_back(own(device, device.createFramebuffer(vk::FramebufferCreateInfo(
                                               {}, renderPass, attachments, extent.width, extent.height, 1))));
    }
    return framebuffers;
}

vk::UniquePipelineLayout createPipelineLayout(vk::Device device, vk::DescriptorSetLayout setLayout,
                                              const std::vector<vk::PushConstantRange>& pushConstants) {
    return own(device, device.createPipelineLayout(vk::PipelineLayoutCreateInfo({}, setLayout, pushConstants)));
}

vk::UniquePipeline createGraphicsPipeline(vk::Device device, const PipelineState& state, vk::PipelineLayout layout,
                                          vk::RenderPass renderPass) {
    // Handed to the vertex shader as specialization constant 0 if the state asks for it. The
    // value, its entry and the info are linked by pointer and must live until the pipeline is
    // created.
    const float aspect = WindowSize::aspectRatio(state.extent.width, state.extent.height);
    const vk::SpecializationMapEntry aspectEntry(0, 0, sizeof aspect);
    const vk::SpecializationInfo aspectConstant(1, &aspectEntry, sizeof aspect, &aspect);
    const vk::PipelineShaderStageCreateInfo stages[] = {
        {{},
         vk::ShaderStageFlagBits::eVertex,
         state.vertexShader,
         "main",
         state.aspectConstant ? &aspectConstant : nullptr},
        {{}, vk::ShaderStageFlagBits::eFragment, state.fragmentShader, "main"},
    };
    const vk::VertexInputBindingDescription binding(0, state.vertexStride, vk::VertexInputRate::eVertex);
    const vk::PipelineVertexInputStateCreateInfo vertexInput({}, binding, state.attributes);
    const vk::PipelineInputAssemblyStateCreateInfo inputAssembly({}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);
    // Viewport and scissor are fixed in the pipeline, as no dynamic state is given below. A new
    // extent therefore needs a new pipeline.
    const vk::Viewport viewport(0.0f, 0.0f, static_cast<float>(state.extent.width),
                                static_cast<float>(state.extent.height), 0.0f, 1.0f);
    const vk::Rect2D scissor({0, 0}, state.extent);
    const vk::PipelineViewportStateCreateInfo viewportState({}, viewport, scissor);
    // Nothing is culled, so the winding of the triangles does not matter. A polygon mode other
    // than fill needs a device feature to be enabled.
    const vk::PipelineRasterizationStateCreateInfo rasterization(
        {}, VK_FALSE, VK_FALSE, state.polygonMode, vk::CullModeFlagBits::eNone, vk::FrontFace::eCounterClockwise,
        VK_FALSE, 0.0f, 0.0f, 0.0f, 1.0f);
    const vk::PipelineMultisampleStateCreateInfo multisample({}, vk::SampleCountFlagBits::e1);
    // Equal depth passes: over a stored 0.5, a fragment at 0.5 is drawn and one at 0.6 is
    // rejected.
    vk::PipelineDepthStencilStateCreateInfo depthStencil({}, VK_TRUE, VK_TRUE, vk::CompareOp::eLessOrEqual);
    depthStencil.maxDepthBounds = 1.0f;
    // Blending is off by default, but so are all channel writes: without the mask no colour would
    // reach the attachment.
    vk::PipelineColorBlendAttachmentState blendAttachment;
    blendAttachment.colorWriteMask = vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG |
                                     vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA;
    const vk::PipelineColorBlendStateCreateInfo colourBlend({}, VK_FALSE, vk::LogicOp::eClear, blendAttachment);

    // A null depth or colour state is allowed only where the subpass has no such attachment, so
    // the flags in state must agree with renderPass.
    vk::GraphicsPipelineCreateInfo info({}, stages, &vertexInput, &inputAssembly, nullptr, &viewportState,
                                        &rasterization, &multisample, state.depthTest ? &depthStencil : nullptr,
                                        state.colourAttachment ? &colourBlend : nullptr, nullptr, layout, renderPass,
                                        0);
    return own(device, device.createGraphicsPipeline(nullptr, info).value);
}

// Opaque black. It is static because beginRenderPass() takes its clear values through a proxy that
// refuses temporaries and only points at them.
const vk::ClearValue& blackClearValue() {
    static const vk::ClearValue value(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    return value;
}

} // namespace base::vkx
