// The frame an encoder gets: turned, bounded, fitted with bars and rounded
// to what the encoder takes.
#include "engine/setup/frame_geometry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vexa;

namespace {

// The H.264 rule with both trailing arguments 1. Under it the cases below round an odd kept size
// to the nearest even size of the same shape (853x479 becomes 854x480). With 0, 0 the same request
// passes unrounded.
const TSizeRule k420 = EncoderSizeRule(AV_CODEC_ID_H264, 1, 1);

// One row of the table. `what` names the row for SCOPED_TRACE, and `request` and `rule` go to
// PlanFrame. The rest is the expected result: the encoded frame, the picture inside it (smaller
// than the frame where bars are added), the aspect the frame is shown at, and whether the size was
// rounded to suit the rule.
struct PlanCase {
    const char* what;
    TFrameRequest request;
    TSizeRule rule;
    TFrameSize frame;
    TFrameSize picture;
    double frameAspect;
    bool rounded;
};

// Builds a request for a stored picture of w x h, with `asked` marking the size as asked for. Both
// aspects start at the input's, so the picture's aspect comes from the input unless WithAspect
// replaces it. Rotation is in degrees; with 90 or 270 the kept size is turned (1280x720 becomes
// 720x1280), and an asked landscape frame bounds the turned picture to 406x720.
TFrameRequest Request(int w, int h, bool asked, double inputAspect, int rotation = 0)
{
    TFrameRequest r;
    r.stored = {w, h};
    r.size_asked = asked;
    r.input_aspect = inputAspect;
    r.aspect = inputAspect;
    r.rotation = rotation;
    return r;
}

// An asked aspect is taken as the picture's own. The cases show the frame then keeps the asked
// size with no bars, even 0.75 in a 1280x720 frame turned by 90.
TFrameRequest WithAspect(TFrameRequest r, double aspect)
{
    r.aspect = aspect;
    r.aspect_asked = true;
    return r;
}

// A fixed frame keeps its size, and a picture of another shape is fitted with bars. Example:
// 720x576 at 4:3 is 768 display units wide. A turned 16:9 picture at height 576 is 324 units wide,
// so 324 * 720 / 768 = 303.75 becomes 304 stored columns.
TFrameRequest Fixed(TFrameRequest r)
{
    r.fixed_frame = true;
    return r;
}

// The aspects Disc allows by default. The cases show the frame taking whichever one suits the
// picture: 4:3 for a square or portrait picture, 16:9 for 2.4:1 and wider.
const std::vector<double> kDvdAspects = {4.0 / 3.0, 16.0 / 9.0};

// A disc's frame: fixed, at the aspects the disc allows.
TFrameRequest Disc(TFrameRequest r, std::vector<double> aspects = kDvdAspects)
{
    // At 4:3 a square picture gives 576 * 720 / 768 = 540 columns. At 16:9 a 2.4 picture gives 720
    // * (16/9) / 2.4 = 426.7, about 426 rows. A single allowed aspect (the VCD row) forces 4:3
    // even for a 16:9 picture, giving 352x216.
    r.fixed_frame = true;
    r.standard_aspects = std::move(aspects);
    return r;
}

// The frame shape a format gives by default.
TFrameRequest Shaped(TFrameRequest r, double shape)
{
    // A format's default shape takes effect without an asked aspect. For an asked size the frame
    // keeps its size and is shown at the shape: 640x272 at 16:9 holds a 4:3 picture in 480
    // columns. For a kept size a new frame is built at the shape: 640x480 at 4:3 gives 480 * 16/9
    // = 853.3, so 854x480; 1920x800 gives 1920x1080.
    r.shape = shape;
    return r;
}

// An output that cannot record a pixel shape.
TFrameRequest Square(TFrameRequest r)
{
    // When the output cannot record a pixel shape, a kept size of non-square pixels is widened to
    // square ones at the picture's aspect. 576 * 16/9 = 1024 gives 1024x576 for wide PAL, and
    // 1440x1080 becomes 1920x1080. An asked size stays as asked.
    r.square_pixels = true;
    return r;
}

}  // namespace

