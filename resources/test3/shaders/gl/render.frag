#version 330 core

// Camera pass: sunlight from the directional light, darkened where the
// shadow map has something nearer to the light, plus ambient and sky light,
// so that the sides turned away from the sun still show their shape.
//
// The cubes carry no normals, so their face normals are derived from the
// screen-space derivatives of the shadow-map coordinates. Those are an affine
// image of the world position: the light's rotation followed by the scale
// (1/60, 1/30, -1/60) of the orthographic projection and the bias. Undoing
// that scale turns their cross product into the normal in the light's view
// space (negated, since the scale mirrors depth), where the light shines
// along -z, so the diffuse term is simply the normal's z.

in vec4 shadowCoord;
in vec4 baseColor;
in vec3 lightSpaceNormal;

uniform sampler2D shadowMap;

out vec4 fragColor;

const vec3 sunColor = vec3(1.0, 0.93, 0.80);
const vec3 ambientColor = vec3(0.36, 0.38, 0.42);
const vec3 skyColor = vec3(0.50, 0.55, 0.66);
// The world's up direction in the light's view space.
const vec3 up = vec3(0.0, 0.912871, 0.408248);

float litFraction(vec3 coord, float cosine) {
    if (coord.x <= 0.0 || coord.x >= 1.0 || coord.y <= 0.0 || coord.y >= 1.0 || coord.z >= 1.0)
        return 1.0;
    // Steeper faces need more bias against self-shadowing.
    float bias = clamp(0.0015 * tan(acos(clamp(cosine, 0.05, 1.0))), 0.0003, 0.004);
    vec2 texel = 1.0 / vec2(textureSize(shadowMap, 0));
    float lit = 0.0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            lit += coord.z - bias > texture(shadowMap, coord.xy + vec2(dx, dy) * texel).r ? 0.0 : 1.0;
    return lit / 9.0;
}

void main() {
    vec3 coord = shadowCoord.xyz / shadowCoord.w;
    vec3 normal;
    if (dot(lightSpaceNormal, lightSpaceNormal) > 0.0) {
        normal = normalize(lightSpaceNormal);
    } else {
        vec3 faceNormal = cross(dFdx(coord), dFdy(coord));
        normal = normalize(-vec3(faceNormal.x, 2.0 * faceNormal.y, -faceNormal.z));
    }
    float cosine = normal.z;
    float lit = cosine > 0.0 ? litFraction(coord, cosine) : 0.0;
    float skyFactor = 0.5 + 0.5 * dot(normal, up);
    vec3 light = ambientColor + skyColor * skyFactor + sunColor * max(cosine, 0.0) * lit * 1.6;
    fragColor = vec4(baseColor.rgb * light, baseColor.a);
}
