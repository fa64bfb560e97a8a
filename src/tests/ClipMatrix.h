#pragma once

#include <glm/glm.hpp>

namespace tests {

// Vulkan's clip space from GLM's: y flipped, depth -1..1 mapped to 0..1.
inline const glm::mat4 clipMatrix(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, -1.0f, 0.0f, 0.0f),
                                  glm::vec4(0.0f, 0.0f, 0.5f, 0.0f), glm::vec4(0.0f, 0.0f, 0.5f, 1.0f));

} // namespace tests
