// fog kit: light toward the sun through the scene's fog_density
float fog_density(vec3 p);
// The optical depth toward the sun from six samples in a widening cone; the last reaches three times as far.
float fog_coneLight(vec3 p, vec3 sunDir, float stepLen, float coneWidth)
{
    float depth = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        float fi = float(i) + 1.0;
        float f = i == 5 ? 3.0 : 1.0;
        vec3 q = p + (sunDir + fog_cone(i) * coneWidth * fi * 0.25) * stepLen * fi * f;
        depth += fog_density(q) * stepLen * f;
    }
    return depth;
}
