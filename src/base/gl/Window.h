#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/core/FrameTimer.h"
#include "base/clock/NativeWindow.h"
#include "base/clock/WindowLibrary.h"
#include "base/core/WindowSize.h"
#include "base/gl/ContextApi.h"

struct GLFWwindow;

namespace base {
namespace gl {

// The native window with its OpenGL 3.3 core context. It ends frames and
// times them with its FrameTimer, which also keeps the title's frame time
// and frame rate.
class Window {
public:
    // In fullscreen the size is the monitor's, once the window exists. The
    // context is made through EGL when eglRequested, else through the
    // window system's own API (GLX on X11, EGL on Wayland).
    Window(std::pair<int, int> size, const std::string& title, WindowMode mode = WindowMode::windowed,
           bool eglRequested = false);
    virtual ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // How the OpenGL side hears of GLFW: each error it reports as a line
    // "[GLFW] Error #<code>: <text>" on standard error; a failed
    // initialisation also as the line for code -1, "couldn't initialize
    // library", and std::runtime_error "Failed to initialize GLFW library.".
    static WindowLibrary::Reporting glfwReporting();

    // Creates the native window and makes its context current. When the
    // window library cannot make one, writes "base::gl::Window > Couldn't
    // create OpenGL window." (no line end) to standard error and throws
    // std::runtime_error "Failed to create OpenGL window."; when the
    // extension loader cannot load OpenGL 3.3, writes "[GLEW] Error #-1:
    // couldn't initialize library" and throws std::runtime_error "Failed to
    // initialize GLEW library.".
    void create(const WindowLibrary& initialised);

    // Ends one frame: swap, poll, timing and title.
    virtual void update();

    bool shouldClose() const;
    void setTitle(const std::string& newTitle);
    void setTitleSuffix(const std::string& suffix);
    void destroyNativeWindow();

    // True while a context made by a Window is current on this thread. The GL
    // wrappers ask before deleting their objects: after the window is gone
    // there is nothing left to delete and no function to call.
    static bool hasCurrentContext();

    // Measures every frame from the window's creation on; 0 until the first
    // frame has ended.
    const FrameTimer& frameTimer() const { return timer; }
    const std::string& getTitle() const { return title; }
    // The requested size (in fullscreen the monitor's).
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    bool fullscreen() const { return mode == WindowMode::fullscreen; }
    // The API the context was made through, once the window exists.
    ContextApi contextApi() const { return api; }
    // The framebuffer's size as the window system last told, and whether
    // the window is minimised: what the frames are drawn into.
    const WindowSize& drawableSize() const { return size; }
    // Minimised, or of no size: nothing to draw into.
    bool hidden() const { return size.hidden(); }
    GLFWwindow* getHandle() const { return handle; }

protected:
    FrameTimer timer;
    GLFWwindow* handle = nullptr;
    std::string title;
    int width;
    int height;
    WindowMode mode;
    WindowSize size;
    std::function<void()> closeCallback;

private:
    bool eglRequested;
    ContextApi api = ContextApi::glx;

    static void initGLEW(ContextApi api);
    static void setDefaultWindowHints();
    void setContextApiHint() const;
};

} // namespace gl
} // namespace base
