#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.hpp>

#include "base/vkx/MemoryAllocator.h"
#include "base/vkx/PassResources.h"
#include "framework/VKTest.h"
#include "tests/BaseTerrainSceneTest.h"

namespace tests::test_vk {

// What both Vulkan terrain tests build and release alike: the terrain's
// vertices and indices on the GPU and the wireframe pass into the swapchain
// images. The observer moves after the image is acquired, before recording.
class BaseVKTerrainSceneTest : public BaseTerrainSceneTest, public framework::VKTest {
public:
    ~BaseVKTerrainSceneTest() override { waitForIdleDevice(); }

    // Throws when the device cannot draw lines in place of filled polygons.
    void setUp() override;

protected:
    BaseVKTerrainSceneTest(const std::string& name, bool benchmarkMode, float timeLimit);
    void releaseSceneObjects() override;

    void updateScene(double time, double) override { updateObserver(time); }
    void beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::SubpassContents contents) const;
    // Binds the buffers and the matrix and records the walk from node.
    // Returns the number of draws recorded.
    std::uint32_t recordTerrain(vk::CommandBuffer commandBuffer, const QuadtreeNode& node) const;

    base::vkx::BufferAllocation vertexBuffer;
    base::vkx::BufferAllocation indexBuffer;
    base::vkx::PassResources pass;
};

} // namespace tests::test_vk
