in vec2 vUv;
uniform sampler2D uSrc;
void main() { vek_FragColor = vec4(vek_finite(texture(uSrc, vUv).rgb), 1.0); }
