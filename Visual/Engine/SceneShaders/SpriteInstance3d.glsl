    ivec2 ts = textureSize(vek_SpPos, 0);
    int vek_n = max(ts.x * ts.y, 1);
    int id = gl_InstanceID % vek_n;
    ivec2 tc = ivec2(id % ts.x, id / ts.x);
    vec4 col = texelFetch(vek_SpCol, tc, 0);
    vec4 ps;
    float vek_sz;
    if (!vek_project3(texelFetch(vek_SpPos, tc, 0), texelFetch(vek_SpSize, tc, 0).xyz, gl_InstanceID / vek_n, ps, vek_sz))
        col.a = 0.0;
