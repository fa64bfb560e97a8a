#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // The pass's framebuffers and pipeline, and the camera's aspect ratio.
    void swapchainRecreated() override;

    void updateScene(double time, double) override { updateObserver(time); }
    void beginRenderPass(vk::CommandBuffer commandBuffer, std::uint32_t imageIndex, vk::SubpassContents contents) const;
    // The subtrees the test records, each into its own command buffer and on
    // its own thread; set-up makes room for each one's ranges.
    virtual std::vector<TerrainQuadtree::NodeIndex> recordedSubtrees() const { return {TerrainQuadtree::root}; }
    // Binds the buffers and the matrix and records the walk from the
    // recordedSubtrees() entry subtree. Returns the number of draws recorded.
    std::uint32_t recordTerrain(vk::CommandBuffer commandBuffer, std::size_t subtree);
    std::size_t recordedSubtreeCount() const { return subtrees.size(); }

    base::vkx::BufferAllocation vertexBuffer;
    base::vkx::BufferAllocation indexBuffer;
    base::vkx::PassResources pass;

private:
    std::vector<TerrainQuadtree::NodeIndex> subtrees;
    // Per recorded subtree, the byte offsets of the frame's ranges.
    std::vector<std::vector<std::int32_t>> rangeOffsets;
};

} // namespace tests::test_vk
