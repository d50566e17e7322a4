
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 aA;
layout(location = 5) in vec4 aB;
out vec2 vCorner;
out float vHeat;
out float vAlpha;

void main()
{
    vec2 toClip = vec2(vek_Res.y / max(vek_Res.x, 1.0), 1.0);
    vec2 clip;
    if (vek_aspect() < 1.0)
        clip = vek_sceneToClip(aA.xy * 0.9, 1.0) + aCorner * aA.z * toClip;
    else
        clip = (aA.xy * 0.9 + aCorner * aA.z) * toClip;
    gl_Position = vec4(clip, 0.0, 1.0);
    vCorner = aCorner;
    vHeat = aA.w;
    vAlpha = aB.x;
}
