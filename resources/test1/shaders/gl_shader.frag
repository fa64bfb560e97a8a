#version 330 core

// The ball's colour, lit from the upper left so that the balls read as
// spheres rather than flat dots.

in vec3 normal;

uniform vec4 objColor;

out vec4 fragColor;

const vec3 towardsLight = normalize(vec3(-0.4, 0.7, 0.6));

void main() {
    float diffuse = max(dot(normalize(normal), towardsLight), 0.0);
    fragColor = vec4(objColor.rgb * (0.3 + 0.7 * diffuse), objColor.a);
}
