
in vec3 vView;
in float vAcross;
in float vAlong;
in float vPlane;
flat in vec3 vInfo;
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

void main()
{
    float dist = length(vView);
    float fog = (1.0 - smoothstep(0.2 * uP.x, uP.x, dist)) * smoothstep(0.03, 0.25, dist);
    fog *= fog;
    if (fog <= 0.0)
        discard;
    float profile = vek_lineGlow(vAcross, uP.y) + 0.12 * exp(-abs(vAcross) / (2.5 * uP.y));
    int o = int(vInfo.x + 0.5);
    float gain = uGain[o];
    vec3 col = (o == 0 || o == 2) ? uGold.rgb : uBlue.rgb;
    vec3 highlight = vek_Pal[4].rgb;

    float run = 0.0;
    float rnd = vInfo.y;
    if (rnd < 0.33)
    {
        float pos = fract(vek_Time.x * (0.25 + 0.35 * rnd) + 13.0 * rnd);
        float x = (vAlong - pos) * vInfo.z / 0.035;
        run = 1.6 * exp(-x * x);
    }
    float rf = 0.15 + 1.6 * uP.z;
    float xf = (length(vView - vec3(0.0, 0.0, -0.9)) - rf) / (0.07 + 0.05 * uP.z);
    float front = 1.3 * exp(-xf * xf) * exp(-2.2 * uP.z);
    float plane = 0.0;
    if (dist <= uQ.z + 0.3)
    {
        float dp = vPlane / 0.02;
        float xd = (dist - uQ.z) / 0.25;
        plane = exp(-dp * dp) * uQ.w * (1.2 + 3.0 * exp(-xd * xd));
    }
    vec3 colour = col * 0.24 * gain + mix(col, highlight, 0.5) * (run + front) * (0.35 + 0.65 * gain)
                + mix(col, highlight, 0.6) * plane;
    float near = clamp(0.7 / max(dist, 0.1), 0.4, 2.0);
    vek_FragColor = vec4(colour * profile * fog * near * uP.w, 1.0);
}
