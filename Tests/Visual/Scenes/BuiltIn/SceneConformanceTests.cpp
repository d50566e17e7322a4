/*
 * Holds the built-in scenes to their contract: the parameter rows they publish, how they take
 * values and move with time, and whether they give back their GPU objects. Expected rows sit in
 * one map by scene key; the tests compare them with what a scene describes and take the values to
 * apply from them. Scripted frames go through a ScriptPlayer, which makes the context for
 * feedback, draw and drawCpu. Outside the link test, which opens real GL contexts, drawing goes to
 * recorders, so two runs compare float by float. Scenes carry state between frames, so comparisons
 * start from new ones.
 */
#include "PatternKeys.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"
#include "SceneShot.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Scenes/BuiltInScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{

// One expected row of a scene's table. The fields stand in the order in which SceneParameter is
// filled further down, less its reserved number, which the table test expects to be 0 for each row
// instead of having it listed here.
struct Row
{
    // Matched by its text and by its place in the list, so renaming a parameter or moving it
    // within its scene needs the same change here. A colour takes three rows, such as colour.r,
    // colour.g and colour.b, each with its own default and range.
    const char* name;
    // The order is default, minimum, maximum, not minimum first, and all three are plain floats,
    // so a swapped pair still compiles. The row { "speed", 0.03f, 0.0f, 0.3f } of galaxy reads as
    // default 0.03 in a range from 0 to 0.3. The table test compares the three without a
    // tolerance, and the clamp test works out its values beyond the range from the same two
    // limits.
    float defaultValue, minimum, maximum;
    // Part of the contract too: the test compares the text character by character, so a reworded
    // help text in a scene fails until the row here is reworded with it.
    const char* description;
};

