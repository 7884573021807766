// Pictures to 24-bit bitmaps and back.
#include "probe_test_util.h"

#include "media/rgb_convert.h"

#include <cstring>

namespace vexa {
namespace {

class RGBConvert : public ::testing::Test {
protected:
    // Each test loads the probe libraries first, because MakeFrame and the checks all call through
    // AV.
    void SetUp() override { probetest::LoadProbeLibraries(); }

    // Allocates a frame with the given format and size. Alignment 0 lets the library choose row
    // padding, so linesize can exceed the visible row width, which is why every test addresses
    // rows through linesize. A failed allocation is only recorded as a test failure, and the frame
    // is still returned.
    static FramePtr MakeFrame(AVPixelFormat fmt, int width, int height)
    {
        FramePtr f(AV.av_frame_alloc());
        f->format = fmt;
        f->width = width;
        f->height = height;
        EXPECT_GE(AV.av_frame_get_buffer(f.get(), 0), 0);
        return f;
    }

    // A bitmap with four quadrants of distinct colours.
    static platform::Bitmap Quadrants(int width, int height)
    {
        platform::Bitmap b(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Integer halving decides where the quadrants split: for width 99, columns 0 to 48
                // are left and 49 to 98 are right.
                const bool right = x >= width / 2;
                const bool bottom = y >= height / 2;
                // Once the first test fails, a pixel that is not right must be bottom, so the
                // third branch is bottom-left and the last branch is bottom-right.
                if (!right && !bottom)
                    b.SetPixel(x, y, 200, 40, 40);
                else if (right && !bottom)
                    b.SetPixel(x, y, 40, 200, 40);
                else if (!right)
                    b.SetPixel(x, y, 40, 40, 200);
                else
                    b.SetPixel(x, y, 220, 220, 220);
            }
        return b;
    }

    // Samples each quadrant at 10% and 90% of the width and height, well away from the borders
    // where chroma subsampling blends neighbouring colours. For 99x67 the spots are (9,6), (89,6),
    // (9,60) and (89,60).
    static void ExpectQuadrants(const platform::Bitmap& b, int tolerance)
    {
        struct Spot {
            double fx, fy;
            int r, g, b;
        };
        const Spot spots[] = {
            {0.1, 0.1, 200, 40, 40}, {0.9, 0.1, 40, 200, 40}, {0.1, 0.9, 40, 40, 200}, {0.9, 0.9, 220, 220, 220}};
        for (const Spot& s : spots) {
            const int x = static_cast<int>(s.fx * b.Width());
            const int y = static_cast<int>(s.fy * b.Height());
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            uint8_t r, g, bl;
            b.GetPixel(x, y, r, g, bl);
            EXPECT_NEAR(r, s.r, tolerance);
            EXPECT_NEAR(g, s.g, tolerance);
            EXPECT_NEAR(bl, s.b, tolerance);
        }
    }
};

TEST_F(RGBConvert, RoundTripThroughPictureFormats)
{
    // Odd sizes catch row strides taken from the wrong side; several formats
    // catch swapped channels and planes.
    struct Case {
        AVPixelFormat fmt;
        int width, height;
        int tolerance;
    };
    // YUV cases allow per-channel drift from colour-space rounding, with more slack for 4:2:0,
    // where chroma is halved in both directions. Packed RGB formats must come back exact.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 320, 240, 8}, {AV_PIX_FMT_YUV420P, 99, 67, 8}, {AV_PIX_FMT_YUV444P, 64, 48, 4},
        {AV_PIX_FMT_RGB24, 33, 17, 0},     {AV_PIX_FMT_BGR24, 35, 19, 0},   {AV_PIX_FMT_RGBA, 40, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << AV.av_get_pix_fmt_name(c.fmt) << " " << c.width << "x" << c.height);
        TRGBConvertContext ctx;
        FramePtr frame = MakeFrame(c.fmt, c.width, c.height);
        // FromBitmap needs the bitmap to match the frame size, so Quadrants is built with the
        // case's own dimensions.
        ASSERT_TRUE(ctx.FromBitmap(Quadrants(c.width, c.height), frame.get()));
        ASSERT_TRUE(ctx.ToBitmap(frame.get()));
        ASSERT_EQ(ctx.Bitmap.Width(), c.width);
        ASSERT_EQ(ctx.Bitmap.Height(), c.height);
        ExpectQuadrants(ctx.Bitmap, c.tolerance);
    }
}

TEST_F(RGBConvert, EveryColumnOfAPictureIsConverted)
{
    // The converter works on groups of eight pixels: a width that is no
    // multiple of eight must still reach the last column.
    for (const int width : {180, 182, 854, 64}) {
        SCOPED_TRACE(width);
        FramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, width, 16);
        // Fills luma with 16 rows of width bytes and each 4:2:0 chroma plane with 8 rows of
        // width/2 bytes, all 128. The result is a flat grey, so only a missed column would change
        // the sampled pixel.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? 8 : 16); ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, static_cast<size_t>(p ? width / 2 : width));
        TRGBConvertContext ctx;
        ASSERT_TRUE(ctx.ToBitmap(frame.get()));
        uint8_t r, g, b;
        // Reads the rightmost column. For widths 180, 182 and 854 it lies beyond the last full
        // group of eight.
        ctx.Bitmap.GetPixel(width - 1, 8, r, g, b);
        EXPECT_NEAR(r, 130, 6);
        EXPECT_NEAR(g, 130, 6);
        EXPECT_NEAR(b, 130, 6);
    }
}

