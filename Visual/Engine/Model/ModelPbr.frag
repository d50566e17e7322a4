uniform sampler2D uBaseTex;
uniform sampler2D uMrTex;
uniform sampler2D uNorTex;
uniform sampler2D uOccTex;
uniform sampler2D uEmisTex;
uniform sampler2D uEnv0;
uniform sampler2D uEnv1;
uniform sampler2D uEnv2;
uniform sampler2D uEnv3;
uniform sampler2D uEnv4;
uniform sampler2D uIrr;
uniform sampler2D uBrdf;
uniform sampler2D uShadow;

in vec3 vWorld;
in vec3 vNor;
in vec4 vTan;
in vec2 vUv;
in vec4 vLight;

const float PI_ = 3.14159265;

vec3 env_turn(vec3 d)
{
    float c = cos(uEye.w);
    float s = sin(uEye.w);
    return vec3(c * d.x + s * d.z, d.y, -s * d.x + c * d.z);
}

// The maps repeat on both axes, so v stays half a texel inside the poles.
vec3 env_read(sampler2D map, vec3 d)
{
    d = env_turn(d);
    float lon = (abs(d.x) + abs(d.z) > 0.0) ? atan(d.x, -d.z) : 0.0;
    vec2 uv = vec2(0.5 + lon * 0.15915494, 0.5 + asin(clamp(d.y, -1.0, 1.0)) * 0.31830989);
    float half_texel = 0.5 / float(textureSize(map, 0).y);
    uv.y = clamp(uv.y, half_texel, 1.0 - half_texel);
    return textureLod(map, uv, 0.0).rgb;
}

vec3 env_level(int k, vec3 d)
{
    if (k <= 0)
        return env_read(uEnv0, d);
    if (k == 1)
        return env_read(uEnv1, d);
    if (k == 2)
        return env_read(uEnv2, d);
    if (k == 3)
        return env_read(uEnv3, d);
    return env_read(uEnv4, d);
}

vec3 env_specular(vec3 d, float roughness)
{
    float level = clamp(roughness, 0.0, 1.0) * 4.0;
    int k = int(floor(level));
    float f = level - float(k);
    return mix(env_level(k, d), env_level(min(k + 1, 4), d), f);
}

const vec2 shadowDisc[12] = vec2[12](vec2(-0.326, -0.406), vec2(-0.840, -0.074), vec2(-0.696, 0.457),
                                     vec2(-0.203, 0.621), vec2(0.962, -0.195), vec2(0.473, -0.480),
                                     vec2(0.519, 0.767), vec2(0.185, -0.893), vec2(0.507, 0.064),
                                     vec2(0.896, 0.412), vec2(-0.322, -0.933), vec2(-0.792, -0.598));

float shadow_factor(float nl)
{
    if (uShadowP.z < 0.5)
        return 1.0;
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0))))
        return 1.0;
    float bias = uShadowP.y * (1.0 + 3.0 * (1.0 - nl));
    float lit = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        float depth = texture(uShadow, p.xy + shadowDisc[i] * 2.0 * uShadowP.x).r;
        lit += depth < p.z - bias ? 0.0 : 1.0;
    }
    return mix(1.0, lit / 12.0, uLightDir.w);
}

