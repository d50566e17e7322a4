
in vec2 vCorner;
in vec3 vColour;

void main()
{
    float a = exp(-4.5 * dot(vCorner, vCorner));
    vek_FragColor = vec4(vColour * a, 1.0);
}
