#include "framework/GLTest.h"

#include <stdexcept>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "framework/DeviceTiming.h"
#include "framework/Interruption.h"
#include "framework/PhaseClock.h"
#include "framework/Report.h"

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
    std::optional<DeviceTiming> timing;
    if (deviceTimingEnabled())
        timing.emplace(timerQueries);
    // The work after a frame's end falls in the next frame's time.
    double updateAfterFrame = 0.0;
    while (!window.shouldClose() && !Interruption::requested()) {
        const std::size_t frame = frameIndex();
        const double start = PhaseClock::now();
        updateScene(clockNow(), window.frameTimer().frameTime());
        const double drawStart = PhaseClock::now();
        if (timing)
            for (const auto& [earlierFrame, seconds] : timing->beginFrame(frame, frame % timing->slots()))
                deviceTimeArrived(earlierFrame, seconds);
        const std::uint32_t draws = drawFrame();
        if (timing)
            timing->endFrame();
        const double swapStart = PhaseClock::now();
        window.update();
        const double swapEnd = PhaseClock::now();
        afterFrame(clockNow());
        const FramePhases phases{updateAfterFrame + (drawStart - start), swapStart - drawStart, swapEnd - swapStart};
        updateAfterFrame = PhaseClock::now() - swapEnd;
        if (endOfFrame(window.frameTimer().frameTime(), draws, phases))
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

std::string GLTest::informationReport() const {
    return Report::block("Hardware/software information", {{"Vendor:", vendor}, {"Renderer:", renderer}}, 12) + "\n" +
           Report::block("Test information", {{"Name:", window.getTitle()}}) + "\n";
}

} // namespace framework
