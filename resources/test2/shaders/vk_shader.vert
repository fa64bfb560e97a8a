#version 450

// A terrain vertex (x, height, z, 1) to clip space; the height goes on to
// colour the wireframe. The matrix already maps to Vulkan's clip space.

layout(location = 0) in vec4 position;

layout(push_constant) uniform Transform {
    mat4 mvp;
} transform;

layout(location = 0) out float height;

void main() {
    gl_Position = transform.mvp * position;
    height = position.y;
}
