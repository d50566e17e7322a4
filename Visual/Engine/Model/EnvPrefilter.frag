layout(std140) uniform VekScene
{
    vec4 uP; // x the GGX alpha this step adds
};
uniform sampler2D uSrc;

void main()
{
    vec3 n = env_dir(vUv);
    float a = max(uP.x, 1e-4);
    vec3 t, b;
    env_basis(n, t, b);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        vec2 x = env_ham(i, 48);
        float phi = 6.2831853 * x.x;
        float cosTheta = sqrt((1.0 - x.y) / (1.0 + (a * a - 1.0) * x.y));
        float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
        vec3 h = normalize(t * (sinTheta * cos(phi)) + b * (sinTheta * sin(phi)) + n * cosTheta);
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nl = dot(n, l);
        if (nl > 0.0)
        {
            sum += env_fetch(uSrc, l) * nl;
            weight += nl;
        }
    }
    vek_FragColor = vec4(sum / max(weight, 1e-4), 1.0);
}
