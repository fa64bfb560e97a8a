#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <vulkan/vulkan.hpp>

#include "base/vkx/MemoryAllocator.h"
#include "base/vkx/PassResources.h"
#include "framework/VKTest.h"
#include "tests/BaseBallsSceneTest.h"

namespace tests::test_vk {

// What both Vulkan balls tests build and release alike: the sphere mesh on
// the GPU and the pass into the swapchain images.
class BaseVKBallsSceneTest : public BaseBallsSceneTest, public framework::VKTest {
public:
    ~BaseVKBallsSceneTest() override { waitForIdleDevice(); }

    void setUp() override;
    void describe(nlohmann::ordered_json& run) const override;

protected:
    BaseVKBallsSceneTest(const std::string& name, bool benchmarkMode, float timeLimit,
                         std::optional<std::uint32_t> seed);
    void releaseSceneObjects() override;
    // The pass's framebuffers and its pipeline, whose projection takes the extent's aspect ratio.
    void swapchainRecreated() override;

    void beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::SubpassContents contents) const;
    // The pipeline is bound by the caller; this binds the mesh and records
    // balls [first, last), two push constants and one draw each, in every
    // pass of a frame of `draws` draw calls (forEachPass). Returns the
    // number of draws.
    std::uint32_t recordBallDraws(vk::CommandBuffer commandBuffer, std::uint32_t first, std::uint32_t last,
                                  std::uint32_t draws) const;

    base::vkx::BufferAllocation vertexBuffer;
    base::vkx::PassResources pass;
};

} // namespace tests::test_vk
