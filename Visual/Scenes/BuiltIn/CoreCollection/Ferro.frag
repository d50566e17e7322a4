
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
};

float spikeHeight()
{
    return uA.z + uB.x * vek_Groups.x + uB.y * vek_Pulse.x + 0.2 * vek_Pulse.y + 0.15 * vek_Pulse.w;
}

// the signed distance of the spiked ball, scaled by 0.42 so that a march step stays safely under the true distance
float field(vec3 p, float height)
{
    float ph = vek_Time.z * uB.z;
    float c = cos(0.35 * ph);
    float s = sin(0.35 * ph);
    p = vec3(c * p.x + s * p.z, p.y, -s * p.x + c * p.z);
    c = cos(0.21 * ph);
    s = sin(0.21 * ph);
    p = vec3(p.x, c * p.y - s * p.z, s * p.y + c * p.z);
    float r = length(p);
    vec3 d = p / max(r, 0.0001);
    float k = (5.0 + 5.0 * vek_Groups.z + 4.0 * vek_Macro.y) * uA.w;
    float w = sin(d.x * k + 0.9 * ph) * sin(d.y * k * 1.13 - 0.7 * ph) * sin(d.z * k * 0.91 + 0.5 * ph);
    float spikes = max(w, 0.0);
    spikes = spikes * spikes * spikes;
    return (r - (0.72 + 0.12 * vek_Groups.x) - height * spikes - uA.x) * 0.42;
}

vec3 normalAt(vec3 p, float height)
{
    const float e = 0.003;
    return normalize(vec3(field(p + vec3(e, 0.0, 0.0), height) - field(p - vec3(e, 0.0, 0.0), height),
                          field(p + vec3(0.0, e, 0.0), height) - field(p - vec3(0.0, e, 0.0), height),
                          field(p + vec3(0.0, 0.0, e), height) - field(p - vec3(0.0, 0.0, e), height)));
}

void main()
{
    // a tall frame shows the ball a little larger
    vec2 uv = vek_scenePos(vUv, 1.0) * mix(1.0, 0.72, vek_tall());
    vec3 ro = vec3(0.0, 0.0, 3.0);
    vec3 rd = normalize(vec3(uv, -1.7));
    float height = spikeHeight();
    float R = 0.84 + 0.12 * vek_Groups.x + height + 0.25 + uC.y;

    vec3 colour = vec3(0.0);
    float b = dot(ro, rd);
    float disc = b * b - (dot(ro, ro) - R * R);
    if (disc > 0.0)
    {
        float root = sqrt(disc);
        float t = max(-b - root, 0.0);
        float far = -b + root;
        float steps = 24.0 + 40.0 * vek_Misc.z;
        float closest = 1e9;
        bool hit = false;
        for (int i = 0; i < 64; ++i)
        {
            if (float(i) >= steps)
                break;
            float d = field(ro + rd * t, height);
            closest = min(closest, d);
            if (d < 0.002)
            {
                hit = true;
                break;
            }
            t += d;
            if (t > far)
                break;
        }
        if (hit)
        {
            vec3 p = ro + rd * t;
            vec3 n = normalAt(p, height);
            vec3 v = -rd;
            vec3 l1 = normalize(vec3(1.2, 1.8, 2.0));
            vec3 l2 = normalize(vec3(-1.8, -0.8, 1.2));
            float spec1 = pow(max(dot(n, normalize(l1 + v)), 0.0), 60.0);
            float spec2 = pow(max(dot(n, normalize(l2 + v)), 0.0), 20.0);
            float fresnel = 1.0 - max(dot(n, v), 0.0);
            fresnel = fresnel * fresnel * fresnel;
            colour = vek_Pal[1].rgb * 0.6 + mix(vek_Pal[4].rgb, vec3(1.0), 0.5) * spec1 * 1.3
                   + vek_Pal[2].rgb * spec2 * 0.6
                   + mix(vek_Pal[2].rgb, vek_Pal[3].rgb, 0.5 * n.y + 0.5) * fresnel * (0.8 + vek_Pulse.x);
        }
        else
        {
            // the glow fades to nothing well inside the bounding sphere, so its edge never shows
            float a = (uB.w + 0.07 * vek_Level.x) / (max(closest, 0.0) + 0.05);
            colour = vek_Pal[2].rgb * pow(a, 1.3) * 0.4 * (1.0 - smoothstep(0.02, 0.09, closest));
        }
    }
    vek_FragColor = vec4(colour * 0.6 * (0.5 + 0.7 * vek_Misc.x) * uC.x, 1.0);
}
