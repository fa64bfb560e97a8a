#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "tests/SceneObject.h"

namespace tests {

// The API-independent part of test 3: 801 static objects (400 floor tiles,
// a sphere, 400 cubes), a camera circling them and one directional light.
class BaseShadowMappingSceneTest {
public:
    static constexpr std::uint32_t shadowMapWidth = 4096;
    static constexpr std::uint32_t shadowMapHeight = 4096;
    static inline const glm::vec3 lightDirection{1.0f, -0.5f, 0.5f};
    static const glm::vec3 lightPosition;

    BaseShadowMappingSceneTest();
    virtual ~BaseShadowMappingSceneTest() = default;

    // B * m, with B the API's matrix from light clip space to shadow-map
    // coordinates.
    virtual glm::mat4 applyBias(const glm::mat4& m) const = 0;

    // Moves the camera to its place on the orbit at the given time, in
    // seconds of the frame clock.
    void updateCamera(double seconds);
    // The camera's projection for a picture of this aspect ratio (width /
    // height); 800 / 600 until told.
    void setAspectRatio(float aspectRatio);

    // The unit cube's 36 vertices, and its normals, which are all zero.
    static const std::vector<glm::vec4>& cubePositions();
    static const std::vector<glm::vec4>& cubeNormals();

protected:
    std::vector<SceneObject> objects;
    glm::mat4 viewProjection{1.0f};
    glm::mat4 lightViewProjection{1.0f};
    glm::mat4 projection{1.0f};
    glm::mat4 view{1.0f};

private:
    void initMatrices();
    void initObjects();
};

} // namespace tests
