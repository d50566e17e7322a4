// The file scene's draw on a recording device: one additive full-screen triangle with the block and the picture
// units in sampler order, the pass size of version 2 files, and the shapes of logo and text inputs.

#include "Tests/Visual/Scenes/BuiltIn/RecordingDevice.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/SceneFileParser.h"
#include "Visual/Scenes/Files/SceneText.h"
#include "Visual/Scenes/Shapes/PicturePreparation.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{

// A parse error is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the caller then gets the file as the parser left it. The vek text must begin with a
// comma.
std::shared_ptr<ParsedSceneFile> parsed (const std::string& inputs, const std::string& vek, const std::string& code)
{
    const std::string text = "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"k\",\"name\":\"Scene\"" + vek + "}}*/\n"
                           + code + "\n";
    auto file = std::make_shared<ParsedSceneFile>();
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, *file, error)) << error.line << ":" << error.column << " " << error.message;
    return file;
}

/** A 32 x 32 picture with an opaque disc on a transparent ground. */
std::shared_ptr<const PreparedShape> discPicture()
{
    // Colour is white inside the disc and the shape is in the alpha. The centre 15.5 lies between
    // the middle pixels and the radius is 10: pixel (15, 15) has a squared distance of 0.5 and is
    // opaque, while (0, 0) has 480.5 and is clear.
    DecodedPicture picture;
    picture.width = picture.height = 32;
    picture.pixels.assign (32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            auto* p = picture.pixels.data() + (y * 32 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = (x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f) < 100.0f ? 255 : 0;
        }
    return prepareLogoPicture (picture, 512);
}

// The texture handle 777 is a marker, easy to recognise when the test looks for the previous frame
// among the bound units.
FrameContext frameOf (std::uint64_t number, int width = 320, int height = 180)
{
    FrameContext frame;
    frame.frameNumber = number;
    frame.dt = 1.0f / 60.0f;
    frame.width = width;
    frame.height = height;
    frame.previousTexture = 777;
    return frame;
}

TEST (FileSceneDraw, PictureUnitsInSamplerOrderAtMostSixteen)
{
    // two logos and two text inputs whose targets the code reads: four shapes
    const std::string inputs = R"({"NAME":"la","TYPE":"logo","DEFAULT":"a.png"},{"NAME":"lb","TYPE":"logo","DEFAULT":"a.png"},)"
                               R"({"NAME":"t0","TYPE":"text","DEFAULT":"A","MAX":2},{"NAME":"t1","TYPE":"text","DEFAULT":"B","MAX":2})";
    // Each shape input has to be used in the code here, the logos through their _at function and
    // the texts through _target, for the four shapes the test counts on.
    const std::string uses = " + la_at(vUv).a + lb_at(vUv).a + t0_target(0.0, 1.0).x + t1_target(0.0, 1.0).x";
    std::string buffers, passes;
    for (int b = 0; b < 4; ++b)
    {
        buffers += std::string (b ? "," : "") + R"({"name":"b)" + std::to_string (b) + R"("})";
        // Each entry ends in a comma because the untargeted pass "out" closes the list.
        passes += R"({"name":"p)" + std::to_string (b) + R"(","target":"b)" + std::to_string (b) + R"("},)";
    }
    auto file = parsed (inputs,
                        R"(,"version":2,"feedback":{"sampler":true,"decay":0.5},"buffers":[)" + buffers + R"(],"passes":[)"
                            + passes + R"({"name":"out"}])",
                        "void main() { gl_FragColor = vec4(0.0" + uses + "); }");
    ASSERT_EQ (file->shapeCount, 4);

    struct Case
    {
        const char* what;
        int extraBuffers;
        int units;
    };
    // The units are one for the previous frame, two for each of the four shapes and one for each
    // buffer: 1 + 8 + 4 = 13. Four more buffers would make 17, and the count stops at 16.
    for (const auto& c : { Case { "thirteen wanted", 0, 13 }, Case { "seventeen wanted", 4, 16 } })
    {
        SCOPED_TRACE (c.what);
        // Each case works on its own copy, so the added buffers do not carry over. They are put in
        // after parsing, which gets the file past the limit without asking the parser to accept
        // it.
        auto copy = std::make_shared<ParsedSceneFile> (*file);
        for (int b = 0; b < c.extraBuffers; ++b)
            copy->buffers.push_back (copy->buffers.front());
        const auto picture = discPicture();
        // The list has one place for each shape in input order; the two texts get no picture, as
        // their shapes are made from the text.
        auto scene = makeFileScene (copy, {}, {}, { picture, picture, nullptr, nullptr });
        RecordingDevice device;
        scene->draw (device, frameOf (1));
        ASSERT_EQ (device.draws.size(), 1u);
        const auto& call = device.draws[0].call;
        EXPECT_EQ (call.count, 3);
        EXPECT_EQ (call.instances, 1);
        EXPECT_EQ (call.blend, render::BlendMode::additive);
        EXPECT_EQ (fileSceneState (*scene)->pictureUnits, c.units);
        EXPECT_EQ (call.textures[0], 777u) << "the previous frame first";
        // each shape: its picture, then its 256 x 256 target map
        for (int s = 0; s < 4; ++s)
        {
            // Shape s takes units 1 + 2s and 2 + 2s, so the last shape, s = 3, ends at unit 8 and
            // stays below the cap in both cases.
            const auto picture = call.textures[1 + 2 * s], targets = call.textures[2 + 2 * s];
            ASSERT_NE (picture, 0u);
            ASSERT_NE (targets, 0u);
            // Turns a handle into a position in the list, which relies on the recording device
            // giving out handles in unbroken order.
            const auto& texture = device.textures[targets - device.textures.front().handle];
            EXPECT_EQ (texture.width, 256);
            EXPECT_EQ (texture.filter, 0);
        }
        // the pass size at the block's tail
        const auto block = RecordingDevice::blockFloats (device.draws[0]);
        // The pass size is counted from the end, so the test holds however many inputs come before
        // it. The tail starts with the width and height, and its fourth value is 1 / height.
        ASSERT_GE (block.size(), 8u);
        EXPECT_FLOAT_EQ (block[block.size() - 8], 320.0f);
        EXPECT_FLOAT_EQ (block[block.size() - 7], 180.0f);
        EXPECT_FLOAT_EQ (block[block.size() - 5], 1.0f / 180.0f);
        scene->releaseGpu (device);
    }
}

TEST (FileSceneDraw, TextShapesFollowTheText)
{
    auto file = parsed (R"({"NAME":"t","TYPE":"text","DEFAULT":"AB","MAX":4})", "",
                        "void main() { gl_FragColor = vec4(t_target.x); }");
    ASSERT_EQ (file->shapeCount, 1);
    auto scene = makeFileScene (file, {}, {}, {});
    RecordingDevice device;
    std::uint64_t frame = 0;
    scene->draw (device, frameOf (++frame));
    // The serial stands for the shape in use: it changes when a new one is made, which lets the
    // test tell reuse from rebuilding.
    const auto first = fileSceneState (*scene)->shapeSerials.at (0);
    EXPECT_NE (first, 0u);

    // Sets the text the way a host would, through parameters. The packed values go to the
    // described rows by position, which works because this text is the file's one input; the 4
    // must match its MAX.
    const auto setText = [&scene, &file] (const char* text) {
        std::vector<SceneParameter> rows;
        scene->describeParameters (rows);
        const auto packed = encodeTextInput (utf8ToUtf32 (text), 4);
        ParameterValues values;
        for (size_t i = 0; i < packed.size(); ++i)
            values.set (rows[i].name, packed[i]);
        scene->applyParameters (values);
    };
    setText ("AB");
    scene->draw (device, frameOf (++frame));
    EXPECT_EQ (fileSceneState (*scene)->shapeSerials.at (0), first) << "the same text keeps its shape";
    // Taken after the repeated text was drawn, so any later growth comes from the new text alone.
    const size_t texturesBefore = device.textures.size();

    setText ("XYZ");
    scene->draw (device, frameOf (++frame));
    const auto second = fileSceneState (*scene)->shapeSerials.at (0);
    EXPECT_NE (second, first);
    // The count can only show growth if the device keeps released textures in its list or the old
    // ones stay, so the test asks for more textures and not for an exact number.
    EXPECT_GT (device.textures.size(), texturesBefore) << "a new shape gets new textures";
    scene->releaseGpu (device);
}

} // namespace
} // namespace vek::visual::v1::test
