layout(std140) uniform VekScene { vec4 uLim; };
in vec2 vUv;
uniform sampler2D uCur;
uniform sampler2D uPrev;
uniform sampler2D uStatsCur;
uniform sampler2D uStatsPrev;
void main()
{
    vec3 cur = texture(uCur, vUv).rgb;
    if (uLim.x < 0.5)
    {
        vek_FragColor = vec4(cur, 1.0);
        return;
    }
    float d = abs(texture(uStatsCur, vUv).r - texture(uStatsPrev, vUv).r);
    float w = d <= uLim.y ? 1.0 : uLim.y / d;
    vec3 prev = texture(uPrev, vUv).rgb;
    vek_FragColor = vec4(vek_srgbEncode(mix(vek_srgbDecode(prev), vek_srgbDecode(cur), w)), 1.0);
}
