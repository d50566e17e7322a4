layout(std140) uniform VekScene { vec4 uC; };
in vec2 vUv;
uniform sampler2D uSrc;
void main() { vek_FragColor = vec4(vek_finite(texture(uSrc, uC.xy + vUv * uC.zw).rgb), 1.0); }
