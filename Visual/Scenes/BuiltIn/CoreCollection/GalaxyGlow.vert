
out vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uD;
};

// The box |x| <= R, |y| <= R cos(tilt) of the galaxy's plane on screen, a strip of four corners: past the radius
// uD.x the glow adds less than 1/512, so the pixels outside it are not shaded at all.
void main()
{
    vec2 corner = vec2((gl_VertexID & 1) == 0 ? -1.0 : 1.0, (gl_VertexID & 2) == 0 ? -1.0 : 1.0);
    vec2 g = corner * uD.x * vec2(1.0, max(uA.y, 0.001));
    // the fragment stage's roll turned back, then its size
    vec2 s = vec2(uB.x * g.x - uB.y * g.y, uB.y * g.x + uB.x * g.y) * uB.z;
    vec2 clip = vek_sceneToClip(s, 1.0);
    vUv = clip * 0.5 + 0.5;
    gl_Position = vec4(clip, 0.0, 1.0);
}
