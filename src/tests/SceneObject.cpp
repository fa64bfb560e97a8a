/*
 * Weaves an object's three parallel arrays into one vertex list; normals and colors must be at
 * least as long as positions.
 */
#include "tests/SceneObject.h"

namespace tests {

std::vector<glm::vec4> SceneObject::interleavedVertices() const {
    std::vector<glm::vec4> vertices;
    vertices.reserve(positions.size() * 3);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        vertices.push_back(positions[i]);
        vertices.push_back(normals[i]);
        vertices.push_back(colors[i]);
    }
    return vertices;
}

} // namespace tests
