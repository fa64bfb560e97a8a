#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "base/vkx/MemoryAllocator.h"

namespace tests::test_vk {

// One object of the shadow scene on the GPU: its model matrix, taken once at
// set-up, and its interleaved vertices in a device-local buffer of its own.
struct ObjectBuffer {
    glm::mat4 model{1.0f};
    std::uint32_t vertexCount = 0;
    base::vkx::BufferAllocation vertexBuffer;
};

} // namespace tests::test_vk
