#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/vkx/DepthImage.h"
#include "base/vkx/Pipeline.h"
#include "base/vkx/ShaderModule.h"

namespace base::vkx {

class Application;

// The objects of one render pass and its pipeline; those a pass does not use
// stay null. Whatever release() has not destroyed goes with the record, users
// (pipeline, descriptors, framebuffers) before what they use.
struct PassResources {
    DepthImage depthImage;
    vk::UniqueRenderPass renderPass;
    std::vector<vk::UniqueFramebuffer> framebuffers;
    ShaderModule vertexShader;
    ShaderModule fragmentShader;
    vk::UniqueDescriptorSetLayout descriptorSetLayout;
    vk::UniqueDescriptorPool descriptorPool;
    vk::DescriptorSet descriptorSet; // freed with its pool
    vk::UniqueSampler sampler;
    vk::UniquePipelineLayout pipelineLayout;
    vk::UniquePipeline pipeline;
    // The pipeline's state but for its extent and shaders, kept to make it
    // again at another extent.
    PipelineState pipelineState;

    // pathPrefix + ".vert.spv", then pathPrefix + ".frag.spv".
    void loadShaders(vk::Device device, const std::string& pathPrefix);

    // A pass straight into the swapchain images: colour render pass, one
    // framebuffer per image view, an empty set layout, a pipeline layout with
    // the push-constant ranges and a pipeline of state over the window size
    // with the pass's shaders.
    void createSwapchainPass(const Application& application, const std::string& shaderPathPrefix,
                             const std::vector<vk::PushConstantRange>& pushConstants, PipelineState state);
    // (Re)makes the pipeline from pipelineState over the extent, with the
    // pass's shaders, layout and render pass.
    void createPipeline(vk::Device device, vk::Extent2D extent);
    // After the swapchain was re-made (the device idle): one framebuffer per
    // new image view (with the pass's depth view, if any) and the pipeline,
    // over the new extent.
    void recreateForSwapchain(const Application& application);

    void beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::Extent2D extent,
                         vk::ArrayProxyNoTemporaries<const vk::ClearValue> clearValues,
                         vk::SubpassContents contents) const;

    void release();
};

} // namespace base::vkx
