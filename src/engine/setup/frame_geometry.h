#pragma once
// The frame a video encoder gets and where the picture lies in it: the
// picture turned upright, bounded by a frame of the other orientation,
// fitted with bars into a frame a standard fixes, and every size rounded to
// what the encoder and its pixel format can take.
#include "media/av_entries.h"

#include <vector>

namespace vexa {

struct TFrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const TFrameSize&) const = default;
};

// What an encoder takes: multiples of the alignment, at most the maximum,
// and only the fixed sizes when it has a list of them.
struct TSizeRule {
    int align_w = 1, align_h = 1;
    int max_w = 0, max_h = 0;  // 0: no limit
    std::vector<TFrameSize> fixed;
};

// The rule of an encoder (by codec id) for a pixel format whose chroma
// planes are 2^chromaShiftW by 2^chromaShiftH times smaller.
TSizeRule EncoderSizeRule(int codecId, int chromaShiftW, int chromaShiftH);

// The size the rule allows nearest to `want`, keeping its shape as well as
// the alignment lets it: the same size when the rule takes it.
TFrameSize RoundToRule(TFrameSize want, const TSizeRule& rule);

struct TFrameRequest {
    TFrameSize stored;          // the input's size as the option state holds it (after crops), or the asked one
    bool size_asked = false;    // a frame size was given for the output
    double input_aspect = 0;    // display aspect of the input's pictures as stored; 0 unknown
    double aspect = 0;          // the option state's display aspect; 0 unknown
    bool aspect_asked = false;  // given for the output rather than taken from the input
    // The display aspect of the frame a format makes when none was asked
    // (its default "16:9" picker entry): the picture keeps its own and is
    // fitted into that frame with bars. 0: none.
    double shape = 0;
    int rotation = 0;           // clockwise turn the pictures get: 0, 90, 180 or 270
    bool fixed_frame = false;   // a standard fixes the frame: the picture is fitted with bars
    // The frame aspects a disc standard allows: unless one was asked, the
    // frame takes the one nearest the picture and the picture is fitted into
    // it with bars. Empty: no such rule.
    std::vector<double> standard_aspects;
    // The output cannot record a pixel shape (neither its codec nor its
    // container): a frame kept at the input's size is scaled to square
    // pixels, so that players show it at its aspect.
    bool square_pixels = false;
};

struct TFrameGeometry {
    TFrameSize frame;      // what the encoder gets
    TFrameSize picture;    // the scaled picture; smaller than the frame when bars fill the rest
    double frame_aspect;   // display aspect of the frame; 0 unknown
    bool rounded = false;  // the kept or asked frame was not one the encoder takes
    TFrameSize unrounded;  // that frame
};

TFrameGeometry PlanFrame(const TFrameRequest& request, const TSizeRule& rule);

// The sample aspect ratio that gives the frame aspect ratio at this size.
AVRational SampleAspect(double frameAspect, int width, int height);

}  // namespace vexa
