#version 330 core

// Camera pass: diffuse light from the directional light, darkened where the
// shadow map has something nearer to the light.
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

const vec3 lightColor = vec3(1.0, 0.95, 0.85);
const vec3 ambientColor = vec3(0.30, 0.32, 0.38);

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
    vec3 light = ambientColor + lightColor * max(cosine, 0.0) * lit * 1.8;
    fragColor = vec4(baseColor.rgb * light, baseColor.a);
}
