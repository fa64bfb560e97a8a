#include "base/gl/Window.h"

#include <iostream>
#include <stdexcept>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "base/clock/FrameClock.h"
#include "base/clock/NativeWindow.h"
#include "base/gl/ContextApi.h"

namespace base {
namespace gl {

namespace {

bool glewInitialised = false;
bool defaultHintsSet = false;
// The native window whose context was last made current by a Window.
GLFWwindow* currentContextWindow = nullptr;

void glfwErrorCallback(int code, const char* description) {
    std::cerr << "[GLFW] Error #" << code << ": " << description << std::endl;
}

// OpenGL 3.3 core and every entry point up to it, as GLEW loaded them.
bool coreProfileLoaded() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool versions = GLEW_VERSION_1_2 && GLEW_VERSION_1_3 && GLEW_VERSION_1_4 && GLEW_VERSION_1_5 &&
                          GLEW_VERSION_2_0 && GLEW_VERSION_2_1 && GLEW_VERSION_3_0 && GLEW_VERSION_3_1 &&
                          GLEW_VERSION_3_2 && GLEW_VERSION_3_3;
    return (major > 3 || (major == 3 && minor >= 3)) && versions;
}

void glfwFailed() {
    glfwErrorCallback(-1, "couldn't initialize library");
    throw std::runtime_error("Failed to initialize GLFW library.");
}

} // namespace

Window::Window(std::pair<int, int> size, const std::string& newTitle, WindowMode mode, bool eglRequested)
    : timer(FrameClock::now, 0.0),
      width(size.first),
      height(size.second),
      mode(mode),
      eglRequested(eglRequested) {
    setTitle(newTitle);
    closeCallback = [this] { destroyNativeWindow(); };
    defaultHintsSet = false;
}

Window::~Window() { destroyNativeWindow(); }

WindowLibrary::Reporting Window::glfwReporting() { return {glfwErrorCallback, glfwFailed}; }

void Window::initGLEW(ContextApi api) {
    if (glewInitialised)
        return;
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    // Debian's GLEW is built for GLX: after the OpenGL entry points it loads
    // GLX's own, and with an EGL context (Wayland, -egl) there is no GLX
    // display, which it reports. OpenGL's entry points are loaded all the
    // same (through libglvnd's dispatch, whatever the context's API); the
    // run goes on where the context is an EGL one and all of OpenGL 3.3 is
    // there.
    const bool eglWithoutGlx = status == GLEW_ERROR_NO_GLX_DISPLAY && api == ContextApi::egl;
    if (!(status == GLEW_OK || (eglWithoutGlx && coreProfileLoaded()))) {
        std::cerr << "[GLEW] Error #-1: couldn't initialize library" << std::endl;
        throw std::runtime_error("Failed to initialize GLEW library.");
    }
    glewInitialised = true;
}

void Window::setDefaultWindowHints() {
    if (defaultHintsSet)
        return;
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    defaultHintsSet = true;
}

void Window::setContextApiHint() const {
    // The native API is GLX on X11 and EGL on Wayland.
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, eglRequested ? GLFW_EGL_CONTEXT_API : GLFW_NATIVE_CONTEXT_API);
}

void Window::create(const WindowLibrary&) {
    destroyNativeWindow();
    setDefaultWindowHints();
    setContextApiHint();
    handle = createNativeWindow(width, height, title, mode);
    if (!handle) {
        // GLFW's error callback has said why.
        std::cerr << "base::gl::Window > Couldn't create OpenGL window.";
        throw std::runtime_error("Failed to create OpenGL window.");
    }
    if (mode == WindowMode::fullscreen)
        glfwGetWindowSize(handle, &width, &height);
    glfwMakeContextCurrent(handle);
    currentContextWindow = handle;
    api = currentContextApi();
    initGLEW(api);
    FrameClock::follow(handle, size);
    timer.start();
}

void Window::update() {
    // Closed already: there is nothing to swap or to time.
    if (!handle)
        return;
    if (glfwWindowShouldClose(handle)) {
        if (closeCallback)
            closeCallback();
        return;
    }
    glfwSwapBuffers(handle);
    glfwPollEvents();
    timer.endFrame([this](const std::string& suffix) { setTitleSuffix(suffix); });
}

bool Window::shouldClose() const { return !handle || glfwWindowShouldClose(handle); }

void Window::setTitle(const std::string& newTitle) {
    title = newTitle;
    if (handle)
        glfwSetWindowTitle(handle, title.c_str());
}

void Window::setTitleSuffix(const std::string& suffix) {
    if (handle)
        glfwSetWindowTitle(handle, (title + suffix).c_str());
}

void Window::destroyNativeWindow() {
    if (!handle)
        return;
    if (handle == currentContextWindow)
        currentContextWindow = nullptr;
    glfwDestroyWindow(handle);
    handle = nullptr;
}

bool Window::hasCurrentContext() { return currentContextWindow != nullptr; }

} // namespace gl
} // namespace base
