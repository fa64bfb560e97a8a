/*
 * Checks the geometry, colours and matrices of a shadow-mapped scene as plain numbers, drawing
 * nothing. Tests that only read share one const instance, while tests that turn the camera or
 * change the aspect ratio build their own, so no test depends on the order they run in. Object and
 * camera expectations sit in tables that feed parameterised tests; the meshes, the projections and
 * the light have tests of their own.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/BaseBallsSceneTest.h"
#include "tests/BaseShadowMappingSceneTest.h"

namespace {

using tests::BaseShadowMappingSceneTest;

// Opens the scene's protected fields; the bias is the identity here.
class ShadowScene : public BaseShadowMappingSceneTest {
public:
    // With the identity here, lightViewProjection can be tested as plain projection times view,
    // where the origin lands at x = y = 0.
    glm::mat4 applyBias(const glm::mat4& m) const override { return m; }
    using BaseShadowMappingSceneTest::lightViewProjection;
    using BaseShadowMappingSceneTest::objects;
    using BaseShadowMappingSceneTest::projection;
    using BaseShadowMappingSceneTest::view;
    using BaseShadowMappingSceneTest::viewProjection;
};

// Built on the first call and shared from then on. It is const, so it keeps the camera of a
// freshly constructed scene, which CameraStartsBehindTheSceneUntilTheFirstUpdate needs.
const ShadowScene& scene() {
    static const ShadowScene instance;
    return instance;
}

glm::vec3 centreOf(const tests::SceneObject& object) { return glm::vec3(object.model * glm::vec4(0, 0, 0, 1)); }

struct ObjectCase {
    const char* name;
    // 0 to 399 are floor tiles, 400 is the sphere, 401 to 800 are cubes.
    std::size_t index;
    // 36 is 12 triangles of 3 corners; the sphere's 5400 is 30 * 30 patches of 2 triangles.
    std::size_t vertexCount;
    glm::vec3 centre;
    glm::vec3 size; // extent of the unit mesh after the model matrix
    // One grey level for red, green and blue; alpha is expected to be 1.
    float shade;
};

class SceneObjects : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(SceneObjects, HaveTheirPlaceSizeAndColour) {
    const auto& c = GetParam();
    // 20 * 20 tiles, one sphere and 20 * 20 cubes make 801. It asserts, because the next line
    // indexes up to 800.
    ASSERT_EQ(scene().objects.size(), 801u);
    const tests::SceneObject& object = scene().objects[c.index];
    EXPECT_EQ(object.positions.size(), c.vertexCount);
    EXPECT_EQ(object.normals.size(), c.vertexCount);
    // Fatal, so that the colour loop below cannot pass by running over too few entries.
    ASSERT_EQ(object.colors.size(), c.vertexCount);
    for (const auto& color : object.colors)
        ASSERT_EQ(color, glm::vec4(c.shade, c.shade, c.shade, 1.0f));
    const glm::vec3 centre = centreOf(object);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(centre[k], c.centre[k]) << k;
        // The diagonal holds the size only while a model matrix scales and moves without rotating.
        EXPECT_FLOAT_EQ(object.model[k][k], c.size[k]) << k;
    }
}

// Tile index 20 is i = -9, j = -10: x = 5 * -9 = -45, z = -50, and the sum -19 is odd, hence the
// light 0.5. A tile centre at y = -0.5 with height 1 puts the top of the floor at y = 0.
INSTANTIATE_TEST_SUITE_P(Table, SceneObjects,
                         ::testing::Values(
                             // Floor tiles: i outer, j inner, from -10 to 9; checkerboard by the parity of i + j.
                             ObjectCase{"FirstTileDark", 0, 36, {-50.0f, -0.5f, -50.0f}, {5, 1, 5}, 0.4f},
                             ObjectCase{"SecondTileLight", 1, 36, {-50.0f, -0.5f, -45.0f}, {5, 1, 5}, 0.5f},
                             ObjectCase{"SecondRowStartsLight", 20, 36, {-45.0f, -0.5f, -50.0f}, {5, 1, 5}, 0.5f},
                             ObjectCase{"LastTileDark", 399, 36, {45.0f, -0.5f, 45.0f}, {5, 1, 5}, 0.4f},
                             ObjectCase{"Sphere", 400, 5400, {0.0f, 5.0f, 0.0f}, {2, 2, 2}, 0.2f},
                             // Cubes: at (2i, 1, 2j), lifted by one when i + j is odd (-19 is odd).
                             ObjectCase{"FirstCubeOnTheFloor", 401, 36, {-20.0f, 1.0f, -20.0f}, {1, 1, 1}, 0.25f},
                             ObjectCase{"SecondCubeLifted", 402, 36, {-20.0f, 2.0f, -18.0f}, {1, 1, 1}, 0.25f},
                             ObjectCase{
                                 "CubeAtTheOrigin", 401 + 10 * 20 + 10, 36, {0.0f, 1.0f, 0.0f}, {1, 1, 1}, 0.25f},
                             ObjectCase{"LastCube", 800, 36, {18.0f, 1.0f, 18.0f}, {1, 1, 1}, 0.25f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShadowScene, CubesCarryZeroNormalsAndTheSphereItsOwn) {
    const auto& objects = scene().objects;
    EXPECT_EQ(objects.front().positions, BaseShadowMappingSceneTest::cubePositions());
    // A floor tile, the first cube and the last cube stand for everything drawn with the cube
    // mesh.
    for (std::size_t i : {std::size_t(0), std::size_t(401), std::size_t(800)})
        for (const auto& normal : objects[i].normals)
            ASSERT_EQ(normal, glm::vec4(0.0f));
    EXPECT_EQ(objects[400].normals, tests::BaseBallsSceneTest::sphereNormals(30, 30));
    std::size_t total = 0;
    for (const auto& object : objects)
        total += object.positions.size();
    // 800 boxes of 36 vertices are 28800, and the sphere adds 5400.
    EXPECT_EQ(total, 34200u);
}

TEST(ShadowScene, CubeMeshIsTheUnitCubeTwelveTrianglesOnItsSixFaces) {
    const auto& cube = BaseShadowMappingSceneTest::cubePositions();
    ASSERT_EQ(cube.size(), 36u);
    // Indexed by axis, then by side: 0 for the negative face, 1 for the positive one.
    int faceTriangles[3][2] = {};
    for (std::size_t t = 0; t < 36; t += 3) {
        // The three corners of a triangle share exactly one coordinate: its face.
        int face = -1;
        // Exact comparison works because the corners are at plus or minus 0.5, which a float holds
        // without rounding.
        for (int k = 0; k < 3; ++k)
            if (cube[t][k] == cube[t + 1][k] && cube[t][k] == cube[t + 2][k])
                face = k;
        // Stops here when no coordinate is shared, since -1 would index outside faceTriangles.
        ASSERT_GE(face, 0) << "triangle " << t / 3;
        ++faceTriangles[face][cube[t][face] > 0.0f];
        for (std::size_t v = t; v < t + 3; ++v) {
            EXPECT_EQ(std::abs(cube[v].x), 0.5f);
            EXPECT_EQ(cube[v].w, 1.0f);
        }
    }
    // Each axis has two opposite faces of two triangles.
    for (auto& face : faceTriangles)
        EXPECT_EQ(face[0] + face[1], 4);
    EXPECT_EQ(cube[3], glm::vec4(0.5f, 0.5f, -0.5f, 1.0f)); // triangle 2 starts at (+, +, -)
}

TEST(ShadowScene, InterleavedVerticesArePositionNormalColour) {
    const auto& sphere = scene().objects[400];
    const auto vertices = sphere.interleavedVertices();
    // Three vec4 per vertex: 3 * 5400 = 16200, and 3 * 36 = 108 for a tile.
    ASSERT_EQ(vertices.size(), 16200u);
    EXPECT_EQ(scene().objects[0].interleavedVertices().size(), 108u);
    // Vertex 1 shows the stride of three; the last vertex shows that the pattern holds to the end.
    for (std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(5399)}) {
        EXPECT_EQ(vertices[3 * i], sphere.positions[i]);
        EXPECT_EQ(vertices[3 * i + 1], sphere.normals[i]);
        EXPECT_EQ(vertices[3 * i + 2], sphere.colors[i]);
    }
}

// glm indexes by column first. A tolerance of 0 demands equal values.
void expectNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << ", row " << r;
}

TEST(ShadowScene, CameraProjectionTakesFortyFiveAsRadians) {
    const glm::mat4& p = scene().projection;
    // 1 / tan(45 / 2) with the angle in radians; 45 degrees would give about 2.414.
    EXPECT_NEAR(p[1][1], 1.79259f, 1e-5f);
    EXPECT_NEAR(p[0][0], 1.79259f / 1.3333334f, 1e-5f);
    // This and p[3][2] follow from a near plane at 1 and a far plane at 2000: -(2000 + 1) / (2000
    // - 1) and -2 * 2000 * 1 / (2000 - 1).
    EXPECT_FLOAT_EQ(p[2][2], -2001.0f / 1999.0f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_FLOAT_EQ(p[3][2], -4000.0f / 1999.0f);
    EXPECT_EQ(p[3][3], 0.0f);
}

// A window made wide or tall: the picture widens or narrows, unstretched
// (a unit across as many pixels as a unit up), and the camera stays where
// its orbit has it.
TEST(ShadowScene, CameraProjectionTakesTheAspectRatioOfTheSizeDrawnAt) {
    for (const float aspect : {2.0f, 600.0f / 720.0f}) {
        ShadowScene resized;
        // Moves the camera off its starting place, so a resize that reset the view would be
        // noticed.
        resized.updateCamera(1.0);
        const glm::mat4 view = resized.view;
        resized.setAspectRatio(aspect);
        EXPECT_NEAR(resized.projection[1][1], 1.79259f, 1e-5f) << aspect;
        EXPECT_NEAR(resized.projection[0][0], 1.79259f / aspect, 1e-5f) << aspect;
        expectNear(resized.view, view, 0.0f);
        // The combined matrix has to be rebuilt with the new projection, or it would keep the old
        // aspect ratio.
        expectNear(resized.viewProjection, resized.projection * view, 0.0f);
    }
}

TEST(ShadowScene, LightLooksAtTheOriginFromFiveUnitsAgainstItsDirection) {
    const glm::vec3& light = BaseShadowMappingSceneTest::lightPosition;
    EXPECT_NEAR(light.x, -4.0825f, 1e-4f);
    EXPECT_NEAR(light.y, 2.0412f, 1e-4f);
    EXPECT_NEAR(light.z, -2.0412f, 1e-4f);
    const glm::mat4& lightViewProjection = scene().lightViewProjection;
    // The origin is at the centre of the light's view, 5 units in front of it.
    const glm::vec4 origin = lightViewProjection[3];
    // Column 3 is the matrix times (0, 0, 0, 1), so it is the origin as the light sees it.
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.z, 5.0f / 30.0f, 1e-6f);
    // A w of 1 means an orthographic view: depth stays linear and needs no perspective divide.
    EXPECT_EQ(origin.w, 1.0f);
    // A step along the light's direction only goes deeper, by 1/30 per unit.
    const glm::vec4 step =
        lightViewProjection * glm::vec4(glm::normalize(BaseShadowMappingSceneTest::lightDirection), 0.0f);
    // The w of 0 given to the direction drops the translation, leaving only the change per unit.
    EXPECT_NEAR(step.x, 0.0f, 1e-6f);
    EXPECT_NEAR(step.y, 0.0f, 1e-6f);
    EXPECT_NEAR(step.z, 1.0f / 30.0f, 1e-6f);
}

struct CameraCase {
    double seconds;
    glm::vec3 eye;
};

class CameraOrbit : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraOrbit, CirclesAtRadiusTenAndHeightFive) {
    // A scene of its own, because updateCamera changes the view.
    ShadowScene moving;
    moving.updateCamera(GetParam().seconds);
    // The eye is where the view matrix maps to its own origin.
    const glm::vec3 eye = glm::vec3(glm::inverse(moving.view) * glm::vec4(0, 0, 0, 1));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(eye[k], GetParam().eye[k], 1e-4f) << k;
    expectNear(moving.viewProjection, moving.projection * moving.view, 0.0f);
}

// The rows fit an angle of half the seconds: x = 10 cos(t / 2), z = 10 sin(t / 2). At t = pi that
// is a quarter turn, (0, 5, 10).
INSTANTIATE_TEST_SUITE_P(Table, CameraOrbit,
                         ::testing::Values(CameraCase{0.0, {10.0f, 5.0f, 0.0f}}, CameraCase{M_PI, {0.0f, 5.0f, 10.0f}},
                                           CameraCase{2.0 * M_PI, {-10.0f, 5.0f, 0.0f}}));

TEST(ShadowScene, CameraStartsBehindTheSceneUntilTheFirstUpdate) {
    const glm::vec3 eye = glm::vec3(glm::inverse(scene().view) * glm::vec4(0, 0, 0, 1));
    EXPECT_NEAR(eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 5.0f, 1e-5f);
    // Distinct from the orbit, which starts at (10, 5, 0) for 0 seconds.
    EXPECT_NEAR(eye.z, -15.0f, 1e-5f);
}

} // namespace
