
in float vD;
in float vSigma;
in vec3 vCol;

void main()
{
    float g = exp(-0.5 * vD * vD / (vSigma * vSigma));
    vek_FragColor = vec4(vCol * g, 1.0);
}
