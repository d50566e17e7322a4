
in vec2 vUv;
layout(std140) uniform VekScene { vec4 uM[2]; };
uniform sampler2D uGrad;

float warmT(float w)
{
    w = clamp(w, 0.0, 1.0);
    return mix(1.0 - w, w, uM[0].z);
}

void main()
{
    float a = vek_Res.x * vek_Res.w;
    vec2 p = vec2((2.0 * vUv.x - 1.0) * a, 2.0 * vUv.y - 1.0);
    // in a tall frame the moon moves up
    p.y -= 0.14 * vek_tall();
    // inside disc A and outside disc B
    float dA = length(p - vec2(0.0, 0.20)) - 0.50;
    float dB = length(p - vec2(0.21, 0.31)) - 0.46;
    float d = max(dA, -dB);
    float px = 2.0 * vek_Res.w;
    float rimW = 1.3 * px * max(vek_Misc.w, 0.5);
    float rim = exp(-0.5 * d * d / (rimW * rimW));
    float outer = smoothstep(-0.01, 0.01, abs(dB) - abs(dA));
    float glow = uM[0].x;
    float inside = d <= 0.0 ? 1.0 : 0.0;
    float body = inside * (0.035 * exp(d / 0.05) + 0.010 + 0.012 * smoothstep(0.3, 1.0, sin(9.0 * (p.x - p.y) + 1.0)));
    float halo = exp(-max(d, 0.0) / 0.09) * (1.0 - inside) * 0.05;
    vec3 warm = vek_gradient(uGrad, warmT(0.85));
    vec3 hi = vek_gradient(uGrad, 0.5);
    vec3 cool = vek_gradient(uGrad, warmT(0.0));
    vec3 c = rim * mix(0.6 * cool, mix(warm, hi, 0.4), outer) * (0.35 + 1.6 * glow)
           + body * mix(cool, hi, 0.3) * (0.7 + 0.6 * uM[0].y) + halo * warm * (0.25 + 1.2 * glow);
    vek_FragColor = vec4(c * uM[0].w, 1.0);
}
