
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uW[16]; // the sea's wave trains: direction (sin, cos), 2 pi / wavelength, height
    vec4 uS; // sea clock, swell front, swell height, sea build-up
    vec4 uA; // bloom, openness, bass glow, clock
    vec4 uB; // gain, motes, dusk
    vec4 uE; // the four ring ages
    vec4 uTop;
    vec4 uGlow;
    vec4 uPetal;
    vec4 uInner;
    vec4 uPad;
    vec4 uPetals[10]; // each petal's direction (sin, cos), length and width, the same for every pixel
    vec4 uBends[3]; // each petal's bend times its length, signed to the side it leans, four a member
};
