
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 aA;
layout(location = 5) in vec4 aB;
layout(std140) uniform VekScene
{
    vec4 uR0;
    vec4 uR1;
    vec4 uR2;
    vec4 uCam;
    vec4 uP;
    vec4 uQ;
    vec4 uGain;
    vec4 uBlue;
    vec4 uGold;
};
out vec3 vView;
out float vAcross;
out float vAlong;
out float vPlane;
flat out vec3 vInfo;

const float NEAR = 0.04;

vec3 toView(vec3 p)
{
    vec3 q = (p - uCam.xyz) * uCam.w;
    return vec3(dot(uR0.xyz, q), dot(uR1.xyz, q), dot(uR2.xyz, q));
}

void main()
{
    vec3 va = toView(aA.xyz);
    vec3 vb = toView(aB.xyz);
    float za = -va.z;
    float zb = -vb.z;
    if ((za < NEAR && zb < NEAR) || min(za, zb) > uP.x)
    {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    float ta = 0.0;
    float tb = 1.0;
    if (za < NEAR)
        ta = (NEAR - za) / (zb - za);
    if (zb < NEAR)
        tb = (za - NEAR) / (za - zb);
    vec3 ca = mix(va, vb, ta);
    vec3 cb = mix(va, vb, tb);
    vec2 sa = ca.xy * 1.4 / -ca.z;
    vec2 sb = cb.xy * 1.4 / -cb.z;

    float wPx = 4.0 * uP.y + 1.0;
    float w = wPx * 2.0 / vek_Res.y / vek_portraitUnit(1.0);
    vec2 d = sb - sa;
    float l = length(d);
    vec2 dir = l > 1e-6 ? d / l : vec2(1.0, 0.0);
    vec2 normal = vec2(-dir.y, dir.x);
    float t = aCorner.x;
    vec2 s = mix(sa, sb, t) + dir * (2.0 * t - 1.0) * w + normal * aCorner.y * w;
    float tt = mix(ta, tb, t);
    vec3 v = mix(va, vb, tt);
    float z = max(-v.z, NEAR);

    vec3 lattice = mix(aA.xyz, aB.xyz, tt);
    vView = v;
    vAcross = aCorner.y * wPx;
    vAlong = tt;
    vPlane = lattice.x - lattice.y - uBlue.w;
    vInfo = vec3(aA.w, aB.w, 0.25 * sqrt(3.0) * uCam.w);
    gl_Position = vec4(vek_sceneToClip(s, 1.0) * z, 0.0, z);
}
