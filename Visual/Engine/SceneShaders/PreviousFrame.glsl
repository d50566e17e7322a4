uniform sampler2D vek_PrevTex;
vec3 vek_prev(vec2 vek_at) {
    return texture(vek_PrevTex, clamp(vek_at, 0.0, 1.0)).rgb / max(uD1.w * vek_Misc.x, 0.001);
}
vec3 vek_prevPx(vec2 vek_offsetPx) { return vek_prev(vUv + vek_offsetPx * vek_Res.zw); }
