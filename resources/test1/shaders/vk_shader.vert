#version 450

// A unit-sphere vertex, moved to the ball's centre and scaled to its size.
layout(location = 0) in vec4 inPosition;

layout(push_constant) uniform BallPosition {
    vec4 position;
} ball;

const float ballRadius = 0.01;

// Fixed camera on +z looking at the centre of the [-1, 1] cube, 45 degrees
// vertical field of view, 800 x 600, written straight in Vulkan's clip space
// (y down, depth 0..1).
const float eyeDistance = 3.5;
const float near = 0.1;
const float far = 10.0;
const float focal = 1.0 / tan(radians(45.0) / 2.0);
const float aspect = 800.0 / 600.0;
const mat4 viewProjection = mat4(
    focal / aspect, 0.0, 0.0, 0.0,
    0.0, -focal, 0.0, 0.0,
    0.0, 0.0, far / (near - far), -1.0,
    0.0, 0.0, far / (near - far) * -eyeDistance + near * far / (near - far), eyeDistance);

void main() {
    gl_Position = viewProjection * vec4(inPosition.xyz * ballRadius + ball.position.xyz, 1.0);
}
