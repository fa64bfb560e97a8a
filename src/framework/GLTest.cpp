#include "framework/GLTest.h"

#include <iostream>
#include <stdexcept>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <nlohmann/json.hpp>

#include "framework/Interruption.h"

namespace framework {

namespace {

std::string glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace

GLTest::GLTest(const std::string& testName, bool benchmarkMode, float timeLimit)
    : BenchmarkableTest(benchmarkMode, timeLimit), window({800, 600}, "[GL] " + testName) {}

void GLTest::setUp() {
    if (!window.create())
        throw std::runtime_error("Failed to create OpenGL window.");
    glfwSwapInterval(0);
    vendor = glString(GL_VENDOR);
    renderer = glString(GL_RENDERER);
    version = glString(GL_VERSION);
    glfwGetFramebufferSize(window.getHandle(), &framebufferWidth, &framebufferHeight);
}

void GLTest::run() {
    while (!window.shouldClose() && !Interruption::requested()) {
        updateScene();
        const std::uint32_t draws = drawFrame();
        window.update();
        afterFrame();
        if (endOfFrame(window.getFrameTime(), draws))
            break;
    }
}

void GLTest::describe(nlohmann::ordered_json& run) const {
    run["device"] = {{"vendor", vendor}, {"renderer", renderer}, {"version", version}};
    run["window"] = {{"requested_width", window.getWidth()},
                     {"requested_height", window.getHeight()},
                     {"surface_width", framebufferWidth},
                     {"surface_height", framebufferHeight},
                     {"present_mode", "swap interval 0"},
                     {"image_count", nullptr}};
}

void GLTest::tearDown() {
    window.destroyNativeWindow();
    glfwTerminate();
}

void GLTest::printResults() {
    std::cout << "Hardware/software information" << std::endl
              << "=============================" << std::endl
              << "  Vendor:     " << vendor << std::endl
              << "  Renderer:   " << renderer << std::endl
              << std::endl
              << "Test information" << std::endl
              << "================" << std::endl
              << "  Name: " << window.getTitle() << std::endl
              << std::endl;
    BenchmarkableTest::printResults();
}

} // namespace framework
