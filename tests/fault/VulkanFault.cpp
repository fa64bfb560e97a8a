// Preloaded into the program by the end-to-end tests: makes one named Vulkan
// call fail with a given result, so that the error paths (messages, exit
// status, release of what was made before) can be tried on a real driver.
//
//   APIDUEL_FAULT_CALL    the Vulkan function, e.g. vkCreateBuffer
//   APIDUEL_FAULT_RESULT  the VkResult it returns, e.g. -2
//   APIDUEL_FAULT_AFTER   how many calls succeed before the failing one (0)
//   APIDUEL_FAULT_TIMES   how many calls in a row fail from there (1)
//   APIDUEL_HIDE_FILL_MODE_NON_SOLID  set: the device reports no fillModeNonSolid
//   APIDUEL_HIDE_PRESENT_MODE  a VkPresentModeKHR the surface does not report
//   APIDUEL_NO_AREA_WHILE  a file: while it exists, the surface has no area
//                          (a current extent of 0 x 0, as some systems give a
//                          minimised window) and presents answer out of date
//   APIDUEL_FAULT_MARK     a file, made when the first fault is injected
//
// Every other call, and the named one before and after its failures, goes on
// to the loader. vkAcquireNextImageKHR and vkQueuePresentKHR answer as a
// swapchain does: a suboptimal answer comes on top of the real call (the image
// is acquired or presented), an out-of-date acquire acquires nothing, and an
// out-of-date present still presents (its semaphore is waited on).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#include <dlfcn.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

