// Scale and bias of the split-sum approximation for (n.v, roughness).
void main()
{
    float nv = max(vUv.x, 1e-3);
    float r = vUv.y;
    float a = r * r;
    float k = a / 2.0;
    vec3 v = vec3(sqrt(1.0 - nv * nv), 0.0, nv);
    float A = 0.0;
    float B = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        vec2 x = env_ham(i, 64);
        float phi = 6.2831853 * x.x;
        float cosTheta = sqrt((1.0 - x.y) / (1.0 + (a * a - 1.0) * x.y));
        float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
        vec3 h = vec3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
        vec3 l = 2.0 * dot(v, h) * h - v;
        float nl = max(l.z, 0.0);
        float nh = max(h.z, 0.0);
        float vh = max(dot(v, h), 0.0);
        if (nl > 0.0)
        {
            float g = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
            float gv = g * vh / max(nh * nv, 1e-4);
            float fc = pow(1.0 - vh, 5.0);
            A += (1.0 - fc) * gv;
            B += fc * gv;
        }
    }
    vek_FragColor = vec4(A / 64.0, B / 64.0, 0.0, 1.0);
}
