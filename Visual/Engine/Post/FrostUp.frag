layout(std140) uniform VekScene { vec4 uRect; vec4 uClamp; vec4 uTap; };
in vec2 vUv;
uniform sampler2D uSrc;
vec3 tapAt(vec2 uv) { return texture(uSrc, clamp(uv, uClamp.xy, uClamp.zw)).rgb; }
void main()
{
    vec2 uv = uRect.xy + vUv * uRect.zw;
    vec2 o = uTap.xy;
    vec3 s = tapAt(uv + vec2(-2.0 * o.x, 0.0)) + tapAt(uv + vec2(2.0 * o.x, 0.0)) + tapAt(uv + vec2(0.0, -2.0 * o.y))
        + tapAt(uv + vec2(0.0, 2.0 * o.y))
        + 2.0 * (tapAt(uv + vec2(-o.x, o.y)) + tapAt(uv + o) + tapAt(uv + vec2(o.x, -o.y)) + tapAt(uv - o));
    vek_FragColor = vec4(s / 12.0, 1.0);
}