// each built-in scene's parameter table as it is documented to users
const std::map<std::string, std::vector<Row>>& expectedTables()
{
    // Built on the first call and kept until the program ends, so a test may hold a reference to
    // one scene's rows for as long as it runs. The order of the scenes has no effect, because the
    // map sorts its keys, but the order of the rows within a scene does, because they are matched
    // by index. The tests look a scene up with at(), which throws for a key that has no table, so
    // a new built-in key fails until its rows are added.
    static const std::map<std::string, std::vector<Row>> tables = {
        { "galaxy",
          {
              { "speed", 0.03f, 0.0f, 0.3f, "turning speed of the galaxy without sound (rad/s)" },
              { "speedSection", 0.055f, 0.0f, 0.3f, "extra turning speed in an intense section" },
              { "tilt", 0.95f, 0.0f, 1.45f, "tilt of the disk: 0 = seen face-on, 1.45 = nearly edge-on" },
              { "roll", -0.38f, -1.6f, 1.6f, "lean of the major axis on screen (rad)" },
              { "size", 1.12f, 0.4f, 2.0f, "size of the galaxy on screen" },
              { "starSize", 1.15f, 0.4f, 3.0f, "size of the stars" },
              { "stars", 1.0f, 0.25f, 1.0f, "share of the 24000 stars drawn at full quality" },
              { "visible", 0.55f, 0.1f, 1.0f, "share of the stars visible in a calm section" },
              { "brightness", 0.4f, 0.1f, 1.5f, "overall brightness" },
              { "drop", 1.0f, 0.0f, 2.0f, "strength of the ring wave sent out by a drop" },
              { "trail", 0.62f, 0.0f, 0.95f, "trail of the moving stars (feedback decay)" },
          } },
        { "ocean",
          {
              { "waves", 1.0f, 0.1f, 2.0f, "height of the whole sea (below 1 calmer, above 1 rougher)" },
              { "camera", 1.7f, 0.6f, 5.0f, "height of the viewer above the water" },
              { "moonX", 0.55f, -1.2f, 1.2f, "moon position across the screen" },
              { "moonY", 0.5f, 0.32f, 0.95f, "moon height on the screen (the horizon is at 0.26)" },
              { "glitter", 1.0f, 0.0f, 3.0f, "brightness of the moon glitter on the water" },
              { "sparkle", 1.0f, 0.0f, 3.0f, "how bright an onset makes the sparkles in the glitter" },
              { "beat", 1.0f, 0.0f, 3.0f, "how much the beat lifts the moon halo" },
              { "sway", 0.012f, 0.0f, 0.06f, "slow sway of the horizon" },
              { "drop", 1.0f, 0.0f, 2.0f, "height of the swell that rolls in on a drop" },
          } },
        { "prism_mist",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "speed", 0.55f, 0.0f, 2.0f, "flight speed through the mist (the music scales it)" },
              { "dropSurge", 1.2f, 0.0f, 3.0f, "how much a drop surges the flight" },
              { "hueSpeed", 0.012f, 0.0f, 0.1f, "how fast the mist colours shift along the palette" },
              { "sectionHue", 0.02f, 0.0f, 0.2f, "how much an intense section speeds the colour shift up" },
              { "hueOffset", 0.0f, 0.0f, 1.0f, "where along the palette the mist colours start" },
              { "lightSize", 0.05f, 0.01f, 0.25f, "size of the bright light far ahead" },
              { "bassLight", 0.025f, 0.0f, 0.15f, "how much the bass swells the light" },
              { "dropLight", 0.05f, 0.0f, 0.2f, "how much a drop swells the light" },
              { "bassMist", 1.0f, 0.0f, 3.0f, "how much the bass thickens the mist near the light" },
          } },
        { "cloud_flight",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "coverage", 0.02f, -0.2f, 0.4f, "cloud cover without bass (more = fewer gaps)" },
              { "bassCover", 0.12f, 0.0f, 0.5f, "how much the bass thickens the clouds" },
              { "underlight", 1.0f, 0.0f, 3.0f, "gold underlight of the ceiling with the bass" },
              { "speed", 0.1f, 0.0f, 1.0f, "flight speed in a quiet section" },
              { "sectionSpeed", 0.45f, 0.0f, 2.0f, "how much an intense section speeds the flight up" },
              { "sunDrift", 0.22f, 0.0f, 0.8f, "how far the hidden sun drifts sideways" },
              { "bank", 0.035f, 0.0f, 0.2f, "tilt of the horizon over a phrase" },
              { "lining", 1.0f, 0.0f, 3.0f, "gain of the gold lining fronts an onset sends from the sun" },
              { "beatPulse", 1.0f, 0.0f, 3.0f, "how much the hidden sun pulses on the beat" },
              { "dropOpen", 0.55f, 0.0f, 1.5f, "how wide the clearing a drop opens around the sun grows" },
          } },
        { "cloud_vortex",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "speed", 0.1f, 0.0f, 1.0f, "flight speed into the tunnel without bass" },
              { "bassSpeed", 0.5f, 0.0f, 2.0f, "how much the bass speeds the flight up" },
              { "twist", 0.25f, -1.5f, 1.5f, "twist of the cloud swirl along the tunnel" },
              { "midTwist", 0.85f, 0.0f, 2.5f, "how much the mids twist the swirl" },
              { "spin", 0.035f, -0.5f, 0.5f, "rotation of the tunnel (rad per second) in a quiet section" },
              { "sectionSpin", 0.06f, 0.0f, 0.5f, "how much an intense section speeds the rotation up" },
              { "buildNarrow", 0.35f, 0.0f, 0.8f, "how much a build-up narrows the tunnel" },
              { "sway", 0.06f, 0.0f, 0.3f, "sideways sway of the vanishing point over a phrase" },
              { "beatBreath", 1.0f, 0.0f, 3.0f, "how much the end light breathes on the beat" },
              { "dropBurst", 1.0f, 0.0f, 2.5f, "strength of the burst of light a drop sends out of the end" },
          } },
        { "star_dive",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "starSize", 1.0f, 0.3f, 3.0f, "size of the stars" },
              { "speed", 0.7f, 0.0f, 4.0f, "dive speed in silence" },
              { "loudSpeed", 1.5f, 0.0f, 5.0f, "how much loudness speeds the dive up" },
              { "dropSurge", 3.0f, 0.0f, 8.0f, "how much a drop surges the dive forward" },
              { "exposure", 0.022f, 0.0f, 0.15f, "length of the star streaks at speed" },
              { "dropStreak", 0.07f, 0.0f, 0.3f, "how much a drop lengthens the streaks" },
              { "densityMin", 0.45f, 0.05f, 1.0f, "share of the stars shown in a quiet section" },
              { "densityGain", 0.55f, 0.0f, 1.0f, "how many more stars an intense section shows" },
              { "roll", 0.012f, -0.2f, 0.2f, "slow roll of the camera (rad per second)" },
              { "trails", 0.35f, 0.0f, 0.9f, "feedback decay per frame: softness behind moving stars" },
          } },
        { "nebula_veil",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "scale", 0.85f, 0.3f, 2.5f, "density of the filaments (more = finer, more threads)" },
              { "hueShift", 0.0f, -0.6f, 0.6f, "colour balance of the filaments: minus = more gold, plus = more blue" },
              { "coreGlow", 0.35f, 0.0f, 1.5f, "glow of the bright cores without bass" },
              { "bassCore", 1.1f, 0.0f, 3.0f, "how much the bass makes the cores glow" },
              { "morphStep", 0.35f, 0.0f, 1.5f, "how far the shape changes at every new phrase" },
              { "morphDrift", 0.012f, 0.0f, 0.1f, "slow steady change of the shape" },
              { "drift", 0.006f, 0.0f, 0.1f, "sideways drift of the veil in a quiet section" },
              { "sectionDrift", 0.02f, 0.0f, 0.2f, "how much an intense section speeds the drift up" },
              { "beatBreath", 0.15f, 0.0f, 0.6f, "how much the cores breathe on the beat" },
          } },
        { "stardust_drift",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "speed", 0.05f, 0.0f, 0.5f, "drift speed in silence" },
              { "loudSpeed", 0.22f, 0.0f, 1.0f, "how much loudness speeds the drift up" },
              { "wispGlow", 0.7f, 0.0f, 2.0f, "brightness of the nebula wisps without bass" },
              { "bassWisp", 0.9f, 0.0f, 2.5f, "how much the bass brightens the wisps" },
              { "densityMin", 0.5f, 0.05f, 1.0f, "share of the dust motes shown in a quiet section" },
              { "densityGain", 0.5f, 0.0f, 1.0f, "how many more motes an intense section shows" },
              { "sparkle", 1.0f, 0.0f, 3.0f, "how much the treble makes some motes sparkle" },
              { "onsetLight", 0.75f, 0.0f, 2.0f, "strength of the soft light an onset sends behind the wisps" },
              { "lightGap", 0.9f, 0.2f, 4.0f, "shortest time between two onset lights (s)" },
          } },
        { "light_lattice",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 1.0f, 0.4f, 3.0f, "width of the glowing struts" },
              { "cellSize", 0.55f, 0.5f, 1.5f, "size of a crystal cell at rest (smaller = denser crystal)" },
              { "glow", 0.55f, 0.0f, 1.5f, "glow of the struts without bass" },
              { "bassGlow", 0.9f, 0.0f, 2.5f, "how much the bass brightens the struts" },
              { "bandBase", 0.45f, 0.0f, 1.5f, "brightness of an orientation whose band is silent" },
              { "bandGain", 1.1f, 0.0f, 3.0f, "how much its band lights an orientation of struts" },
              { "speed", 0.1f, 0.0f, 0.6f, "glide speed through the crystal in a quiet section" },
              { "sectionSpeed", 0.16f, 0.0f, 0.8f, "how much an intense section speeds the glide up" },
              { "spin", 0.035f, -0.3f, 0.3f, "slow turn of the crystal (rad per second)" },
              { "buildContract", 0.25f, 0.0f, 0.25f, "how much a build-up contracts the crystal" },
              { "dropExpand", 0.12f, 0.0f, 0.5f, "how much a drop expands the crystal" },
          } },
        { "particles",
          {
              { "size", 0.01f, 0.003f, 0.04f, "size of the particles" },
              { "density", 1.0f, 0.1f, 1.0f, "share of the particles shown (1 = all 4096 at full quality)" },
              { "bass", 0.3f, 0.0f, 1.0f, "how much the bass swells the cloud" },
              { "flow", 1.0f, 0.0f, 3.0f, "swirl of the particle flow (x the music-driven flow)" },
              { "spin", 0.21f, -1.0f, 1.0f, "turning speed of the cloud" },
              { "trail", 0.7f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
              { "zoom", 0.004f, -0.02f, 0.03f, "outward zoom of the trail per frame" },
          } },
        { "grid",
          {
              { "speed", 14.0f, 2.0f, 40.0f, "rows per second that move away (scroll speed)" },
              { "speedMacro", 22.0f, 0.0f, 40.0f, "extra rows per second at macro 1 = 1" },
              { "height", 0.55f, 0.0f, 1.5f, "terrain height without the section energy" },
              { "heightSection", 0.5f, 0.0f, 1.5f, "extra terrain height in an intense section" },
              { "beatSwell", 0.05f, 0.0f, 0.3f, "slow swell of the terrain with the beat" },
              { "lineWidth", 1.1f, 0.4f, 4.0f, "width of the grid lines in pixels" },
              { "trail", 0.35f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
          } },
        { "sparks",
          {
              { "size", 0.012f, 0.003f, 0.05f, "spark size" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness of the sparks" },
              { "burst", 40.0f, 0.0f, 200.0f, "sparks in every burst (onset or note) even when quiet" },
              { "burstLevel", 160.0f, 0.0f, 600.0f, "extra sparks in a burst with the level" },
              { "burstSpeed", 0.6f, 0.1f, 2.5f, "how fast a burst flies apart" },
              { "gravity", 0.45f, -0.5f, 2.0f, "how fast the sparks fall (negative: they rise)" },
              { "life", 0.8f, 0.2f, 4.0f, "shortest life of a spark in seconds (up to 1.2 s more)" },
              { "embers", 6.0f, 0.0f, 40.0f, "quiet embers per second between notes" },
              { "emberBeat", 25.0f, 0.0f, 100.0f, "extra embers per second on the beat" },
              { "trails", 0.72f, 0.0f, 0.75f, "feedback decay per frame: length of the trails" },
          } },
        { "attractor",
          {
              { "speed", 1.0f, 0.1f, 4.0f, "speed of the flow along the trajectory" },
              { "rho", 24.0f, 14.0f, 40.0f, "Lorenz rho without sound: the shape of the two lobes" },
              { "length", 1.0f, 0.1f, 1.0f, "length of the visible trail (share of the 4000 points)" },
              { "size", 0.034f, 0.015f, 0.07f, "size of the attractor on screen" },
              { "spin", 0.18f, -1.0f, 1.0f, "turning speed of the view" },
              { "lineWidth", 2.6f, 0.8f, 8.0f, "width of the line in pixels" },
              { "brightness", 1.0f, 0.2f, 3.0f, "brightness of the trail" },
              { "onset", 1.0f, 0.0f, 3.0f, "how much an onset brightens the trail" },
              { "nudge", 2.0f, 0.0f, 6.0f, "how hard an onset pushes the point toward the other lobe" },
              { "bass", 0.15f, 0.0f, 0.6f, "how much the bass enlarges the attractor" },
              { "trail", 0.35f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
          } },
        { "waves",
          {
              { "ripple", 0.35f, 0.0f, 1.5f, "fine ripple on the lines from the treble" },
              { "spread", 0.22f, 0.0f, 0.6f, "vertical distance between the six lines" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "thick", 0.0016f, 0.0005f, 0.006f, "line thickness" },
              { "onsetThick", 0.0025f, 0.0f, 0.01f, "how much an onset thickens the lines" },
              { "glow", 0.35f, 0.0f, 1.5f, "soft glow around the lines" },
              { "beatGlow", 0.15f, 0.0f, 1.0f, "how much the beat swells the lines" },
              { "stereo", 0.35f, 0.0f, 1.0f, "how much stereo width spreads the lines apart" },
              { "speed", 1.0f, 0.0f, 4.0f, "speed of the line motion" },
              { "trails", 0.55f, 0.0f, 0.6f, "feedback decay per frame: length of the trails" },
              { "drift", 0.0015f, -0.006f, 0.006f, "sideways drift of the trails per frame" },
          } },
        { "rings",
          {
              { "flySpeed", 1.2f, 0.0f, 4.0f, "speed of the flight through the rings" },
              { "turn", 0.03f, -0.3f, 0.3f, "how fast the whole tunnel turns" },
              { "bandGain", 1.3f, 0.0f, 3.0f, "how strongly the bands light their ring segments" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "onsetRing", 0.9f, 0.0f, 2.5f, "brightness of the ring every onset sends outward" },
              { "centreGlow", 1.0f, 0.0f, 3.0f, "brightness of the glow in the centre (swells with level, bass and beat)" },
              { "trails", 0.5f, 0.0f, 0.65f, "feedback decay per frame: length of the trails" },
              { "zoom", 1.012f, 0.98f, 1.05f, "feedback zoom per frame: the trails rush toward the viewer" },
              { "bassZoom", 0.015f, 0.0f, 0.05f, "how much the bass pushes the feedback zoom" },
              { "spin", 0.004f, -0.03f, 0.03f, "feedback rotation with the stereo width" },
          } },
        { "nebula",
          {
              { "speed", 1.0f, 0.0f, 4.0f, "drift speed of the clouds" },
              { "scale", 1.6f, 0.6f, 4.0f, "cloud scale: higher = smaller, busier clouds" },
              { "brightness", 1.0f, 0.2f, 3.0f, "overall brightness" },
              { "stars", 0.9975f, 0.98f, 1.0f, "star threshold: lower = more faint stars" },
              { "bass", 0.5f, 0.0f, 2.0f, "how much the bass thickens the clouds" },
              { "trail", 0.45f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
              { "zoom", 1.002f, 0.99f, 1.02f, "zoom of the trail per frame" },
              { "swirl", 0.0012f, -0.01f, 0.01f, "swirl of the trail per frame" },
          } },
        { "cymatics",
          {
              { "scale", 1.15f, 0.4f, 3.0f, "plate scale: higher = more, finer nodal lines" },
              { "spin", 0.08f, -0.5f, 0.5f, "turning speed of the pattern" },
              { "lineWidth", 0.01f, 0.002f, 0.05f, "base width of the nodal lines" },
              { "split", 1.0f, 0.0f, 4.0f, "colour split (prism) of the three copies, x the music-driven split" },
              { "brightness", 0.55f, 0.1f, 2.0f, "overall brightness" },
              { "rimBass", 0.25f, 0.0f, 1.0f, "how much the bass lights the plate rim" },
              { "rimBeat", 0.3f, 0.0f, 1.0f, "how much the beat flashes the plate rim" },
              { "trail", 0.35f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
          } },
        { "caustics",
          {
              { "density", 1.0f, 0.3f, 3.0f, "density of the light web (x the music-driven density)" },
              { "speed", 1.0f, 0.0f, 4.0f, "speed of the moving waves" },
              { "lineWidth", 0.03f, 0.005f, 0.15f, "base width of the light lines" },
              { "split", 1.0f, 0.0f, 4.0f, "colour split (dispersion) of the lines, x the music-driven split" },
              { "brightness", 0.55f, 0.1f, 2.0f, "overall brightness" },
              { "beat", 0.8f, 0.0f, 2.5f, "brightness of the ring of light sent out on each beat" },
              { "trail", 0.3f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
              { "swirl", 0.0006f, -0.01f, 0.01f, "swirl of the trail per frame" },
          } },
        { "ferro",
          {
              { "radius", 0.72f, 0.4f, 0.95f, "radius of the liquid-metal ball" },
              { "spikes", 0.08f, 0.0f, 0.4f, "spike height without sound" },
              { "spikeDensity", 1.0f, 0.4f, 2.5f, "number of spikes around the ball (x the music-driven count)" },
              { "spikeBass", 0.5f, 0.0f, 1.0f, "how far the bass pushes the spikes out" },
              { "spikeOnset", 0.35f, 0.0f, 1.0f, "how far an onset shoots the spikes out" },
              { "speed", 1.0f, 0.0f, 4.0f, "turning and flowing speed of the ball" },
              { "aura", 0.03f, 0.0f, 0.15f, "glow of the aura around the ball" },
              { "brightness", 1.0f, 0.2f, 3.0f, "overall brightness" },
          } },
        { "aurora_ribbon",
          {
              { "lines", 1.0f, 0.1f, 1.0f, "share of the quality's line count drawn (at least 24 lines)" },
              { "speed", 1.0f, 0.0f, 4.0f, "speed of the waves along the ribbon" },
              { "lineWidth", 0.62f, 0.2f, 2.0f, "width of each line in pixels" },
              { "brightness", 0.7f, 0.1f, 2.0f, "overall brightness" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the ribbon breathe (amplitude)" },
              { "spread", 1.0f, 0.0f, 3.0f, "how much the stereo width spreads the bundle" },
              { "drop", 2.0f, 0.0f, 5.0f, "how far the lines burst apart on a drop" },
              { "buildUp", 1.0f, 0.0f, 2.0f, "how much a build-up tightens the ribbon" },
              { "centroid", 1.0f, 0.0f, 2.0f, "how much a bright sound turns the gradient toward gold" },
              { "trail", 0.25f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)" },
          } },
        { "wave_bundle",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 0.6f, 0.2f, 2.0f, "line softness (gaussian width in pixels)" },
              { "density", 1.0f, 0.25f, 2.0f, "how many gold lines (times the quality setting; 24..600)" },
              { "speed", 1.0f, 0.0f, 4.0f, "speed of the wave motion" },
              { "spread", 1.35f, 0.0f, 4.0f, "how far the bundle opens in the middle" },
              { "amp", 1.0f, 0.2f, 2.5f, "height of the waves" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the bundle breathe" },
              { "stereo", 1.0f, 0.0f, 3.0f, "how much stereo width opens the bundle" },
              { "loudness", 1.0f, 0.0f, 2.0f, "how much loudness lifts the brightness" },
              { "onsetRun", 2.0f, 0.0f, 6.0f, "brightness of the impulses an onset sends outward" },
              { "haze", 1.3f, 0.0f, 4.0f, "brightness of the wide blue haze behind the lines" },
              { "dropBurst", 2.0f, 0.0f, 5.0f, "how far a drop bursts the lines apart" },
              { "buildUp", 1.0f, 0.0f, 1.0f, "how much a build-up tightens and flattens the bundle" },
              { "trails", 0.25f, 0.0f, 0.75f, "feedback decay per frame: length of the trails" },
          } },
        { "wire_mesh",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 0.6f, 0.2f, 2.0f, "line softness (gaussian width in pixels)" },
              { "maxRows", 150.0f, 40.0f, 300.0f, "most rows of the mesh (the quality setting may give fewer)" },
              { "columns", 40.0f, 0.0f, 120.0f, "lines crossing the rows (0 = rows only)" },
              { "flow", 40.0f, 5.0f, 120.0f, "how fast the history slides away (rows per second)" },
              { "height", 1.0f, 0.2f, 3.0f, "height of the spectrum peaks" },
              { "spreadX", 1.75f, 0.5f, 4.0f, "width of the mesh" },
              { "speed", 1.0f, 0.0f, 4.0f, "speed of the ripple across the mesh" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the mesh breathe" },
              { "stereo", 1.0f, 0.0f, 3.0f, "how much stereo width widens the mesh" },
              { "loudness", 1.0f, 0.0f, 2.0f, "how much loudness lifts the brightness" },
              { "ridge", 1.4f, 0.0f, 4.0f, "brightness of the ridge an onset leaves in the history" },
              { "dropBurst", 2.0f, 0.0f, 5.0f, "how far a drop bursts the rows apart in height" },
              { "buildUp", 1.0f, 0.0f, 1.0f, "how much a build-up flattens and tightens the mesh" },
              { "trails", 0.2f, 0.0f, 0.75f, "feedback decay per frame: length of the trails" },
          } },
        { "moon_pulse",
          {
              { "maxLines", 8.0f, 1.0f, 8.0f, "most pulse lines drawn (the quality decides up to this many)" },
              { "lineWidth", 0.65f, 0.2f, 2.0f, "width of the pulse lines in pixels" },
              { "brightness", 1.0f, 0.2f, 3.0f, "overall brightness of the moon and the lines" },
              { "rimBass", 1.0f, 0.0f, 3.0f, "how much the bass lights the rim of the moon" },
              { "lineBass", 1.0f, 0.0f, 3.0f, "how much the bass raises the pulse line" },
              { "spread", 1.0f, 0.0f, 4.0f, "how far the stereo width moves the left and right lines apart" },
              { "drop", 2.0f, 0.0f, 5.0f, "how far the lines burst apart on a drop" },
              { "buildUp", 1.0f, 0.0f, 2.0f, "how much a build-up flattens the lines" },
              { "trail", 0.45f, 0.0f, 0.9f, "phosphor trail of the pulse line (feedback decay)" },
          } },
        { "progress_wave",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness of the line" },
              { "lineWidth", 0.6f, 0.2f, 2.0f, "line softness (gaussian width in pixels)" },
              { "height", 1.0f, 0.2f, 2.5f, "how tall the waveform swings" },
              { "stereo", 1.0f, 0.0f, 3.0f, "how far L and R part from the mid with stereo width" },
              { "loudness", 1.0f, 0.0f, 2.0f, "how much loudness lifts the brightness" },
              { "smooth", 0.05f, 0.01f, 0.5f, "time smoothing of the line (seconds): higher = calmer" },
              { "maxGain", 6.0f, 1.0f, 12.0f, "largest automatic gain for quiet audio" },
          } },
        { "neon_gate",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "tubeWidth", 1.1f, 0.4f, 3.0f, "thickness of the neon tubes and the sign" },
              { "glowBase", 0.35f, 0.0f, 1.5f, "portal glow without bass" },
              { "bassGlow", 0.9f, 0.0f, 2.5f, "how much the bass makes the portal glow" },
              { "shimmer", 1.5f, 0.0f, 4.0f, "how much the highs make the fog shimmer" },
              { "fogSpeed", 1.0f, 0.0f, 4.0f, "speed of the drifting fog and floor ripples" },
              { "drop", 1.0f, 0.0f, 2.5f, "how far a drop surges the portal light through the fog" },
              { "eqFloor", 0.15f, 0.0f, 0.6f, "band level below which a sign column stays dark" },
              { "eqGain", 1.6f, 0.5f, 4.0f, "how quickly the sign columns fill with the bands" },
              { "eqFall", 0.18f, 0.03f, 1.0f, "how slowly the sign columns fall (seconds)" },
          } },
        { "synth_horizon",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 1.0f, 0.4f, 3.0f, "width of the grid lines" },
              { "speed", 0.7f, 0.0f, 4.0f, "travel speed over the grid (cells per second) in a quiet section" },
              { "sectionSpeed", 1.4f, 0.0f, 4.0f, "how much an intense section speeds the travel up" },
              { "buildSpeed", 2.6f, 0.0f, 6.0f, "how much a build-up speeds the travel up" },
              { "gridGlow", 0.45f, 0.0f, 1.5f, "grid brightness without bass" },
              { "bassGlow", 0.95f, 0.0f, 2.5f, "how much the bass brightens the grid" },
              { "reliefGain", 2.2f, 0.0f, 6.0f, "height of the spectrum hills beside the road" },
              { "stripeSpeed", 0.22f, 0.0f, 1.5f, "how fast the sun's stripes sink" },
          } },
        { "milky_way",
          {
              { "tilt", 0.0f, -1.5f, 1.5f, "turn of the Milky Way round the sky's pole (radians)" },
              { "arch", 0.95f, 0.4f, 1.5f, "how high the arch of the Milky Way stands in front (radians above the horizon)" },
              { "corePos", 0.7f, 0.1f, 1.0f, "where the bright core sits along the arch: 0 near its top, 1 at the right horizon" },
              { "rotation", 0.003f, 0.0f, 0.03f, "speed of the sky's rotation (radians per second)" },
              { "pitch", 0.5f, 0.25f, 0.9f, "elevation at the centre of the view (radians): lower shows more ground" },
              { "horizon", 0.0f, 0.0f, 2.0f, "silhouette: 0 rolling hills, 1 spruce tops, 2 mountains" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "band", 1.0f, 0.0f, 2.5f, "brightness of the Milky Way band" },
              { "dust", 1.0f, 0.0f, 2.0f, "strength of the dark dust lanes" },
              { "stars", 1.0f, 0.2f, 2.0f, "density of the stars" },
              { "twinkle", 1.0f, 0.0f, 3.0f, "how much onsets and beats make single stars flare" },
              { "coreGlow", 1.0f, 0.0f, 3.0f, "how much a drop makes the core glow" },
              { "meteors", 1.0f, 0.0f, 4.0f, "how often a strong onset sends a meteor (0 = never)" },
          } },
        { "solar_system",
          {
              { "start", 3.0f, 0.0f, 8.0f, "station where the tour starts: 0 Sun, 1 Mercury, 2 Venus, 3 Earth ... 8 Neptune" },
              { "inward", 0.0f, 0.0f, 1.0f, "1 = tour from Neptune in toward the Sun, 0 = outward" },
              { "legTime", 18.0f, 5.0f, 90.0f, "seconds spent round each planet before moving on (a phrase boundary decides when)" },
              { "orbit", 3.4f, 2.2f, 9.0f, "camera distance round a planet, in planet radii" },
              { "speed", 1.0f, 0.2f, 3.0f, "cruise speed of the whole tour" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "glow", 1.0f, 0.0f, 2.5f, "glow and corona of the Sun" },
              { "bassGlow", 1.0f, 0.0f, 3.0f, "how much the bass breathes the corona and the atmospheres" },
              { "glint", 1.0f, 0.0f, 3.0f, "how much a beat makes the rings and the ice glint" },
              { "dropRush", 1.0f, 0.0f, 3.0f, "how much a drop speeds the flight up" },
              { "stretch", 1.0f, 0.0f, 3.0f, "how much a drop draws the stars into streaks" },
              { "stars", 1.0f, 0.0f, 2.5f, "density and brightness of the star field" },
              { "milkyWay", 1.0f, 0.0f, 2.5f, "brightness of the faint Milky Way band" },
          } },
        { "duct_beams",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 0.9f, 0.4f, 3.0f, "thickness of the housing rings" },
              { "glowBase", 0.35f, 0.0f, 1.5f, "beam brightness without bass" },
              { "bassGlow", 0.95f, 0.0f, 2.5f, "how much the bass brightens the beams" },
              { "glitter", 1.0f, 0.0f, 3.0f, "how much onsets make the dust motes glitter" },
              { "fanSpeed", 1.0f, 0.0f, 2.0f, "fan speed with the tempo (blade passes stay at most 2.5 per second)" },
              { "idleSpeed", 0.25f, 0.0f, 1.0f, "blade passes per second without a tempo" },
              { "hazeSpeed", 1.0f, 0.0f, 4.0f, "speed of the drifting haze and motes" },
              { "startColour", 0.0f, 0.0f, 1.0f, "beam colour at the start: 0 cyan (palette primary) .. 1 magenta (secondary)" },
              { "sectionFlip", 1.0f, 0.0f, 1.0f, "1 = a new section flips the colour; 0 = only a drop does" },
              { "sweep", 1.0f, 0.2f, 4.0f, "speed of the colour sweep around the fan" },
          } },
        { "neon_star",
          {
              { "folds", 0.0f, 0.0f, 12.0f, "symmetry: number of rays (3..12); 0 = 6, 8, 10 or 12 by the scene seed" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 0.9f, 0.4f, 3.0f, "thickness of the neon lines" },
              { "rayBase", 0.58f, 0.2f, 1.2f, "ray length without sound" },
              { "raySpectrum", 0.5f, 0.0f, 1.5f, "how much the spectrum lengthens the rays" },
              { "spin", 0.03f, -0.5f, 0.5f, "slow steady turn of the figure (rad/s)" },
              { "beatTurn", 1.0f, 0.0f, 2.0f, "symmetry steps the figure turns on every beat" },
              { "ringBass", 1.3f, 0.0f, 3.0f, "how much the bass pulses the central ring" },
              { "buildUp", 1.0f, 0.0f, 1.0f, "how much a build-up tightens the rays" },
              { "drop", 1.0f, 0.0f, 1.0f, "how far a drop stretches the rays to the edges" },
              { "trails", 0.62f, 0.0f, 0.85f, "feedback decay per frame: length of the trails" },
              { "zoom", 1.006f, 0.98f, 1.03f, "feedback zoom per frame: the trails rush outward" },
          } },
        { "laser_blobs",
          {
              { "mono", 0.0f, 0.0f, 1.0f, "1 = every blob in one colour (\"light music\"), whatever the palette" },
              { "colour.r", 1.0f, 0.0f, 1.0f, "the one colour (mono, rgb3: the pale cores), linear red" },
              { "colour.g", 1.0f, 0.0f, 1.0f, "the one colour, linear green" },
              { "colour.b", 1.0f, 0.0f, 1.0f, "the one colour, linear blue" },
              { "rgb3", 0.0f, 0.0f, 1.0f, "1 = red, green and blue blobs (the classic RGB laser show)" },
              { "countMin", 5.0f, 2.0f, 8.0f, "fewest blobs; the scene seed adds 0..countSpread (at most 8)" },
              { "countSpread", 3.0f, 0.0f, 6.0f, "how many more blobs the seed may add" },
              { "size", 1.0f, 0.3f, 2.5f, "blob size" },
              { "speed", 1.0f, 0.0f, 4.0f, "speed of the Lissajous orbits" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "bassSize", 0.95f, 0.0f, 2.5f, "how much a blob grows with its band" },
              { "bassBreath", 0.45f, 0.0f, 1.5f, "mono / rgb3: how much the whole picture breathes with the bass" },
              { "ring", 0.75f, 0.0f, 2.0f, "gain of the iso-line ring the beat sends outward" },
              { "merge", 0.92f, 0.0f, 1.0f, "how far the two nearest blobs drift together on an onset" },
              { "scatter", 1.0f, 0.0f, 2.5f, "how far a drop scatters the blobs" },
              { "trails", 0.5f, 0.0f, 0.9f, "feedback decay per frame: length of the trails" },
          } },
        { "plasma_bloom",
          {
              { "folds", 0.0f, 0.0f, 9.0f, "symmetry of the figure: 0 = 5, 7 or 9 by the scene seed, else 3..9 mirrored sectors" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "spin", 0.025f, 0.0f, 0.3f, "slow steady turn of the figure (rad per second)" },
              { "beatTurn", 0.5f, 0.0f, 1.0f, "how far the beat turns the figure (in sectors)" },
              { "zoomSpeed", 0.07f, 0.0f, 0.5f, "speed of the endless outward zoom" },
              { "zoomLevel", 0.1f, 0.0f, 0.5f, "how much louder music speeds the zoom up" },
              { "densityMin", 0.3f, 0.0f, 1.0f, "share of cells holding a spark in a quiet section" },
              { "densityGain", 0.38f, 0.0f, 1.0f, "how many more sparks an intense section adds" },
              { "sectorFloor", 0.45f, 0.0f, 1.5f, "brightness of a sector whose band is silent" },
              { "sectorGain", 1.15f, 0.0f, 3.0f, "how much its band brightens a sector" },
              { "trails", 0.55f, 0.0f, 0.9f, "feedback decay per frame: length of the trails" },
          } },
        { "moire_waves",
          {
              { "density", 1.0f, 0.2f, 2.0f, "line density: 1 = the dense original, below 1 fewer, wider-spaced lines that also drift slower" },
              { "lineWidth", 0.95f, 0.4f, 3.0f, "line half width in pixels at 1080 lines (x1.5)" },
              { "brightness", 0.42f, 0.1f, 1.2f, "overall brightness" },
              { "speed", 1.0f, 0.0f, 4.0f, "drift speed of the three line families" },
              { "lens", 1.0f, 0.0f, 2.5f, "strength of the moving lens that bends the lines" },
              { "lensSize", 0.8f, 0.2f, 2.0f, "size of the lens" },
              { "bass", 0.75f, 0.0f, 2.0f, "how much the bass brightens the lines" },
          } },
        { "laser_stage",
          {
              { "mono", 0.0f, 0.0f, 1.0f, "1 = one colour (\"light music\") instead of the rainbow" },
              { "colour.r", 1.0f, 0.0f, 1.0f, "the one colour, linear red (red stays below the saturated-red share 0.8)" },
              { "colour.g", 1.0f, 0.0f, 1.0f, "the one colour, linear green" },
              { "colour.b", 1.0f, 0.0f, 1.0f, "the one colour, linear blue" },
              { "frame", 0.0f, 0.0f, 1.0f, "1 = the outline frame (truss / screen) behind the stage" },
              { "fullLines", 1.0f, 0.0f, 1.0f, "1 = vertical light lines across the whole scene; 0 = LED pillars at the sides only" },
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "beamWidth", 0.85f, 0.3f, 3.0f, "beam half width in pixels at 1080 lines" },
              { "bass", 0.8f, 0.0f, 2.0f, "how much the bass brightens the beams" },
              { "sweep", 1.0f, 0.0f, 2.0f, "how far the fans sweep left and right" },
              { "buildSpeed", 1.3f, 0.0f, 3.0f, "how much a build-up speeds the sweep" },
              { "dropSpread", 2.55f, 0.5f, 2.9f, "fan opening (rad) a drop swells to" },
              { "pillars", 1.0f, 0.0f, 2.5f, "brightness of the pillars / light lines" },
              { "hotSpots", 1.0f, 0.0f, 2.5f, "brightness of the hot spots at the emitters" },
              { "eqLines", 12.0f, 4.0f, 16.0f, "equalizer lines per side (fullLines=1): one frequency band each, bass in the centre" },
              { "eqHeight", 0.55f, 0.15f, 0.7f, "height of a fully lit equalizer line, as a share of the picture height" },
              { "eqGain", 1.0f, 0.2f, 3.0f, "how high the music lights the equalizer lines" },
              { "eqRelease", 0.14f, 0.03f, 1.0f, "fall time of the equalizer lines (s); they rise at once" },
              { "eqPeakHold", 0.35f, 0.0f, 2.0f, "how long a peak cap holds before it falls (s)" },
              { "eqTilt", 0.35f, 0.0f, 1.0f, "lift of the treble lines against the bass" },
              { "eqKick", 1.0f, 0.0f, 2.0f, "beat kick: every beat flares and lifts the lines in a wave from the centre outward" },
              { "eqGlow", 1.0f, 0.2f, 2.5f, "brightness and glow of the lit equalizer lines (dance-floor bright at 1)" },
          } },
        { "spectrum_glow",
          {
              { "brightness", 1.0f, 0.2f, 2.5f, "overall brightness" },
              { "lineWidth", 1.0f, 0.4f, 3.0f, "width of the envelope, caps and scale lines" },
              { "glow", 1.0f, 0.0f, 3.0f, "glow above the bars and around the envelope" },
              { "sectionGlow", 0.5f, 0.0f, 2.0f, "how much an intense section lifts the glow" },
              { "dropGlow", 1.2f, 0.0f, 3.0f, "how much a drop lifts the glow" },
              { "dropLift", 0.15f, 0.0f, 1.0f, "how much a drop lifts the whole picture" },
              { "peakBase", 0.65f, 0.0f, 1.5f, "brightness of the peak dots" },
              { "onsetPeak", 0.7f, 0.0f, 2.0f, "how much an onset brightens the peak dots" },
              { "attack", 0.025f, 0.005f, 0.3f, "rise time of the bars (s): smaller is snappier" },
              { "release", 0.11f, 0.01f, 1.0f, "fall time of the bars (s)" },
              { "peakHold", 0.4f, 0.0f, 2.0f, "how long a peak dot holds before it falls (s)" },
              { "peakFall", 0.9f, 0.1f, 5.0f, "how fast a peak dot falls (acceleration)" },
              { "trebleTilt", 0.3f, 0.0f, 1.0f, "lift of the treble bars against the bass" },
          } },
        { "op_torus",
          {
              { "colours", 0.0f, 0.0f, 1.0f, "0 = black and white; 1 = two palette colours" },
              { "ringStripes", 36.0f, 12.0f, 72.0f, "stripes round the ring (whole number)" },
              { "tubeStripes", 6.0f, 0.0f, 16.0f, "turns of the stripes round the tube (whole number; 0 = plain rings)" },
              { "flow", 0.35f, 0.0f, 0.8f, "how fast the stripes flow (stripes per second at 120 bpm)" },
              { "drift", 0.05f, 0.0f, 0.15f, "how fast the view drifts round the ring (radians per second)" },
              { "roll", 0.06f, -0.3f, 0.3f, "how fast the view rolls (radians per second)" },
              { "bass", 1.0f, 0.0f, 2.0f, "how much the bass changes the stripe width" },
              { "dropTwist", 0.7f, 0.0f, 1.5f, "how far a drop twists the stripes (radians of the tube per radian of the ring)" },
              { "brightness", 1.0f, 0.2f, 1.6f, "overall brightness" },
              { "focal", 1.3f, 0.7f, 2.5f, "lens focal length: lower = wider view" },
          } },
        { "harbor_lights",
          {
              { "neon", 0.0f, 0.0f, 1.0f, "style: 0 warm near-monochrome harbour (gold, amber), 1 neon dusk city (violet glow, neon windows)" },
              { "calm", 0.42f, 0.1f, 1.0f, "sea: 1 = the open sea of \"ocean\", lower = quieter water" },
              { "reflection", 1.0f, 0.0f, 2.0f, "brightness of the reflections on the water" },
              { "litShare", 0.28f, 0.0f, 0.8f, "share of lit windows in a quiet section" },
              { "sectionLit", 0.2f, 0.0f, 0.6f, "how many more windows a loud section lights" },
              { "barWave", 0.3f, 0.0f, 1.0f, "strength of the window wave that runs along the skyline every bar (with the level)" },
              { "dropGlow", 0.65f, 0.0f, 2.0f, "how much a drop brightens the whole city" },
              { "beacons", 1.0f, 0.0f, 2.0f, "brightness of the beacon pulses on the beat" },
          } },
        { "night_beach",
          {
              { "calm", 0.7f, 0.0f, 1.5f, "height of the sea and the drop swell (1 = the open sea of \"ocean\")" },
              { "moonX", 0.38f, -0.9f, 0.9f, "moon position across the screen (half-height units)" },
              { "moonY", 0.66f, 0.32f, 0.95f, "moon height on the screen (the horizon is at 0.25)" },
              { "glitter", 1.0f, 0.0f, 3.0f, "brightness of the moon glitter path" },
              { "sparkle", 1.0f, 0.0f, 3.0f, "how much onsets sparkle in the glitter" },
              { "foam", 1.0f, 0.0f, 2.5f, "brightness of the foam lines and the swash front" },
              { "spacing", 2.4f, 1.0f, 5.0f, "distance between the foam lines (metres)" },
              { "runBase", 0.6f, 0.2f, 1.5f, "how far the swash runs up the sand without bass (metres)" },
              { "bassRun", 0.9f, 0.0f, 2.0f, "how much further the bass sends the swash" },
              { "beatRun", 0.25f, 0.0f, 1.0f, "how much further the beat pushes the swash" },
              { "dropRun", 1.7f, 0.0f, 3.0f, "how far a drop sends one big wave up the beach" },
              { "beatsPerWave", 8.0f, 2.0f, 16.0f, "beats between two swashes with a tempo (kept within 3.5..7 s)" },
              { "idlePeriod", 5.5f, 3.5f, 10.0f, "seconds between two swashes without a tempo" },
              { "dryRate", 0.1f, 0.0f, 0.5f, "how fast the wet sand dries (metres per second)" },
              { "sandBright", 0.045f, 0.01f, 0.15f, "brightness of the sand" },
          } },
        { "neon_tube",
          {
              { "speed", 3.0f, 0.0f, 9.0f, "flight speed through the tube" },
              { "surge", 1.4f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.6f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "spin", 0.035f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)" },
              { "bend", 1.0f, 0.0f, 2.5f, "how strongly the tube winds left, right, up and down: 0 = straight" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the rings glow" },
              { "beat", 1.0f, 0.0f, 3.0f, "strength of the light waves a beat sends down the tube" },
              { "treble", 1.0f, 0.0f, 3.0f, "how much the treble reacts in the light" },
          } },
        { "hex_tunnel",
          {
              { "speed", 2.6f, 0.0f, 8.0f, "flight speed through the tube" },
              { "surge", 1.3f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.5f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "spin", 1.0f, 0.0f, 5.0f, "how fast the tube rolls around the axis" },
              { "patternSpeed", 1.0f, 0.0f, 4.0f, "how fast the light waves run along the cells" },
              { "sway", 1.0f, 0.0f, 3.0f, "how far the camera sways inside the tube" },
              { "treble", 1.0f, 0.0f, 3.0f, "how much the treble brightens the cells" },
          } },
        { "warp_drive",
          {
              { "speed", 16.0f, 0.0f, 40.0f, "flight speed through the stars" },
              { "surge", 1.8f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.55f, 0.6f, 3.0f, "lens focal length at rest: lower = wider view" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "streak", 1.0f, 0.0f, 3.0f, "length of the star streaks" },
              { "spin", 1.0f, 0.0f, 5.0f, "how fast the view rolls" },
              { "nebula", 0.03f, 0.0f, 0.3f, "how fast the nebula clouds drift" },
              { "beat", 1.0f, 0.0f, 3.0f, "how much a beat flashes the light" },
              { "treble", 1.0f, 0.0f, 3.0f, "how much the treble reacts in the stars" },
          } },
        { "liquid_tunnel",
          {
              { "speed", 2.2f, 0.0f, 8.0f, "flight speed through the liquid tube" },
              { "surge", 1.2f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.45f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "bass", 0.16f, 0.0f, 0.6f, "how much the bass makes the tube breathe wider" },
              { "flowSpeed", 1.0f, 0.0f, 4.0f, "how fast the liquid walls flow and ripple" },
              { "causticSpeed", 1.0f, 0.0f, 4.0f, "how fast the caustic light patterns move" },
              { "spin", 0.025f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)" },
              { "treble", 1.0f, 0.0f, 3.0f, "how much the treble reacts in the light" },
          } },
        { "crystal_tunnel",
          {
              { "speed", 2.4f, 0.0f, 8.0f, "flight speed through the crystal" },
              { "surge", 1.3f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.5f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "spin", 1.0f, 0.0f, 5.0f, "how fast the crystal turns" },
              { "lightSpeed", 1.0f, 0.0f, 4.0f, "how fast the gold and blue lights slide across the facets" },
              { "beat", 1.0f, 0.0f, 3.0f, "how much a beat swells the lights" },
              { "treble", 1.0f, 0.0f, 3.0f, "how much the treble brightens the sparkles" },
          } },
        { "light_corridor",
          {
              { "speed", 2.6f, 0.0f, 8.0f, "flight speed along the corridor" },
              { "surge", 1.2f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.5f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper corridor" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "sway", 1.0f, 0.0f, 3.0f, "how far the camera sways from side to side" },
              { "rippleSpeed", 1.0f, 0.0f, 4.0f, "how fast the reflections ripple on the floor" },
              { "treble", 1.0f, 0.0f, 3.0f, "how much the treble widens the floor ripples" },
          } },
        { "gyroid_flight",
          {
              { "speed", 0.9f, 0.0f, 4.0f, "flight speed through the slices" },
              { "surge", 1.0f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.4f, 0.7f, 3.0f, "lens focal length: lower = wider view" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "spacing", 0.28f, 0.1f, 0.6f, "distance between the slices" },
              { "scale", 2.8f, 1.5f, 6.0f, "gyroid frequency: higher = smaller holes" },
              { "solid", 0.25f, -0.6f, 0.9f, "gyroid level that is solid: higher = more open sheets" },
              { "passage", 0.45f, 0.2f, 1.0f, "radius of the passage carved for the camera" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass breathes the slices (holes and phase)" },
              { "beat", 1.0f, 0.0f, 3.0f, "strength of the light fronts a beat sends through the slices" },
              { "edge", 1.0f, 0.0f, 2.5f, "brightness of the lit edges" },
              { "spin", 0.03f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)" },
              { "rgb", 1.0f, 0.0f, 1.0f, "edge colours: 1 = laser red (coral), green and blue, sheet by sheet; 0 = gold" },
          } },
        { "liquid_gold",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "width", 1.0f, 0.3f, 2.5f, "width of the veins" },
              { "lines", 1.0f, 1.0f, 8.0f, "1: rivers; more: that many contour lines in each step of the field" },
              { "flow", 1.0f, 0.0f, 2.0f, "how much the liquid bends and swirls" },
              { "scale", 1.0f, 0.4f, 2.5f, "size of the pattern (higher: finer)" },
              { "glints", 1.0f, 0.0f, 2.0f, "sparkles on the metal" },
              { "glow", 1.0f, 0.0f, 2.0f, "warm glow around the veins" },
          } },
        { "black_pearl",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "size", 1.0f, 0.5f, 1.6f, "size of the drop" },
              { "morph", 1.0f, 0.0f, 1.6f, "how much the drop's shape wobbles and stretches" },
              { "droplets", 3.0f, 0.0f, 4.0f, "how many small droplets orbit the drop" },
              { "iridescence", 1.0f, 0.0f, 2.0f, "strength of the rainbow film on the skin" },
              { "chrome", 1.0f, 0.0f, 1.5f, "strength of the mirror reflections" },
              { "rim", 1.0f, 0.0f, 2.0f, "thin soft glow around the silhouette" },
          } },
        { "kaleido_glass",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "folds", 8.0f, 3.0f, 16.0f, "number of mirror sectors of the kaleidoscope" },
              { "panels", 1.0f, 0.5f, 2.0f, "number of glass panels (higher: smaller panels)" },
              { "curve", 1.0f, 0.0f, 2.0f, "how much the panels bend and drift" },
              { "leading", 1.0f, 0.4f, 2.5f, "thickness and glow of the golden leading lines" },
              { "glass", 1.0f, 0.2f, 2.0f, "brightness of the coloured glass" },
              { "sparkle", 1.0f, 0.0f, 2.0f, "treble light in the small panels" },
          } },
        { "diamond_dust",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "width", 1.0f, 0.4f, 2.0f, "width of the stream" },
              { "curve", 1.0f, 0.0f, 2.0f, "how much the stream bends" },
              { "density", 1.0f, 0.2f, 2.0f, "how much dust is in the stream" },
              { "scale", 1.0f, 0.5f, 2.0f, "size of the dust (higher: finer)" },
              { "sparkle", 1.0f, 0.0f, 2.0f, "brightness of the glints and their flares" },
              { "glow", 1.0f, 0.0f, 2.0f, "violet and cyan glow inside the stream" },
              { "flow", 1.0f, 0.0f, 3.0f, "speed of the river" },
          } },
        { "aurora_silk",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "ribbons", 3.0f, 1.0f, 3.0f, "number of ribbons" },
              { "threads", 48.0f, 24.0f, 64.0f, "fine threads in each ribbon" },
              { "width", 1.0f, 0.4f, 2.0f, "width of the ribbons" },
              { "waves", 1.0f, 0.0f, 2.0f, "height of the waves" },
              { "twist", 1.0f, 0.4f, 2.5f, "how often a ribbon twists to a pinch" },
              { "sheen", 1.0f, 0.0f, 2.0f, "satin shine where a ribbon turns" },
              { "shimmer", 1.0f, 0.0f, 2.0f, "single threads that light up with the treble" },
          } },
        { "light_calligraphy",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "lines", 14.0f, 8.0f, 20.0f, "thin lines in each bundle" },
              { "thickness", 1.0f, 0.4f, 2.0f, "width of the bundle" },
              { "fine", 1.0f, 0.0f, 2.0f, "fine lines between the lines (they grow with the treble)" },
              { "linger", 1.0f, 0.3f, 3.0f, "how long a finished stroke stays before it fades" },
              { "strokes", 4.0f, 1.0f, 5.0f, "how many strokes live at a time" },
              { "glow", 1.0f, 0.0f, 2.0f, "soft light around the lines" },
              { "palette", 0.0f, 0.0f, 2.0f, "0: neon magenta, violet, cyan; 1: gold and amber; 2: ice white and blue" },
          } },
        { "liquid_paisley",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "scale", 1.0f, 0.5f, 2.2f, "size of the pattern (higher: smaller, more motifs)" },
              { "curl", 1.0f, 0.0f, 1.8f, "how far the tip of each teardrop curls" },
              { "flow", 1.0f, 0.0f, 2.0f, "how much the liquid bends the ornament, and how fast it drifts" },
              { "nest", 2.0f, 0.0f, 3.0f, "number of inner outlines in each motif" },
              { "iridescence", 1.0f, 0.0f, 2.0f, "rainbow sheen on the outer rims" },
              { "teal", 0.25f, 0.0f, 1.0f, "share of motifs drawn in teal instead of gold and rose" },
              { "glints", 1.0f, 0.0f, 2.0f, "sparkles on the lines" },
          } },
        { "bioluminescence",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "count", 5.0f, 3.0f, 6.0f, "number of jellyfish" },
              { "size", 1.0f, 0.5f, 1.5f, "size of the bells" },
              { "tentacles", 1.0f, 0.3f, 1.8f, "length of the trailing tentacles" },
              { "plankton", 1.0f, 0.0f, 2.0f, "glints of plankton around" },
              { "glow", 1.0f, 0.0f, 2.0f, "soft glow around the bells" },
          } },
        { "nebula_bloom",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "density", 1.0f, 0.5f, 1.6f, "how much of the screen the clouds fill (the rest stays black)" },
              { "scale", 1.0f, 0.5f, 2.0f, "size of the clouds (higher: smaller, more of them)" },
              { "filaments", 1.0f, 0.0f, 2.0f, "brightness of the bright filament edges" },
              { "stars", 1.0f, 0.0f, 2.0f, "bright stars with flares" },
              { "dust", 1.0f, 0.0f, 2.0f, "fine star dust" },
          } },
        { "pigment_flow",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "speed of the motion (the tempo and the section add to it)" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the colours" },
              { "beat", 1.0f, 0.0f, 2.5f, "how strongly a beat pulses" },
              { "folds", 1.0f, 0.5f, 2.0f, "number of folds in the paint" },
              { "flow", 1.0f, 0.3f, 1.8f, "how strongly the paint is bent and swirled" },
              { "grain", 1.0f, 0.0f, 2.0f, "visibility of the fine grain (brush texture)" },
              { "crests", 1.0f, 0.0f, 2.0f, "bright white crests where the folds turn" },
              { "scale", 1.0f, 0.5f, 2.0f, "size of the whole pattern (higher: smaller)" },
          } },
        { "aurora_lake",
          {
              { "aurora.r", 0.1f, 0.0f, 1.0f, "aurora colour (before the palette tint), red" },
              { "aurora.g", 0.95f, 0.0f, 1.0f, "aurora colour (before the palette tint), green" },
              { "aurora.b", 0.38f, 0.0f, 1.0f, "aurora colour (before the palette tint), blue" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness of the aurora" },
              { "bands", 0.9f, 0.0f, 2.5f, "how much the music bands brighten their curtain" },
              { "spectrum", 0.6f, 0.0f, 1.0f, "how much the spectrum shapes the light along the curtains" },
              { "height", 1.0f, 0.4f, 1.8f, "height of the curtains above the horizon" },
              { "wave", 1.0f, 0.0f, 3.0f, "how far the lower edge of the curtains waves up and down" },
              { "flowSpeed", 1.0f, 0.0f, 4.0f, "how fast the curtains fold and drift" },
              { "raySpeed", 1.0f, 0.0f, 4.0f, "how fast the rays inside the curtains move" },
              { "sweep", 1.0f, 0.0f, 2.5f, "strength of the bright sweep across the sky on a drop" },
              { "calm", 0.12f, 0.0f, 1.0f, "how calm the lake is: lower = stronger waves" },
          } },
        { "alien_dawn",
          {
              { "speed", 1.0f, 0.0f, 4.0f, "flight speed over the plain" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "haze", 1.2f, 0.0f, 3.0f, "how much the bass thickens the haze and the forward glow" },
              { "glint", 1.0f, 0.0f, 3.0f, "how much a beat makes the boulders glint" },
              { "shimmer", 1.0f, 0.0f, 3.0f, "how much the treble adds shimmer to the crater rims" },
              { "flare", 1.0f, 0.0f, 2.5f, "size of the sun flare on a drop" },
              { "sunPulse", 1.0f, 0.0f, 3.0f, "how much a beat pulses the sun glow" },
              { "sway", 1.0f, 0.0f, 4.0f, "how much the camera sways in flight" },
          } },
        { "corona",
          {
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness of the corona" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the corona breathe" },
              { "spectrum", 0.55f, 0.0f, 1.0f, "how much the spectrum shapes the light of the streamers around the disc" },
              { "flowSpeed", 1.0f, 0.0f, 4.0f, "how fast the fine filaments drift outward" },
              { "turnSpeed", 1.0f, 0.0f, 6.0f, "how fast the streamers turn around the disc" },
              { "prominence", 1.0f, 0.0f, 2.0f, "brightness of the prominences an onset raises on the limb" },
              { "prominenceGap", 0.35f, 0.1f, 3.0f, "shortest time between two prominences (s)" },
              { "swell", 1.0f, 0.0f, 2.5f, "how much a drop swells the corona and lights the diamond ring" },
          } },
        { "lotus_bloom",
          {
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "bass", 1.0f, 0.0f, 3.0f, "how much the bass makes the petals glow from inside" },
              { "motes", 1.0f, 0.0f, 3.0f, "how much an onset brightens the pollen motes" },
              { "dusk", 1.0f, 0.0f, 3.0f, "how much the section intensity lifts the dusk glow" },
              { "cycle", 1.0f, 0.25f, 4.0f, "length of the cloud-to-flower cycle (x two phrases, or x 32 s without a tempo)" },
              { "openSpeed", 1.0f, 0.2f, 4.0f, "how fast the flower may open and close" },
              { "calm", 0.08f, 0.0f, 1.0f, "how calm the water is: lower = stronger waves" },
              { "pad.r", 0.01f, 0.0f, 0.2f, "colour of the lily pads (mixed with the sky), red" },
              { "pad.g", 0.03f, 0.0f, 0.2f, "colour of the lily pads (mixed with the sky), green" },
              { "pad.b", 0.018f, 0.0f, 0.2f, "colour of the lily pads (mixed with the sky), blue" },
          } },
        { "mandala_bloom",
          {
              { "petals", 8.0f, 5.0f, 16.0f, "petals per ring (kaleidoscope sectors)" },
              { "speed", 1.0f, 0.0f, 3.0f, "turning speed of the rings" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "open", 1.0f, 0.0f, 2.5f, "how much the bass opens the rings" },
              { "beat", 1.0f, 0.0f, 2.5f, "strength of the ring of light a beat sends outward" },
              { "scales", 1.0f, 0.0f, 2.0f, "brightness of the stained-glass scales inside the petals" },
              { "hue", 0.0f, 0.0f, 1.0f, "start of the rainbow" },
              { "hueSpeed", 1.0f, 0.0f, 4.0f, "how fast the colours flow outward" },
              { "rim", 1.0f, 0.2f, 2.5f, "brightness of the glowing petal rims" },
          } },
        { "fractal_spirals",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "dive speed" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "depth", 3.4f, 1.0f, 3.5f, "deepest zoom, as a power of ten" },
              { "density", 1.0f, 0.3f, 3.0f, "how many colour bands per escape step" },
              { "flow", 1.0f, 0.0f, 4.0f, "how fast the colours flow outward (the bass adds to it)" },
              { "glow", 1.0f, 0.0f, 2.5f, "glow of the filaments" },
              { "beat", 1.0f, 0.0f, 2.5f, "how much a beat brightens the filaments" },
              { "hue", 0.0f, 0.0f, 1.0f, "start of the rainbow" },
              { "spin", 0.02f, -0.3f, 0.3f, "rotation speed (radians per second)" },
          } },
        { "rainbow_vortex",
          {
              { "speed", 1.0f, 0.0f, 3.0f, "spin speed of the veils" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "arms", 3.0f, 1.0f, 6.0f, "spiral arms per veil" },
              { "twist", 1.6f, 0.4f, 4.0f, "how tightly the veils wind into the centre" },
              { "threads", 1.0f, 0.3f, 2.5f, "brightness of the fine threads" },
              { "warp", 1.0f, 0.0f, 2.5f, "how much the noise bends the veils" },
              { "beat", 1.0f, 0.0f, 2.5f, "strength of the ring of light a beat sends into the funnel" },
              { "hue", 0.0f, 0.0f, 1.0f, "start of the rainbow" },
          } },
        { "ember_flower",
          {
              { "petals", 9.0f, 5.0f, 16.0f, "petals per layer" },
              { "speed", 1.0f, 0.0f, 3.0f, "turning speed of the layers" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "open", 1.0f, 0.0f, 2.5f, "how much the bass opens the petals" },
              { "beat", 1.0f, 0.0f, 2.5f, "how much a beat brightens the rims and launches sparks" },
              { "veins", 1.0f, 0.0f, 2.0f, "brightness of the fine veins in the petals" },
              { "sparks", 1.0f, 0.0f, 2.0f, "amount and brightness of the rising sparks" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the copper / gold / magenta colours" },
              { "rim", 1.0f, 0.2f, 2.5f, "brightness of the glowing petal rims" },
          } },
        { "peacock_eye",
          {
              { "feathers", 14.0f, 6.0f, 28.0f, "feathers per layer" },
              { "speed", 1.0f, 0.0f, 3.0f, "swirl speed" },
              { "brightness", 1.0f, 0.3f, 2.0f, "overall brightness" },
              { "curl", 1.0f, 0.0f, 2.5f, "how strongly the feathers curve" },
              { "push", 1.0f, 0.0f, 2.5f, "how far the bass pushes the feathers outward" },
              { "beat", 1.0f, 0.0f, 2.5f, "strength of the light pulse a beat sends along the feathers" },
              { "barbs", 1.0f, 0.0f, 2.0f, "brightness of the fine barbs" },
              { "hue", 0.0f, 0.0f, 1.0f, "turns the teal / blue / violet / gold colours" },
              { "core", 1.0f, 0.3f, 2.0f, "size and brightness of the eye at the core" },
          } },
        { "cable_tunnel",
          {
              { "speed", 2.2f, 0.0f, 8.0f, "flight speed through the cables" },
              { "surge", 1.2f, 0.0f, 4.0f, "how much a drop surges the flight forward" },
              { "focal", 1.6f, 0.7f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel" },
              { "brightness", 1.0f, 0.2f, 2.0f, "overall brightness" },
              { "spin", 0.05f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)" },
              { "twist", 1.0f, 0.0f, 2.5f, "how tightly the cables are wound around the path" },
              { "bassTwist", 0.55f, 0.0f, 2.0f, "how far the bass swells the twist (radians at the far end)" },
              { "thickness", 1.0f, 0.5f, 1.6f, "cable thickness" },
              { "wobble", 1.0f, 0.0f, 2.0f, "how much the cables wander in angle and radius" },
              { "core", 1.0f, 0.0f, 2.5f, "brightness of the core light at the end" },
              { "beat", 1.0f, 0.0f, 3.0f, "strength of the light pulses a beat sends along the cables" },
              { "gloss", 1.0f, 0.0f, 2.0f, "strength of the glossy highlights" },
          } },
    };
    // The tests bind references to single tables inside the map, so a copy returned here would
    // leave them pointing into a temporary that is already gone.
    return tables;
}

