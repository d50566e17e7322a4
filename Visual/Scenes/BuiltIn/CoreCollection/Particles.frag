
in vec2 vCorner;
in float vHeat;
in float vAlpha;

void main()
{
    float d2 = dot(vCorner, vCorner);
    float a = exp(-5.0 * d2) + 0.6 * exp(-40.0 * d2);
    vec3 colour = mix(vek_Pal[2].rgb, vek_Pal[3].rgb, vHeat);
    vek_FragColor = vec4(colour * a * vAlpha * 0.5, 1.0);
}
