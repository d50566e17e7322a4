layout(std140) uniform VekScene
{
    vec4 uRight;
    vec4 uUp;
    vec4 uFwd;
    vec4 uS0;
    vec4 uS1;
    vec4 uS2;
    vec4 uA;
    vec4 uB;
    vec4 uN;
    vec4 uCore;
    vec4 uFl;
    vec4 uM[2];
    vec4 uMB[2];
    vec4 uCool;
    vec4 uWarm;
};
