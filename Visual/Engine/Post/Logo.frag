in vec2 vUv;
uniform sampler2D uLogo;
// premultiplied linear light; nothing outside the picture
vec4 tapLogo(vec2 uv)
{
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
        return vec4(0.0);
    vec4 t = texture(uLogo, uv);
    return vec4(vek_srgbDecode(t.rgb) * t.a, t.a);
}
void main()
{
    vec4 c = tapLogo(vUv);
    vec3 halo = vec3(0.0);
    if (uL.w > 0.0)
    {
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 12; ++i)
        {
            float a = float(i) * (VEK_TAU / 12.0);
            vec2 d = vec2(cos(a), sin(a));
            sum += tapLogo(vUv + d * 0.035) + tapLogo(vUv + d * 0.07);
        }
        halo = sum.rgb / 24.0;
    }
    vek_FragColor = vec4(c.rgb * uL.y + halo * uL.w * 1.6 * (1.0 - c.a), c.a) * uL.z;
}