TEST(FrameGeometry, PlansTheFrameThePictureAndItsAspect)
{
    const double wide = 16.0 / 9.0;
    const double tall = 9.0 / 16.0;
    const PlanCase cases[] = {
        {"a phone's portrait clip keeps its size, turned",
         Request(1280, 720, false, wide, 90),
         k420,
         {720, 1280},
         {720, 1280},
         tall,
         false},
        {"a landscape frame bounds a portrait picture",
         Request(1280, 720, true, wide, 90),
         k420,
         {406, 720},
         {406, 720},
         tall,
         false},
        {"the other quarter turn bounds the same way",
         Request(1280, 720, true, wide, 270),
         k420,
         {406, 720},
         {406, 720},
         tall,
         false},
        {"upside down keeps the frame",
         Request(1280, 720, true, wide, 180),
         k420,
         {1280, 720},
         {1280, 720},
         wide,
         false},
        {"a portrait frame bounds a landscape picture",
         Request(720, 1280, true, wide),
         k420,
         {720, 406},
         {720, 406},
         wide,
         false},
        {"a portrait picture stored upright is bounded too",
         Request(1280, 720, true, tall),
         k420,
         {406, 720},
         {406, 720},
         tall,
         false},
        {"same orientation: the asked frame, the aspect by the sample aspect",
         Request(1280, 720, true, 4.0 / 3.0),
         k420,
         {1280, 720},
         {1280, 720},
         4.0 / 3.0,
         false},
        {"an asked aspect is the picture's, even a portrait one in a landscape frame",
         WithAspect(Request(1280, 720, true, wide, 90), 0.75),
         k420,
         {1280, 720},
         {1280, 720},
         0.75,
         false},
        {"an anamorphic DVD picture keeps size and aspect",
         Request(720, 576, false, 4.0 / 3.0),
         k420,
         {720, 576},
         {720, 576},
         4.0 / 3.0,
         false},
        {"an odd kept size is rounded to the nearest even one of its shape",
         Request(853, 479, false, 853.0 / 479),
         k420,
         {854, 480},
         {854, 480},
         853.0 / 479,
         true},
        {"a standard's frame fits a portrait picture with bars, at 4:3",
         Fixed(Request(720, 576, true, wide, 90)),
         k420,
         {720, 576},
         {304, 576},
         4.0 / 3.0,
         false},
        {"... or at the asked aspect of the frame",
         Fixed(WithAspect(Request(720, 576, true, wide, 90), wide)),
         k420,
         {720, 576},
         {228, 576},
         wide,
         false},
        {"a standard's frame takes a landscape picture as before",
         Fixed(Request(352, 288, true, wide)),
         k420,
         {352, 288},
         {352, 288},
         wide,
         false},
        {"a DVD frame is 4:3 for a square picture, with bars beside it",
         Disc(Request(720, 576, true, 1.0)),
         k420,
         {720, 576},
         {540, 576},
         4.0 / 3.0,
         false},
        {"... 16:9 for a 2.4:1 film, with bars above and below",
         Disc(Request(720, 576, true, 2.4)),
         k420,
         {720, 576},
         {720, 426},
         wide,
         false},
        {"... 16:9 for a strip ten times as wide as tall",
         Disc(Request(720, 576, true, 9.6)),
         k420,
         {720, 576},
         {720, 106},
         wide,
         false},
        {"... 16:9 filled by a 16:9 picture",
         Disc(Request(720, 576, true, wide)),
         k420,
         {720, 576},
         {720, 576},
         wide,
         false},
        {"... 4:3 for a phone's portrait picture",
         Disc(Request(720, 576, true, wide, 90)),
         k420,
         {720, 576},
         {304, 576},
         4.0 / 3.0,
         false},
        {"a chosen disc aspect is written as chosen, the picture fitted into it",
         Disc(WithAspect(Request(720, 576, true, 1.0), 2.21)),
         k420,
         {720, 576},
         {326, 576},
         2.21,
         false},
        {"a VCD frame is 4:3 only: a 16:9 picture gets bars above and below",
         Disc(Request(352, 288, true, wide), {4.0 / 3.0}),
         k420,
         {352, 288},
         {352, 216},
         4.0 / 3.0,
         false},
        {"a format's 16:9 frame fits a phone's portrait picture with bars",
         Shaped(Request(1280, 720, true, wide, 90), wide),
         k420,
         {1280, 720},
         {406, 720},
         wide,
         false},
        {"... and is shown at 16:9 at an anamorphic size",
         Shaped(Request(640, 272, true, 4.0 / 3.0), wide),
         k420,
         {640, 272},
         {480, 272},
         wide,
         false},
        {"... filled by a 16:9 picture",
         Shaped(Request(640, 272, true, wide), wide),
         k420,
         {640, 272},
         {640, 272},
         wide,
         false},
        {"at the kept size a 4:3 picture gets a 16:9 frame of its height",
         Shaped(Request(640, 480, false, 4.0 / 3.0), wide),
         k420,
         {854, 480},
         {640, 480},
         wide,
         false},
        {"... a wider one a frame of its width",
         Shaped(Request(1920, 800, false, 2.4), wide),
         k420,
         {1920, 1080},
         {1920, 800},
         wide,
         false},
        {"... a portrait one a frame as wide as it is tall",
         Shaped(Request(1280, 720, false, wide, 90), wide),
         k420,
         {1280, 720},
         {406, 720},
         wide,
         false},
        {"an asked aspect is the picture's over the format's shape",
         Shaped(WithAspect(Request(1280, 720, true, wide, 90), wide), wide),
         k420,
         {1280, 720},
         {1280, 720},
         wide,
         false},
        {"H.263 takes its five sizes only",
         Request(320, 240, true, 4.0 / 3.0),
         EncoderSizeRule(AV_CODEC_ID_H263, 1, 1),
         {352, 288},
         {352, 288},
         4.0 / 3.0,
         true},
        {"H.263 fits a portrait picture with bars",
         Request(176, 144, true, wide, 90),
         EncoderSizeRule(AV_CODEC_ID_H263, 1, 1),
         {176, 144},
         {74, 144},
         4.0 / 3.0,
         false},
        {"RealVideo 1 wants multiples of 16",
         Request(853, 479, false, 853.0 / 479),
         EncoderSizeRule(AV_CODEC_ID_RV10, 1, 1),
         {848, 480},
         {848, 480},
         853.0 / 479,
         true},
        {"MPEG-1 stops at 4095, keeping the shape",
         Request(5000, 2000, false, 2.5),
         EncoderSizeRule(AV_CODEC_ID_MPEG1VIDEO, 1, 1),
         {4094, 1638},
         {4094, 1638},
         2.5,
         true},
        {"4:4:4 takes odd sizes",
         Request(853, 479, false, 853.0 / 479),
         EncoderSizeRule(AV_CODEC_ID_H264, 0, 0),
         {853, 479},
         {853, 479},
         853.0 / 479,
         false},
        {"a wide PAL DV picture becomes square pixels where none other can be told",
         Square(Request(720, 576, false, wide)),
         k420,
         {1024, 576},
         {1024, 576},
         wide,
         false},
        {"a camcorder's 1440x1080 at 16:9 the same",
         Square(Request(1440, 1080, false, wide)),
         k420,
         {1920, 1080},
         {1920, 1080},
         wide,
         false},
        {"square pixels stay as they are",
         Square(Request(640, 360, false, wide)),
         k420,
         {640, 360},
         {640, 360},
         wide,
         false},
        {"an asked size stays",
         Square(Request(320, 240, true, 4.0 / 3.0)),
         k420,
         {320, 240},
         {320, 240},
         4.0 / 3.0,
         false},
    };
    // Besides the bars, the encoder rows show each rule's rounding. H.263 moves 320x240 to
    // 352x288. RealVideo 1 goes to multiples of 16 (848x480). MPEG-1 keeps 5000x2000 under 4095 at
    // shape 2.5 (4094x1638).
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TFrameGeometry g = PlanFrame(c.request, c.rule);
        EXPECT_EQ(g.frame.width, c.frame.width);
        EXPECT_EQ(g.frame.height, c.frame.height);
        EXPECT_EQ(g.picture.width, c.picture.width);
        EXPECT_EQ(g.picture.height, c.picture.height);
        // Compared within 1e-6 because aspects such as 853.0/479 are computed doubles.
        EXPECT_NEAR(g.frame_aspect, c.frameAspect, 1e-6);
        EXPECT_EQ(g.rounded, c.rounded);
        if (c.rounded) {
            // Only rounded plans are checked here, and all of them have no rotation, so the size
            // before rounding must equal the stored one.
            EXPECT_EQ(g.unrounded, c.request.stored);
        }
    }
}
