#version 450

// The ball's colour, lit from the upper left so that the balls read as
// spheres rather than flat dots.

layout(location = 0) in vec3 normal;

layout(push_constant) uniform BallColor {
    layout(offset = 16) vec4 color;
} ball;

layout(location = 0) out vec4 outColor;

const vec3 towardsLight = normalize(vec3(-0.4, 0.7, 0.6));

void main() {
    float diffuse = max(dot(normalize(normal), towardsLight), 0.0);
    outColor = vec4(ball.color.rgb * (0.3 + 0.7 * diffuse), ball.color.a);
}
