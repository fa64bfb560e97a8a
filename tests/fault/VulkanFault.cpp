// Preloaded into the program by the end-to-end tests: makes one named Vulkan
// call fail with a given result, so that the error paths (messages, exit
// status, release of what was made before) can be tried on a real driver.
//
//   APIDUEL_FAULT_CALL    the Vulkan function, e.g. vkCreateBuffer
//   APIDUEL_FAULT_RESULT  the VkResult it returns, e.g. -2
//   APIDUEL_FAULT_AFTER   how many calls succeed before the failing one (0)
//   APIDUEL_HIDE_FILL_MODE_NON_SOLID  set: the device reports no fillModeNonSolid
//
// Every other call, and the named one before and after its failure, goes on
// to the loader.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <vulkan/vulkan.h>

namespace {

struct Fault {
    const char* call = std::getenv("APIDUEL_FAULT_CALL");
    VkResult result = static_cast<VkResult>(std::atoi(std::getenv("APIDUEL_FAULT_RESULT") ? std::getenv("APIDUEL_FAULT_RESULT") : "0"));
    long after = std::atol(std::getenv("APIDUEL_FAULT_AFTER") ? std::getenv("APIDUEL_FAULT_AFTER") : "0");
    std::atomic<long> calls{0};
};

Fault& fault() {
    static Fault instance;
    return instance;
}

// True when this call of the named function is the one to fail.
bool failNow(const char* name) {
    Fault& f = fault();
    if (!f.call || std::strcmp(f.call, name) != 0)
        return false;
    return f.calls.fetch_add(1) == f.after;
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