TEST_F(RGBConvert, PackedRGBKeepsChannelOrder)
{
    FramePtr frame = MakeFrame(AV_PIX_FMT_RGB24, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Row start comes from linesize, and each pixel takes three bytes in R, G, B order.
            uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 3;
            p[0] = 10;  // R
            p[1] = 20;  // G
            p[2] = 30;  // B
        }
    TRGBConvertContext ctx;
    ASSERT_TRUE(ctx.ToBitmap(frame.get()));
    uint8_t r, g, b;
    // Checks the last pixel, so both the channel order and the final row and column are covered.
    ctx.Bitmap.GetPixel(7, 3, r, g, b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

TEST_F(RGBConvert, HookEditsReachThePicture)
{
    // What the engine's and player's hooks do: convert, draw on the bitmap,
    // write it back into the same picture.
    TRGBConvertContext ctx;
    FramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, 64, 48);
    ASSERT_TRUE(ctx.FromBitmap(Quadrants(64, 48), frame.get()));
    ASSERT_TRUE(ctx.ToBitmap(frame.get()));
    ctx.Bitmap.Fill(255, 255, 0);
    // This overload writes the context's own edited Bitmap back into the frame it was converted
    // from.
    ASSERT_TRUE(ctx.FromBitmap(frame.get()));
    // A separate context reads the frame back, so the check does not reuse the first context's
    // bitmap or cached state.
    TRGBConvertContext check;
    ASSERT_TRUE(check.ToBitmap(frame.get()));
    uint8_t r, g, b;
    check.Bitmap.GetPixel(10, 10, r, g, b);
    EXPECT_NEAR(r, 255, 6);
    EXPECT_NEAR(g, 255, 6);
    EXPECT_NEAR(b, 0, 6);

    // The cached scalers follow a change of size.
    FramePtr larger = MakeFrame(AV_PIX_FMT_YUV420P, 128, 96);
    // Reusing ctx on a frame of a different size must rebuild its scalers, or the conversion would
    // use the old dimensions.
    ASSERT_TRUE(ctx.FromBitmap(Quadrants(128, 96), larger.get()));
    ASSERT_TRUE(ctx.ToBitmap(larger.get()));
    ExpectQuadrants(ctx.Bitmap, 8);
}

TEST_F(RGBConvert, RefusesWhatItCannotConvert)
{
    TRGBConvertContext ctx;
    FramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, 16, 16);
    EXPECT_FALSE(ctx.FromBitmap(platform::Bitmap(8, 8), frame.get()));  // sizes differ
    const uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
    const int zero[4] = {0, 0, 0, 0};
    // Null planes are refused even though the format and size are valid.
    EXPECT_FALSE(ctx.ToBitmap(none, zero, AV_PIX_FMT_YUV420P, 16, 16));
    EXPECT_FALSE(ctx.ToBitmap(frame->data, frame->linesize, AV_PIX_FMT_YUV420P, 0, 16));
    EXPECT_FALSE(ctx.ToBitmap(frame->data, frame->linesize, AV_PIX_FMT_NONE, 16, 16));
    EXPECT_FALSE(ctx.ToBitmap(static_cast<const AVFrame*>(nullptr)));
    // None of the failed calls may leave anything in ctx.Bitmap.
    EXPECT_TRUE(ctx.Bitmap.Empty());  // nothing converted, nothing changed
}

}  // namespace
}  // namespace vexa
