// A Vulkan layer that stands in for an infinitely fast GPU, for measurement
// only: the commands that would make the device draw (draws, binds, push
// constants, dynamic state) return at once without reaching the driver, so
// that what a frame still costs is the program's own work and the loader's
// dispatch. Everything else (creation, command buffers' begin and end,
// render passes with their clears, barriers, copies, timestamps, secondary
// command buffers' execution, submission, fences, semaphores, presentation)
// goes to the driver, so that every frame stays a valid one: a render pass
// without draws is still a render pass.
//
// Enabled from the environment alone: its manifest lies in a folder of its
// own in the build (tests/nodraw-layer), which a run names in
// VK_ADD_LAYER_PATH (or VK_LAYER_PATH) together with
// VK_INSTANCE_LAYERS=VK_LAYER_APIDUEL_nodraw.
//
// The skipped commands are handed to the loader as functions that do nothing,
// so they look nothing up; every command the layer does not skip is handed
// to the loader as the next layer's or the driver's own function, so that
// the layer is not even on its path. Only creation and destruction of
// instances and devices pass through the layer, under a lock.
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

namespace {

// What a do-nothing command is: a function of the command's parameters that returns.
template <typename Function>
struct Nothing;
template <typename... Parameters>
struct Nothing<void(VKAPI_PTR*)(Parameters...)> {
    static VKAPI_ATTR void VKAPI_CALL call(Parameters...) {}
};

template <typename Function>
PFN_vkVoidFunction nothing() {
    return reinterpret_cast<PFN_vkVoidFunction>(&Nothing<Function>::call);
}

struct Skipped {
    const char* name;
    PFN_vkVoidFunction function;
};

// The recording commands answered here (Vulkan 1.0's draws, binds, push
// constants and dynamic state).
const Skipped skipped[] = {
    {"vkCmdBindPipeline", nothing<PFN_vkCmdBindPipeline>()},
    {"vkCmdSetViewport", nothing<PFN_vkCmdSetViewport>()},
    {"vkCmdSetScissor", nothing<PFN_vkCmdSetScissor>()},
    {"vkCmdSetLineWidth", nothing<PFN_vkCmdSetLineWidth>()},
    {"vkCmdSetDepthBias", nothing<PFN_vkCmdSetDepthBias>()},
    {"vkCmdSetBlendConstants", nothing<PFN_vkCmdSetBlendConstants>()},
    {"vkCmdSetDepthBounds", nothing<PFN_vkCmdSetDepthBounds>()},
    {"vkCmdSetStencilCompareMask", nothing<PFN_vkCmdSetStencilCompareMask>()},
    {"vkCmdSetStencilWriteMask", nothing<PFN_vkCmdSetStencilWriteMask>()},
    {"vkCmdSetStencilReference", nothing<PFN_vkCmdSetStencilReference>()},
    {"vkCmdBindDescriptorSets", nothing<PFN_vkCmdBindDescriptorSets>()},
    {"vkCmdBindIndexBuffer", nothing<PFN_vkCmdBindIndexBuffer>()},
    {"vkCmdBindVertexBuffers", nothing<PFN_vkCmdBindVertexBuffers>()},
    {"vkCmdDraw", nothing<PFN_vkCmdDraw>()},
    {"vkCmdDrawIndexed", nothing<PFN_vkCmdDrawIndexed>()},
    {"vkCmdDrawIndirect", nothing<PFN_vkCmdDrawIndirect>()},
    {"vkCmdDrawIndexedIndirect", nothing<PFN_vkCmdDrawIndexedIndirect>()},
    {"vkCmdPushConstants", nothing<PFN_vkCmdPushConstants>()},
};

PFN_vkVoidFunction skippedCommand(const char* name) {
    if (std::strncmp(name, "vkCmd", 5) != 0)
        return nullptr;
    for (const auto& command : skipped)
        if (std::strcmp(command.name, name) == 0)
            return command.function;
    return nullptr;
}

// Instances and devices by their dispatch key: the loader's dispatch table,
// which an instance shares with its physical devices.
void* key(const void* handle) { return *static_cast<void* const*>(handle); }

struct Instance {
    VkInstance handle;
    PFN_vkGetInstanceProcAddr next;
    PFN_vkDestroyInstance destroy;
};

struct Device {
    PFN_vkGetDeviceProcAddr next;
    PFN_vkDestroyDevice destroy;
};

std::mutex lock;
std::unordered_map<void*, Instance> instances;
std::unordered_map<void*, Device> devices;

template <typename Info, typename Function>
Info* linkInfo(const void* next, VkStructureType type, Function function) {
    for (auto* info = static_cast<const VkBaseInStructure*>(next); info; info = info->pNext)
        if (info->sType == type && reinterpret_cast<const Info*>(info)->function == function)
            return const_cast<Info*>(reinterpret_cast<const Info*>(info));
    return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL createInstance(const VkInstanceCreateInfo* createInfo,
                                              const VkAllocationCallbacks* allocator, VkInstance* instance) {
    auto* link = linkInfo<VkLayerInstanceCreateInfo>(createInfo->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO,
                                                     VK_LAYER_LINK_INFO);
    if (!link || !link->u.pLayerInfo)
        return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    if (!create)
        return VK_ERROR_INITIALIZATION_FAILED;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    const VkResult result = create(createInfo, allocator, instance);
    if (result != VK_SUCCESS)
        return result;
    const auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(next(*instance, "vkDestroyInstance"));
    const std::lock_guard<std::mutex> guard(lock);
    instances[key(*instance)] = {*instance, next, destroy};
    return VK_SUCCESS;
}

// The entry of the handle's dispatch key, or none for a handle the layer
// never saw.
template <typename Entry>
std::optional<Entry> entryOf(const std::unordered_map<void*, Entry>& map, const void* handle) {
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = map.find(key(handle));
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

// Takes the entry of the handle's dispatch key out of the map: its
// destroy function, or none for a handle the layer never saw.
template <typename Entry>
auto forget(std::unordered_map<void*, Entry>& map, const void* handle) -> decltype(Entry::destroy) {
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = map.find(key(handle));
    if (found == map.end())
        return nullptr;
    const auto destroy = found->second.destroy;
    map.erase(found);
    return destroy;
}

VKAPI_ATTR void VKAPI_CALL destroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
    if (const auto destroy = instance ? forget(instances, instance) : nullptr)
        destroy(instance, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL createDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* createInfo,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
    auto* link = linkInfo<VkLayerDeviceCreateInfo>(createInfo->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO,
                                                   VK_LAYER_LINK_INFO);
    if (!link || !link->u.pLayerInfo)
        return VK_ERROR_INITIALIZATION_FAILED;
    const auto instance = entryOf(instances, physicalDevice);
    if (!instance)
        return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr nextInstance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const PFN_vkGetDeviceProcAddr next = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    const auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstance(instance->handle, "vkCreateDevice"));
    if (!create)
        return VK_ERROR_INITIALIZATION_FAILED;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    const VkResult result = create(physicalDevice, createInfo, allocator, device);
    if (result != VK_SUCCESS)
        return result;
    const auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(next(*device, "vkDestroyDevice"));
    const std::lock_guard<std::mutex> guard(lock);
    devices[key(*device)] = {next, destroy};
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL destroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
    if (const auto destroy = device ? forget(devices, device) : nullptr)
        destroy(device, allocator);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice device, const char* name);

// The functions of the layer's own, found by name from either GetProcAddr.
PFN_vkVoidFunction own(const char* name) {
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&getDeviceProcAddr);
    if (std::strcmp(name, "vkCreateDevice") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&createDevice);
    if (std::strcmp(name, "vkDestroyDevice") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&destroyDevice);
    return skippedCommand(name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getDeviceProcAddr(VkDevice device, const char* name) {
    if (const auto function = own(name))
        return function;
    if (!device)
        return nullptr;
    const auto entry = entryOf(devices, device);
    return entry ? entry->next(device, name) : nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getInstanceProcAddr(VkInstance instance, const char* name) {
    if (std::strcmp(name, "vkGetInstanceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&getInstanceProcAddr);
    if (std::strcmp(name, "vkCreateInstance") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&createInstance);
    if (std::strcmp(name, "vkDestroyInstance") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&destroyInstance);
    if (const auto function = own(name))
        return function;
    if (!instance)
        return nullptr;
    const auto entry = entryOf(instances, instance);
    return entry ? entry->next(instance, name) : nullptr;
}

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version) {
    if (!version || version->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT)
        return VK_ERROR_INITIALIZATION_FAILED;
    if (version->loaderLayerInterfaceVersion > 2)
        version->loaderLayerInterfaceVersion = 2;
    if (version->loaderLayerInterfaceVersion < 2)
        return VK_ERROR_INITIALIZATION_FAILED;
    version->pfnGetInstanceProcAddr = &getInstanceProcAddr;
    version->pfnGetDeviceProcAddr = &getDeviceProcAddr;
    version->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}