namespace {

struct Fault {
    const char* call = std::getenv("APIDUEL_FAULT_CALL");
    VkResult result = static_cast<VkResult>(
        std::atoi(std::getenv("APIDUEL_FAULT_RESULT") ? std::getenv("APIDUEL_FAULT_RESULT") : "0"));
    long after = std::atol(std::getenv("APIDUEL_FAULT_AFTER") ? std::getenv("APIDUEL_FAULT_AFTER") : "0");
    long times = std::atol(std::getenv("APIDUEL_FAULT_TIMES") ? std::getenv("APIDUEL_FAULT_TIMES") : "1");
    std::atomic<long> calls{0};
};

Fault& fault() {
    static Fault instance;
    return instance;
}

// Tells the test that a fault has been injected.
void mark() {
    static std::atomic<bool> marked{false};
    if (const char* path = std::getenv("APIDUEL_FAULT_MARK"); path && !marked.exchange(true))
        if (FILE* file = std::fopen(path, "w"))
            std::fclose(file);
}

// True when this call of the named function is the one to fail.
bool failNow(const char* name) {
    Fault& f = fault();
    if (!f.call || std::strcmp(f.call, name) != 0)
        return false;
    const long call = f.calls.fetch_add(1);
    const bool now = call >= f.after && call < f.after + f.times;
    if (now)
        mark();
    return now;
}

// While the test's file exists, the window's surface has no area.
bool noArea() {
    const char* path = std::getenv("APIDUEL_NO_AREA_WHILE");
    if (!path || access(path, F_OK) != 0)
        return false;
    mark();
    return true;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Each interposed function fails when its turn has come and otherwise calls
// the loader's.
#define APIDUEL_INTERPOSE(name, parameters, arguments)                                                                 \
    extern "C" VKAPI_ATTR VkResult VKAPI_CALL name parameters {                                                        \
        if (failNow(#name))                                                                                            \
            return fault().result;                                                                                     \
        static const auto loader = next<PFN_##name>(#name);                                                            \
        return loader arguments;                                                                                       \
    }

// A device without wireframe support, as some are.
extern "C" VKAPI_ATTR void VKAPI_CALL vkGetPhysicalDeviceFeatures(VkPhysicalDevice physicalDevice,
                                                                  VkPhysicalDeviceFeatures* features) {
    static const auto loader = next<PFN_vkGetPhysicalDeviceFeatures>("vkGetPhysicalDeviceFeatures");
    loader(physicalDevice, features);
    if (std::getenv("APIDUEL_HIDE_FILL_MODE_NON_SOLID"))
        features->fillModeNonSolid = VK_FALSE;
}

APIDUEL_INTERPOSE(vkCreateInstance,
                  (const VkInstanceCreateInfo* info, const VkAllocationCallbacks* allocator, VkInstance* instance),
                  (info, allocator, instance))
APIDUEL_INTERPOSE(vkCreateDevice,
                  (VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info,
                   const VkAllocationCallbacks* allocator, VkDevice* device),
                  (physicalDevice, info, allocator, device))
APIDUEL_INTERPOSE(vkCreateBuffer,
                  (VkDevice device, const VkBufferCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkBuffer* buffer),
                  (device, info, allocator, buffer))
APIDUEL_INTERPOSE(vkAllocateMemory,
                  (VkDevice device, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks* allocator,
                   VkDeviceMemory* memory),
                  (device, info, allocator, memory))
APIDUEL_INTERPOSE(vkCreateSwapchainKHR,
                  (VkDevice device, const VkSwapchainCreateInfoKHR* info, const VkAllocationCallbacks* allocator,
                   VkSwapchainKHR* swapchain),
                  (device, info, allocator, swapchain))
APIDUEL_INTERPOSE(vkCreateImageView,
                  (VkDevice device, const VkImageViewCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkImageView* view),
                  (device, info, allocator, view))
APIDUEL_INTERPOSE(vkCreateImage,
                  (VkDevice device, const VkImageCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkImage* image),
                  (device, info, allocator, image))
APIDUEL_INTERPOSE(vkCreateShaderModule,
                  (VkDevice device, const VkShaderModuleCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkShaderModule* module),
                  (device, info, allocator, module))
APIDUEL_INTERPOSE(vkCreateGraphicsPipelines,
                  (VkDevice device, VkPipelineCache cache, uint32_t count, const VkGraphicsPipelineCreateInfo* infos,
                   const VkAllocationCallbacks* allocator, VkPipeline* pipelines),
                  (device, cache, count, infos, allocator, pipelines))
APIDUEL_INTERPOSE(vkCreateDescriptorPool,
                  (VkDevice device, const VkDescriptorPoolCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkDescriptorPool* pool),
                  (device, info, allocator, pool))
APIDUEL_INTERPOSE(vkCreateFence,
                  (VkDevice device, const VkFenceCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkFence* fence),
                  (device, info, allocator, fence))
APIDUEL_INTERPOSE(vkCreateCommandPool,
                  (VkDevice device, const VkCommandPoolCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkCommandPool* pool),
                  (device, info, allocator, pool))
APIDUEL_INTERPOSE(vkQueueSubmit, (VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence),
                  (queue, count, submits, fence))
APIDUEL_INTERPOSE(vkCreateRenderPass,
                  (VkDevice device, const VkRenderPassCreateInfo* info, const VkAllocationCallbacks* allocator,
                   VkRenderPass* renderPass),
                  (device, info, allocator, renderPass))

// A swapchain's answer: suboptimal on top of an acquired image; out of date
// without one.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkAcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain,
                                                                uint64_t timeout, VkSemaphore semaphore, VkFence fence,
                                                                uint32_t* imageIndex) {
    static const auto loader = next<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
    if (!failNow("vkAcquireNextImageKHR"))
        return loader(device, swapchain, timeout, semaphore, fence, imageIndex);
    // An error, out of date among them, acquires nothing.
    if (fault().result < 0)
        return fault().result;
    const VkResult result = loader(device, swapchain, timeout, semaphore, fence, imageIndex);
    return result == VK_SUCCESS ? fault().result : result;
}

// Suboptimal or out of date, the image is presented all the same.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
    static const auto loader = next<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
    if (noArea()) {
        const VkResult result = loader(queue, info);
        return result == VK_SUCCESS ? VK_ERROR_OUT_OF_DATE_KHR : result;
    }
    if (!failNow("vkQueuePresentKHR"))
        return loader(queue, info);
    const bool swapchainAnswer = fault().result > 0 || fault().result == VK_ERROR_OUT_OF_DATE_KHR;
    if (!swapchainAnswer)
        return fault().result;
    const VkResult result = loader(queue, info);
    return result == VK_SUCCESS ? fault().result : result;
}

// A surface of no area, as a minimised window's is on some systems.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfaceCapabilitiesKHR(
    VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, VkSurfaceCapabilitiesKHR* capabilities) {
    static const auto loader =
        next<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>("vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    const VkResult result = loader(physicalDevice, surface, capabilities);
    if (result == VK_SUCCESS && noArea())
        capabilities->currentExtent = {0, 0};
    return result;
}

// A surface without one of the present modes.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkGetPhysicalDeviceSurfacePresentModesKHR(VkPhysicalDevice physicalDevice,
                                                                                    VkSurfaceKHR surface,
                                                                                    uint32_t* count,
                                                                                    VkPresentModeKHR* modes) {
    static const auto loader =
        next<PFN_vkGetPhysicalDeviceSurfacePresentModesKHR>("vkGetPhysicalDeviceSurfacePresentModesKHR");
    const char* hidden = std::getenv("APIDUEL_HIDE_PRESENT_MODE");
    if (!hidden)
        return loader(physicalDevice, surface, count, modes);
    uint32_t all = 0;
    VkResult result = loader(physicalDevice, surface, &all, nullptr);
    if (result != VK_SUCCESS)
        return result;
    VkPresentModeKHR found[16];
    all = all < 16 ? all : 16;
    result = loader(physicalDevice, surface, &all, found);
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
        return result;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < all; ++i)
        if (found[i] != static_cast<VkPresentModeKHR>(std::atoi(hidden)))
            found[kept++] = found[i];
    if (!modes) {
        *count = kept;
        return VK_SUCCESS;
    }
    const uint32_t written = *count < kept ? *count : kept;
    for (uint32_t i = 0; i < written; ++i)
        modes[i] = found[i];
    *count = written;
    return written < kept ? VK_INCOMPLETE : VK_SUCCESS;
}
