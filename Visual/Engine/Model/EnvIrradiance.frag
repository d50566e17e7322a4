uniform sampler2D uSrc;

void main()
{
    vec3 n = env_dir(vUv);
    vec3 t, b;
    env_basis(n, t, b);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 64; ++i)
    {
        vec2 x = env_ham(i, 64);
        float phi = 6.2831853 * x.x;
        float sinTheta = sqrt(x.y);
        float cosTheta = sqrt(1.0 - x.y);
        vec3 l = t * (sinTheta * cos(phi)) + b * (sinTheta * sin(phi)) + n * cosTheta;
        sum += env_fetch(uSrc, l);
    }
    vek_FragColor = vec4(sum / 64.0, 1.0);
}
