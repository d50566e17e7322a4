
layout(std140) uniform VekScene
{
    vec4 uRight;
    vec4 uUp;
    vec4 uFwd;
    vec4 uA;
    vec4 uB;
    vec4 uSunCol;
    vec4 uCool;
    vec4 uWarm;
    vec4 uSunPos;
    vec4 uBody[10];
    vec4 uInfo[10];
    vec4 uAxis[10];
};

const float PFIT = 0.8;
#define PPU vek_portraitUnit(PFIT)
