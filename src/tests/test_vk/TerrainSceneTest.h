#pragma once

#include "tests/test_vk/BaseVKTerrainSceneTest.h"

namespace tests::test_vk {

// Test 2 on Vulkan, one thread: every frame one primary command buffer gets
// one indexed draw of 6 indices per range the level-of-detail walk selects.
class TerrainSceneTest : public BaseVKTerrainSceneTest {
public:
    TerrainSceneTest(bool benchmarkMode, float timeLimit);

protected:
    std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) override;
};

} // namespace tests::test_vk
