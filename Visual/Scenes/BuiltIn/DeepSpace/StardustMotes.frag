
in vec2 vLocal;
in float vSharp;
in vec3 vColour;

void main()
{
    float d2 = dot(vLocal, vLocal);
    float g = exp(-1.4 * d2);
    float disc = 1.0 - smoothstep(0.55, 1.0, d2);
    vek_FragColor = vec4(vColour * mix(0.55 * disc, g, vSharp), 1.0);
}
