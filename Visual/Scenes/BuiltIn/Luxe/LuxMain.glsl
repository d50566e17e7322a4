
void main()
{
    // portrait fit 1: in a tall frame the width spans -1..1
    vec2 s = vek_scenePos(vUv, 1.0);
    float px = 2.0 * vek_Res.w;
    vec3 c = lux_scene(s, px);
    vek_FragColor = vec4(lux_safe(vek_finite(max(c, 0.0))) * uD1.w * vek_Misc.x, 1.0);
}
