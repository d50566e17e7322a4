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
    // this frame's statistics carry the previous limited frame's luminance in blue (the paired statistics), the
    // same bytes as uStatsPrev's red, so one filtered read gives both
    vec4 stats = texture(uStatsCur, vUv);
    float d = abs(stats.r - stats.b);
    float w = d <= uLim.y ? 1.0 : uLim.y / d;
    vec3 prev = texture(uPrev, vUv).rgb;
    vek_FragColor = vec4(post_srgbEncode(mix(post_srgbDecode(prev), post_srgbDecode(cur), w)), 1.0);
}
