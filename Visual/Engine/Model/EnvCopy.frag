layout(std140) uniform VekScene
{
    vec4 uP; // gain, level-0 texel size
};
uniform sampler2D uSrc;

void main()
{
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            vec2 uv = vUv + (vec2(float(i), float(j)) - 1.5) * 0.25 * uP.yz;
            uv.y = clamp(uv.y, 0.0, 1.0);
            sum += texture(uSrc, uv).rgb;
        }
    vek_FragColor = vec4(max(sum / 16.0, vec3(0.0)) * uP.x, 1.0);
}
