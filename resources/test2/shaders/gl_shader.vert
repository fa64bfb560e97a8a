#version 330 core

// A terrain vertex (x, height, z, 1) to clip space; the height goes on to
// colour the wireframe.

layout(location = 0) in vec4 position;

uniform mat4 MVP;

out float height;

void main() {
    gl_Position = MVP * position;
    height = position.y;
}
