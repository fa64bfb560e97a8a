/*
 * Builds and drives a depth-only pass that renders a shadow map and a scene pass that samples it.
 * create must run first, shadow pass before scene pass, because the scene pass's descriptor set is
 * written with the shadow map's view. In a frame the order is beginShadowPass, end of that pass,
 * recordShadowMapBarrier, beginScenePass; the barrier supplies the layout that the descriptor set
 * promises. After a swapchain change only what depends on its images or extent is made again, so
 * the shadow map and the descriptor set naming it stay valid.
 */
#include "tests/test_vk/ShadowMapPasses.h"

#include <array>
#include <iostream>
#include <vector>

#include <glm/glm.hpp>

#include "base/vkx/Application.h"
#include "base/vkx/Own.h"
#include "base/vkx/Pipeline.h"
#include "base/vkx/VulkanChoices.h"
#include "tests/BaseShadowMappingSceneTest.h"

namespace tests::test_vk {

using base::vkx::own;
using base::vkx::VulkanChoices;

namespace {

const char* const shadowShaders = "resources/test3/shaders/vk/shadowmap";
const char* const sceneShaders = "resources/test3/shaders/vk/render";
// Independent of the window: the shadow map keeps this size through every swapchain change, and
// the shadow framebuffers, pipeline and render area must all agree with it.
const vk::Extent2D shadowMapExtent(BaseShadowMappingSceneTest::shadowMapWidth,
                                   BaseShadowMappingSceneTest::shadowMapHeight);

// A depth format the device can render into and, for an image that is to be
// sampled (the shadow map), sample too.
vk::Format chooseDepthFormat(vk::PhysicalDevice physicalDevice, vk::ImageUsageFlags usage) {
    // The usage decides what is demanded: the shadow map passes eSampled and needs both features,
    // while the scene's depth buffer needs only the attachment feature. The two images may
    // therefore end up with different formats.
    vk::FormatFeatureFlags required = vk::FormatFeatureFlagBits::eDepthStencilAttachment;
    if (usage & vk::ImageUsageFlagBits::eSampled)
        required |= vk::FormatFeatureFlagBits::eSampledImage;
    return VulkanChoices::chooseDepthFormat(
        [physicalDevice](vk::Format format) { return physicalDevice.getFormatProperties(format); }, required);
}

base::vkx::DepthImage createDepthImage(const base::vkx::Application& application, vk::Extent2D extent,
                                       vk::ImageUsageFlags usage) {
    // The format chosen here is read back from the returned image when the matching render pass is
    // created, so image and pass cannot disagree.
    const vk::Format format = chooseDepthFormat(application._physicalDevice.handle, usage);
    // Written without a line end, once per depth image.
    std::cerr << VulkanChoices::depthFormatWarning(format);
    return base::vkx::DepthImage::create(*application._device, application._memory, format, extent, usage);
}

// The depth images are shared by every frame in flight. Depth is tested and
// written in the early and the late fragment tests (the store happens in the
// late ones), and the shadow map is sampled by the scene pass's fragment
// shader, anywhere in the map, so the dependencies are not by region. Coming
// in, a pass waits for the depth writes and the shadow-map reads of the
// frames before it, then clears; going out, its writes are made available.
// A pass with a colour attachment also orders its colour writes: after the
// acquire semaphore, which is waited on at the colour output stage, and
// before the transition for presentation.
std::array<vk::SubpassDependency, 2> attachmentDependencies(bool withColour) {
    const vk::PipelineStageFlags fragmentTests =
        vk::PipelineStageFlagBits::eEarlyFragmentTests | vk::PipelineStageFlagBits::eLateFragmentTests;
    // Without a colour attachment these masks are empty, so or-ing them in below leaves the shadow
    // pass's dependencies purely about depth.
    const vk::PipelineStageFlags colourOutput =
        withColour ? vk::PipelineStageFlags(vk::PipelineStageFlagBits::eColorAttachmentOutput)
                   : vk::PipelineStageFlags();
    const vk::AccessFlags colourWrite =
        withColour ? vk::AccessFlags(vk::AccessFlagBits::eColorAttachmentWrite) : vk::AccessFlags();
    // The depth test reads the attachment and a passing fragment writes it, so both kinds of
    // access have to wait for the clear and for earlier writes.
    const vk::AccessFlags depthAccess =
        vk::AccessFlagBits::eDepthStencilAttachmentRead | vk::AccessFlagBits::eDepthStencilAttachmentWrite;
    // The first entry names only the depth write as source access: earlier shader reads need
    // nothing made available, so waiting for the fragment shader stage is enough for them. The
    // colour stage stands on both sides, which chains the colour image's layout transition behind
    // the acquire semaphore's wait.
    return {vk::SubpassDependency(VK_SUBPASS_EXTERNAL, 0,
                                  fragmentTests | vk::PipelineStageFlagBits::eFragmentShader | colourOutput,
                                  fragmentTests | colourOutput, vk::AccessFlagBits::eDepthStencilAttachmentWrite,
                                  depthAccess | colourWrite),
            vk::SubpassDependency(0, VK_SUBPASS_EXTERNAL, fragmentTests | colourOutput,
                                  fragmentTests | vk::PipelineStageFlagBits::eFragmentShader |
                                      vk::PipelineStageFlagBits::eBottomOfPipe,
                                  vk::AccessFlagBits::eDepthStencilAttachmentWrite | colourWrite,
                                  depthAccess | vk::AccessFlagBits::eShaderRead)};
}

// Shared by both passes. Starting from eUndefined discards the previous frame's depth, which is
// harmless because the attachment is cleared, and it spares a transition back from the shader-read
// layout. The store is what keeps the shadow map for the scene pass, and the final layout must
// equal the old layout in recordShadowMapBarrier.
vk::AttachmentDescription depthAttachment(vk::Format format) {
    return vk::AttachmentDescription({}, format, vk::SampleCountFlagBits::e1, vk::AttachmentLoadOp::eClear,
                                     vk::AttachmentStoreOp::eStore, vk::AttachmentLoadOp::eDontCare,
                                     vk::AttachmentStoreOp::eDontCare, vk::ImageLayout::eUndefined,
                                     vk::ImageLayout::eDepthStencilAttachmentOptimal);
}

vk::UniqueRenderPass createShadowRenderPass(vk::Device device, vk::Format depthFormat) {
    const vk::AttachmentDescription attachment = depthAttachment(depthFormat);
    const vk::AttachmentReference depth(0, vk::ImageLayout::eDepthStencilAttachmentOptimal);
    // Set by name: with empty lists the positional constructor would take the
    // depth reference for the colour list.
    vk::SubpassDescription subpass;
    subpass.pipelineBindPoint = vk::PipelineBindPoint::eGraphics;
    // The description only points at the local reference, which therefore has to live until
    // createRenderPass returns.
    subpass.pDepthStencilAttachment = &depth;
    const auto dependencies = attachmentDependencies(false);
    return own(device, device.createRenderPass(vk::RenderPassCreateInfo({}, attachment, subpass, dependencies)));
}

vk::UniqueRenderPass createSceneRenderPass(vk::Device device, vk::Format colourFormat, vk::Format depthFormat) {
    // The order fixes the attachment indices: 0 is colour and 1 is depth. The references below,
    // the framebuffers' views and the clear values in beginScenePass have to follow it. The colour
    // image leaves the pass in the presentation layout, so no separate barrier is recorded for it.
    const std::array<vk::AttachmentDescription, 2> attachments = {
        vk::AttachmentDescription({}, colourFormat, vk::SampleCountFlagBits::e1, vk::AttachmentLoadOp::eClear,
                                  vk::AttachmentStoreOp::eStore, vk::AttachmentLoadOp::eDontCare,
                                  vk::AttachmentStoreOp::eDontCare, vk::ImageLayout::eUndefined,
                                  vk::ImageLayout::ePresentSrcKHR),
        depthAttachment(depthFormat)};
    const vk::AttachmentReference colour(0, vk::ImageLayout::eColorAttachmentOptimal);
    const vk::AttachmentReference depth(1, vk::ImageLayout::eDepthStencilAttachmentOptimal);
    vk::SubpassDescription subpass;
    subpass.pipelineBindPoint = vk::PipelineBindPoint::eGraphics;
    subpass.setColorAttachments(colour);
    subpass.pDepthStencilAttachment = &depth;
    const auto dependencies = attachmentDependencies(true);
    return own(device, device.createRenderPass(vk::RenderPassCreateInfo({}, attachments, subpass, dependencies)));
}

// Position, normal and colour, four floats each: the interleaved vertex.
base::vkx::PipelineState objectPipelineState(vk::Extent2D extent, bool colourAttachment) {
    base::vkx::PipelineState state;
    // Three vec4 of 16 bytes each give a stride of 48 bytes, with the attributes at offsets 0, 16
    // and 32. The contents of ObjectBuffer::vertexBuffer must be laid out the same way.
    state.vertexStride = 3 * sizeof(glm::vec4);
    state.attributes = {{0, 0, vk::Format::eR32G32B32A32Sfloat, 0},
                        {1, 0, vk::Format::eR32G32B32A32Sfloat, sizeof(glm::vec4)},
                        {2, 0, vk::Format::eR32G32B32A32Sfloat, 2 * sizeof(glm::vec4)}};
    state.extent = extent;
    state.depthTest = true;
    // Must match the render pass: false for the shadow pass, whose subpass has no colour
    // attachment, and true for the scene pass.
    state.colourAttachment = colourAttachment;
    return state;
}

// Needs pass.descriptorSetLayout to exist already, since the pipeline layout is made from it. The
// single push constant range starts at 0 for the vertex stage, so its size must cover what
// ShadowCommands pushes: one mat4 of 64 bytes in the shadow pass, two or 128 bytes in the scene
// pass.
void createPipeline(vk::Device device, base::vkx::PassResources& pass, base::vkx::PipelineState state,
                    std::uint32_t pushConstantSize) {
    pass.pipelineLayout = base::vkx::createPipelineLayout(device, *pass.descriptorSetLayout,
                                                          {{vk::ShaderStageFlagBits::eVertex, 0, pushConstantSize}});
    // Copied out first, because state is moved from on the next line.
    const vk::Extent2D extent = state.extent;
    pass.pipelineState = std::move(state);
    pass.createPipeline(device, extent);
}

} // namespace

void ShadowMapPasses::create(const base::vkx::Application& application) {
    setupShadowPass(application);
    setupScenePass(application);
}

void ShadowMapPasses::setupShadowPass(const base::vkx::Application& application) {
    const vk::Device device = *application._device;
    base::vkx::PassResources& pass = shadowPass;
    // eSampled makes chooseDepthFormat also ask for a format that can be sampled, and the image
    // has to be created with that usage for the scene pass to read it.
    pass.depthImage =
        createDepthImage(application, shadowMapExtent,
                         vk::ImageUsageFlagBits::eDepthStencilAttachment | vk::ImageUsageFlagBits::eSampled);
    pass.renderPass = createShadowRenderPass(device, pass.depthImage.format);
    // One depth-only framebuffer per swapchain image, all on the one map.
    const std::vector<vk::ImageView> noColour(application._window._images.size(), nullptr);
    pass.framebuffers =
        base::vkx::createFramebuffers(device, *pass.renderPass, noColour, *pass.depthImage.view, shadowMapExtent);
    pass.loadShaders(device, shadowShaders);
    // The shadow pass binds no descriptors, but createPipeline dereferences a set layout, so it
    // gets an empty one.
    pass.descriptorSetLayout = own(device, device.createDescriptorSetLayout({}));
    createPipeline(device, pass, objectPipelineState(shadowMapExtent, false), shadowPushConstantSize);
}

void ShadowMapPasses::setupScenePass(const base::vkx::Application& application) {
    const vk::Device device = *application._device;
    const base::vkx::Window& window = application._window;
    base::vkx::PassResources& pass = scenePass;
    // Not sampled by a shader, so the attachment usage is enough; its extent is the window's,
    // which is why it has to be replaced when the swapchain changes.
    pass.depthImage = createDepthImage(application, window._extent, vk::ImageUsageFlagBits::eDepthStencilAttachment);
    pass.renderPass = createSceneRenderPass(device, window._surfaceFormat.format, pass.depthImage.format);
    // Plain handles: the window keeps ownership of the views, so framebuffers built on them have
    // to be replaced together with the swapchain.
    std::vector<vk::ImageView> colourViews;
    for (const auto& view : window._imageViews)
        colourViews.push_back(*view);
    pass.framebuffers =
        base::vkx::createFramebuffers(device, *pass.renderPass, colourViews, *pass.depthImage.view, window._extent);
    pass.loadShaders(device, sceneShaders);

    // Binding 0 is the shadow map, visible to the fragment stage only; the descriptor write at the
    // end of this method uses the same number and type.
    const vk::DescriptorSetLayoutBinding shadowMapBinding(0, vk::DescriptorType::eCombinedImageSampler, 1,
                                                          vk::ShaderStageFlagBits::eFragment);
    pass.descriptorSetLayout =
        own(device, device.createDescriptorSetLayout(vk::DescriptorSetLayoutCreateInfo({}, shadowMapBinding)));
    // Room for exactly one set with one sampler. A single set can serve all frames because it is
    // written here once and the shadow map it names outlives swapchain changes.
    const vk::DescriptorPoolSize poolSize(vk::DescriptorType::eCombinedImageSampler, 1);
    pass.descriptorPool = own(device, device.createDescriptorPool(vk::DescriptorPoolCreateInfo({}, 1, poolSize)));
    pass.descriptorSet =
        device.allocateDescriptorSets(vk::DescriptorSetAllocateInfo(*pass.descriptorPool, *pass.descriptorSetLayout))
            .front();
    // Raw depth values: the fragment shader compares them itself.
    const vk::SamplerCreateInfo samplerInfo({}, vk::Filter::eNearest, vk::Filter::eNearest,
                                            vk::SamplerMipmapMode::eNearest, vk::SamplerAddressMode::eClampToEdge,
                                            vk::SamplerAddressMode::eClampToEdge, vk::SamplerAddressMode::eClampToEdge,
                                            0.0f, VK_FALSE, 1.0f, VK_FALSE, vk::CompareOp::eNever, 0.0f, 0.0f,
                                            vk::BorderColor::eFloatOpaqueWhite, VK_FALSE);
    // Clamping makes coordinates outside 0..1 read the nearest edge texel, so the border colour
    // has no effect.
    pass.sampler = own(device, device.createSampler(samplerInfo));
    createPipeline(device, pass, objectPipelineState(window._extent, true), scenePushConstantSize);

    // A view read through a descriptor may cover only one of depth and stencil, hence samplingView
    // and not the view the framebuffers use. The layout given here is the one
    // recordShadowMapBarrier leaves the map in.
    const vk::DescriptorImageInfo shadowMap(*pass.sampler, *shadowPass.depthImage.samplingView,
                                            vk::ImageLayout::eShaderReadOnlyOptimal);
    device.updateDescriptorSets(
        vk::WriteDescriptorSet(pass.descriptorSet, 0, 0, vk::DescriptorType::eCombinedImageSampler, shadowMap), {});
}

void ShadowMapPasses::recreateForSwapchain(const base::vkx::Application& application) {
    const vk::Device device = *application._device;
    const base::vkx::Window& window = application._window;
    // Sized anew because the new swapchain may hold a different number of images; the map and its
    // extent stay as they are.
    const std::vector<vk::ImageView> noColour(window._images.size(), nullptr);
    shadowPass.framebuffers = base::vkx::createFramebuffers(device, *shadowPass.renderPass, noColour,
                                                            *shadowPass.depthImage.view, shadowMapExtent);
    // The old framebuffers go before the depth image they use.
    scenePass.framebuffers.clear();
    // The render pass was created with this format, and a framebuffer's depth view must match it,
    // so the format is carried over and not chosen again.
    const vk::Format depthFormat = scenePass.depthImage.format;
    // Releasing before creating means the old and the new depth buffer do not take up memory at
    // the same time.
    scenePass.depthImage.release();
    scenePass.depthImage = base::vkx::DepthImage::create(device, application._memory, depthFormat, window._extent,
                                                         vk::ImageUsageFlagBits::eDepthStencilAttachment);
    // Comes last because the new framebuffers need the view of the new depth image.
    scenePass.recreateForSwapchain(application);
}

// The GPU must have finished with both passes: the scene pass's descriptor set still names the
// shadow map when that is destroyed.
void ShadowMapPasses::release() {
    shadowPass.release();
    scenePass.release();
}

void ShadowMapPasses::beginShadowPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex,
                                      vk::SubpassContents contents) const {
    // 1.0 is the far end of the depth range, so a texel that no object covers holds the greatest
    // depth.
    static const vk::ClearValue clearDepth(vk::ClearDepthStencilValue(1.0f, 0));
    shadowPass.beginRenderPass(commandBuffer, imageIndex, shadowMapExtent, clearDepth, contents);
}

