layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNor;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aTan;
#ifdef VEK_SKIN
layout(location = 4) in vec4 aJoints;
layout(location = 5) in vec4 aWeights;
#endif

out vec3 vWorld;
out vec3 vNor;
out vec4 vTan;
out vec2 vUv;
out vec4 vLight;

void main()
{
    vec4 p = vec4(aPos, 1.0);
    vec3 n = aNor;
    vec3 t = aTan.xyz;
#ifdef VEK_SKIN
    ivec4 j = clamp(ivec4(aJoints + 0.5), ivec4(0), ivec4(127));
    mat4 s = aWeights.x * uJoints[j.x] + aWeights.y * uJoints[j.y] + aWeights.z * uJoints[j.z]
             + aWeights.w * uJoints[j.w];
    p = s * p;
    n = mat3(s) * n;
    t = mat3(s) * t;
#endif
    vec4 world = uModel * p;
    vWorld = world.xyz;
    vNor = mat3(uNormal) * n;
    vTan = vec4(mat3(uModel) * t, aTan.w);
    vUv = uFit.z > 0.0 ? vec2((p.x - uFit.x) * uFit.z, 1.0 - (p.y - uFit.y) * uFit.w) : aUv;
    vLight = uLightVP * world;
    gl_Position = uMvp * p;
}
