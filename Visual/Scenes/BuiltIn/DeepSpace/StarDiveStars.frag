
in vec2 vLocal;
in float vSegment;
in vec3 vColour;

void main()
{
    vec2 q = vec2(max(abs(vLocal.x) - vSegment, 0.0), vLocal.y);
    vek_FragColor = vec4(vColour * exp(-1.1 * dot(q, q)), 1.0);
}