/** Lit pixels the first 10 frames of a steady beat must show at 320 x 180. Sparks burst only from the second
    onset on (the first frame records the counters), so those frames show just a few embers. */
long leastLit (const std::string& key)
{
    // Holds the exceptions alone; a scene missing here gets the common bound. The caller asks for
    // more than the returned number, so sparks passes with 5 lit pixels and fails with 4.
    static const std::map<std::string, long> few = { { "sparks", 4 } };
    // find() leaves the map as it is. operator[] would insert a missing key, and so cannot be
    // called on a const map at all.
    const auto it = few.find (key);
    // A picture of 320 x 180 has 57600 pixels, so 100 is less than 0.2 percent of it: the bound
    // tells a picture from a black frame and says nothing of how bright or full a scene should
    // look.
    return it != few.end() ? it->second : 100;
}

/** Everything a scene drew in a few frames on both paths, as numbers, so two runs can be compared exactly. */
std::vector<float> drawnRecord (Scene& scene)
{
    // The recorder takes the place of a GL device: no GL context is opened here, and the record
    // holds the numbers a scene hands over instead of pixels. Draws pile up in it over the whole
    // script and are read once the loop is done.
    RecordingDevice device;
    std::string error;
    // EXPECT and not ASSERT, because the fatal form returns from the function without a value and
    // so compiles only where the return type is void. After a failure the run goes on, and the
    // message carries the scene's error text.
    EXPECT_TRUE (scene.createGpu (device, error)) << error;
    // The size is the one given to step() and to drawCpu below. Keep the three the same, or the
    // two paths would be recorded for different picture sizes. The canvas keeps its calls here, in
    // contrast to the stepping test, because they go into the record.
    RecordingCanvas canvas (320, 180);
    // A new player for each record starts its clocks from the same point, so two records of the
    // same script can differ just through the scenes. One shared player would hand the second
    // scene later times than the first.
    ScriptPlayer player;
    auto script = dropScript (40, 5);
    // By reference, so the levels land in the script that the second loop plays.
    for (auto& f : script.frames)
    {
        // Steady levels above zero in each frame give gain parameters something to multiply. With
        // a silent bass, a bass gain of 2.5 and one of 6 would both add 0, and the clamp test
        // could not tell a clamped value from a raw one; at a level of 0.4 they add 1.0 and 2.4.
        f.features.intensity = 0.7f;
        f.features.bass = f.features.mid = f.features.treble = 0.4f;
    }
    // Laid out in three runs: the feedback hints frame by frame, then the recorded draws, then the
    // canvas calls. The callers compare whole vectors with ==, so the lengths have to match as
    // well, and a NaN in them would make two otherwise equal records differ, since NaN is unequal
    // to itself.
    std::vector<float> out;
    for (const auto& f : script.frames)
    {
        // One step per frame, and both paths below get this same context. Calling step() again for
        // the second path would move the clocks twice per frame.
        const auto& c = player.step (f, 1.0f / 60.0f, 320, 180);
        // Asked for before the draw, in the same order as in the link test. The hint is handed
        // back and not drawn, so a trail or zoom setting that acts through it could leave no mark
        // in the recorded draws; its six numbers are therefore written out themselves.
        const auto hint = scene.feedback (c);
        out.insert (out.end(), { hint.decay, hint.zoom, hint.rotate, hint.driftX, hint.driftY, hint.swirl });
        // The GPU path comes before the processor path in each record. A scene that moves on in
        // one of the two calls, or in both, then does so the same way in the runs being compared,
        // which is what an exact match needs.
        scene.draw (device, c);
        scene.drawCpu (canvas, { 0, 0, 320, 180 }, c);
    }
    for (const auto& d : device.draws)
    {
        const auto block = RecordingDevice::blockFloats (d);
        out.insert (out.end(), block.begin(), block.end());
        // A parameter that sets how much is drawn may change these counts and leave the block as
        // it was, so they belong to the record. As floats they stay exact up to 16777216, far
        // above the 24000 stars or 4096 particles the tables speak of.
        out.push_back ((float) d.call.instances);
        out.push_back ((float) d.call.count);
    }
    // The processor path leaves canvas calls instead of blocks. The points differ in number from
    // call to call and go in ahead of five fixed numbers, size and colour, so a shape that moves,
    // grows or changes its colour alters the record.
    for (const auto& call : canvas.calls)
    {
        out.insert (out.end(), call.points.begin(), call.points.end());
        out.insert (out.end(), { call.size, call.colour.r, call.colour.g, call.colour.b, call.colour.a });
    }
    // The scene belongs to the caller and outlives this function, while the device is a local.
    // Releasing here lets the scene drop what it made before that device is destroyed.
    scene.releaseGpu (device);
    return out;
}

