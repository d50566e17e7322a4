
in float vAcross;
in float vHalfWidth;
in float vHeat;
in float vAlpha;

void main()
{
    float g = vek_lineGlow(vAcross, 0.5 * vHalfWidth);
    float halo = 0.25 * vek_lineGlow(vAcross, 1.6 * vHalfWidth);
    vec3 c = mix(vek_Pal[2].rgb, vek_Pal[4].rgb, clamp(1.4 * vHeat, 0.0, 1.0));
    c = mix(c, 2.0 * vek_Pal[1].rgb, 0.5 * clamp(1.0 - 3.0 * vHeat, 0.0, 1.0));
    vek_FragColor = vec4(c * (g + halo) * vAlpha * 0.5, 1.0);
}
