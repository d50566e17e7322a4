layout(std140) uniform VekScene { vec4 uFinal; vec4 uTitleRect; vec4 uTitle2; vec4 uHdr; };
in vec2 vUv;
uniform sampler2D uSrc;
uniform sampler2D uTitle;
void main()
{
    vec3 c = post_srgbDecode(texture(uSrc, vUv).rgb);
#ifndef VEK_NO_TITLE
    vec4 r = uTitleRect;
    float alpha = uTitle2.x;
    if (alpha > 0.0 && vUv.x >= r.x && vUv.x <= r.z && vUv.y >= r.y && vUv.y <= r.w)
    {
        vec2 t = (vUv - r.xy) / (r.zw - r.xy);
        t.y = 1.0 - t.y; // picture rows run top to bottom
        float ab = uTitle2.y / max(r.z - r.x, 0.0001);
        vec4 m = texture(uTitle, t);
        vec3 colour = post_srgbDecode(vec3(texture(uTitle, t + vec2(ab, 0.0)).r, m.g, texture(uTitle, t - vec2(ab, 0.0)).b));
        c = mix(c, colour, m.a * alpha);
    }
#endif
    float aspect = uFinal.z;
    vec2 v = (vUv - 0.5) * vec2(aspect, 1.0);
    c *= 1.0 - uFinal.y * smoothstep(0.35, 1.0, length(v) / (0.5 * length(vec2(aspect, 1.0))));
    vec3 e = post_srgbEncode(clamp(c, 0.0, 1.0));
    uvec2 fc = uvec2(gl_FragCoord.xy);
    uint seed = fc.x * 1973u + fc.y * 9277u + uint(vek_Time.w) * 26699u;
    // pure black stays pure black on an OLED screen
    if (! (uHdr.z > 0.5 && max(e.r, max(e.g, e.b)) <= 0.0))
        e += (vek_rand(seed ^ 0x5bd1e995u) - 0.5) / 255.0;
    // clamped as an 8-bit target would, for a host framebuffer it may draw into directly
    vek_FragColor = vec4(clamp(e, 0.0, 1.0), 1.0);
}
