
in float vX;
in vec3 vCol;

void main()
{
    vek_FragColor = vec4(vCol * exp(-0.5 * vX * vX), 1.0);
}
