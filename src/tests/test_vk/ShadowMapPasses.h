#pragma once

#include <cstdint>

#include <vulkan/vulkan.hpp>

#include "base/vkx/PassResources.h"

namespace base::vkx {
class Application;
}

namespace tests::test_vk {

// The two render passes of the Vulkan shadow-mapping tests: a depth-only
// pass from the light into a 4096 x 4096 shadow map, and the scene pass into
// the swapchain image, whose fragment shader samples that map. Both tests
// make, use and release them through this one class.
class ShadowMapPasses {
public:
    // Push constants: the light clip-space matrix (shadow pass); the
    // clip-space and the shadow-map matrix (scene pass).
    static constexpr std::uint32_t shadowPushConstantSize = 64;
    static constexpr std::uint32_t scenePushConstantSize = 128;

    // The shadow pass, then the scene pass, ending with the write of the
    // shadow map into the scene pass's descriptor set. A depth format other
    // than the preferred one is reported on standard error for each of the
    // two depth images.
    void create(const base::vkx::Application& application);
    // After the swapchain was re-made (the device idle): the scene pass's
    // depth buffer (in the format it had), framebuffers and pipeline at the
    // new extent, and the shadow pass's framebuffers, one per new image.
    void recreateForSwapchain(const base::vkx::Application& application);
    // Shadow pass first, then scene pass.
    void release();

    void beginShadowPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::SubpassContents contents) const;
    // Moves the shadow map from the depth-attachment layout to the
    // shader-read layout once the shadow pass has written it.
    void recordShadowMapBarrier(vk::CommandBuffer commandBuffer) const;
    void beginScenePass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::Extent2D extent,
                        vk::SubpassContents contents) const;

    base::vkx::PassResources shadowPass;
    base::vkx::PassResources scenePass;

private:
    void setupShadowPass(const base::vkx::Application& application);
    void setupScenePass(const base::vkx::Application& application);
};

} // namespace tests::test_vk
