layout(std140) uniform VekScene
{
    vec4 uP; // gain, level-0 texel size
};
uniform sampler2D uSrc;

// Front and back both see the picture, mirrored.
vec3 wrap_lookup(vec2 uv)
{
    vec3 d = env_dir(uv);
    float lon = (abs(d.x) + abs(d.z) > 0.0) ? atan(d.x, -d.z) : 0.0;
    vec2 p = clamp(vec2(0.5 + 0.5 * sin(lon), 0.5 + 0.5 * d.y), 0.0, 1.0);
    return texture(uSrc, p).rgb;
}

void main()
{
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += wrap_lookup(vUv + (vec2(float(i), float(j)) - 1.5) * 0.25 * uP.yz);
    vec3 c = sum / 16.0;

    vec3 d = env_dir(vUv);
    float row = vUv.y > 0.5 ? 0.98 : 0.02;
    vec3 pole = vec3(0.0);
    for (int k = 0; k < 8; ++k)
        pole += texture(uSrc, vec2((float(k) + 0.5) / 8.0, row)).rgb;
    c = mix(c, pole / 8.0, smoothstep(0.75, 0.98, abs(d.y)));
    vek_FragColor = vec4(max(c, vec3(0.0)) * uP.x, 1.0);
}
