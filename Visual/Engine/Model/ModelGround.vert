layout(std140) uniform VekScene
{
    mat4 uVp;
    mat4 uLvp;
    vec4 uG; // centre x, lowest y, centre z, half size
    vec4 uS; // strength, shadow texel, shadow on, shadow darkness
};

layout(location = 0) in vec2 aPos;

out vec2 vSquare;
out vec4 vLight;

void main()
{
    vec4 world = vec4(uG.x + aPos.x * uG.w, uG.y, uG.z + aPos.y * uG.w, 1.0);
    vSquare = aPos;
    vLight = uLvp * world;
    gl_Position = uVp * world;
}
