#pragma once

#include "tests/test_vk/BaseVKTerrainSceneTest.h"

namespace tests::test_vk {

// Test 2 on Vulkan with -m: every frame four workers record the four
// quarters of the terrain (the children of the quadtree's root) into their
// own secondaries; executed in quarter order they draw what the one-thread
// test draws, in the same order.
class MultithreadedTerrainSceneTest : public BaseVKTerrainSceneTest {
public:
    static constexpr std::uint32_t quarterCount = 4;

    MultithreadedTerrainSceneTest(bool benchmarkMode, float timeLimit);

protected:
    std::uint32_t recordingWorkerCount() const override { return quarterCount; }
    // The root is always split, so its four quarters are the whole walk.
    std::vector<TerrainQuadtree::NodeIndex> recordedSubtrees() const override;
    std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) override;

private:
    std::uint32_t recordQuarter(vk::CommandBuffer secondary, std::uint32_t quarter, std::uint32_t imageIndex);
};

} // namespace tests::test_vk
