layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };
in vec2 vQ;
in float vLen;
in vec4 vCol;
vec3 vek_spriteRule(vec3 c) { if (uS.y > 0.5) c.g = max(c.g, 0.39 * c.r - c.b); return c; }
float vek_spriteAlpha() {
    float x = max(abs(vQ.x) - vLen, 0.0);
    float r2 = x * x + vQ.y * vQ.y;
    if (uP.y > 0.5 && uP.y < 1.5) return smoothstep(1.0, 0.8, sqrt(r2));
    return exp(-4.0 * r2) * (1.0 - smoothstep(0.8, 1.0, r2));
}
