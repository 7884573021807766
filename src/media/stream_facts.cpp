/*
 * Reads and writes a stream's display rotation and picks the stream of a media type to use. The
 * display matrix takes priority over the "rotate" tag. NormalRotation maps any angle to 0, 90, 180
 * or 270.
 */
#include "media/stream_facts.h"

#include <cmath>
#include <cstdlib>

namespace vexa {

namespace {

int NormalRotation(double degrees)
{
    // Example: 275 degrees gives lround(3.06) = 3, so 270; -90 gives -1, which C++ % keeps
    // negative, so 4 is added to make 270.
    long turned = std::lround(degrees / 90.0) % 4;
    if (turned < 0)
        turned += 4;
    return static_cast<int>(turned * 90);
}

}  // namespace

int StreamRotation(const AVStream* st)
{
    size_t size = 0;
    const uint8_t* data = AV.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A full matrix is nine int32 values; shorter side data is ignored and the tag is tried
    // instead.
    if (data && size >= 9 * sizeof(int32_t)) {
        // The matrix tells the counter-clockwise turn of the shown picture.
        const double ccw = AV.av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
        // A non-finite angle falls through to the tag.
        if (std::isfinite(ccw))
            return NormalRotation(-ccw);
    }
    const AVDictionaryEntry* tag = AV.av_dict_get(st->metadata, "rotate", nullptr, 0);
    if (tag && tag->value) {
        char* end = nullptr;
        const double degrees = std::strtod(tag->value, &end);
        if (end != tag->value && std::isfinite(degrees))
            return NormalRotation(degrees);
    }
    return 0;
}

bool SetStreamRotation(AVStream* st, int clockwise)
{
    auto* matrix =
        reinterpret_cast<int32_t*>(AV.av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix)
        return false;
    // A matrix set for an angle reads back as that angle's opposite: the
    // setter's angle is the clockwise turn.
    AV.av_display_rotation_set(matrix, clockwise);
    return true;
}

bool IsAttachedPicture(const AVStream* st)
{
    return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

int BestStreamIndex(const AVFormatContext* ic, AVMediaType type)
{
    // av_find_best_stream takes a non-const context.
    auto* ctx = const_cast<AVFormatContext*>(ic);
    const int best = AV.av_find_best_stream(ctx, type, -1, -1, nullptr, 0);
    if (best < 0)
        return -1;
    // When the library's pick for video is cover art, the first non-cover video stream in file
    // order is used instead.
    if (type != AVMEDIA_TYPE_VIDEO || !IsAttachedPicture(ic->streams[best]))
        return best;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(ic->streams[i]))
            return static_cast<int>(i);
    return -1;
}

}  // namespace vexa
