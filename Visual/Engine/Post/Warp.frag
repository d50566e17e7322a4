layout(std140) uniform VekScene { vec4 uWarp; vec4 uWarp2; };
in vec2 vUv;
uniform sampler2D uSrc;
void main()
{
    float aspect = uWarp2.w;
    vec2 p = vUv - 0.5;
    p.x *= aspect;
    p = vek_rot2(-uWarp.y) * p / max(uWarp.x, 0.01);
#ifdef VEK_STILL
    vec2 swirl = vec2(0.0);
#else
    vec2 q = 2.5 * p;
    float t = 0.07 * vek_Time.x;
    vec2 swirl = vec2(vek_noise2(q + vec2(t, 0.0)), vek_noise2(q + vec2(17.0, -t))) * uWarp2.y;
#endif
    p.x /= aspect;
    vec2 uv = p + 0.5 - uWarp.zw + swirl;
    vec3 c = vek_finite(texture(uSrc, uv).rgb);
    c = max(c * uWarp2.x - uWarp2.z, 0.0);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        c = vec3(0.0);
    vek_FragColor = vec4(c, 1.0);
}
