#include "Visual/Engine/Model/ModelRenderer.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{
namespace model = vek::visual::v1;

TEST (ModelPictureFit, LargePicturesAreHalvedUntilTheyFitTheLimit)
{
    const struct
    {
        int width, height, limit, fittedWidth, fittedHeight;
    } cases[] = {
        { 10000, 3000, 16384, 5000, 1500 }, // 8192 at most, whatever the device allows
        { 10000, 3000, 4096, 2500, 750 },
        { 8192, 8192, 16384, 8192, 8192 },
        { 9000, 1, 4096, 2250, 1 },
        { 3, 5000, 1024, 1, 625 },
        { 9000, 20, 0, 4500, 10 }, // no limit reported
    };
    for (const auto& c : cases)
    {
        int w = 0, h = 0;
        model::ModelRenderer::fittedSize (c.width, c.height, c.limit, w, h);
        EXPECT_EQ (w, c.fittedWidth) << c.width << " x " << c.height << " at " << c.limit;
        EXPECT_EQ (h, c.fittedHeight) << c.width << " x " << c.height << " at " << c.limit;
    }
}

TEST (ModelPictureFit, HalvingRoundsTheMeanOfEachBlockAndClampsAtTheEdge)
{
    model::ModelImage picture;
    picture.width = 3;
    picture.height = 2;
    // red channel per texel; the other channels stay 0 except alpha 255
    const std::uint8_t red[6] = { 0, 1, 10, 2, 2, 30 };
    for (const auto r : red)
        picture.pixels.insert (picture.pixels.end(), { r, 0, 0, 255 });
    const auto half = model::ModelRenderer::halved (picture);
    ASSERT_EQ (half.width, 1);
    ASSERT_EQ (half.height, 1);
    EXPECT_EQ (half.pixels[0], (0 + 1 + 2 + 2 + 2) / 4); // (sum + 2) / 4 of the first 2 x 2 block
    EXPECT_EQ (half.pixels[3], 255);

    // the odd last column is clamped: a 3 x 1 picture halves to 1 x 1 from columns 0 and 1 only
    model::ModelImage row;
    row.width = 3;
    row.height = 1;
    for (const std::uint8_t r : { 100, 201, 50 })
        row.pixels.insert (row.pixels.end(), { r, r, r, r });
    const auto one = model::ModelRenderer::halved (row);
    EXPECT_EQ (one.pixels[0], (100 + 201 + 100 + 201 + 2) / 4);
}

} // namespace
} // namespace tavelin::test
