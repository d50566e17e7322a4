
#ifdef GL_ES
#define RB_LINEAR
#else
#define RB_LINEAR noperspective
#endif
RB_LINEAR in float vX;
RB_LINEAR in vec3 vCol;

void main()
{
    vek_FragColor = vec4(vCol * exp2(-vX * vX), 1.0);
}
