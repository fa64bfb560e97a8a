#include "base/gl/Renderer.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace base::gl {

namespace {

std::string glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The first device of the context, as GL_EXT_memory_object gives it; a
// driver without the extension is never asked (the query would be an error).
std::optional<DeviceUuid> deviceUuid() {
    if (!GLEW_EXT_memory_object || !glGetUnsignedBytei_vEXT)
        return std::nullopt;
    GLint devices = 0;
    glGetIntegerv(GL_NUM_DEVICE_UUIDS_EXT, &devices);
    if (devices < 1)
        return std::nullopt;
    DeviceUuid uuid{};
    glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, 0, uuid.data());
    return meaningfulUuid(uuid);
}

std::optional<std::string> pciAddress() {
    // GLX_MESA_query_renderer's attributes and query, looked up rather than
    // included so that no GLX header is needed.
    constexpr int vendorIdAttribute = 0x8183, deviceIdAttribute = 0x8184;
    using Query = int (*)(int attribute, unsigned int* value);
    if (glfwExtensionSupported("GLX_MESA_query_renderer") != GLFW_TRUE)
        return std::nullopt;
    const auto query = reinterpret_cast<Query>(glfwGetProcAddress("glXQueryCurrentRendererIntegerMESA"));
    unsigned int vendorId = 0, deviceId = 0;
    if (!query || !query(vendorIdAttribute, &vendorId) || !query(deviceIdAttribute, &deviceId))
        return std::nullopt;
    return pciBusOf(vendorId, deviceId, systemDisplayFunctions());
}

} // namespace

Renderer Renderer::current() {
    return {glString(GL_VENDOR), glString(GL_RENDERER), glString(GL_VERSION), deviceUuid(), pciAddress()};
}

} // namespace base::gl
