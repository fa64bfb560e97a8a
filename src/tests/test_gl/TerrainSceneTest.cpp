#include "tests/test_gl/TerrainSceneTest.h"

#include <cstdint>

#include <GL/glew.h>

namespace tests {
namespace test_gl {

TerrainSceneTest::TerrainSceneTest(bool benchmarkMode, float timeLimit)
    : GLTest("TerrainSceneTest", benchmarkMode, timeLimit) {}

void TerrainSceneTest::setUp() {
    GLTest::setUp();
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    program.buildFromFiles("resources/test2/shaders/gl_shader.vert", "resources/test2/shaders/gl_shader.frag");
    vertexBuffer.setVertexData(
        {terrain.vertices.data(), terrain.vertices.size() * sizeof(glm::vec4), {{0, 4, GL_FLOAT, GL_FALSE, 0, 0}}});
    // Bound outside the vertex array, which therefore does not capture it;
    // every frame binds it anew.
    indexBuffer.setTarget(GL_ELEMENT_ARRAY_BUFFER);
    indexBuffer.bind();
    indexBuffer.setData(terrain.indices.data(), terrain.indices.size() * sizeof(std::uint32_t));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    vertexArray.setTarget(GL_TRIANGLES);
    vertexArray.bind();
    vertexArray.addVertexBuffer(vertexBuffer);
    vertexArray.unbind();
    // Room for the most a walk can select, so that no frame allocates.
    rangeOffsets.resize(terrain.leafCount(TerrainQuadtree::root));
}

std::uint32_t TerrainSceneTest::drawFrame() {
    // The walk fills its list before the first draw, so that it runs in one
    // go rather than between driver calls.
    const std::size_t ranges = terrain.selectRanges(observer, rangeOffsets.data());
    glClear(GL_COLOR_BUFFER_BIT);
    program.use();
    vertexArray.bind();
    indexBuffer.setTarget(GL_ELEMENT_ARRAY_BUFFER);
    indexBuffer.bind();
    program.setUniform("MVP", mvp());
    for (std::size_t range = 0; range < ranges; ++range)
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(TerrainQuadtree::indicesPerNode), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::intptr_t>(rangeOffsets[range])));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    vertexArray.unbind();
    glUseProgram(0);
    return static_cast<std::uint32_t>(ranges);
}

} // namespace test_gl
} // namespace tests
