#pragma once

#include <glm/glm.hpp>

#include "tests/TerrainQuadtree.h"

namespace tests {

// The API-independent part of test 2: the terrain from the heightmap file,
// the observer circling over it, and the fixed camera.
class BaseTerrainSceneTest {
public:
    static constexpr const char* heightmapPath = "resources/test2/heightmaps/heightmap_1024x1024.raw";
    static constexpr float lodThreshold = 64.0f;
    static constexpr float orbitRadius = 384.0f;
    static constexpr double orbitRate = 0.5; // radians per second
    static inline const glm::vec2 orbitCentre{512.0f, 512.0f};
    static inline const glm::vec3 cameraEye{-100.0f, 300.0f, -100.0f};
    static inline const glm::vec3 cameraTarget{256.0f, 0.0f, 256.0f};

    // Throws when the heightmap is missing or short, before any window opens.
    BaseTerrainSceneTest();
    explicit BaseTerrainSceneTest(const Heightmap& heightmap);
    virtual ~BaseTerrainSceneTest() = default;

    // Moves the observer to its place on the orbit at the given time, in
    // seconds of the frame clock.
    void updateObserver(double seconds);

    // projection * view * model of the fixed camera, for a picture of this
    // aspect ratio (width / height).
    static glm::mat4 mvpFor(float aspectRatio);
    // The camera's matrix for the size drawn at: set when it changes, read
    // by every recording thread in between.
    const glm::mat4& mvp() const { return cameraMatrix; }
    void setAspectRatio(float aspectRatio) { cameraMatrix = mvpFor(aspectRatio); }

protected:
    TerrainQuadtree terrain;
    glm::vec2 observer{0.0f, 0.0f};
    glm::mat4 cameraMatrix = mvpFor(800.0f / 600.0f);
};

} // namespace tests
