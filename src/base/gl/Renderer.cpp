#include "base/gl/Renderer.h"

#include <GL/glew.h>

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
    return uuid;
}

} // namespace

Renderer Renderer::current() {
    return {glString(GL_VENDOR), glString(GL_RENDERER), glString(GL_VERSION), deviceUuid()};
}

} // namespace base::gl
