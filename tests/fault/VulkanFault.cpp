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
//   APIDUEL_ONLY_PRESENT_MODE  the one VkPresentModeKHR the surface reports
//   APIDUEL_HIDE_FORMAT    a VkFormat the device has no features for
//   APIDUEL_NO_AREA_WHILE  a file: while it exists, the surface has no area
//                          (a current extent of 0 x 0, as some systems give a
//                          minimised window) and presents answer out of date
//   APIDUEL_FAULT_MARK     a file, made when the first fault is injected
//   APIDUEL_FAKE_DISCRETE  "1": a hybrid laptop: a second, discrete GPU with a
//                          UUID of its own is listed ahead of the real device;
//                          "alone": it is the only device listed. It draws
//                          with the real device underneath.
//   APIDUEL_FAKE_DRI       a folder listed in place of /dev/dri (its render
//                          nodes make the program see a GPU)
//
// Every other call, and the named one before and after its failures, goes on
// to the loader. vkAcquireNextImageKHR and vkQueuePresentKHR answer as a
// swapchain does: a suboptimal answer comes on top of the real call (the image
// is acquired or presented), an out-of-date acquire, or one that times out,
// acquires nothing, and an out-of-date present still presents (its semaphore
// is waited on).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#include <dirent.h>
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

// The discrete GPU of a hybrid laptop. Its handle is a copy of the loader's
// object for the first real device (a dispatch table, the instance, a magic
// number, the device below the layers), so that every call the loader
// passes on lands on the real device; only what the device says about
// itself differs.
namespace {

struct FakeDiscrete {
    void* loaderObject[4] = {};
    VkPhysicalDevice real = VK_NULL_HANDLE;
    VkPhysicalDevice handle() { return reinterpret_cast<VkPhysicalDevice>(loaderObject); }
};

FakeDiscrete& fakeDiscrete() {
    static FakeDiscrete instance;
    return instance;
}

const char* fakeDiscreteMode() { return std::getenv("APIDUEL_FAKE_DISCRETE"); }

bool isFake(VkPhysicalDevice device) { return fakeDiscreteMode() && device == fakeDiscrete().handle(); }

const uint8_t fakeUuid[VK_UUID_SIZE] = {0xfa, 0x4e, 0xd1, 0x5c, 0x00, 0x01, 0x40, 0x00,
                                        0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

void describeFake(VkPhysicalDeviceProperties& properties) {
    properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    std::snprintf(properties.deviceName, sizeof properties.deviceName, "Fault Library Discrete GPU");
    properties.vendorID = 0x10de;
    properties.deviceID = 0x1d10;
}

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                                     VkPhysicalDevice* devices) {
    static const auto loader = next<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices");
    const char* mode = fakeDiscreteMode();
    if (!mode)
        return loader(instance, count, devices);
    VkPhysicalDevice real[16];
    uint32_t realCount = 16;
    const VkResult result = loader(instance, &realCount, real);
    if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || realCount == 0)
        return result;
    FakeDiscrete& fake = fakeDiscrete();
    std::memcpy(fake.loaderObject, real[0], sizeof fake.loaderObject);
    fake.real = real[0];
    VkPhysicalDevice all[17] = {fake.handle()};
    uint32_t allCount = 1;
    if (std::strcmp(mode, "alone") != 0)
        for (uint32_t i = 0; i < realCount; ++i)
            all[allCount++] = real[i];
    if (!devices) {
        *count = allCount;
        return VK_SUCCESS;
    }
    const uint32_t written = *count < allCount ? *count : allCount;
    for (uint32_t i = 0; i < written; ++i)
        devices[i] = all[i];
    *count = written;
    return written < allCount ? VK_INCOMPLETE : VK_SUCCESS;
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkGetPhysicalDeviceProperties(VkPhysicalDevice physicalDevice,
                                                                    VkPhysicalDeviceProperties* properties) {
    static const auto loader = next<PFN_vkGetPhysicalDeviceProperties>("vkGetPhysicalDeviceProperties");
    loader(physicalDevice, properties);
    if (isFake(physicalDevice))
        describeFake(*properties);
}

namespace {

PFN_vkGetPhysicalDeviceProperties2 loaderProperties2 = nullptr;

// The extended properties of the fake device: its own UUID, and no PCI address.
VKAPI_ATTR void VKAPI_CALL fakeProperties2(VkPhysicalDevice physicalDevice, VkPhysicalDeviceProperties2* properties) {
    loaderProperties2(physicalDevice, properties);
    if (!isFake(physicalDevice))
        return;
    describeFake(properties->properties);
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next; next = next->pNext)
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES)
            std::memcpy(reinterpret_cast<VkPhysicalDeviceIDProperties*>(next)->deviceUUID, fakeUuid, VK_UUID_SIZE);
}

} // namespace

// The program reaches the extended properties through the instance.
extern "C" VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char* name) {
    static const auto loader = next<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
    const PFN_vkVoidFunction found = loader(instance, name);
    if (fakeDiscreteMode() && found &&
        (std::strcmp(name, "vkGetPhysicalDeviceProperties2KHR") == 0 ||
         std::strcmp(name, "vkGetPhysicalDeviceProperties2") == 0)) {
        loaderProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(found);
        return reinterpret_cast<PFN_vkVoidFunction>(&fakeProperties2);
    }
    return found;
}

// The render nodes of the fake GPU.
extern "C" DIR* opendir(const char* name) {
    static const auto libc = next<DIR* (*)(const char*)>("opendir");
    const char* fake = std::getenv("APIDUEL_FAKE_DRI");
    return libc(fake && std::strcmp(name, "/dev/dri") == 0 ? fake : name);
}

// Each interposed function fails when its turn has come and otherwise calls
// the loader's.
#define APIDUEL_INTERPOSE(name, parameters, arguments)                                                                 \
    extern "C" VKAPI_ATTR VkResult VKAPI_CALL name parameters {                                                        \
        if (failNow(#name))                                                                                            \
            return fault().result;                                                                                     \
        static const auto loader = next<PFN_##name>(#name);                                                            \
        return loader arguments;                                                                                       \
    }

// A device without a format, as D24S8 is missing on some.
extern "C" VKAPI_ATTR void VKAPI_CALL vkGetPhysicalDeviceFormatProperties(VkPhysicalDevice physicalDevice,
                                                                          VkFormat format,
                                                                          VkFormatProperties* properties) {
    static const auto loader = next<PFN_vkGetPhysicalDeviceFormatProperties>("vkGetPhysicalDeviceFormatProperties");
    loader(physicalDevice, format, properties);
    const char* hidden = std::getenv("APIDUEL_HIDE_FORMAT");
    if (hidden && format == static_cast<VkFormat>(std::atoi(hidden)))
        *properties = {};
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
    // An error, out of date among them, and a wait that ended acquire nothing.
    if (fault().result < 0 || fault().result == VK_TIMEOUT || fault().result == VK_NOT_READY)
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
    const char* only = std::getenv("APIDUEL_ONLY_PRESENT_MODE");
    if (!hidden && !only)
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
        if (hidden ? found[i] != static_cast<VkPresentModeKHR>(std::atoi(hidden))
                   : found[i] == static_cast<VkPresentModeKHR>(std::atoi(only)))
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
