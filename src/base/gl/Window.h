#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

struct GLFWwindow;

namespace base {
namespace gl {

// The native window with its OpenGL 3.3 core context. It ends frames, times
// them, and once per update interval shows the average frame time and the
// frame rate in its title.
class Window {
public:
    // Seconds on a monotonic clock; the window library's timer by default.
    using Clock = std::function<double()>;

    Window(std::pair<int, int> size, const std::string& title, Clock clock = {});
    virtual ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the native window and makes its context current; false when the
    // window library could not make one. Throws std::runtime_error when the
    // window library or the extension loader cannot be initialised.
    bool create();

    // Ends one frame: swap, poll, timing and title.
    virtual void update();

    bool shouldClose() const;
    void enableFPSCounter(double interval);
    void setTitle(const std::string& newTitle);
    void setTitleSuffix(const std::string& suffix);
    void destroyNativeWindow();

    // True while a context made by a Window is current on this thread. The GL
    // wrappers ask before deleting their objects: after the window is gone
    // there is nothing left to delete and no function to call.
    static bool hasCurrentContext();

    // " | 16.666667ms | FPS: 60" for a second of 60 frames.
    static std::string titleSuffix(double secondsSinceUpdate, std::uint32_t frames, int fps);

    double getFrameTime() const { return frameTime; }
    int getFps() const { return fps; }
    const std::string& getTitle() const { return title; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    GLFWwindow* getHandle() const { return handle; }

protected:
    // Steps of update after the swap: frame time, frame counter, title.
    void measureFrame();

    int fps = -1;
    std::uint32_t frameCounter = 0;
    bool showFPSInTitle = false;
    bool timingEnabled = false;
    double updateTimestamp = 0.0;
    double frameTimestamp = 0.0;
    double timeSinceUpdate = 0.0;
    double updateInterval = 0.0;
    double frameTime = 0.0;
    GLFWwindow* handle = nullptr;
    std::string title;
    int width;
    int height;
    std::function<void()> closeCallback;

private:
    static void initGLFW();
    static void initGLEW();
    static void setDefaultWindowHints();

    Clock clock;
};

} // namespace gl
} // namespace base
