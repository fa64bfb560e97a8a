#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock/WindowLibrary.h"
#include "base/core/WindowRequest.h"
#include "base/gl/Renderer.h"
#include "base/gl/SwapInterval.h"
#include "base/gl/TimerQueries.h"
#include "base/gl/Window.h"
#include "framework/BenchmarkableTest.h"

namespace framework {

// Base of every OpenGL test: an 800 x 600 window (or the size or the screen
// asked for) titled "[GL] " and the test name, its set-up and tear-down, the
// one OpenGL frame loop, and the OpenGL part of the report. A test supplies its scene update and its frame's draws.
class GLTest : public BenchmarkableTest {
public:
    GLTest(const std::string& testName, bool benchmarkMode, float timeLimit);
    ~GLTest() override = default;

    // Initialises the window library, creates the window with a current
    // context and turns vertical sync off (or sets the swap interval of the
    // present mode asked for). Throws std::runtime_error when there is no
    // window to draw into, or when the driver cannot present as asked.
    void setUp() override;
    // Until the window closes, a signal comes or a limit of the benchmark is
    // reached: update the scene, draw the frame, end it in the window (swap,
    // events, frame time), then the work that follows a frame, and count it
    // with the time each of these phases took (and, when asked for, the
    // device's). The viewport follows the framebuffer's size; while the
    // window is hidden (minimised) the loop pauses, its clock stopped.
    void run() final;
    // Destroys the window, then terminates the window library.
    void tearDown() override;
    std::string informationReport() const override;
    void describe(nlohmann::ordered_json& run) const override;

protected:
    // Before the frame's draws: time is the frame clock's now, timeStep the
    // duration of the frame before (0 before the first has ended); both 0
    // for a scene held still.
    virtual void updateScene(double /*time*/, double /*timeStep*/) {}
    // Issues the frame's GL calls; returns the number of draw calls.
    virtual std::uint32_t drawFrame() = 0;
    // After the frame has ended, at the frame clock's time (0 for a scene held still).
    virtual void afterFrame(double /*time*/) {}
    // Before the first frame and whenever the framebuffer's size has
    // changed, with the viewport set to all of it: a test's projection
    // follows the new aspect ratio (aspectRatio()).
    virtual void resized(std::uint32_t /*width*/, std::uint32_t /*height*/) {}

    // The size the frames are drawn at, and its aspect ratio.
    int framebufferWidth() const { return viewportWidth; }
    int framebufferHeight() const { return viewportHeight; }
    float aspectRatio() const;

private:
    // Before the window, so that it goes after it: its end terminates GLFW.
    std::optional<base::WindowLibrary> windowLibrary;

protected:
    base::gl::Window window;

private:
    // Made only when the device is to time the frames.
    base::gl::TimerQueries timerQueries;
    // Read while the context exists: the report may come after the user
    // closed the window, and with it the context.
    base::gl::Renderer device;
    std::optional<base::PresentMode> requestedPresentMode;
    base::gl::SwapControl swapControl;
    int swapInterval = 0;
    // Multisampling of the window's framebuffer, which apiduel never asks
    // for: above 0 only where a driver setting forces it.
    int defaultFramebufferSamples = 0;
    std::optional<int> refreshHz;
    // What the viewport was last set to; 0 before the first frame.
    int viewportWidth = 0;
    int viewportHeight = 0;

    // Sets the viewport to the framebuffer's size, and tells the test, when it has changed.
    void followFramebufferSize();
};

} // namespace framework
