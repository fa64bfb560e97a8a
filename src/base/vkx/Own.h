#pragma once

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// Gives a handle made by the binding's plain creator (whose failure names the
// call as "vk::Device::createBuffer", not "...createBufferUnique") its one
// owner. Nothing may throw between the creation and this call.
template <typename T>
using Owned = vk::UniqueHandle<T, VULKAN_HPP_DEFAULT_DISPATCHER_TYPE>;

template <typename T, typename Parent>
Owned<T> own(Parent parent, T handle) {
    using Deleter = typename vk::UniqueHandleTraits<T, VULKAN_HPP_DEFAULT_DISPATCHER_TYPE>::deleter;
    return Owned<T>(handle, Deleter(parent));
}

// Instance and device have no parent.
template <typename T>
Owned<T> own(T handle) {
    using Deleter = typename vk::UniqueHandleTraits<T, VULKAN_HPP_DEFAULT_DISPATCHER_TYPE>::deleter;
    return Owned<T>(handle, Deleter(nullptr));
}

} // namespace base::vkx
