/*
 * Carries an OpenGL test from its window through the frame loop to its part of the report. setUp
 * comes first, because it makes the context that the loop draws in and reads the driver's answers
 * that informationReport and describe give later. Each round of run updates the scene, draws,
 * swaps and hands the times of these phases to endOfFrame, which decides whether the loop goes on.
 */
#include "framework/GLTest.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "framework/DeviceTiming.h"
#include "framework/Interruption.h"
#include "base/clock/FrameClock.h"
#include "base/core/WindowSize.h"
#include "framework/Report.h"
#include "framework/WindowOptions.h"

namespace framework {

// The window options are read here, so they must be set before the test is constructed.
GLTest::GLTest(const std::string& testName, bool benchmarkMode, float timeLimit)
    : BenchmarkableTest(benchmarkMode, timeLimit),
      window({WindowChoice::window().width, WindowChoice::window().height}, "[GL] " + testName,
             WindowChoice::window().fullscreen ? base::WindowMode::fullscreen : base::WindowMode::windowed,
             WindowChoice::window().eglContext),
      requestedPresentMode(WindowChoice::window().presentMode) {}

// The order matters: the window needs the library, and the swap control, the swap interval, the
// renderer and GL_SAMPLES are all asked of the context that window.create makes current.
void GLTest::setUp() {
    windowLibrary.emplace(base::gl::Window::glfwReporting());
    window.create(*windowLibrary);
    swapControl = base::gl::SwapControl::ofCurrentContext();
    swapInterval = base::gl::chooseSwapInterval(requestedPresentMode, swapControl);
    glfwSwapInterval(swapInterval);
    device = base::gl::Renderer::current();
    glGetIntegerv(GL_SAMPLES, &defaultFramebufferSamples);
    refreshHz = base::windowRefreshRate(*windowLibrary, window.getHandle());
    // Gives a drawn size before there is any frame; run gives it again after each one.
    drawnAt(static_cast<std::uint32_t>(window.drawableSize().width()),
            static_cast<std::uint32_t>(window.drawableSize().height()));
}

void GLTest::followFramebufferSize() {
    const int width = window.drawableSize().width();
    const int height = window.drawableSize().height();
    if (width == viewportWidth && height == viewportHeight)
        return;
    // Stored before resized is called, since a test may ask for aspectRatio() there and must get
    // the new one. The stored size starts at 0 x 0, so the first frame passes the check above and
    // sets the viewport.
    viewportWidth = width;
    viewportHeight = height;
    glViewport(0, 0, width, height);
    resized(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

float GLTest::aspectRatio() const {
    return base::WindowSize::aspectRatio(static_cast<std::uint32_t>(viewportWidth),
                                         static_cast<std::uint32_t>(viewportHeight));
}

void GLTest::run() {
    std::optional<DeviceTiming> timing;
    // The results each frame collects, in places made before the first frame.
    std::vector<DeviceTiming::Arrival> arrivedTimes;
    if (deviceTimingEnabled()) {
        timing.emplace(timerQueries);
        arrivedTimes.reserve(timing->slots());
    }
    // The work after a frame's end falls in the next frame's time.
    double afterPreviousFrame = 0.0;
    // A scene held still is at its start from the first frame on, also where
    // it moves only after each frame (the terrain's observer).
    if (heldStill())
        afterFrame(sceneTime());
    while (!window.shouldClose() && !Interruption::requested()) {
        // The pause also ends when the window is closed or a signal comes, hence the same check
        // again before a frame is begun.
        base::FrameClock::pauseWhile(
            [this] { return window.hidden() && !window.shouldClose() && !Interruption::requested(); });
        if (window.shouldClose() || Interruption::requested())
            break;
        const std::size_t frame = frameIndex();
        const double start = clockNow();
        followFramebufferSize();
        updateScene(sceneTime(), sceneStep(window.frameTimer().frameTime()));
        const double drawStart = clockNow();
        if (timing) {
            // Frames take the slots in turn: with 4 slots, frame 6 gets slot 2. The results
            // collected here belong to earlier frames, so each is passed on with its own frame's
            // index.
            timing->beginFrame(frame, frame % timing->slots(), arrivedTimes);
            for (const auto& [earlierFrame, seconds] : arrivedTimes)
                deviceTimeArrived(earlierFrame, seconds);
        }
        const std::uint32_t draws = drawFrame();
        if (timing)
            timing->endFrame();
        const double swapStart = clockNow();
        window.update();
        // The frame ends on the window's own reading, so that the phases fit in its time.
        const double end = std::max(window.frameTimer().lastFrameEnd(), swapStart);
        afterFrame(sceneTime());
        // With 1 ms of work left over from the frame before, a start at 0, drawing from 2 ms, the
        // swap from 5 ms and the end at 15 ms, update is 3 ms, api 3 ms and submit 10 ms.
        const FramePhases phases{afterPreviousFrame + (drawStart - start), swapStart - drawStart, end - swapStart};
        afterPreviousFrame = clockNow() - end;
        drawnAt(static_cast<std::uint32_t>(viewportWidth), static_cast<std::uint32_t>(viewportHeight));
        if (endOfFrame(window.frameTimer().frameTime(), draws, phases))
            break;
    }
}

// A value that is unknown, or that an OpenGL window does not have, such as the swapchain's counts,
// is written as null, so its key is there all the same.
void GLTest::describe(nlohmann::ordered_json& run) const {
    using json = nlohmann::ordered_json;
    run["device"] = {{"vendor", device.vendor},
                     {"renderer", device.renderer},
                     {"version", device.version},
                     {"uuid", device.uuid ? json(base::uuidText(*device.uuid)) : json(nullptr)},
                     {"pci_bus", device.pciBus ? json(*device.pciBus) : json(nullptr)}};
    run["window"] = {{"requested_width", window.getWidth()},
                     {"requested_height", window.getHeight()},
                     {"fullscreen", window.fullscreen()},
                     {"present_mode_requested",
                      requestedPresentMode ? json(base::presentModeWord(*requestedPresentMode)) : json(nullptr)},
                     {"present_mode", base::gl::presentedAs(swapInterval, swapControl)},
                     {"image_count", nullptr},
                     {"swapchain_recreations", nullptr},
                     {"suboptimal_recreations", nullptr},
                     {"suboptimal_stayed", nullptr},
                     {"default_framebuffer_samples", defaultFramebufferSamples},
                     {"refresh_hz", refreshHz ? json(*refreshHz) : json(nullptr)},
                     {"context_api", base::gl::contextApiWord(window.contextApi())}};
    run["session"] = sessionDescription();
    // Goes into the "run" object inside run, and only when the timer queries have a way of reading
    // back to name.
    if (const auto readback = timerQueries.readback())
        run["run"]["device_timing_readback"] = base::gl::readbackWord(*readback);
}

void GLTest::tearDown() {
    // The window goes while GLFW is still initialised; resetting the library terminates it.
    window.destroyNativeWindow();
    windowLibrary.reset();
}

std::string GLTest::informationReport() const {
    return Report::block("Hardware/software information", {{"Vendor:", device.vendor}, {"Renderer:", device.renderer}},
                         12) +
           "\n" + Report::block("Test information", {{"Name:", window.getTitle()}}) + "\n";
}

} // namespace framework
