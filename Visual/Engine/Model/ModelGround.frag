layout(std140) uniform VekScene
{
    mat4 uVp;
    mat4 uLvp;
    vec4 uG;
    vec4 uS;
};
uniform sampler2D uShadow;

in vec2 vSquare;
in vec4 vLight;

void main()
{
    float d = length(vSquare);
    float fade = 1.0 - smoothstep(0.55, 1.0, d);
    float shade = 0.0;
    if (uS.z > 0.5)
    {
        vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
        if (all(greaterThanEqual(p, vec3(0.0))) && all(lessThanEqual(p, vec3(1.0))))
        {
            float shadowed = 0.0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                {
                    float depth = texture(uShadow, p.xy + vec2(float(i), float(j)) * 1.6 * uS.y).r;
                    shadowed += depth < p.z - 0.002 ? 1.0 : 0.0;
                }
            shade = shadowed / 25.0 * uS.w;
        }
    }
    float contact = (1.0 - smoothstep(0.15, 0.75, d)) * 0.5;
    float k = clamp(max(shade, contact) * uS.x * fade, 0.0, 0.95);
    vek_FragColor = vec4(0.0, 0.0, 0.0, k);
}
