// The PNG decoder beside libpng on the same generated pictures: every colour form the packs use, each of the
// five row filters, 256 x 256 to 2048 x 2048. Both decode to 8-bit RGBA in memory.
// Run from a Release build with -DTAVELIN_BENCHMARKS=ON: <build>/Tests/Visual/Scenes/Shapes/bench_png_decoder

#include "LibpngReference.h"
#include "Visual/Scenes/Shapes/PngDecoder.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct Form
{
    // The name becomes part of the benchmark name; the depth is in bits per sample, not per pixel.
    const char* name;
    int colourType;
    int depth;
};

// Benchmark arguments carry an index into this table, not the form itself.
const Form forms[] = {
    { "rgb8", PNG_COLOR_TYPE_RGB, 8 },         { "rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8 },
    { "palette8", PNG_COLOR_TYPE_PALETTE, 8 }, { "grey8", PNG_COLOR_TYPE_GRAY, 8 },
    { "grey16", PNG_COLOR_TYPE_GRAY, 16 },     { "rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16 },
};

const int filters[] = { PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH };
// Parallel to the filters above: one index picks both, so the two lists must keep the same order.
const char* const filterNames[] = { "none", "sub", "up", "average", "paeth" };

// libpng hands over the encoded file in pieces, so each call adds to the end of the vector given
// to png_set_write_fn.
void appendToVector (png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*> (png_get_io_ptr (png));
    out->insert (out->end(), data, data + length);
}

// A picture like a pack's logo art: soft gradients, rings and a little grain, so that it neither compresses to
// nothing nor past the 2 MiB file limit.
std::vector<uint8_t> makePicture (const Form& form, int filter, int side, bool grainy)
{
    // Grey and palette pictures both store one sample a pixel.
    const int channels = form.colourType == PNG_COLOR_TYPE_RGB ? 3
        : form.colourType == PNG_COLOR_TYPE_RGB_ALPHA          ? 4
                                                               : 1;
    const int bytesPerSample = form.depth / 8;
    std::vector<uint8_t> rows ((size_t) side * (size_t) side * (size_t) (channels * bytesPerSample));
    uint32_t seed = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            // The seed starts from a constant and advances on every pixel, grainy or not, so each
            // run draws identical pictures. Unsigned overflow simply wraps.
            seed = seed * 1664525u + 1013904223u;
            const double u = (double) x / side, v = (double) y / side;
            const double ring = 0.5 + 0.5 * std::sin ((grainy ? 24.0 : 6.0) * std::hypot (u - 0.5, v - 0.45));
            // The top two bits of the seed give a grain of 0 to 3. Rows 0 to 31 have it, then rows
            // 512 to 543, and so on.
            const int grain =
                grainy && (y / 32) % 16 == 0 ? (int) (seed >> 30) : 0; // grain in one band of rows in sixteen
            for (int c = 0; c < channels; ++c)
            {
                // The fourth channel is alpha and stays between 0.6 and 1; the colour channels
                // ramp with u at different slopes.
                double value =
                    c == 3 ? 0.6 + 0.4 * ring : (0.3 + 0.7 * u * (c + 1) / 3.0) * (0.6 + 0.4 * ring) + 0.2 * v;
                // Palette pictures are cut into coarse steps, which leaves flat areas of equal
                // indices.
                if (form.colourType == PNG_COLOR_TYPE_PALETTE)
                    value = std::floor (ring * 15.0) / 15.0 * 0.7 + std::floor (u * 15.0) / 15.0 * 0.3;
                // The clamp matters at the bright end: the third channel is bounded by 1.0 * 1.0 +
                // 0.2 = 1.2, and 1.2 * 240 = 288 would not fit a byte.
                const int value8 = std::min (255, std::max (0, (int) (value * 240.0) + grain));
                // Multiplying by 257 repeats the byte: 200 becomes 51400, or 0xC8C8, so stripping
                // to the high byte gives 200 again.
                const int sample = value8 * 257; // 16-bit pictures as drawn at 8 bits and saved deeper
                uint8_t* p = rows.data()
                    + (((size_t) y * (size_t) side + (size_t) x) * (size_t) channels + (size_t) c)
                        * (size_t) bytesPerSample;
                if (bytesPerSample == 2)
                {
                    // PNG stores 16-bit samples high byte first.
                    p[0] = (uint8_t) (sample >> 8);
                    p[1] = (uint8_t) sample;
                }
                else
                {
                    // The shift brings 0 to 255 down to 0 to 63, the range of the 64-entry palette
                    // written below; 200 becomes index 50.
                    p[0] = (uint8_t) (form.colourType == PNG_COLOR_TYPE_PALETTE ? value8 >> 2 : value8);
                }
            }
        }

    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // A libpng error jumps back here, so the exception starts in this function and does not have
    // to unwind through libpng's C frames.
    if (setjmp (png_jmpbuf (png)))
        throw std::runtime_error ("libpng could not write the picture");
    png_set_write_fn (png, &file, appendToVector, nullptr);
    png_set_IHDR (png, info, (png_uint_32) side, (png_uint_32) side, form.depth, form.colourType, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette (64);
    if (form.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        for (int i = 0; i < 64; ++i)
            palette[(size_t) i] = { (png_byte) (i * 4), (png_byte) (255 - i * 3), (png_byte) (i * i % 256) };
        png_set_PLTE (png, info, palette.data(), 64);
    }
    // A single filter flag leaves libpng no choice per row, so the file exercises just the filter
    // being measured.
    png_set_filter (png, 0, filter);
    png_write_info (png, info);
    const size_t rowBytes = (size_t) side * (size_t) (channels * bytesPerSample);
    for (int y = 0; y < side; ++y)
        png_write_row (png, rows.data() + (size_t) y * rowBytes);
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return file;
}

struct Made
{
    std::vector<uint8_t> file;
    bool grainy = true;
};

// Builds each picture on first request and keeps it for the rest of the run, so both decoders get
// the same bytes. Map entries do not move when others are added, so the returned reference stays
// valid.
const Made& made (size_t form, size_t filter, int side)
{
    static std::map<std::tuple<size_t, size_t, int>, Made> pictures;
    // A new entry starts with an empty file, which marks it as not yet drawn.
    auto& m = pictures[{ form, filter, side }];
    // The largest pictures go without grain and with wider rings where they would pass the 2 MiB file limit.
    if (m.file.empty())
        m.file = makePicture (forms[form], filters[filter], side, true);
    // Clearing the flag limits this to one redraw, and later calls return the second picture
    // whatever its size.
    if (m.file.size() > vek::visual::v1::maxPngFileBytes && m.grainy)
    {
        m.file = makePicture (forms[form], filters[filter], side, false);
        m.grainy = false;
    }
    return m;
}

const std::vector<uint8_t>& picture (size_t form, size_t filter, int side)
{
    return made (form, filter, side).file;
}

void setCounters (benchmark::State& state, const std::vector<uint8_t>& file, int side)
{
    // Throughput counts decoded RGBA bytes, not file bytes, so forms that compress differently can
    // be compared: a 256 x 256 picture is 262144 bytes an iteration.
    state.SetBytesProcessed ((int64_t) state.iterations() * side * side * 4);
    state.counters["file_KiB"] = (double) file.size() / 1024.0;
    state.counters["grainy"] = made ((size_t) state.range (0), (size_t) state.range (1), side).grainy ? 1 : 0;
}

void ours (benchmark::State& state)
{
    // Fetched ahead of the loop, so drawing and encoding the picture are not timed.
    const auto& file = picture ((size_t) state.range (0), (size_t) state.range (1), (int) state.range (2));
    vek::visual::v1::DecodedPicture decoded;
    std::string message;
    for (auto _ : state)
    {
        if (! vek::visual::v1::decodePng (file, decoded, message))
        {
            state.SkipWithError (message.c_str());
            return;
        }
        // Keeps the compiler from dropping a decode whose result is otherwise unread.
        benchmark::DoNotOptimize (decoded.pixels.data());
    }
    setCounters (state, file, (int) state.range (2));
}

void libpng (benchmark::State& state)
{
    const auto& file = picture ((size_t) state.range (0), (size_t) state.range (1), (int) state.range (2));
    std::vector<uint8_t> rgba;
    for (auto _ : state)
    {
        std::vector<uint8_t> pixels; // a fresh picture each time, as ours returns
        int width = 0, height = 0;
        if (! tavelin::test::shapes::decodeWithLibpng (file, width, height, pixels))
        {
            state.SkipWithError ("libpng refused the picture");
            return;
        }
        benchmark::DoNotOptimize (pixels.data());
        // Moving keeps the last result for the comparison below without copying pixels inside the
        // timed loop.
        rgba = std::move (pixels);
    }
    setCounters (state, file, (int) state.range (2));

    // Both decoders must agree, or the comparison means nothing.
    vek::visual::v1::DecodedPicture decoded;
    std::string message;
    // This runs after the timed loop has ended, so it costs the measurement nothing; a mismatch
    // turns the finished run into an error.
    if (! vek::visual::v1::decodePng (file, decoded, message) || decoded.pixels != rgba)
        state.SkipWithError ("the decoders disagree");
}

void registerAll()
{
    // Six forms, five filters, three sizes and two decoders make 180 benchmarks, named like
    // ours/rgb8/none/256.
    for (size_t form = 0; form < std::size (forms); ++form)
        for (size_t filter = 0; filter < std::size (filters); ++filter)
            for (const int side : { 256, 1024, 2048 })
            {
                const std::string name =
                    std::string (forms[form].name) + "/" + filterNames[filter] + "/" + std::to_string (side);
                using Function = void (*) (benchmark::State&);
                // Registered as neighbours, so the two results for one picture are listed
                // together.
                const std::pair<std::string, Function> decoders[] = { { "ours/", ours }, { "libpng/", libpng } };
                for (const auto& [who, function] : decoders)
                    benchmark::RegisterBenchmark ((who + name).c_str(), function)
                        ->Args ({ (int64_t) form, (int64_t) filter, side })
                        ->Unit (benchmark::kMillisecond)
                        ->MinTime (0.3);
            }
}
} // namespace

int main (int argc, char** argv)
{
    // Registration only records names and arguments; a picture is drawn when its benchmark first
    // runs, so those filtered out on the command line cost nothing.
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
