#define N_has (uI[A].y > 0.5)
#define N_aspect uI[A].x
vec4 N_at(vec2 vek_uv) {
    vec4 vek_c = texture(vek_ShpK, clamp(vek_uv, 0.0, 1.0));
    vek_c.rgb = pow(vek_c.rgb, vec3(2.2));
    bool vek_in = all(greaterThanEqual(vek_uv, vec2(0.0))) && all(lessThanEqual(vek_uv, vec2(1.0)));
    if (!vek_in || !(uI[A].y > 0.5)) vek_c.a = 0.0;
    return vek_c;
}