void ShadowMapPasses::recordShadowMapBarrier(vk::CommandBuffer commandBuffer) const {
    // The shadow pass ends in the depth-attachment layout, so this changes the layout as well as
    // making the writes visible to the scene's fragment shader. It belongs between the two passes,
    // outside either. For a format with stencil the barrier has to name both aspects, which is why
    // they are derived from the format.
    const vk::ImageMemoryBarrier barrier(
        vk::AccessFlagBits::eDepthStencilAttachmentWrite, vk::AccessFlagBits::eShaderRead,
        vk::ImageLayout::eDepthStencilAttachmentOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
        VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, *shadowPass.depthImage.image,
        vk::ImageSubresourceRange(VulkanChoices::depthAspects(shadowPass.depthImage.format), 0, 1, 0, 1));
    // The depth store happens in the late fragment tests.
    commandBuffer.pipelineBarrier(vk::PipelineStageFlagBits::eEarlyFragmentTests |
                                      vk::PipelineStageFlagBits::eLateFragmentTests,
                                  vk::PipelineStageFlagBits::eFragmentShader, {}, nullptr, nullptr, barrier);
}

void ShadowMapPasses::beginScenePass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::Extent2D extent,
                                     vk::SubpassContents contents) const {
    // One value per attachment, in attachment order: colour, then depth.
    static const std::array<vk::ClearValue, 2> clearValues = {
        vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.1f, 0.1f, 0.1f, 1.0f})),
        vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0))};
    scenePass.beginRenderPass(commandBuffer, imageIndex, extent, clearValues, contents);
}

} // namespace tests::test_vk
