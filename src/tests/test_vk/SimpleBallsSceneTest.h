#pragma once

#include "tests/test_vk/BaseVKBallsSceneTest.h"

namespace tests::test_vk {

// Test 1 on Vulkan, one thread: every frame one primary command buffer gets
// 200,000 draws, each with its own two push constants.
class SimpleBallsSceneTest : public BaseVKBallsSceneTest {
public:
    SimpleBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed = std::nullopt);

protected:
    void updateScene(double time, double timeStep) override;
    std::uint32_t recordFrame(vk::CommandBuffer primary, std::uint32_t imageIndex) override;
};

} // namespace tests::test_vk
