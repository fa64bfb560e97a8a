#pragma once

#include <cstdint>
#include <vector>

#include "base/gl/Buffer.h"
#include "base/gl/Program.h"
#include "base/gl/VertexArray.h"
#include "base/gl/VertexBuffer.h"
#include "framework/GLTest.h"
#include "tests/BaseTerrainSceneTest.h"

namespace tests {
namespace test_gl {

// Test 2 with OpenGL: the terrain as a wireframe, one glDrawElements of 6
// indices per node that the level-of-detail walk selects.
class TerrainSceneTest : public BaseTerrainSceneTest, public framework::GLTest {
public:
    TerrainSceneTest(bool benchmarkMode, float timeLimit);
    ~TerrainSceneTest() override = default;

    void setUp() override;

protected:
    std::uint32_t drawFrame() override;
    // The observer moves after the frame: the first frame is selected from
    // where it starts.
    void afterFrame(double time) override { updateObserver(time); }
    void resized(std::uint32_t, std::uint32_t) override { setAspectRatio(aspectRatio()); }

private:
    base::gl::Program program;
    base::gl::VertexArray vertexArray;
    base::gl::VertexBuffer vertexBuffer;
    base::gl::Buffer indexBuffer{GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW};
    // Byte offsets of the ranges the walk selected for the frame.
    std::vector<std::int32_t> rangeOffsets;
};

} // namespace test_gl
} // namespace tests
