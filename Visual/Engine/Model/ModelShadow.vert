layout(std140) uniform VekScene
{
    mat4 uLightVP;
    mat4 uModel;
#ifdef VEK_SKIN
    mat4 uJoints[128];
#endif
};

layout(location = 0) in vec3 aPos;
#ifdef VEK_SKIN
layout(location = 4) in vec4 aJoints;
layout(location = 5) in vec4 aWeights;
#endif

void main()
{
    vec4 p = vec4(aPos, 1.0);
#ifdef VEK_SKIN
    ivec4 j = clamp(ivec4(aJoints + 0.5), ivec4(0), ivec4(127));
    p = (aWeights.x * uJoints[j.x] + aWeights.y * uJoints[j.y] + aWeights.z * uJoints[j.z]
         + aWeights.w * uJoints[j.w]) * p;
#endif
    gl_Position = uLightVP * (uModel * p);
}
