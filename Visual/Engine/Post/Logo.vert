layout(location = 0) in vec2 aCorner;
out vec2 vUv;
void main()
{
    vec2 p = aCorner * uRect.zw * 1.25;
    float c = cos(uL.x), s = sin(uL.x);
    p = vec2(p.x * c - p.y * s, p.x * s + p.y * c);
    vec2 px = uRect.xy + p;
    gl_Position = vec4(px.x * 2.0 / max(vek_Res.x, 1.0) - 1.0, 1.0 - px.y * 2.0 / max(vek_Res.y, 1.0), 0.0, 1.0);
    vUv = aCorner * 0.625 + 0.5;
}
