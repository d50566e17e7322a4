
noperspective in float vX;
noperspective in vec3 vCol;

void main()
{
    vek_FragColor = vec4(vCol * exp2(-vX * vX), 1.0);
}
