/*
 * Builds the fixed geometry and the matrices that the shadow mapping renderers share. Construction
 * sets the camera and light matrices, then fills the object list. After that, updateCamera
 * replaces the view and setAspectRatio the projection, and each recomputes viewProjection from
 * both, so they can be called in either order. The light's matrix is computed once, since neither
 * the light nor the objects move.
 */
#include "tests/BaseShadowMappingSceneTest.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "tests/BaseBallsSceneTest.h"

namespace tests {

// Five units from the origin, against the light's direction: about (-4.08, 2.04, -2.04).
const glm::vec3 BaseShadowMappingSceneTest::lightPosition = -glm::normalize(lightDirection) * 5.0f;

namespace {

const glm::vec3 sceneCentre(0.0f, 0.0f, 0.0f);
const glm::vec3 up(0.0f, 1.0f, 0.0f);

// The one colour is repeated for each position, so both lists have the same length.
SceneObject makeObject(const glm::mat4& model, const std::vector<glm::vec4>& positions,
                       const std::vector<glm::vec4>& normals, const glm::vec4& color) {
    SceneObject object;
    object.model = model;
    object.positions = positions;
    object.normals = normals;
    object.colors.assign(positions.size(), color);
    return object;
}

} // namespace

const std::vector<glm::vec4>& BaseShadowMappingSceneTest::cubePositions() {
    // The winding is not uniform; nothing culls faces.
    static const std::vector<glm::vec4> positions = {
        {-0.5f, -0.5f, -0.5f, 1.0f}, {-0.5f, -0.5f, 0.5f, 1.0f},  {-0.5f, 0.5f, 0.5f, 1.0f},
        {0.5f, 0.5f, -0.5f, 1.0f},   {-0.5f, -0.5f, -0.5f, 1.0f}, {-0.5f, 0.5f, -0.5f, 1.0f},
        {0.5f, -0.5f, 0.5f, 1.0f},   {-0.5f, -0.5f, -0.5f, 1.0f}, {0.5f, -0.5f, -0.5f, 1.0f},
        {0.5f, 0.5f, -0.5f, 1.0f},   {0.5f, -0.5f, -0.5f, 1.0f},  {-0.5f, -0.5f, -0.5f, 1.0f},
        {-0.5f, -0.5f, -0.5f, 1.0f}, {-0.5f, 0.5f, 0.5f, 1.0f},   {-0.5f, 0.5f, -0.5f, 1.0f},
        {0.5f, -0.5f, 0.5f, 1.0f},   {-0.5f, -0.5f, 0.5f, 1.0f},  {-0.5f, -0.5f, -0.5f, 1.0f},
        {-0.5f, 0.5f, 0.5f, 1.0f},   {-0.5f, -0.5f, 0.5f, 1.0f},  {0.5f, -0.5f, 0.5f, 1.0f},
        {0.5f, 0.5f, 0.5f, 1.0f},    {0.5f, -0.5f, -0.5f, 1.0f},  {0.5f, 0.5f, -0.5f, 1.0f},
        {0.5f, -0.5f, -0.5f, 1.0f},  {0.5f, 0.5f, 0.5f, 1.0f},    {0.5f, -0.5f, 0.5f, 1.0f},
        {0.5f, 0.5f, 0.5f, 1.0f},    {0.5f, 0.5f, -0.5f, 1.0f},   {-0.5f, 0.5f, -0.5f, 1.0f},
        {0.5f, 0.5f, 0.5f, 1.0f},    {-0.5f, 0.5f, -0.5f, 1.0f},  {-0.5f, 0.5f, 0.5f, 1.0f},
        {0.5f, 0.5f, 0.5f, 1.0f},    {-0.5f, 0.5f, 0.5f, 1.0f},   {0.5f, -0.5f, 0.5f, 1.0f},
    };
    return positions;
}

const std::vector<glm::vec4>& BaseShadowMappingSceneTest::cubeNormals() {
    // The cubes carry no usable normals; shaders derive their face normals.
    static const std::vector<glm::vec4> normals(36, glm::vec4(0.0f));
    // The 36 zero vectors match the vertex count of cubePositions; change the two together.
    return normals;
}

BaseShadowMappingSceneTest::BaseShadowMappingSceneTest() {
    initMatrices();
    initObjects();
}

void BaseShadowMappingSceneTest::setAspectRatio(float aspectRatio) {
    // 45 is passed as radians on purpose: every renderer shares this view.
    projection = glm::perspective(45.0f, aspectRatio, 1.0f, 2000.0f);
    viewProjection = projection * view;
}

void BaseShadowMappingSceneTest::initMatrices() {
    // The view has to be set before setAspectRatio, which multiplies it into viewProjection. This
    // eye holds until the first updateCamera.
    view = glm::lookAt(glm::vec3(0.0f, 5.0f, -15.0f), sceneCentre, up);
    setAspectRatio(800.0f / 600.0f);
    // The near plane is negative so that objects up to 30 units behind the light's position still
    // fall inside its volume.
    const glm::mat4 lightProjection = glm::ortho(-30.0f, 30.0f, -15.0f, 15.0f, -30.0f, 30.0f);
    const glm::mat4 lightView = glm::lookAt(lightPosition, sceneCentre, up);
    lightViewProjection = lightProjection * lightView;
}

void BaseShadowMappingSceneTest::initObjects() {
    constexpr int first = -10;
    constexpr int last = 9;
    // 20 x 20 tiles, one sphere and 20 x 20 cubes: 400 + 1 + 400.
    objects.reserve(801);
    for (int i = first; i <= last; ++i)
        for (int j = first; j <= last; ++j) {
            glm::mat4 model = glm::scale(glm::mat4(1.0f), glm::vec3(5.0f, 1.0f, 5.0f));
            // The translation comes after the scale, so it counts in tiles: i = -10 puts the
            // centre at x = -50 and the edges at -52.5 and -47.5, touching the next tile. The top
            // face lies at y = 0.
            model = glm::translate(model, glm::vec3(float(i), -0.5f, float(j)));
            // The remainder is -1 for a negative odd sum, so parity is tested against 0, never
            // against 1.
            const float shade = (i + j) % 2 == 0 ? 0.4f : 0.5f;
            objects.push_back(makeObject(model, cubePositions(), cubeNormals(), glm::vec4(shade, shade, shade, 1.0f)));
        }
    {
        glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 5.0f, 0.0f));
        // Scaling after the translation keeps the centre at y = 5 and gives a radius of 2.
        model = glm::scale(model, glm::vec3(2.0f, 2.0f, 2.0f));
        objects.push_back(makeObject(model, BaseBallsSceneTest::spherePositions(30, 30, 1.0f),
                                     BaseBallsSceneTest::sphereNormals(30, 30), glm::vec4(0.2f, 0.2f, 0.2f, 1.0f)));
    }
    for (int i = first; i <= last; ++i)
        for (int j = first; j <= last; ++j) {
            // Unit cubes 2 apart leave gaps of 1. Even cells span y = 0.5 to 1.5, odd ones 1.5 to
            // 2.5.
            glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f * i, 1.0f, 2.0f * j));
            if ((i + j) % 2 != 0)
                model = glm::translate(model, glm::vec3(0.0f, 1.0f, 0.0f));
            objects.push_back(makeObject(model, cubePositions(), cubeNormals(), glm::vec4(0.25f, 0.25f, 0.25f, 1.0f)));
        }
}

// One turn takes 4 pi, about 12.6, seconds. At 0 the eye is at (10, 5, 0).
void BaseShadowMappingSceneTest::updateCamera(double seconds) {
    const double angle = 0.5 * seconds;
    const glm::vec3 eye(static_cast<float>(10.0 * std::cos(angle)), 5.0f, static_cast<float>(10.0 * std::sin(angle)));
    view = glm::lookAt(eye, sceneCentre, up);
    viewProjection = projection * view;
}

} // namespace tests
