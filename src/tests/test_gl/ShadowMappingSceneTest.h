#pragma once

#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "base/gl/Program.h"
#include "base/gl/VertexArray.h"
#include "base/gl/VertexBuffer.h"
#include "framework/GLTest.h"
#include "tests/BaseShadowMappingSceneTest.h"

namespace tests {
namespace test_gl {

// Test 3 with OpenGL: a depth pass from the light into a 4096 x 4096 depth
// texture, then the camera pass that looks shadows up in it; one draw per
// object and pass.
class ShadowMappingSceneTest : public BaseShadowMappingSceneTest, public framework::GLTest {
public:
    ShadowMappingSceneTest(bool benchmarkMode, float timeLimit);
    ~ShadowMappingSceneTest() override = default;

    void setUp() override;

    // Maps x, y and z of light clip space from [-1, 1] to [0, 1].
    glm::mat4 applyBias(const glm::mat4& m) const override;

protected:
    void updateScene(double time, double) override { updateCamera(time); }
    std::uint32_t drawFrame() override;

private:
    struct DrawableObject {
        glm::mat4 model{1.0f};
        base::gl::VertexArray vertexArray;
        base::gl::VertexBuffer vertexBuffer;
    };

    // Returns the number of draw calls.
    std::uint32_t drawObjects(base::gl::Program& program, const glm::mat4& passViewProjection);

    // Not deleted by the test: they end with the context in tearDown.
    GLuint shadowFramebuffer = 0;
    GLuint shadowMap = 0;
    base::gl::Program shadowProgram;
    base::gl::Program renderProgram;
    std::vector<DrawableObject> drawables;
};

} // namespace test_gl
} // namespace tests
