#version 330 core

// Depth pass: the object seen from the light.

layout(location = 0) in vec4 position;

uniform mat4 MVP;

void main() {
    gl_Position = MVP * position;
}
