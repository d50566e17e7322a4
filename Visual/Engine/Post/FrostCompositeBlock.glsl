layout(std140) uniform VekScene
{
    vec4 uQuad;
    vec4 uScreen;
    vec4 uShape;
    vec4 uShape2;
    vec4 uCrop;
    vec4 uLevel;
    vec4 uLevel2;
    vec4 uTint;
};
