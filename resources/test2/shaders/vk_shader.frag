#version 450

// Colours the lines by height, from dark valley green over grass and rock to
// snow, exactly as the OpenGL terrain does.

layout(location = 0) in float height;

layout(location = 0) out vec4 outColor;

const float maximumHeight = 63.75;

void main() {
    float t = clamp(height / maximumHeight, 0.0, 1.0);
    vec3 valley = vec3(0.05, 0.30, 0.25);
    vec3 grass = vec3(0.25, 0.60, 0.20);
    vec3 rock = vec3(0.55, 0.42, 0.28);
    vec3 snow = vec3(0.95, 0.95, 0.97);
    vec3 color = mix(valley, grass, smoothstep(0.0, 0.3, t));
    color = mix(color, rock, smoothstep(0.3, 0.6, t));
    color = mix(color, snow, smoothstep(0.65, 0.9, t));
    outColor = vec4(color, 1.0);
}
