/*
 * Draws many copies of one sphere mesh with OpenGL, a draw call per ball. Set-up prepares the
 * scene, builds the program and uploads the mesh once; each frame then moves balls on the CPU and
 * feeds their position and colour to the shader through uniforms. updateScene and drawFrame both
 * start from drawsThisFrame(ballCount), so moving and drawing follow the same draw budget.
 */
#include "tests/test_gl/SimpleBallsSceneTest.h"

#include <GL/glew.h>
#include <nlohmann/json.hpp>

namespace tests {
namespace test_gl {

SimpleBallsSceneTest::SimpleBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed)
    : SimpleBallsSceneTest("SimpleBallsSceneTest", benchmarkMode, timeLimit, seed) {}

SimpleBallsSceneTest::SimpleBallsSceneTest(const std::string& testName, bool benchmarkMode, float timeLimit,
                                           std::optional<std::uint32_t> seed)
    : BaseBallsSceneTest(seed),
      GLTest(testName, benchmarkMode, timeLimit) {}

void SimpleBallsSceneTest::setUp() {
    GLTest::setUp();
    initScene();
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    program.buildFromFiles("resources/test1/shaders/gl_shader.vert", "resources/test1/shaders/gl_shader.frag");
    // One attribute at location 0 of four floats, so each vertex takes the 16 bytes of a
    // glm::vec4.
    vertexBuffer.setVertexData(
        {sphereVertices.data(), sphereVertices.size() * sizeof(glm::vec4), {{0, 4, GL_FLOAT, GL_FALSE, 0, 0}}});
    vertexArray.setCount(static_cast<GLsizei>(sphereVertices.size()));
    vertexArray.setTarget(GL_TRIANGLES);
    vertexArray.requireDrawable();
    vertexArray.bind();
    vertexArray.addVertexBuffer(vertexBuffer);
    vertexArray.unbind();
}

void SimpleBallsSceneTest::updateScene(double, double timeStep) {
    updateBalls(static_cast<float>(timeStep), 0, movedBalls(drawsThisFrame(ballCount)));
}

void SimpleBallsSceneTest::resized(std::uint32_t, std::uint32_t) {
    // glUniform calls write to the program in use, hence the bind before aspect is set.
    program.use();
    aspect.set(aspectRatio());
    glUseProgram(0);
}

std::uint32_t SimpleBallsSceneTest::drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT);
    program.use();
    vertexArray.bind();
    std::uint32_t draws = 0;
    // The callback can run several times in a frame, so a ball may be drawn more than once; draws
    // adds up over the passes.
    forEachPass(drawsThisFrame(ballCount), 0, ballCount, [&](std::uint32_t first, std::uint32_t last) {
        for (auto ball = balls.cbegin() + first; ball != balls.cbegin() + last; ++ball) {
            objPosition.set(ball->position);
            objColor.set(ball->color);
            draws += vertexArray.draw();
        }
    });
    vertexArray.unbind();
    glUseProgram(0);
    return draws;
}

void SimpleBallsSceneTest::describe(nlohmann::ordered_json& run) const {
    GLTest::describe(run);
    describeBalls(run);
}

void SimpleBallsSceneTest::tearDown() {
    balls.clear();
    sphereVertices.clear();
    GLTest::tearDown();
}

} // namespace test_gl
} // namespace tests
