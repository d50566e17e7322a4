uniform sampler2D uBlur;
void main()
{
    vec2 p = gl_FragCoord.xy;
    float r = uShape2.x;
    vec2 q = abs(p - uShape.xy) - uShape.zw + r;
    float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float cover = clamp(0.5 - dist, 0.0, 1.0);
    if (cover <= 0.0)
        discard;
    vec2 cut = (p * uScreen.xy - uCrop.xy) / uCrop.zw;
    vec3 c = texture(uBlur, clamp(cut * uLevel.xy, uLevel2.xy, uLevel.zw)).rgb;
    float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = clamp(mix(vec3(y), c, uShape2.y), 0.0, 1.0);
    c = mix(c, uTint.rgb, uTint.a);
    // the blur is smooth enough to band in 8 bits
    c += (vek_hash12(p) - 0.5) / 255.0;
    vek_FragColor = vec4(c, cover);
}
