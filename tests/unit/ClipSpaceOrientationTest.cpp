// Where known points of the scenes land in the window (and in the shadow
// map) through each API's own matrices and its conventions: OpenGL's window
// y and texture t grow upwards from the bottom row, Vulkan's framebuffer y
// (a viewport of positive height) and texture v downwards from the top row;
// OpenGL's clip depth runs -1..1 into a 0..1 depth buffer, Vulkan's 0..1.
// What is up in the world must be up in both windows, at the same pixel.
// (The balls' transform is written in their shaders; the end-to-end picture
// comparison checks that they are lit from above in both APIs.)
#include <glm/glm.hpp>

#include <gtest/gtest.h>

#include "tests/BaseTerrainSceneTest.h"
#include "tests/ClipMatrix.h"
#include "tests/Heightmap.h"
#include "tests/test_gl/ShadowMappingSceneTest.h"
#include "tests/test_vk/BaseVKShadowMappingSceneTest.h"
#include "tests/test_vk/ShadowCommands.h"

namespace {

constexpr float width = 800.0f;
constexpr float height = 600.0f;

// A point in an image: its column and its row counted from the top, and the
// depth the depth buffer holds for it.
struct Landing {
    float column, rowFromTop, depth;
};

Landing glWindow(const glm::mat4& clipFromWorld, const glm::vec3& world, float w = width, float h = height) {
    const glm::vec4 clip = clipFromWorld * glm::vec4(world, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {(ndc.x + 1.0f) * 0.5f * w, h - (ndc.y + 1.0f) * 0.5f * h, (ndc.z + 1.0f) * 0.5f};
}

Landing vkFramebuffer(const glm::mat4& clipFromWorld, const glm::vec3& world, float w = width, float h = height) {
    const glm::vec4 clip = clipFromWorld * glm::vec4(world, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {(ndc.x + 1.0f) * 0.5f * w, (ndc.y + 1.0f) * 0.5f * h, ndc.z};
}

bool inside(const Landing& at, float w = width, float h = height) {
    return at.column >= 0.0f && at.column <= w && at.rowFromTop >= 0.0f && at.rowFromTop <= h && at.depth >= 0.0f &&
           at.depth <= 1.0f;
}

// Both APIs put each point on the same pixel at the same depth, inside the
// window, and the point above lands higher than the point below.
void expectSameLandingAndUpIsUp(const glm::mat4& glClip, const glm::mat4& vkClip, const glm::vec3& below,
                                const glm::vec3& above) {
    for (const glm::vec3& point : {below, above}) {
        const Landing gl = glWindow(glClip, point);
        const Landing vk = vkFramebuffer(vkClip, point);
        ASSERT_TRUE(inside(gl)) << gl.column << ", " << gl.rowFromTop << ", " << gl.depth;
        EXPECT_NEAR(vk.column, gl.column, 1e-2f);
        EXPECT_NEAR(vk.rowFromTop, gl.rowFromTop, 1e-2f);
        EXPECT_NEAR(vk.depth, gl.depth, 1e-5f);
    }
    EXPECT_LT(glWindow(glClip, above).rowFromTop, glWindow(glClip, below).rowFromTop - 10.0f) << "OpenGL";
    EXPECT_LT(vkFramebuffer(vkClip, above).rowFromTop, vkFramebuffer(vkClip, below).rowFromTop - 10.0f) << "Vulkan";
}

TEST(ClipSpaceOrientation, TheTerrainsHillsRiseUpwardsInBothApis) {
    const glm::mat4 gl = tests::BaseTerrainSceneTest::mvpFor(800.0f / 600.0f);
    const glm::mat4 vk = tests::clipMatrix * gl;
    const glm::vec3 target = tests::BaseTerrainSceneTest::cameraTarget;
    expectSameLandingAndUpIsUp(gl, vk, target, target + glm::vec3(0.0f, 120.0f, 0.0f));
    // Of two points on the line of sight the nearer is in front.
    const glm::vec3 nearer = glm::mix(tests::BaseTerrainSceneTest::cameraEye, target, 0.5f);
    EXPECT_LT(glWindow(gl, nearer).depth, glWindow(gl, target).depth);
    EXPECT_LT(vkFramebuffer(vk, nearer).depth, vkFramebuffer(vk, target).depth);
}

class GlShadowScene : public tests::test_gl::ShadowMappingSceneTest {
public:
    GlShadowScene() : ShadowMappingSceneTest(false, 1.0f) {}
    using ShadowMappingSceneTest::lightViewProjection;
    using ShadowMappingSceneTest::viewProjection;
};

const glm::vec3 sphereCentre(0.0f, 5.0f, 0.0f);
const glm::vec3 floorCentre(0.0f, 0.0f, 0.0f);

// The camera circles the scene; at every point of its orbit the sphere,
// which floats above the middle of the floor, is seen above it.
TEST(ClipSpaceOrientation, TheShadowScenesSphereFloatsAboveTheFloorInBothApis) {
    GlShadowScene scene;
    for (double seconds : {0.0, 1.0, 3.0, 7.5}) {
        scene.updateCamera(seconds);
        const auto vk =
            tests::test_vk::ShadowCommands::frameMatrices(scene.viewProjection, scene.lightViewProjection,
                                                          tests::test_vk::BaseVKShadowMappingSceneTest::vulkanBias());
        SCOPED_TRACE(seconds);
        expectSameLandingAndUpIsUp(scene.viewProjection, vk.cameraClip, floorCentre, sphereCentre);
    }
}

// In each API the scene pass looks a point's shadow up at the texel where the
// depth pass wrote it, and compares with the depth written there.
TEST(ClipSpaceOrientation, EachApiLooksShadowsUpWhereItsDepthPassWroteThem) {
    const GlShadowScene gl;
    const auto vk = tests::test_vk::ShadowCommands::frameMatrices(
        gl.viewProjection, gl.lightViewProjection, tests::test_vk::BaseVKShadowMappingSceneTest::vulkanBias());
    const float size = float(tests::BaseShadowMappingSceneTest::shadowMapWidth);
    for (const glm::vec3& point :
         {sphereCentre, floorCentre, glm::vec3(12.0f, 1.0f, -8.0f), glm::vec3(-20.0f, 2.0f, 6.0f)}) {
        SCOPED_TRACE(point.x);
        // OpenGL: the texture's first row (t = 0) is the framebuffer's bottom row.
        const Landing glWritten = glWindow(gl.lightViewProjection, point, size, size);
        ASSERT_TRUE(inside(glWritten, size, size));
        const glm::vec4 glLookup = gl.applyBias(gl.lightViewProjection) * glm::vec4(point, 1.0f);
        EXPECT_NEAR(glLookup.x / glLookup.w * size, glWritten.column, 1e-2f);
        EXPECT_NEAR(glLookup.y / glLookup.w * size, size - glWritten.rowFromTop, 1e-2f);
        EXPECT_NEAR(glLookup.z / glLookup.w, glWritten.depth, 1e-5f);
        // Vulkan: the image's first row (v = 0) is the framebuffer's top row.
        const Landing vkWritten = vkFramebuffer(vk.lightClip, point, size, size);
        ASSERT_TRUE(inside(vkWritten, size, size));
        const glm::vec4 vkLookup = vk.shadowMap * glm::vec4(point, 1.0f);
        EXPECT_NEAR(vkLookup.x / vkLookup.w * size, vkWritten.column, 1e-2f);
        EXPECT_NEAR(vkLookup.y / vkLookup.w * size, vkWritten.rowFromTop, 1e-2f);
        EXPECT_NEAR(vkLookup.z / vkLookup.w, vkWritten.depth, 1e-5f);
    }
}

} // namespace
