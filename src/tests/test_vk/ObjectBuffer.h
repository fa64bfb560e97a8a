#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "base/vkx/MemoryAllocator.h"

namespace tests::test_vk {

// One object of the shadow scene on the GPU: its model matrix, taken once at
// set-up, and its interleaved vertices in a device-local buffer of its own.
// The light and the objects never move, so the object's matrices of the
// light are worked out once too (ShadowCommands::placeInLight); only the
// camera's changes per frame.
struct ObjectBuffer {
    glm::mat4 model{1.0f};
    glm::mat4 lightClip{1.0f}; // FrameMatrices::lightClip * model
    glm::mat4 shadowMap{1.0f}; // FrameMatrices::shadowMap * model
    std::uint32_t vertexCount = 0;
    base::vkx::BufferAllocation vertexBuffer;
};

} // namespace tests::test_vk
