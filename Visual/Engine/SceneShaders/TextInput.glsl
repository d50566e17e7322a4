#define N_len int(uI[H].x + 0.5)
#define N_width uI[H].y
float N_glyph(int i, vec2 vek_q) {
    vec4 vek_g = uI[G + i];
    float vek_d = 1000.0;
    for (int k = 0; k < 12; ++k) {
        if (float(k) >= vek_g.z) break;
        vec4 vek_s = uI[S + i * 12 + k];
        vec2 vek_pa = vek_q - vek_s.xy;
        vec2 vek_ba = vek_s.zw - vek_s.xy;
        float vek_h = clamp(dot(vek_pa, vek_ba) / max(dot(vek_ba, vek_ba), 1e-8), 0.0, 1.0);
        vek_d = min(vek_d, length(vek_pa - vek_ba * vek_h));
    }
    return vek_d;
}
float N_at(vec2 vek_p, out int vek_letter) {
    vek_p += vec2(N_width * 0.5, 0.5);
    float vek_best = 1000.0;
    vek_letter = -1;
    for (int i = 0; i < M; ++i) {
        if (i >= N_len) break;
        vec4 vek_g = uI[G + i];
        float vek_dx = max(max(vek_g.x - vek_p.x, vek_p.x - (vek_g.x + vek_g.w)), 0.0);
        if (vek_dx > vek_best) continue;
        float vek_d = N_glyph(i, vek_p - vec2(vek_g.x, 0.0));
        if (vek_d < vek_best) { vek_best = vek_d; vek_letter = i; }
    }
    return vek_best;
}
float N(vec2 vek_p) { int vek_l; return N_at(vek_p, vek_l); }
float N_left(int i) { return uI[G + i].x - N_width * 0.5; }
