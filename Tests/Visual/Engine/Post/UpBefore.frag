layout(std140) uniform VekScene { vec4 uUp; };
in vec2 vUv;
uniform sampler2D uLow;
uniform sampler2D uHigh;
void main()
{
    vec2 o = uUp.xy * uUp.z;
    vec3 s = texture(uLow, vUv + vec2(-o.x, -o.y)).rgb + 2.0 * texture(uLow, vUv + vec2(0.0, -o.y)).rgb
        + texture(uLow, vUv + vec2(o.x, -o.y)).rgb + 2.0 * texture(uLow, vUv + vec2(-o.x, 0.0)).rgb
        + 4.0 * texture(uLow, vUv).rgb + 2.0 * texture(uLow, vUv + vec2(o.x, 0.0)).rgb
        + texture(uLow, vUv + vec2(-o.x, o.y)).rgb + 2.0 * texture(uLow, vUv + vec2(0.0, o.y)).rgb
        + texture(uLow, vUv + vec2(o.x, o.y)).rgb;
    s /= 16.0;
    if (uUp.w > 0.5)
        s += texture(uHigh, vUv).rgb;
    vek_FragColor = vec4(s, 1.0);
}
