#version 450

// Scene pass: the object seen from the camera, with its place in the shadow
// map (x and y in 0..1, depth in 0..1).

layout(location = 0) in vec4 position;
layout(location = 1) in vec4 normal;
layout(location = 2) in vec4 color;

layout(push_constant) uniform Transforms {
    mat4 clip;
    mat4 shadowMap;
} transforms;

layout(location = 0) out vec4 shadowCoord;
layout(location = 1) out vec4 baseColor;
// The vertex normal in the light's view space, where the light shines along
// -z; zero for the cubes, which carry no normals.
layout(location = 2) out vec3 lightSpaceNormal;

void main() {
    gl_Position = transforms.clip * position;
    shadowCoord = transforms.shadowMap * position;
    baseColor = color;
    // The shadow-map matrix is the light's rotation times the scale
    // (1/60, -1/30, -1/60) of its orthographic projection, Vulkan's y flip and
    // the bias, times the model matrix. Normals take the inverse transpose;
    // the scale is then undone (up to a factor).
    vec3 shadowSpaceNormal = transpose(inverse(mat3(transforms.shadowMap))) * normal.xyz;
    lightSpaceNormal = vec3(1.0, -2.0, -1.0) * shadowSpaceNormal;
}
