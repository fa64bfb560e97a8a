#include "base/gl/Window.h"

#include <iostream>
#include <stdexcept>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "base/clock/FrameClock.h"
#include "base/clock/NativeWindow.h"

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

void glfwFailed() {
    glfwErrorCallback(-1, "couldn't initialize library");
    throw std::runtime_error("Failed to initialize GLFW library.");
}

} // namespace

Window::Window(std::pair<int, int> size, const std::string& newTitle, WindowMode mode)
    : timer(FrameClock::now, 0.0),
      width(size.first),
      height(size.second),
      mode(mode) {
    setTitle(newTitle);
    closeCallback = [this] { destroyNativeWindow(); };
    defaultHintsSet = false;
}

Window::~Window() { destroyNativeWindow(); }

WindowLibrary::Reporting Window::glfwReporting() { return {glfwErrorCallback, glfwFailed}; }

void Window::initGLEW() {
    if (glewInitialised)
        return;
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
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

void Window::create(const WindowLibrary&) {
    destroyNativeWindow();
    setDefaultWindowHints();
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
    initGLEW();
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
