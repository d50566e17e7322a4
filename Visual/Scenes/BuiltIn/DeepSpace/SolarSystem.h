#pragma once

#include "Visual/Scenes/BuiltIn/Kit/SkyShared.h"

#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vek::visual::v1::scenes
{

/** One body of the model solar system; lengths in scene units, angles in degrees. */
struct SolarBody
{
    int type; // the surface: 0 Sun, 1 Mercury, 2 Venus, 3 Earth, 4 Moon, 5 Mars ... 9 Neptune
    float radius, orbit, orbitAngle, tilt, spin, atmosphere, elevation;
};

inline constexpr int solarBodyCount = 10;
inline constexpr int solarStationCount = 9; // the Sun and the eight planets; the Moon is no station
inline constexpr int solarMoon = 9;

inline constexpr std::array<SolarBody, solarBodyCount> solarBodies { {
    { 0, 4.0f, 0.0f, 0.0f, 7.0f, 0.01f, 0.0f, 0.2f },
    { 1, 0.42f, 13.0f, 10.0f, 2.0f, 0.02f, 0.0f, 0.1f },
    { 2, 0.85f, 20.0f, 38.0f, 177.0f, -0.01f, 1.0f, 0.14f },
    { 3, 0.9f, 29.0f, 62.0f, 23.4f, 0.035f, 1.0f, 0.12f },
    { 5, 0.55f, 39.0f, 85.0f, 25.2f, 0.035f, 0.4f, 0.16f },
    { 6, 2.6f, 58.0f, 60.0f, 3.1f, 0.06f, 0.5f, 0.1f },
    { 7, 2.2f, 80.0f, 35.0f, 26.7f, 0.055f, 0.4f, 0.5f },
    { 8, 1.3f, 100.0f, 10.0f, 97.8f, 0.04f, 0.8f, 0.18f },
    { 9, 1.25f, 118.0f, -12.0f, 28.3f, 0.04f, 0.8f, 0.12f },
    { 4, 0.25f, 4.8f, 0.0f, 6.7f, 0.004f, 0.0f, 0.0f },
} };

/** The radius a body takes in the picture; Saturn's makes room for its rings. */
float solarEffectiveSize (int body) noexcept;

/** The radius inside which a passing camera is pushed out of a body. */
float solarKeepOut (int body) noexcept;

#define SOLAR_PARAMETERS(row) \
    row (start, 3.0f, 0.0f, 8.0f, "station where the tour starts: 0 Sun, 1 Mercury, 2 Venus, 3 Earth ... 8 Neptune") \
    row (inward, 0.0f, 0.0f, 1.0f, "1 = tour from Neptune in toward the Sun, 0 = outward") \
    row (legTime, 18.0f, 5.0f, 90.0f, "seconds spent round each planet before moving on (a phrase boundary decides when)") \
    row (orbit, 3.4f, 2.2f, 9.0f, "camera distance round a planet, in planet radii") \
    row (speed, 1.0f, 0.2f, 3.0f, "cruise speed of the whole tour") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (glow, 1.0f, 0.0f, 2.5f, "glow and corona of the Sun") \
    row (bassGlow, 1.0f, 0.0f, 3.0f, "how much the bass breathes the corona and the atmospheres") \
    row (glint, 1.0f, 0.0f, 3.0f, "how much a beat makes the rings and the ice glint") \
    row (dropRush, 1.0f, 0.0f, 3.0f, "how much a drop speeds the flight up") \
    row (stretch, 1.0f, 0.0f, 3.0f, "how much a drop draws the stars into streaks") \
    row (stars, 1.0f, 0.0f, 2.5f, "density and brightness of the star field") \
    row (milkyWay, 1.0f, 0.0f, 2.5f, "brightness of the faint Milky Way band")
TAVELIN_SCENE_PARAMETERS (SolarParameters, SOLAR_PARAMETERS);

/** The model and the guided tour: bodies, the station camera, the legs between stations and the music drive.
    The scene draws from it; its state is open so both pictures can read what the advance left. */
class SolarTour : public SolarParameters
{
public:
    SolarTour();
    SolarTour (const SolarTour&) = delete;
    SolarTour& operator= (const SolarTour&) = delete;

    static std::span<const SceneParameter> table() noexcept;

    /** Reads and clamps the rows. The station follows `start` only at the first call and when the applied start
        moves to another station, so a brightness change on the settings card leaves the tour where it is. */
    void applyParameters (const ParameterValues& values) noexcept;

    /** Moves the model by one frame; a second call with the same frame serial does nothing. */
    void advance (const FrameContext& frame) noexcept;

    /** The camera circling station s after t cruise-scaled seconds there, and the point it looks at. */
    Vec3 stationCamera (int station, float t) const noexcept;
    Vec3 lookTarget (int station, float t) const noexcept;
    Vec3 stationVelocity (int station, float t) const noexcept;

    bool tempoKnown (const FrameContext& frame) const noexcept;

    std::array<Vec3, solarBodyCount> positions {};
    std::array<Vec3, solarBodyCount> axes {};
    std::array<float, solarBodyCount> spinPhases {};
    std::array<float, solarBodyCount> distances {};
    std::array<int, solarBodyCount> drawOrder {};

    Vec3 cameraPosition {};
    Vec3 forward { 0.0f, 0.0f, -1.0f };
    Vec3 right { 1.0f, 0.0f, 0.0f };
    Vec3 up { 0.0f, 1.0f, 0.0f };

    Vec3 legStart {}, legEnd {}, startTangent {}, endTangent {};
    int currentStation = 3;
    int nextStation = 4;
    bool travelling = false;
    float stationTime = 0.0f;
    float departureTime = 0.0f;
    float legProgress = 0.0f;
    float legDuration = 8.0f;
    float cruise = 1.0f;
    float clock = 0.0f;
    float spinClock = 0.0f;
    float moonAngle = 0.0f;
    float bassEnvelope = 0.0f;
    float beatPulse = 0.0f;
    float dropEnvelope = 0.0f;
    float framing = 1.0f;

private:
    void tourStep (float s, const FrameContext& frame, bool tempo) noexcept;
    void placeCamera() noexcept;

    AdvanceGuard guard;
    bool cruiseSet = false;
    bool startApplied = false;
    int appliedStart = 3;
    std::uint64_t beatMark = 0, phraseMark = 0;
    std::int32_t onsetMark = 0;
};

/** The ray-traced picture of a scene block (39 vec4, the bodies in draw order): the sky over the whole target, then
    each body farthest first, each pass in a program of its own surface and over the part of the target the body can
    change. */
class SolarPicture
{
public:
    static constexpr int programCount = 12;
    /** Texels along a face of the band's map. */
    static constexpr int bandFace = 512;
    static constexpr std::uint32_t blockBytes = 39 * 4 * sizeof (float);

    /** Makes every program and draws the band's map; on a failure what was made stays for release. */
    bool create (render::RenderDevice& device, std::string& error);

    /** Destroys the programs and the map; a second call does nothing. */
    void release (render::RenderDevice& device) noexcept;

    /** Draws the passes whose program's bit is set in the mask (all of them unless a profile asks for fewer). */
    void draw (render::RenderDevice& device, const float* block, std::uint32_t programs = ~0u) const;

    /** The program of a body's surface by its type code (the Sun's disc for 0); its name by the index. */
    static int programFor (int type) noexcept;
    static const char* programName (int index) noexcept;

private:
    std::array<std::uint32_t, programCount> handles {};
    std::uint32_t bandTarget = 0, bandTexture = 0;
};

/** A guided tour through a model solar system: the tempo sets the cruise, a phrase boundary ends a stay, a drop
    rushes the flight and streaks the stars. */
std::unique_ptr<Scene> createSolarSystem();

} // namespace vek::visual::v1::scenes
