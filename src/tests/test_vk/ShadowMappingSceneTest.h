#pragma once

#include "tests/test_vk/BaseVKShadowMappingSceneTest.h"

namespace tests::test_vk {

// Test 3 on Vulkan, one thread: every frame one primary command buffer
// records the shadow pass, the barrier and the scene pass, one draw per
// object in each pass.
class ShadowMappingSceneTest : public BaseVKShadowMappingSceneTest {
public:
    ShadowMappingSceneTest(bool benchmarkMode, float timeLimit);

protected:
    std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) override;
};

} // namespace tests::test_vk
