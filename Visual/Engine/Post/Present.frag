layout(std140) uniform VekScene { vec4 uPresent; };
in vec2 vUv;
uniform sampler2D uSrc;
vec3 at(vec2 uv) { return texture(uSrc, uv).rgb; }
void main()
{
    if (uPresent.w < 0.5)
    {
        vek_FragColor = vec4(at(vUv), 1.0);
        return;
    }
    // Catmull-Rom in nine bilinear taps
    vec2 texel = uPresent.xy;
    vec2 pos = vUv / texel;
    vec2 t1 = floor(pos - 0.5) + 0.5;
    vec2 f = pos - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) * texel;
    vec2 p12 = (t1 + w2 / w12) * texel;
    vec2 p3 = (t1 + 2.0) * texel;
    vec3 e = (at(vec2(p0.x, p0.y)) * w0.x + at(vec2(p12.x, p0.y)) * w12.x + at(vec2(p3.x, p0.y)) * w3.x) * w0.y
        + (at(vec2(p0.x, p12.y)) * w0.x + at(vec2(p12.x, p12.y)) * w12.x + at(vec2(p3.x, p12.y)) * w3.x) * w12.y
        + (at(vec2(p0.x, p3.y)) * w0.x + at(vec2(p12.x, p3.y)) * w12.x + at(vec2(p3.x, p3.y)) * w3.x) * w3.y;
    e = max(e, 0.0);
    // contrast-adaptive sharpening on the source's own neighbours
    vec3 b = at(vUv + vec2(0.0, -texel.y)), h = at(vUv + vec2(0.0, texel.y));
    vec3 d = at(vUv + vec2(-texel.x, 0.0)), r = at(vUv + vec2(texel.x, 0.0));
    vec3 mn = min(min(min(b, h), min(d, r)), e);
    vec3 mx = max(max(max(b, h), max(d, r)), e);
    vec3 amp = sqrt(clamp(min(mn, 2.0 - mx) / max(mx, vec3(0.0001)), 0.0, 1.0));
    vec3 w = amp * mix(-0.125, -0.2, uPresent.z);
    vec3 c = (w * (b + h + d + r) + e) / (1.0 + 4.0 * w);
    vek_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
