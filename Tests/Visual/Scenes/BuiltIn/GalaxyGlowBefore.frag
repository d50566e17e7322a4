
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
};

const float R0 = 0.10;
const float TANP = 0.36;

float wrapAngle(float x) { return x - VEK_TAU * floor((x + VEK_PI) / VEK_TAU); }

void main()
{
    float bass = vek_Groups.x;
    float mid = vek_Groups.y;
    float beat = vek_Pulse.z;

    vec2 s = vek_scenePos(vUv, 1.0) / uB.z;
    s = vec2(uB.x * s.x + uB.y * s.y, -uB.y * s.x + uB.x * s.y);
    vec2 dp = vec2(s.x, s.y / max(uA.y, 0.001));
    float r = length(dp);
    float ang = atan(dp.y, dp.x) - uA.x;
    vec2 q = r * vec2(cos(ang), sin(ang));

    float sig = 0.055 * (1.0 + 0.30 * bass + 0.08 * beat);
    float core = exp(-0.5 * r * r / (sig * sig));
    float halo = exp(-r / 0.11);
    vec3 colour = vek_Pal[4].rgb * core * (0.45 + 0.55 * bass + 0.35 * beat)
                + mix(vek_Pal[2].rgb, vek_Pal[4].rgb, 0.4) * halo * (0.07 + 0.07 * bass + 0.04 * beat);

    float spiral = log(max(r, 0.001) / R0) / TANP;
    float d0 = wrapAngle(ang - spiral) * r;
    float d1 = wrapAngle(ang - spiral - VEK_PI) * r;
    float best = abs(d0) < abs(d1) ? d0 : d1;
    float w = 0.065 + 0.08 * r;
    float arm = exp(-0.5 * best * best / (w * w)) * smoothstep(0.05, 0.22, r) * exp(-r / 0.55)
              * (1.0 - smoothstep(0.85, 1.15, r));

    float n = vek_fbm2(q * 6.0 + vek_Seed.xy * 10.0, 4);
    // two plain noise calls: a second octave sum in this program crashes one graphics driver
    float dustN = 0.5 + 0.5 * (0.65 * vek_noise2(q * 13.0 + 3.7) + 0.35 * vek_noise2(q * 27.0 + 1.3));

    float laneX = (best + 0.55 * w) / (0.35 * w);
    float lane = exp(-0.5 * laneX * laneX) * smoothstep(0.08, 0.25, r);
    float dust = clamp(lane * (0.4 + 0.9 * dustN), 0.0, 0.92);
    float disk = 0.12 * exp(-r / 0.30);
    vec3 armColour = mix(vek_Pal[3].rgb, vek_Pal[4].rgb, 0.25 * exp(-r / 0.3));
    vec3 diskColour = mix(vek_Pal[2].rgb, vek_Pal[3].rgb, smoothstep(0.1, 0.7, r));

    colour += (armColour * arm * (0.22 + 0.2 * mid) * (0.55 + 0.8 * max(n, -0.4))
               + diskColour * disk * (0.6 + 0.5 * n)) * (1.0 - dust);
    colour *= 1.0 - 0.6 * lane * dustN * smoothstep(0.03, 0.12, r) * (1.0 - core);

    float ringX = (r - uC.x) / 0.022;
    float ring = exp(-0.5 * ringX * ringX) * uC.y * (0.6 + 0.4 * dustN);
    colour += mix(vek_Pal[4].rgb, vek_Pal[3].rgb, clamp(uC.x, 0.0, 1.0)) * ring * 0.9;

    vek_FragColor = vec4(colour * uC.w * 0.5, 1.0);
}
