#version 450

// Shadow pass: the object seen from the light. Normal and colour are part of
// the vertex format both passes share, unused here.

layout(location = 0) in vec4 position;

layout(push_constant) uniform Transform {
    mat4 lightClip;
} transform;

void main() {
    gl_Position = transform.lightClip * position;
}