vec3 aces(vec3 x)
{
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void main()
{
    bool preset0 = uPreset.x < 0.5;
    bool baseTexture = uFlags.x > 0.5 && preset0;

    vec4 base = uBase;
    if (baseTexture)
    {
        vec4 texel = texture(uBaseTex, vUv);
        base *= vec4(vek_srgbDecode(texel.rgb), texel.a);
    }
    if (uMat.z >= 0.0 && base.a < uMat.z)
        discard;

    if (uTint.w > 0.0)
    {
        float shade = baseTexture ? clamp(2.2 * dot(base.rgb, vec3(0.2126, 0.7152, 0.0722)), 0.12, 1.5) : 1.0;
        base.rgb = mix(base.rgb, uTint.rgb * shade, uTint.w);
    }

    float metallic = uMat.x;
    float roughness = uMat.y;
    if (uFlags.y > 0.5 && preset0)
    {
        vec4 mr = texture(uMrTex, vUv);
        roughness *= mr.g;
        metallic *= mr.b;
    }

    // mirrored transforms turn the winding, so the facing test follows the sign of the model matrix
    bool front = gl_FrontFacing == (determinant(mat3(uModel)) >= 0.0);
    vec3 n = normalize(vNor);
    if (! front)
        n = -n;
    if (uFlags.z > 0.5)
    {
        vec3 tn = texture(uNorTex, vUv).xyz * 2.0 - 1.0;
        tn.xy *= uFlags2.z;
        vec3 t = vTan.xyz - n * dot(n, vTan.xyz);
        if (dot(t, t) > 1e-12)
        {
            t = normalize(t);
            vec3 b = cross(n, t) * (vTan.w < 0.0 ? -1.0 : 1.0);
            n = normalize(t * tn.x + b * tn.y + n * max(tn.z, 1e-3));
        }
    }

    // specular anti-aliasing: curved surfaces under a pixel widen the highlight
    vec3 dnx = dFdx(n);
    vec3 dny = dFdy(n);
    float a2 = pow(roughness, 4.0) + min(2.0 * (dot(dnx, dnx) + dot(dny, dny)), 0.18);
    roughness = clamp(pow(a2, 0.25), 0.03, 1.0);
    float a = roughness * roughness;

    vec3 v = normalize(uEye.xyz - vWorld);
    vec3 l = normalize(-uLightDir.xyz);
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0);
    float nv = max(dot(n, v), 1e-4);
    float nh = max(dot(n, h), 0.0);
    float vh = max(dot(v, h), 0.0);
    vec3 f0 = mix(vec3(0.04), base.rgb, metallic);

    float aa = a * a;
    float dd = nh * nh * (aa - 1.0) + 1.0;
    float D = aa / (PI_ * dd * dd);
    float vis = 0.5 / max(nl * sqrt(nv * nv * (1.0 - aa) + aa) + nv * sqrt(nl * nl * (1.0 - aa) + aa), 1e-5);
    vec3 F = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
    float shadow = shadow_factor(nl);
    vec3 diffuseDirect = (1.0 - F) * (1.0 - metallic) * base.rgb;
    vec3 specularDirect = D * vis * F * PI_ * uLightCol.rgb * nl * shadow;
    vec3 direct = (diffuseDirect + D * vis * F * PI_) * uLightCol.rgb * nl * shadow;

    vec2 ab = texture(uBrdf, vec2(nv, roughness)).rg;
    vec3 fr = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(1.0 - nv, 5.0);
    vec3 specular = env_specular(reflect(-v, n), roughness) * (fr * ab.x + ab.y);
    vec3 diffuse = env_read(uIrr, n) * base.rgb * (1.0 - metallic) * (1.0 - fr);
    float occlusion = uFlags.w > 0.5 ? mix(1.0, texture(uOccTex, vUv).r, uMat.w) : 1.0;
    vec3 ambient = (diffuse + specular) * occlusion * uFlags2.w;

    vec3 emissive = uEmis.rgb;
    if (uFlags2.x > 0.5 && preset0)
        emissive *= vek_srgbDecode(texture(uEmisTex, vUv).rgb);
    emissive *= uEmis.w;
    vec3 colour = direct + ambient + emissive;

    float alpha = base.a;
    bool glass = abs(uPreset.x - 3.0) < 0.5;
    if (glass)
    {
        alpha = clamp(uPreset.y + fr.g * ab.x + ab.y, 0.0, 1.0);
        colour = (specular * uFlags2.w + specularDirect) * base.rgb;
    }

    colour *= uLightCol.w;
    if (uFlags2.y > 0.5)
        colour = vek_srgbEncode(aces(colour));

    if (uPreset.z > 0.5)
        vek_FragColor = vec4(length(vWorld - uEye.xyz) * uPreset.w, 0.0, 0.0, 1.0);
    else if (uShadowP.w > 0.5)
        vek_FragColor = glass ? vec4(colour, alpha) : vec4(colour * alpha, alpha);
    else
        vek_FragColor = vec4(colour, 1.0);
}
