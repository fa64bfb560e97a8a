#version 330 core

// One ball: the unit sphere of the mesh, shrunk to a ball and moved to the
// ball's centre, then the [-1, 1] cube is turned a little and seen in
// perspective from in front of it.

layout(location = 0) in vec4 vertex;

uniform vec4 objPosition;
// Of the window's framebuffer, so that the balls are round at any size.
uniform float aspect;

out vec3 normal;

const float ballRadius = 0.014;
const float yaw = radians(35.0);
const float pitch = radians(30.0);
const float cameraDistance = 5.2;
const float fieldOfView = radians(45.0);
const float near = 0.1;
const float far = 20.0;

vec3 turn(vec3 p) {
    vec3 q = vec3(cos(yaw) * p.x + sin(yaw) * p.z, p.y, -sin(yaw) * p.x + cos(yaw) * p.z);
    return vec3(q.x, cos(pitch) * q.y - sin(pitch) * q.z, sin(pitch) * q.y + cos(pitch) * q.z);
}

void main() {
    vec3 world = vertex.xyz * ballRadius + objPosition.xyz;
    vec3 eye = turn(world) - vec3(0.0, 0.0, cameraDistance);
    float f = 1.0 / tan(fieldOfView * 0.5);
    gl_Position = vec4(eye.x * f / aspect, eye.y * f,
                       (eye.z * (far + near) + 2.0 * far * near) / (near - far), -eye.z);
    normal = turn(vertex.xyz);
}
