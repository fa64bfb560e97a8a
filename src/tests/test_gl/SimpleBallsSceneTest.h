#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/gl/Program.h"
#include "base/gl/Uniform.h"
#include "base/gl/VertexArray.h"
#include "base/gl/VertexBuffer.h"
#include "framework/GLTest.h"
#include "tests/BaseBallsSceneTest.h"

namespace tests {
namespace test_gl {

// Test 1 with OpenGL: every ball is its own glDrawArrays of the sphere mesh
// with two vec4 uniforms; the balls move on the main thread.
class SimpleBallsSceneTest : public BaseBallsSceneTest, public framework::GLTest {
public:
    SimpleBallsSceneTest(bool benchmarkMode, float timeLimit, std::optional<std::uint32_t> seed = std::nullopt);
    ~SimpleBallsSceneTest() override = default;

    void setUp() override;
    void tearDown() override;
    void describe(nlohmann::ordered_json& run) const override;

protected:
    SimpleBallsSceneTest(const std::string& testName, bool benchmarkMode, float timeLimit,
                         std::optional<std::uint32_t> seed);

    // Moves all balls by the last frame time.
    void updateScene(double time, double timeStep) override;
    std::uint32_t drawFrame() override;
    // The shader's projection takes the framebuffer's aspect ratio.
    void resized(std::uint32_t width, std::uint32_t height) override;

private:
    base::gl::Program program;
    base::gl::Uniform objPosition{program, "objPosition"};
    base::gl::Uniform objColor{program, "objColor"};
    base::gl::Uniform aspect{program, "aspect"};
    base::gl::VertexArray vertexArray;
    base::gl::VertexBuffer vertexBuffer;
};

} // namespace test_gl
} // namespace tests