// Makes a scene and gives it the values before it has seen a frame, so the whole record is drawn
// with them. Each call makes a new scene because drawnRecord moves the one it is given forward,
// and a second record of the same scene would start from where the first stopped. The caller owns
// the result; used as a temporary, it lives until the full expression ends, which covers the
// drawnRecord call around it.
std::unique_ptr<Scene> makeWith (const std::string& key, const ParameterValues& values)
{
    // sceneFactory gives back something to call for the key; the second pair of brackets is what
    // makes the scene.
    auto scene = sceneFactory (key)();
    // This comes before createGpu, which drawnRecord calls later, so a scene has to hold on to its
    // values until it gets a device.
    scene->applyParameters (values);
    return scene;
}

// The parameter is a scene key. The fixture has no members, so nothing passes through it from one
// test or key to the next: each test makes its own scenes, players and devices.
class SceneConformance : public ::testing::TestWithParam<std::string>
{
};

// Compares the rows a scene describes with the documented ones, field by field and in order, and
// checks two rules of describeParameters: it appends to the list it is given, and it points at the
// same stored names on each call.
TEST_P (SceneConformance, TableIsTheDocumentedOne)
{
    const auto& key = GetParam();
    auto scene = sceneFactory (key)();
    ASSERT_NE (scene, nullptr);
    // A row that belongs to no scene is put in first. A describeParameters that cleared or
    // assigned the list instead of appending would lose it, which the size and name checks below
    // notice.
    std::vector<SceneParameter> rows { { "before", 1.0f, 0.0f, 2.0f, 0.0f, "kept" } };
    scene->describeParameters (rows);
    const auto& expected = expectedTables().at (key);
    // The one extra is the row put in above: galaxy has 11 documented rows, so 12 are expected. A
    // mismatch has to stop the test here, because the loop reads rows[i + 1] up to the expected
    // count and would run past the end of a shorter list.
    ASSERT_EQ (rows.size(), expected.size() + 1) << "appended after what was there";
    // Catches a scene that gets the number of rows right but writes over the front of the list.
    EXPECT_STREQ (rows[0].name, "before");
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Shifted by one, past the row put in first: expected[0] belongs to rows[1].
        const auto& row = rows[i + 1];
        const auto& want = expected[i];
        // Compared as text, since the scene's literal and the one in the table may live at
        // different addresses. The index is printed here and not the name, because the name is the
        // thing in doubt; the checks after it print the documented name.
        EXPECT_STREQ (row.name, want.name) << i;
        // No tolerance: the same decimal literal gives the same float on both sides, but a default
        // that a scene worked out by arithmetic could differ in the last bit and fail.
        EXPECT_EQ (row.defaultValue, want.defaultValue) << want.name;
        EXPECT_EQ (row.minimum, want.minimum) << want.name;
        EXPECT_EQ (row.maximum, want.maximum) << want.name;
        // Has no column in the documented table, so the rule is the same for each row: a number
        // other than 0 fails, whatever the rest of the row holds.
        EXPECT_EQ (row.reserved, 0.0f) << want.name;
        EXPECT_STREQ (row.description, want.description) << want.name;
    }
    // The second call starts from an empty list, so it also covers a caller with nothing in the
    // list yet; the size must then be the table's own, without the extra one.
    std::vector<SceneParameter> again;
    scene->describeParameters (again);
    ASSERT_EQ (again.size(), expected.size());
    // On C strings EXPECT_EQ compares addresses and not text, unlike EXPECT_STREQ above. Equal
    // addresses mean that both lists point at one stored name; a name held in two copies would
    // fail even with the same text.
    EXPECT_EQ (again[0].name, rows[1].name) << "the same static rows every time";
}

