#pragma once

#include <optional>
#include <string>

#include "base/core/DeviceIdentity.h"

namespace base::gl {

// What the current context tells about the device it renders on.
struct Renderer {
    std::string vendor;
    std::string renderer;
    std::string version;
    // GL_DEVICE_UUID_EXT, where the driver has GL_EXT_memory_object; none elsewhere.
    std::optional<DeviceUuid> uuid;
    // Its PCI address, where GLX_MESA_query_renderer gives its PCI IDs and one
    // display controller of the system has them.
    std::optional<std::string> pciBus;

    // Needs a current context.
    static Renderer current();
    DeviceIdentity identity() const { return {renderer, uuid, pciBus}; }
};

} // namespace base::gl
