in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uD0;
    vec4 uD1;
    vec4 uS[4];
};