// Checks how applyParameters reads a set of values: a name that is absent takes its default, a
// name the scene does not know changes nothing, and a value beyond a limit acts like the limit.
// Each rule is tested through what the scene draws, by comparing two records, so no reference
// numbers are stored and a change in a scene's look needs no change here.
TEST_P (SceneConformance, EmptyValuesRestoreDefaultsAndOutOfRangeValuesClamp)
{
    const auto& key = GetParam();
    const auto& table = expectedTables().at (key);
    ParameterValues none;
    // The record that both default checks below are measured against, from a scene that never got
    // applyParameters. The defaults therefore have to be in force from construction on, and not
    // just after a first call.
    const auto fresh = drawnRecord (*sceneFactory (key)());

    // Puts each parameter at its maximum, so that a value left behind by the reset has a chance to
    // show. set() must report success, or a name would be missing from the set and its reset would
    // go untested.
    ParameterValues extremes;
    for (const auto& row : table)
        ASSERT_TRUE (extremes.set (row.name, row.maximum));
    auto restored = makeWith (key, extremes);
    // The second call gets an empty set and has to replace the first as a whole. Were new values
    // merged into those already held, the maxima would stay and the record would differ from the
    // fresh one.
    restored->applyParameters (none);
    EXPECT_EQ (drawnRecord (*restored), fresh) << "an empty set restores every default";

    // The opposite case: each default is named outright and must draw the same as naming none.
    // This ties the documented default to the value the scene starts with.
    ParameterValues defaults;
    for (const auto& row : table)
        ASSERT_TRUE (defaults.set (row.name, row.defaultValue));
    // The set accepts the name, so it does reach applyParameters, and it is the scene that has to
    // pass over it.
    ASSERT_TRUE (defaults.set ("noSuchParameter", 5.0f));
    EXPECT_EQ (drawnRecord (*makeWith (key, defaults)), fresh) << "unknown names are ignored";

    // One parameter at a time, with the others left at their defaults, so a failure names the row
    // whose clamp is off. Each row costs four records, each from a new scene: for the 11 rows of
    // galaxy that makes 44, besides the three records above.
    for (const auto& row : table)
    {
        // The full width of the range plus 1, so the value lands well outside even when the range
        // is very narrow. For thick of waves, 0.0005 to 0.006, the span is 1.0055, which puts the
        // two values at about 1.0115 and -1.005; for speed of grid, 2 to 40, it is 39, which puts
        // them at 79 and -37.
        const float span = row.maximum - row.minimum + 1.0f;
        ParameterValues above, atMaximum, below, atMinimum;
        above.set (row.name, row.maximum + span);
        atMaximum.set (row.name, row.maximum);
        // For a range that starts at 0 this is negative: speed of galaxy, 0 to 0.3, has a span of
        // 1.3 and is set to -1.3. A count, width or rate below zero has to be caught by the clamp
        // before the scene uses it.
        below.set (row.name, row.minimum - span);
        atMinimum.set (row.name, row.minimum);
        // The limit itself is the yardstick: a value above it has to draw the same floats as the
        // limit. Wherever the default is not the limit, this also tells clamping apart from
        // dropping the value and falling back to the default.
        EXPECT_EQ (drawnRecord (*makeWith (key, above)), drawnRecord (*makeWith (key, atMaximum))) << row.name;
        EXPECT_EQ (drawnRecord (*makeWith (key, below)), drawnRecord (*makeWith (key, atMinimum))) << row.name;
    }
}

