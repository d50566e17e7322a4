uniform sampler2D vek_ShpK;
uniform sampler2D vek_TgtK;
vec2 N_target(float vek_id, float vek_count) {
    float vek_n = uI[A].z;
    if (vek_n < 0.5) return vec2(-1.0);
    float vek_f = (vek_id + 0.5) / max(vek_count, 1.0);
    int vek_i = int(clamp(floor(vek_f * vek_n), 0.0, vek_n - 1.0));
    vec4 vek_t = texelFetch(vek_TgtK, ivec2(vek_i % 256, vek_i / 256), 0);
    vec2 vek_q = vec2(vek_t.x * 65280.0 + vek_t.y * 255.0, vek_t.z * 65280.0 + vek_t.w * 255.0) / 65535.0;
    vec2 vek_j = vec2(vek_hash12(vec2(vek_id, 61.0)), vek_hash12(vec2(vek_id, 23.0))) - 0.5;
    return vek_q + vek_j * uI[B].xy;
}
vec2 N_target(int vek_id, int vek_count) { return N_target(float(vek_id), float(vek_count)); }
vec2 N_point(float vek_id, float vek_count) {
    vec2 vek_q = N_target(vek_id, vek_count);
    if (vek_q.x < -0.5) return vec2(0.0);
    return (vek_q - 0.5) * vec2(uI[A].x, 1.0) * uI[A].w;
}
vec2 N_point(int vek_id, int vek_count) { return N_point(float(vek_id), float(vek_count)); }
float N_shape(vec2 vek_p) {
    vec2 vek_q = vek_p / (vec2(max(uI[A].x, 0.001), 1.0) * max(uI[A].w, 0.001)) + 0.5;
    if (any(lessThan(vek_q, vec2(0.0))) || any(greaterThan(vek_q, vec2(1.0)))) return 0.0;
    return texture(vek_ShpK, vek_q).a * step(0.5, uI[A].y);
}
