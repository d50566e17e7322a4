
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uW[16]; // the sea's wave trains: direction (sin, cos), 2 pi / wavelength, height
    vec4 uS; // sea clock, swell front, swell height, sea build-up
    vec4 uA; // flow phase, ray phase, sweep position, sweep strength
    vec4 uB; // aurora gain, spectrum, build-up, time
    vec4 uCur[4]; // curtains: height, wave, light, phase offset
    vec4 uGreen;
    vec4 uViolet;
    vec4 uNight;
};