// Takes each scene through a full life on a real GL device: create, ten frames, release, and
// release once more. It asks that the programs link, that the device reports no errors, that the
// last frame is not black, and that the count of live objects ends where it began.
TEST_P (SceneConformance, LinksOnMesaAndReleasesEveryObject)
{
    const auto& key = GetParam();
    // Desktop GL 3.3 and GL ES 3.0 come with different shading languages, GLSL 330 and 300 es, so
    // a program that links on one can fail on the other. ES, for example, wants a precision for
    // the floats of a fragment shader, which desktop GL does not ask for.
    for (const auto api : { tavelin::test::GlTestContext::Api::desktop33, tavelin::test::GlTestContext::Api::es30 })
    {
        // Declared inside the loop, so the fixture of the first API is destroyed before the second
        // is opened. The device reference taken from it below is good for this one pass of the
        // loop.
        tavelin::test::GlDeviceFixture gl;
        ASSERT_TRUE (gl.open (api));
        auto& device = *gl.device;
        // Counted after the device has opened but before the test makes its target, its gradient
        // or the scene. Whatever the device holds for itself is then part of the base, and the
        // base does not have to be zero.
        const auto liveBefore = device.liveObjectCount();
        // The same 320 x 180 as in step(), in saveHostState and in the bound from leastLit(),
        // which is stated for that size; if one changes, the others have to follow.
        const auto target = gl.target (320, 180);

        auto scene = sceneFactory (key)();
        std::string error;
        // A shader that does not compile or link should surface here, with the text the scene left
        // in error and the name of the API. ASSERT ends the whole test, so after a failure on
        // desktop GL the ES pass is not run.
        ASSERT_TRUE (scene->createGpu (device, error)) << tavelin::test::GlTestContext::nameOf (api) << ": " << error;

        ScriptPlayer player;
        const auto gradient = createPaletteGradient (device, Palette::standard());
        // Set on the player before the first step, so that the contexts it hands out carry the
        // texture from the first frame on. The gradient belongs to the test, which destroys it
        // further down; the scene just uses it.
        player.context.paletteGradient = gradient;
        // The line count for full render scale, so a scene that takes its number of lines from the
        // context draws as many as it would at full quality.
        player.context.lineCount = fullLineCount (1.0f);
        FrameBlock block;
        // Black with full alpha. The colour channels start at zero, so a pixel with a colour in it
        // was written by the scene; alpha starts at 1 and is left out of the count below for that
        // reason.
        const float clear[4] = { 0, 0, 0, 1 };
        // The loop keeps the temporary script alive because frames is a data member of it; a
        // member function returning a reference in its place would leave the loop on a destroyed
        // object before C++23. Ten steps of 1/60 s make a sixth of a second, a third of the
        // half-second beat at 120 bpm.
        for (const auto& f : tempoScript (120.0f, 10).frames)
        {
            const auto& c = player.step (f, 1.0f / 60.0f, 320, 180);
            // Filled after step(), which brings player.values up to this frame; the other way
            // round, the block would carry the values of the frame before.
            block.fill (player.values);
            // saveHostState and restoreHostState bracket the pass, and what lies between them has
            // a fixed order: the pass on the target begins with the clear colour, the frame block
            // is uploaded, and then the scene draws, since its shaders may read that block.
            device.saveHostState (320, 180);
            device.beginPass (target, clear);
            device.uploadBlock (block.bytes(), FrameBlock::byteSize);
            // Called for its place in the frame, ahead of draw as in drawnRecord. The hint is
            // dropped, so the test mixes no earlier frame in, and the picture read back at the end
            // is that of the tenth frame.
            scene->feedback (c);
            scene->draw (device, c);
            device.restoreHostState();
        }
        // Closes the ten frames before the checks begin. The errors are asked for once after the
        // loop and not per frame, so a failure there does not say which frame caused it.
        device.finish();
        EXPECT_EQ (device.hadErrors(), 0u);

        // Read while the target still exists; it is destroyed a few lines further down.
        const auto picture = tavelin::test::readTarget (device, target);
        long lit = 0;
        // Four values per pixel. Testing i + 3 < size keeps the last read inside the picture and
        // also works for an empty one, where size - 3 would wrap round because the type is
        // unsigned. A pixel counts once if red, green or blue is not zero: (0, 3, 0) gives 0 | 3 |
        // 0 = 3 and adds 1, while black adds 0 whatever its alpha.
        for (size_t i = 0; i + 3 < picture.size(); i += 4)
            lit += (picture[i] | picture[i + 1] | picture[i + 2]) != 0 ? 1 : 0;
        // Linking and drawing without errors does not mean that something can be seen: a scene
        // that placed its shapes off screen or multiplied its colour by zero would pass the checks
        // above and fail here.
        EXPECT_GT (lit, leastLit (key)) << "the scene drew something";

        // Needs the device the objects were made on, still open, so it comes before the fixture
        // goes out of scope at the end of the loop body.
        scene->releaseGpu (device);
        // The gradient and the target are the test's own and were made after the first count, so
        // both have to go before the counts can match. What is left over after that belongs to the
        // scene.
        device.destroyTexture (gradient);
        device.destroyTarget (target);
        // Equality catches both directions: a higher count means that something was kept, a lower
        // one that more was given back than was made.
        EXPECT_EQ (device.liveObjectCount(), liveBefore);
        // A second release has to change nothing. A scene that kept its handles after the first
        // call would hand them to the device again, which the count and the error check below are
        // there to notice.
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), liveBefore);
        // Asked again because the first check ran before anything was released.
        EXPECT_EQ (device.hadErrors(), 0u);
    }
}

