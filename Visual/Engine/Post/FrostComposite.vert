void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 px = mix(uQuad.xy, uQuad.zw, corner);
    gl_Position = vec4(px * uScreen.xy * 2.0 - 1.0, 0.0, 1.0);
}
