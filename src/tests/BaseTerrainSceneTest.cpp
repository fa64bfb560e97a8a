#include "tests/BaseTerrainSceneTest.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace tests {

BaseTerrainSceneTest::BaseTerrainSceneTest() : BaseTerrainSceneTest(Heightmap(heightmapPath)) {}

BaseTerrainSceneTest::BaseTerrainSceneTest(const Heightmap& heightmap) : terrain(lodThreshold, heightmap) {}

void BaseTerrainSceneTest::updateObserver(double seconds) {
    const float time = static_cast<float>(seconds);
    const double angle = time * orbitRate;
    observer.x = static_cast<float>(std::cos(angle)) * orbitRadius + orbitCentre.x;
    observer.y = static_cast<float>(std::sin(angle)) * orbitRadius + orbitCentre.y;
}

const glm::mat4& BaseTerrainSceneTest::mvp() {
    // 45 is passed as radians on purpose: every renderer shares this view.
    static const glm::mat4 matrix = glm::perspective(45.0f, 4.0f / 3.0f, 1.0f, 2000.0f) *
                                    glm::lookAt(cameraEye, cameraTarget, glm::vec3(0.0f, 1.0f, 0.0f)) *
                                    glm::mat4(1.0f);
    return matrix;
}

} // namespace tests
