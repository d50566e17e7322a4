
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec3 aData;
out vec3 vData;

void main()
{
    vData = aData;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
