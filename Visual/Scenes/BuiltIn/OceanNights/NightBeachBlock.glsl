
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uW[16];
    vec4 uS;
    vec4 uC;
    vec4 uM;
    vec4 uSea;
    vec4 uGold;
    vec4 uB;
    vec4 uB2;
    vec4 uSand;
};

const float FOCAL = 1.8;

