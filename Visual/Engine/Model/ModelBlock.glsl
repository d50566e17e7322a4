layout(std140) uniform VekScene
{
    mat4 uMvp;
    mat4 uModel;
    mat4 uNormal;
    mat4 uLightVP;
    vec4 uBase;     // base colour factor
    vec4 uMat;      // metallic, roughness, alpha cutoff (-1 no mask), occlusion strength
    vec4 uEmis;     // emissive rgb, glow
    vec4 uLightDir; // direction the light travels, shadow strength
    vec4 uLightCol; // rgb, exposure
    vec4 uFlags;    // base, metallic-roughness, normal, occlusion texture present
    vec4 uFlags2;   // emissive texture present, sRGB output, normal scale, environment strength
    vec4 uEye;      // position, environment yaw
    vec4 uShadowP;  // shadow texel, bias, shadow on, blend pass
    vec4 uPreset;   // preset kind, glass alpha floor, distance pass, distance scale
    vec4 uFit;      // front clip: minimum x, minimum y, 1 / width, 1 / height; z = 0 off
    vec4 uTint;     // rgb, amount (0 off)
#ifdef VEK_SKIN
    mat4 uJoints[128];
#endif
};
