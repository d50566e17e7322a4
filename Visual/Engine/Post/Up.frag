layout(std140) uniform VekScene { vec4 uUp; };
in vec2 vUv;
uniform sampler2D uLow;
uniform sampler2D uHigh;
void main()
{
    // The 3x3 tent of bilinear taps one low texel apart (the chain's radius 1) is, per axis, a four-texel kernel
    // (1 - f, 2 - f, 1 + f, f) / 4 around the texel pair the pixel falls between: two bilinear taps per axis give
    // it exactly, so four taps replace nine.
    vec2 texel = uUp.xy;
    vec2 pos = vUv / texel - 0.5;
    vec2 i = floor(pos);
    vec2 f = pos - i;
    vec2 wa = (3.0 - 2.0 * f) * 0.25, wb = (1.0 + 2.0 * f) * 0.25;
    vec2 pa = (i - 0.5 + (2.0 - f) / (3.0 - 2.0 * f)) * texel;
    vec2 pb = (i + 1.5 + f / (1.0 + 2.0 * f)) * texel;
    vec3 s = (texture(uLow, vec2(pa.x, pa.y)).rgb * wa.x + texture(uLow, vec2(pb.x, pa.y)).rgb * wb.x) * wa.y
        + (texture(uLow, vec2(pa.x, pb.y)).rgb * wa.x + texture(uLow, vec2(pb.x, pb.y)).rgb * wb.x) * wb.y;
    if (uUp.w > 0.5)
        s += texture(uHigh, vUv).rgb;
    vek_FragColor = vec4(s, 1.0);
}
