#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <vulkan/vulkan.hpp>

#include "framework/VKTest.h"
#include "tests/BaseShadowMappingSceneTest.h"
#include "tests/test_vk/ObjectBuffer.h"
#include "tests/test_vk/ShadowCommands.h"
#include "tests/test_vk/ShadowMapPasses.h"

namespace tests::test_vk {

// What both Vulkan shadow-mapping tests build and release alike: one vertex
// buffer per object, the shadow and scene passes, and the Vulkan bias. The
// camera moves after the image is acquired, before recording.
class BaseVKShadowMappingSceneTest : public BaseShadowMappingSceneTest, public framework::VKTest {
public:
    ~BaseVKShadowMappingSceneTest() override { waitForIdleDevice(); }

    void setUp() override;
    // Besides the device and the window: the shadow map's depth format.
    void describe(nlohmann::ordered_json& run) const override;

    // x and y from [-1, 1] to [0, 1]; depth already runs 0..1 in Vulkan's clip space.
    glm::mat4 applyBias(const glm::mat4& m) const override;
    static const glm::mat4& vulkanBias();

protected:
    BaseVKShadowMappingSceneTest(const std::string& name, bool benchmarkMode, float timeLimit);
    void releaseSceneObjects() override;
    // The scene pass's depth buffer, framebuffers and pipeline, the shadow
    // pass's framebuffers, and the camera's aspect ratio.
    void swapchainRecreated() override;

    void updateScene(double time, double) override { updateCamera(time); }
    ShadowCommands::FrameMatrices frameMatrices() const;

    std::vector<ObjectBuffer> objectBuffers;
    ShadowMapPasses passes;
};

} // namespace tests::test_vk