// The scenes written on the one-pass pattern: each steps once per frame serial with its time step clamped.
class ScenePattern : public ::testing::TestWithParam<std::string>
{
};

/** A music-like script: a steady beat with a drop and busy features, so that every eased value moves. */
FrameScript patternScript (int frames)
{
    // Starts from the steady beat and leaves its rhythm alone but for the two counters set from
    // frame 20 on; the features named below are written over in each frame. The numbers come from
    // the frame index alone, with nothing random, so two calls with the same length give the same
    // script.
    auto script = tempoScript (128.0f, frames);
    for (size_t i = 0; i < script.frames.size(); ++i)
    {
        // A reference, so the writes go into the script; a copy would leave the frames as
        // tempoScript made them.
        auto& x = script.frames[i].features;
        // Bin b swings by 0.2 around 0.3 + 0.02 b, so higher bins sit higher: bin 0 runs between
        // 0.1 and 0.5, bin 10 between 0.3 and 0.7. A full swing takes about 21 frames, and the
        // phase b keeps neighbouring bins from moving together. In frame 5, bin 0 is 0.3 + 0.2 sin
        // (1.5), which is about 0.5.
        for (size_t b = 0; b < x.spectrum.size(); ++b)
            x.spectrum[b] = 0.3f + 0.02f * (float) b + 0.2f * std::sin (0.3f * (float) i + (float) b);
        // The bands swing between 0.1 and 0.7, so they stay above zero, and take about 31 frames
        // for it. That is another rate than the spectrum's, so the two do not rise and fall in
        // step. In frame 0, band 0 is 0.4 and band 1 is 0.4 + 0.3 sin (1), about 0.65.
        for (size_t b = 0; b < x.bands.size(); ++b)
            x.bands[b] = 0.4f + 0.3f * std::sin (0.2f * (float) i + (float) b);
        // A sawtooth of eight frames: 0, 0.125 and so on up to 0.875, then back to 0. The
        // remainder is cast before the division; dividing the integers would give 0 in each frame.
        x.onsetPulse = (float) (i % 8) / 8.0f;
        // Constant but above zero, so a term multiplied by it still shows in the blocks.
        x.width = 0.3f;
        // Puts a change in the middle of the run, so eased values have frames both before and
        // after it. A script needs more than 20 frames to contain it: the callers ask for 40 and
        // 30, which leaves 20 and 10 frames from the change on.
        if (i >= 20)
        {
            // Both are held at 1 from here to the end, as counters and not as pulses. A scene that
            // compares them with the counts it saw last then meets the change once, in frame 20;
            // letting them fall back afterwards would be a second change.
            script.frames[i].rhythm.dropCount = 1;
            script.frames[i].rhythm.sectionIndex = 1;
        }
    }
    return script;
}

