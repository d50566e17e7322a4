layout(std140) uniform VekScene
{
    vec4 uP; // x gain
};

float studio_box(float lon, float lat, float lonC, float latC, float w, float h)
{
    float dl = abs(mod(lon - lonC + 3.14159265, 6.2831853) - 3.14159265);
    return (1.0 - smoothstep(0.8 * w, w, dl)) * (1.0 - smoothstep(0.8 * h, h, abs(lat - latC)));
}

void main()
{
    vec3 d = env_dir(vUv);
    float lon = (vUv.x - 0.5) * 6.2831853;
    float lat = (vUv.y - 0.5) * 3.14159265;
    vec3 c = mix(vec3(0.020, 0.020, 0.024), vec3(0.16, 0.17, 0.19), smoothstep(-0.12, 0.35, d.y))
             + vec3(0.20, 0.21, 0.24) * smoothstep(0.45, 1.0, d.y);
    c += vec3(9.0, 8.7, 8.2) * studio_box(lon, lat, -0.85, 0.55, 0.42, 0.26);
    c += vec3(2.4, 2.6, 3.0) * studio_box(lon, lat, 1.1, 0.2, 0.35, 0.45);
    c += vec3(5.0, 5.0, 5.0) * studio_box(lon, lat, 2.9, 0.35, 0.8, 0.07);
    c += vec3(1.2, 1.2, 1.2) * studio_box(lon, lat, 0.0, 1.45, 3.2, 0.12);
    vek_FragColor = vec4(c * uP.x, 1.0);
}
