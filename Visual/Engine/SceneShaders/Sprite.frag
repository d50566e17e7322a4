void main() {
    float a = vek_spriteAlpha();
    vek_FragColor = vec4(vek_spriteRule(vCol.rgb * a * vCol.a * uS.x), a * vCol.a);
}