// The rule: the first drawing call of a frame moves the scene on, and further calls with the same
// serial draw the same state. One scene gets three calls per frame and the other gets one, and
// their blocks have to stay equal. A scene that stepped on each call would move on by 3/60 s where
// the other moves by 1/60 s, and the blocks would drift apart.
TEST_P (ScenePattern, DrawAndDrawCpuInOneFrameStepOnce)
{
    const auto& key = GetParam();
    // Both come from the same factory with no values applied, so they begin alike, and the calls
    // made on them per frame are what sets them apart.
    auto both = sceneFactory (key)(), single = sceneFactory (key)();
    // One recorder each, because lastBlock() gives the latest draw of its device and the two
    // blocks are compared side by side.
    RecordingDevice deviceBoth, deviceSingle;
    std::string error;
    ASSERT_TRUE (both->createGpu (deviceBoth, error)) << error;
    ASSERT_TRUE (single->createGpu (deviceSingle, error)) << error;
    RecordingCanvas canvas (320, 180);
    // What drawCpu paints is not looked at; the call matters for the step it takes. With the calls
    // kept, the canvas would store 40 frames of them for nothing.
    canvas.keepCalls = false;
    // Two players fed the same frames and the same time step, so their contexts stay level,
    // serials included. Stepping one player twice per frame would give the two scenes different
    // clocks.
    ScriptPlayer playerBoth, playerSingle;
    for (const auto& f : patternScript (40).frames)
    {
        const auto& c = playerBoth.step (f, 1.0f / 60.0f, 320, 180);
        // The processor call comes first, so it is the one that steps, and the draw after it has
        // to notice that this serial is already done. In the other order drawCpu would be the one
        // to hold still, and a wrong step in it would show no sooner than the next frame's block.
        both->drawCpu (canvas, { 0, 0, 320, 180 }, c);
        both->draw (deviceBoth, c);
        both->draw (deviceBoth, c); // a second draw of the same serial moves nothing either
        single->draw (deviceSingle, playerSingle.step (f, 1.0f / 60.0f, 320, 180));
        // Compared in each frame and without a tolerance, which works because both scenes do the
        // same arithmetic on the same inputs. ASSERT stops at the first frame that differs: the
        // state is carried on, so later frames would mostly repeat the same failure.
        ASSERT_EQ (deviceBoth.lastBlock(), deviceSingle.lastBlock()) << key;
        // Emptied per frame, so the recorders do not grow over the run and a block left from an
        // earlier frame cannot pass for this one's.
        deviceBoth.draws.clear();
        deviceSingle.draws.clear();
    }
}

// The rule: a time step of 1 s has to count as 0.1 s. Two scenes get the same 30 frames, one with
// 0.1 and the other with 1.0 as the step, and must give equal blocks. A phase that runs at 1 per
// second reaches 3 in both; without the clamp it would reach 30 in the second.
TEST_P (ScenePattern, ATimeStepOfOneSecondStepsAsATenth)
{
    const auto& key = GetParam();
    auto longStep = sceneFactory (key)(), tenth = sceneFactory (key)();
    // One recorder is enough here, in contrast to the test above: the scenes draw one after the
    // other, and the first block is copied out before the second draw.
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (longStep->createGpu (device, error)) << error;
    ASSERT_TRUE (tenth->createGpu (device, error)) << error;
    // One player for both scenes, so they see the same clocks and the time step handed on is the
    // one difference between them.
    ScriptPlayer player;
    for (const auto& f : patternScript (30).frames)
    {
        // the same frame but for its time step: clocks, phases and the serial are the engine's
        FrameContext c = player.step (f, 0.1f, 320, 180);
        // step() was given 0.1, so this draw gets the very step that the long one should be cut
        // to, and it sets the reference. It has to come before dt is changed, since both scenes
        // read the same context object.
        tenth->draw (device, c);
        const auto want = device.lastBlock();
        // Changes the test's own copy of the context; the player keeps its own, so the next frame
        // again starts from 0.1 s. The serial stays as it was, and the second scene still has to
        // step on it, so the last serial must be remembered per scene and not shared between
        // scenes of a class.
        c.dt = 1.0f;
        longStep->draw (device, c);
        ASSERT_EQ (device.lastBlock(), want) << key;
        device.draws.clear();
    }
}

// Runs the two parameterised ScenePattern tests for the keys in patternSceneKeys, not for the
// whole of builtInKeys(). The keys are copied into strings because that is the fixture's parameter
// type. The last argument puts the key into the test's name in place of a number; GoogleTest takes
// letters, digits and underscores there and no duplicates, so the keys have to keep to that.
INSTANTIATE_TEST_SUITE_P (BuiltIn, ScenePattern,
                          ::testing::ValuesIn (std::vector<std::string> (std::begin (patternSceneKeys),
                                                                         std::end (patternSceneKeys))),
                          [] (const auto& info) { return info.param; });

// A plain TEST under the same suite name: it runs once and takes no key. The parameterised tests
// are listed with the prefix BuiltIn/, so the names do not clash. It checks that the factory in a
// registry entry hands out a scene with the variant's preset already in place, by reading the
// block of its first draw.
TEST (ScenePattern, AVariantThroughTheRegistryHasItsPresetBeforeTheFirstFrame)
{
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    // The entry is reached through a pointer, so it is checked before use, and the registry it was
    // found in stays in scope until the test ends.
    const auto* entry = registry.find ("laser_green");
    ASSERT_NE (entry, nullptr);
    // The entry and its factory are checked one after the other, so a failure tells which of the
    // two is missing.
    ASSERT_TRUE (entry->factory);
    // No applyParameters call follows, so the preset can come from nowhere but the factory. If
    // callers had to add it afterwards, a scene could draw its first frame without it.
    auto scene = entry->factory();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ScriptPlayer player;
    // A default-made frame and a single step, because the claim is about the first frame: values
    // that took hold with the second would be too late.
    scene->draw (device, player.step ({}, 1.0f / 60.0f, 320, 180));
    const auto block = device.lastBlock();
    // ASSERT, because the next line takes the floats from index 40 on and needs four of them
    // there. The number also pins the layout of this scene's block: a float added to it changes
    // the size and may move the offset, so both lines have to be looked at together.
    ASSERT_EQ (block.size(), 44u);
    // Looks at indexes 40 to 43, the tail of the block; the forty floats before them are not
    // compared. Exact equality in the first frame means that these values have to reach the block
    // unscaled and without being eased in from a default.
    EXPECT_EQ (std::vector<float> (block.begin() + 40, block.end()), (std::vector<float> { 0.04f, 1.0f, 0.1f, 1.0f }));
}

// Runs the three SceneConformance tests for each key that builtInKeys() returns. A scene added
// there is picked up here by itself; it then needs its rows in expectedTables() and, if its first
// ten frames are nearly black, a bound of its own in leastLit().
INSTANTIATE_TEST_SUITE_P (BuiltIn, SceneConformance, ::testing::ValuesIn (builtInKeys()),
                          [] (const auto& info) { return info.param; });

} // namespace
} // namespace vek::visual::v1::test
