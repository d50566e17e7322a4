
in vec2 vCorner;
in float vHeat;
in float vAlpha;

void main()
{
    float d2 = dot(vCorner, vCorner);
    float a = exp(-4.0 * d2) + 0.8 * exp(-30.0 * d2);
    vec3 colour = vHeat > 0.5 ? mix(vek_Pal[2].rgb, vek_Pal[4].rgb, 2.0 * vHeat - 1.0)
                              : mix(3.0 * vek_Pal[1].rgb, vek_Pal[2].rgb, 2.0 * vHeat);
    vek_FragColor = vec4(colour * a * vAlpha * 0.6, 1.0);
}
