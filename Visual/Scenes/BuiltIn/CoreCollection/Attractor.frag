
in vec3 vData;

void main()
{
    float u = vData.x;
    float side = vData.z;
    float g = exp(-side * side * 4.5);
    vec3 c = mix(vek_Pal[2].rgb, vek_Pal[3].rgb, u);
    c = mix(c, vek_Pal[4].rgb, smoothstep(0.85, 1.0, u) * 0.7);
    vek_FragColor = vec4(c * g * vData.y * 0.7, 1.0);
}
