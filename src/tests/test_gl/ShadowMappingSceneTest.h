#pragma once

#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "base/gl/Objects.h"
#include "base/gl/Program.h"
#include "base/gl/Uniform.h"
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
    // Besides the device and the window: the shadow map's depth format.
    void describe(nlohmann::ordered_json& run) const override;

    // Maps x, y and z of light clip space from [-1, 1] to [0, 1].
    glm::mat4 applyBias(const glm::mat4& m) const override;

protected:
    void updateScene(double time, double) override { updateCamera(time); }
    void resized(std::uint32_t, std::uint32_t) override { setAspectRatio(aspectRatio()); }
    std::uint32_t drawFrame() override;

private:
    // The light and the objects never move: an object's matrices of the
    // light are worked out once, at set-up; only the camera's change.
    struct DrawableObject {
        glm::mat4 model{1.0f};
        glm::mat4 lightMVP{1.0f}; // lightViewProjection * model
        glm::mat4 depthMVP{1.0f}; // applyBias(lightMVP)
        base::gl::VertexArray vertexArray;
        base::gl::VertexBuffer vertexBuffer;
    };

    // A pass's program and its two uniforms: "MVP", which it must have, and
    // "depthMVP", which the depth pass has not.
    struct Pass {
        explicit Pass(base::gl::Program& program)
            : mvp(program, "MVP"),
              depthMVP(program, "depthMVP", base::gl::Uniform::Need::optional) {}
        base::gl::Uniform mvp;
        base::gl::Uniform depthMVP;
    };

    // Sets each object's "MVP" to mvp(object) (and "depthMVP" where the
    // program has it) and draws it. Returns the number of draw calls.
    template <typename ObjectMVP>
    std::uint32_t drawObjects(Pass& pass, const ObjectMVP& mvp);

    base::gl::FramebufferObject shadowFramebuffer;
    base::gl::TextureObject shadowMap;
    base::gl::Program shadowProgram;
    base::gl::Program renderProgram;
    Pass shadowPass{shadowProgram};
    Pass renderPass{renderProgram};
    std::vector<DrawableObject> drawables;
};

} // namespace test_gl
} // namespace tests
