
out vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
};

// The square around the disc where the view ray meets the ball's bounding sphere, a strip of four corners: every
// pixel outside it adds exactly nothing, so it is not shaded at all. The radius is the fragment stage's.
void main()
{
    float height = uA.z + uB.x * vek_Groups.x + uB.y * vek_Pulse.x + 0.2 * vek_Pulse.y + 0.15 * vek_Pulse.w;
    float R = 0.84 + 0.12 * vek_Groups.x + height + 0.25 + uC.y;
    // the ray meets the sphere of radius R seen from 3 with a focal 1.7 where |uv| < 1.7 R / sqrt(9 - R^2); a
    // margin keeps the rounding of the edge pixels inside
    float reach = R < 2.99 ? 1.7 * abs(R) / sqrt(9.0 - R * R) : 1.0e4;
    float extent = (1.02 * reach + 0.02) / mix(1.0, 0.72, vek_tall());
    vec2 corner = vec2((gl_VertexID & 1) == 0 ? -1.0 : 1.0, (gl_VertexID & 2) == 0 ? -1.0 : 1.0);
    vec2 clip = clamp(vek_sceneToClip(corner * extent, 1.0), -1.0, 1.0);
    vUv = clip * 0.5 + 0.5;
    gl_Position = vec4(clip, 0.0, 1.0);
}
