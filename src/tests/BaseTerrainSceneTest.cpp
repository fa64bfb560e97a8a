/*
 * Places the circling observer and computes the fixed camera's matrix for the terrain test, whose
 * quadtree is built from the heightmap at construction.
 */
#include "tests/BaseTerrainSceneTest.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace tests {

BaseTerrainSceneTest::BaseTerrainSceneTest() : BaseTerrainSceneTest(Heightmap(heightmapPath)) {}

BaseTerrainSceneTest::BaseTerrainSceneTest(const Heightmap& heightmap) : terrain(lodThreshold, heightmap) {}

// At 0 seconds the observer is at (896, 512); both coordinates stay within 128 to 896.
void BaseTerrainSceneTest::updateObserver(double seconds) {
    const float time = static_cast<float>(seconds);
    const double angle = time * orbitRate;
    observer.x = static_cast<float>(std::cos(angle)) * orbitRadius + orbitCentre.x;
    observer.y = static_cast<float>(std::sin(angle)) * orbitRadius + orbitCentre.y;
}

// The trailing identity is the model matrix.
glm::mat4 BaseTerrainSceneTest::mvpFor(float aspectRatio) {
    // 45 is passed as radians on purpose: every renderer shares this view.
    return glm::perspective(45.0f, aspectRatio, 1.0f, 2000.0f) *
           glm::lookAt(cameraEye, cameraTarget, glm::vec3(0.0f, 1.0f, 0.0f)) * glm::mat4(1.0f);
}

} // namespace tests
