// Makes one deliberate error under each checker the end-to-end tests rely
// on, so that the harness can prove the checker is loaded and reports in a
// child started exactly as the tests start the program:
//   checker_canary vk  a core validation error and a write-after-write
//                      hazard that only synchronisation validation reports
//   checker_canary gl  an invalid enum in a GLX and in an EGL context, which
//                      Mesa's debug context reports
// Neither asks for a checker itself: the environment must switch it on. It
// exits with 0 once the errors are made and everything is released, with 1
// when it could not get that far (no device, no context).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <GLFW/glfw3.h>
#include <vulkan/vulkan.h>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "checker_canary: %s\n", what);
    return 1;
}

int vulkanErrors() {
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &application;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS)
        return fail("vkCreateInstance failed");
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    std::uint32_t count = 1;
    vkEnumeratePhysicalDevices(instance, &count, &physicalDevice);
    if (count == 0) {
        vkDestroyInstance(instance, nullptr);
        return fail("no Vulkan device");
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = 0;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VkDevice device = VK_NULL_HANDLE;
    if (vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
        vkDestroyInstance(instance, nullptr);
        return fail("vkCreateDevice failed");
    }

    VkBufferCreateInfo bufferInfo{};

    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = 256;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    for (std::uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i)
        if (requirements.memoryTypeBits & (1u << i)) {
            allocateInfo.memoryTypeIndex = i;
            break;
        }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vkAllocateMemory(device, &allocateInfo, nullptr, &memory);
    vkBindBufferMemory(device, buffer, memory, 0);

    VkCommandPoolCreateInfo poolInfo{};

    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = 0;
    VkCommandPool pool = VK_NULL_HANDLE;
    vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device, &commandInfo, &commands);
    VkCommandBufferBeginInfo beginInfo{};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands, &beginInfo);
    // Two writes of one range without a barrier between them: a hazard.
    vkCmdFillBuffer(commands, buffer, 0, 64, 1);
    vkCmdFillBuffer(commands, buffer, 0, 64, 2);
    // An offset that is not a multiple of 4: a core validation error.
    vkCmdFillBuffer(commands, buffer, 130, 64, 3);
    vkEndCommandBuffer(commands);

    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, memory, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
    return 0;
}

// An invalid enum in a context of each API the program's contexts come
// from: GLX (glEnable(0xffff)) and EGL (glEnable(0xfffe)).
int openGlErrors() {
    if (!glfwInit())
        return fail("glfwInit failed");
    const struct {
        int api;
        unsigned invalidEnum;
    } contexts[] = {{GLFW_NATIVE_CONTEXT_API, 0xffffu}, {GLFW_EGL_CONTEXT_API, 0xfffeu}};
    for (const auto& context : contexts) {
        // The program's context: OpenGL 3.3 core.
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, context.api);
        GLFWwindow* window = glfwCreateWindow(64, 64, "checker canary", nullptr, nullptr);
        if (!window) {
            glfwTerminate();
            return fail("no OpenGL 3.3 core context");
        }
        glfwMakeContextCurrent(window);
        auto enable = reinterpret_cast<void (*)(unsigned)>(glfwGetProcAddress("glEnable"));
        enable(context.invalidEnum);
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
    }
    glfwTerminate();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "vk") == 0)
        return vulkanErrors();
    if (argc == 2 && std::strcmp(argv[1], "gl") == 0)
        return openGlErrors();
    std::fprintf(stderr, "usage: checker_canary vk|gl\n");
    return 2;
}
