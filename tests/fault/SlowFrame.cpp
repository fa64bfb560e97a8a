// Preloaded into the program by the end-to-end tests: makes its first frame
// slow, as the end of a set-up and a driver's first shader compilations can
// make it on a real machine. The first buffer swap (OpenGL) or present
// (Vulkan) sleeps APIDUEL_SLOW_FIRST_FRAME_S seconds before it goes on.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <vulkan/vulkan.h>

struct GLFWwindow;

namespace {

void sleepOnFirstFrame() {
    static std::atomic<bool> slept{false};
    if (slept.exchange(true))
        return;
    const char* seconds = std::getenv("APIDUEL_SLOW_FIRST_FRAME_S");
    if (seconds)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(seconds)));
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    sleepOnFirstFrame();
    static const auto swap = next<void (*)(GLFWwindow*)>("glfwSwapBuffers");
    swap(window);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
    sleepOnFirstFrame();
    static const auto present = next<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
    return present(queue, info);
}
