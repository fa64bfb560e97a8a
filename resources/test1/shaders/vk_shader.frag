#version 450

layout(push_constant) uniform BallColor {
    layout(offset = 16) vec4 color;
} ball;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = ball.color;
}
