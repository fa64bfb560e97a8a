/*
 * Prepares the objects, matrices and passes of the shadow-mapping scene for Vulkan. Set-up turns
 * each scene object into an entry of objectBuffers at the same index, then creates the passes;
 * derived tests take frameMatrices() each frame and record those entries. The passes and the
 * camera's aspect ratio both follow the swapchain, so both are renewed when it is recreated.
 */
#include "tests/test_vk/BaseVKShadowMappingSceneTest.h"

#include <nlohmann/json.hpp>

namespace tests::test_vk {

BaseVKShadowMappingSceneTest::BaseVKShadowMappingSceneTest(const std::string& name, bool benchmarkMode, float timeLimit)
    : BaseShadowMappingSceneTest(),
      VKTest(name, benchmarkMode, timeLimit) {}

const glm::mat4& BaseVKShadowMappingSceneTest::vulkanBias() {
    // glm takes columns, so the last vec4 is the translation: x = -1 gives 0.5 * -1 + 0.5 = 0 and
    // x = 1 gives 1, while z is unchanged.
    static const glm::mat4 bias(glm::vec4(0.5f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.5f, 0.0f, 0.0f),
                                glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), glm::vec4(0.5f, 0.5f, 0.0f, 1.0f));
    return bias;
}

glm::mat4 BaseVKShadowMappingSceneTest::applyBias(const glm::mat4& m) const { return vulkanBias() * m; }

void BaseVKShadowMappingSceneTest::setUp() {
    VKTest::setUp();
    objectBuffers.resize(objects.size());
    const auto frame = frameMatrices();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ObjectBuffer& object = objectBuffers[i];
        object.model = objects[i].model;
        // Recording the shadow pass takes no frame matrices, so each object's place in the light
        // is worked out here.
        ShadowCommands::placeInLight(object, frame);
        object.vertexCount = static_cast<std::uint32_t>(objects[i].positions.size());
        object.vertexBuffer = _memory.upload(objects[i].interleavedVertices(), vk::BufferUsageFlagBits::eVertexBuffer,
                                             commandBuffers[0], _queue.handle);
    }
    passes.create(*this);
    setAspectRatio(aspectRatio());
}

void BaseVKShadowMappingSceneTest::swapchainRecreated() {
    passes.recreateForSwapchain(*this);
    setAspectRatio(aspectRatio());
}

void BaseVKShadowMappingSceneTest::releaseSceneObjects() {
    passes.release();
    for (auto& object : objectBuffers)
        object.vertexBuffer.release();
    objectBuffers.clear();
}

ShadowCommands::FrameMatrices BaseVKShadowMappingSceneTest::frameMatrices() const {
    return ShadowCommands::frameMatrices(viewProjection, lightViewProjection, vulkanBias());
}

void BaseVKShadowMappingSceneTest::describe(nlohmann::ordered_json& run) const {
    VKTest::describe(run);
    // Reads the format from the shadow pass's depth image, so the passes must already exist.
    run["shadow_map"] = {{"depth_format", vk::to_string(passes.shadowPass.depthImage.format)}};
}

} // namespace tests::test_vk
