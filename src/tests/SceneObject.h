#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace tests {

// One static object of the shadow scene with its own copy of its mesh.
struct SceneObject {
    glm::mat4 model{1.0f};
    std::vector<glm::vec4> positions;
    std::vector<glm::vec4> normals;
    std::vector<glm::vec4> colors; // one per position, all alike

    // Position, normal and colour of each vertex in turn: the 48-byte vertex
    // every renderer uploads.
    std::vector<glm::vec4> interleavedVertices() const;
};

} // namespace tests
