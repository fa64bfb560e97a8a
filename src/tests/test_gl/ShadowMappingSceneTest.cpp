/*
 * Draws a scene with shadows in two passes over the same objects. setUp creates the depth texture
 * with its framebuffer, builds both programs and uploads each object with its fixed light
 * matrices. Each frame then fills the depth texture from the light's view and binds it for the
 * camera pass, so the order of the passes matters. The passes share drawObjects and differ in
 * framebuffer, viewport, program and the matrix given for each object.
 */
#include "tests/test_gl/ShadowMappingSceneTest.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace tests {
namespace test_gl {

ShadowMappingSceneTest::ShadowMappingSceneTest(bool benchmarkMode, float timeLimit)
    : GLTest("ShadowMappingSceneTest", benchmarkMode, timeLimit) {}

glm::mat4 ShadowMappingSceneTest::applyBias(const glm::mat4& m) const {
    // The columns halve x, y and z and add half of w, so after the division by w, -1 becomes 0, 0
    // becomes 0.5 and 1 stays 1.
    static const glm::mat4 bias(glm::vec4(0.5f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.5f, 0.0f, 0.0f),
                                glm::vec4(0.0f, 0.0f, 0.5f, 0.0f), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    return bias * m;
}

void ShadowMappingSceneTest::setUp() {
    GLTest::setUp();
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);

    shadowFramebuffer = base::gl::FramebufferObject::generated(glGenFramebuffers);
    shadowMap = base::gl::TextureObject::generated(glGenTextures);
    glBindTexture(GL_TEXTURE_2D, shadowMap.get());
    // Vulkan's preferred shadow map format (D24UnormS8Uint), and one that
    // OpenGL 3.3 requires to be renderable; its stencil is unused in both.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, shadowMapWidth, shadowMapHeight, 0, GL_DEPTH_STENCIL,
                 GL_UNSIGNED_INT_24_8, nullptr);
    // Nearest filtering returns stored depths unblended. The minifying filter has to be set in any
    // case: OpenGL's default expects mipmaps, and only level 0 exists here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // A lookup beyond the map's border reads the nearest edge texel instead of wrapping round to
    // the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer.get());
    glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, shadowMap.get(), 0);
    // This framebuffer has a depth attachment only, so there is no colour buffer to draw to.
    glDrawBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("Shadowmap framebuffer initialization failed!");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    shadowProgram.buildFromFiles("resources/test3/shaders/gl/shadow.vert", "resources/test3/shaders/gl/shadow.frag");
    renderProgram.buildFromFiles("resources/test3/shaders/gl/render.vert", "resources/test3/shaders/gl/render.frag");

    // Sized before any vertex array records its buffer's address.
    drawables.resize(objects.size());
    // Three vec4 of 16 bytes make 48 bytes per vertex, with position at 0, normal at 16 and colour
    // at 32, in the order interleavedVertices writes them.
    constexpr GLsizei stride = 3 * sizeof(glm::vec4);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        DrawableObject& drawable = drawables[i];
        drawable.model = objects[i].model;
        // lightMVP has to be set before depthMVP, which is derived from it.
        drawable.lightMVP = lightViewProjection * drawable.model;
        drawable.depthMVP = applyBias(drawable.lightMVP);
        const std::vector<glm::vec4> vertices = objects[i].interleavedVertices();
        drawable.vertexBuffer.setVertexData({vertices.data(),
                                             vertices.size() * sizeof(glm::vec4),
                                             {{0, 4, GL_FLOAT, GL_FALSE, stride, 0},
                                              {1, 4, GL_FLOAT, GL_FALSE, stride, sizeof(glm::vec4)},
                                              {2, 4, GL_FLOAT, GL_FALSE, stride, 2 * sizeof(glm::vec4)}}});
        drawable.vertexArray.setTarget(GL_TRIANGLES);
        // The count is in vertices, so it comes from positions and not from the interleaved list,
        // which has three entries per vertex.
        drawable.vertexArray.setCount(static_cast<GLsizei>(objects[i].positions.size()));
        drawable.vertexArray.requireDrawable();
        drawable.vertexArray.bind();
        drawable.vertexArray.addVertexBuffer(drawable.vertexBuffer);
        drawable.vertexArray.unbind();
    }
}

template <typename ObjectMVP>
std::uint32_t ShadowMappingSceneTest::drawObjects(Pass& pass, const ObjectMVP& mvp) {
    std::uint32_t draws = 0;
    for (DrawableObject& drawable : drawables) {
        // mvp is called once per object, which lets one loop serve both the stored light matrix
        // and the camera matrix computed on the spot.
        pass.mvp.set(mvp(drawable));
        pass.depthMVP.set(drawable.depthMVP);
        drawable.vertexArray.bind();
        draws += drawable.vertexArray.draw();
    }
    return draws;
}

std::uint32_t ShadowMappingSceneTest::drawFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer.get());
    glViewport(0, 0, shadowMapWidth, shadowMapHeight);
    // Depths left from the previous frame would otherwise hide this frame's surfaces from the
    // light.
    glClear(GL_DEPTH_BUFFER_BIT);
    shadowProgram.use();
    std::uint32_t draws = drawObjects(shadowPass, [](const DrawableObject& object) { return object.lightMVP; });

    // Leaving the shadow framebuffer first matters: sampling a texture while it is still the
    // attachment being drawn to gives undefined results.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The shadow pass left the viewport at the map's size, so it is set to the window's
    // framebuffer again each frame.
    glViewport(0, 0, framebufferWidth(), framebufferHeight());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, shadowMap.get());
    renderProgram.use();
    // The camera may have moved since the last frame, so this product is formed anew, unlike the
    // light's.
    draws += drawObjects(renderPass, [this](const DrawableObject& object) { return viewProjection * object.model; });
    return draws;
}

void ShadowMappingSceneTest::describe(nlohmann::ordered_json& run) const {
    GLTest::describe(run);
    run["shadow_map"] = {{"depth_format", "DEPTH24_STENCIL8"}};
}

} // namespace test_gl
} // namespace tests
