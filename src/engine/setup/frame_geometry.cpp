#include "engine/setup/frame_geometry.h"

#include "media/av_entries.h"

#include <algorithm>
#include <cmath>

namespace vexa {

namespace {

int AlignDown(int v, int a)
{
    return std::max(a, v / a * a);
}

// How far a size is from a shape, relative to the shape.
double ShapeError(int w, int h, double shape)
{
    return std::abs(static_cast<double>(w) / h - shape) / shape;
}

// The aligned size nearest `want` in shape; of two as near, the larger.
TFrameSize Align(double w, double h, double shape, const TSizeRule& rule)
{
    const int lowW = AlignDown(static_cast<int>(w), rule.align_w);
    const int lowH = AlignDown(static_cast<int>(h), rule.align_h);
    const int ws[] = {lowW, lowW + rule.align_w};
    const int hs[] = {lowH, lowH + rule.align_h};
    TFrameSize best{lowW, lowH};
    double bestError = -1;
    for (const int cw : ws) {
        for (const int ch : hs) {
            if ((rule.max_w && cw > rule.max_w) || (rule.max_h && ch > rule.max_h))
                continue;
            // Only sizes next to the wanted one: never both sides grown or
            // shrunk by more than one step.
            if (std::abs(cw - w) >= rule.align_w || std::abs(ch - h) >= rule.align_h)
                continue;
            // Shapes that differ by less than the rounding of a single
            // precision aspect count as the same.
            const double error = ShapeError(cw, ch, shape);
            const bool nearer = bestError < 0 || error < bestError - 1e-5;
            const bool asNearButLarger =
                !nearer && std::abs(error - bestError) <= 1e-5 && cw * ch > best.width * best.height;
            if (nearer || asNearButLarger) {
                best = {cw, ch};
                bestError = error;
            }
        }
    }
    return best;
}

TFrameSize RoundShaped(double w, double h, double shape, const TSizeRule& rule)
{
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    if (!rule.fixed.empty()) {
        TFrameSize best = rule.fixed.front();
        double bestDistance = -1;
        for (const TFrameSize& f : rule.fixed) {
            const double distance = std::abs(std::log(f.width / w)) + std::abs(std::log(f.height / h));
            if (bestDistance < 0 || distance < bestDistance) {
                best = f;
                bestDistance = distance;
            }
        }
        return best;
    }
    // Too large for the encoder: smaller with the same shape.
    double scale = 1;
    if (rule.max_w && w > rule.max_w)
        scale = std::min(scale, rule.max_w / w);
    if (rule.max_h && h > rule.max_h)
        scale = std::min(scale, rule.max_h / h);
    return Align(w * scale, h * scale, shape, rule);
}

bool Allowed(TFrameSize s, const TSizeRule& rule)
{
    if (!rule.fixed.empty())
        return std::find(rule.fixed.begin(), rule.fixed.end(), s) != rule.fixed.end();
    return s.width > 0 && s.height > 0 && s.width % rule.align_w == 0 && s.height % rule.align_h == 0 &&
           (!rule.max_w || s.width <= rule.max_w) && (!rule.max_h || s.height <= rule.max_h);
}

// The picture's size in a frame shown at `frameAspect`: the whole frame
// when their shapes agree, else the frame's full height or width and bars
// across the rest.
TFrameSize FitInside(TFrameSize frame, double picture, double frameAspect, const TSizeRule& rule)
{
    const double share = picture / frameAspect;  // picture width over frame width, in display terms
    if (std::abs(share - 1) < 0.01)
        return frame;
    const double w = share < 1 ? frame.width * share : frame.width;
    const double h = share < 1 ? frame.height : frame.height / share;
    return RoundShaped(w, h, w / h, {rule.align_w, rule.align_h, frame.width, frame.height, {}});
}

// The picture, `picture` wide in display terms, inside a frame of the
// request's shape: the asked frame, or one made for the picture at the
// kept size (its height for a picture narrower than the shape, its width
// for a wider one, and for a portrait picture a frame as wide as the
// picture is tall, as a screen of that shape shows it).
TFrameGeometry FitIntoShape(const TFrameRequest& r, const TSizeRule& rule, double picture, TFrameSize upright)
{
    const double shape = r.shape;
    const TSizeRule free{rule.align_w, rule.align_h, rule.max_w, rule.max_h, {}};
    TFrameGeometry g;
    g.frame_aspect = shape;
    if (r.size_asked) {
        g.frame = RoundToRule(r.stored, rule);
        if (!(g.frame == r.stored)) {
            g.rounded = true;
            g.unrounded = r.stored;
        }
    } else {
        const double height = std::max(upright.height, 1);
        const double width = height * picture;  // square samples
        double w = 0, h = 0;
        if (picture >= shape) {
            w = width;
            h = width / shape;
        } else if (picture >= 1) {
            h = height;
            w = height * shape;
        } else {
            w = height;
            h = height / shape;
        }
        g.frame = RoundShaped(w, h, shape, free);
    }
    g.picture = FitInside(g.frame, picture, shape, rule);
    return g;
}

}  // namespace

TSizeRule EncoderSizeRule(int codecId, int chromaShiftW, int chromaShiftH)
{
    TSizeRule rule;
    rule.align_w = 1 << chromaShiftW;
    rule.align_h = 1 << chromaShiftH;
    auto alignTo = [&rule](int a) {
        rule.align_w = std::max(rule.align_w, a);
        rule.align_h = std::max(rule.align_h, a);
    };
    switch (codecId) {
    case AV_CODEC_ID_H263:
        rule.fixed = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
        break;
    case AV_CODEC_ID_H263P:
        alignTo(4);
        rule.max_w = 2048;
        rule.max_h = 1152;
        break;
    case AV_CODEC_ID_RV20:
        alignTo(4);
        break;
    case AV_CODEC_ID_RV10:
        alignTo(16);
        break;
    case AV_CODEC_ID_MPEG1VIDEO:
        rule.max_w = rule.max_h = 4095;
        break;
    case AV_CODEC_ID_MPEG4:
        rule.max_w = rule.max_h = 8191;
        break;
    case AV_CODEC_ID_DVVIDEO:
        rule.fixed = {{720, 576}, {720, 480}};
        break;
    default:
        break;
    }
    return rule;
}

TFrameSize RoundToRule(TFrameSize want, const TSizeRule& rule)
{
    if (Allowed(want, rule))
        return want;
    const int w = std::max(want.width, 1);
    const int h = std::max(want.height, 1);
    return RoundShaped(w, h, static_cast<double>(w) / h, rule);
}

namespace {

TFrameGeometry PlanStoredFrame(const TFrameRequest& r, const TSizeRule& rule)
{
    const bool sideways = r.rotation % 180 == 90;
    const bool fixedFrame = r.fixed_frame || !rule.fixed.empty();
    // Display aspect of the upright picture.
    double picture = r.input_aspect > 0 ? (sideways ? 1 / r.input_aspect : r.input_aspect) : 0;
    if (r.aspect_asked && !fixedFrame)
        picture = r.aspect;
    TFrameSize frame = r.stored;
    if (!r.size_asked && sideways)
        frame = {r.stored.height, r.stored.width};

    TFrameGeometry g;
    g.frame_aspect = picture > 0 ? picture : r.aspect;
    const auto otherOrientation = [picture](TFrameSize f) {
        return picture > 0 && f.width > 0 && f.height > 0 && (picture < 1) != (f.width < f.height);
    };
    if (r.shape > 0 && picture > 0 && !r.aspect_asked && !fixedFrame)
        return FitIntoShape(r, rule, picture, frame);
    if (r.size_asked && !fixedFrame && !r.aspect_asked && otherOrientation(frame)) {
        // The frame bounds the picture, which keeps its own shape.
        const double w = std::min<double>(frame.width, picture * frame.height);
        const double h = std::min<double>(frame.height, frame.width / picture);
        g.frame = g.picture = RoundShaped(w, h, picture, {rule.align_w, rule.align_h, rule.max_w, rule.max_h, {}});
        return g;
    }
    g.frame = RoundToRule(frame, rule);
    if (!(g.frame == frame)) {
        g.rounded = true;
        g.unrounded = frame;
    }
    g.picture = g.frame;
    // A disc's player shows the frame at the aspect it is written with (the
    // one chosen, else the one the disc allows nearest the picture),
    // whatever shape the picture has.
    const bool disc = fixedFrame && !r.standard_aspects.empty();
    const bool discAspect = disc && !(r.aspect_asked && r.aspect > 0);
    if (disc && picture <= 0) {
        g.frame_aspect = discAspect ? r.standard_aspects.front() : r.aspect;
        return g;
    }
    if (!fixedFrame || (!disc && !otherOrientation(g.frame)))
        return g;
    // Bars: the frame keeps the aspect of its standard (4:3 unless one was
    // asked or the disc allows one nearer the picture); the picture fills it
    // one way.
    double standard = r.aspect_asked && r.aspect > 0 ? r.aspect : 4.0 / 3.0;
    if (discAspect) {
        standard = r.standard_aspects.front();
        for (const double a : r.standard_aspects)
            if (std::abs(std::log(picture / a)) < std::abs(std::log(picture / standard)))
                standard = a;
    }
    g.frame_aspect = standard;
    g.picture = FitInside(g.frame, picture, standard, rule);
    return g;
}

}  // namespace

TFrameGeometry PlanFrame(const TFrameRequest& r, const TSizeRule& rule)
{
    TFrameGeometry g = PlanStoredFrame(r, rule);
    if (!r.square_pixels || r.size_asked || r.fixed_frame || !rule.fixed.empty() || g.frame_aspect <= 0 ||
        g.frame.width <= 0 || g.frame.height <= 0)
        return g;
    // The height stays, the width takes the frame's aspect.
    const double stretch = g.frame_aspect * g.frame.height / g.frame.width;
    if (std::abs(stretch - 1) < 0.01)
        return g;
    const TFrameSize frame = RoundToRule({static_cast<int>(std::lround(g.frame.width * stretch)), g.frame.height}, rule);
    g.picture = {static_cast<int>(std::lround(static_cast<double>(g.picture.width) * frame.width / g.frame.width)),
                 static_cast<int>(std::lround(static_cast<double>(g.picture.height) * frame.height / g.frame.height))};
    g.picture = RoundToRule(g.picture, {rule.align_w, rule.align_h, frame.width, frame.height, {}});
    g.frame = frame;
    return g;
}

AVRational SampleAspect(double frameAspect, int width, int height)
{
    const double ratio = width && height ? frameAspect * static_cast<double>(height) / width : frameAspect * 3.0 / 4.0;
    return AV.av_d2q(ratio, 255);
}

}  // namespace vexa
