// The probe's frame navigation: seeking, decoding a video stream picture by
// picture, stepping between key frames, and the picture as a bitmap.
#include "media/av_probe.h"
#include "media/av_probe_shared.h"
#include "media/lib_error_text.h"
#include "platform/error.h"

#include <cinttypes>

namespace vexa {

using probe_detail::ToMicroseconds;

namespace {

// Reported at info level when a seek lands at the end of the file and when Decode finds the stream
// exhausted or is called again after that.
constexpr char kEofReached[] = "stream eof reached.";
// CheckSeekable both reports and raises this text when the context was attached with SetFileHandle
// rather than opened by LoadFile.
constexpr char kReadOnly[] = "file cannot be seeked, handle is readonly.";

// avio_tell is an inline over avio_seek, which the entry table binds.
int64_t IOPosition(AVIOContext* pb)
{
    // An offset of 0 relative to the current position leaves the read point where it is and
    // returns it, or a negative error code.
    return AV.avio_seek(pb, 0, SEEK_CUR);
}

}  // namespace

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe()
{
    // The qualified call runs this class's cleanup, which frees the decoder and the picture state
    // and then chains to the base CloseFile, so the decoder is gone before the file is closed.
    TAVProbe::CloseFile();
}

void TAVProbe::CloseFile()
{
    FSeekIndex = -1;
    FStartTime = -1;
    FDecodeIndex = -1;
    FEOF = false;
    ResetPicture();
    // Cleared after ResetPicture, because ResetPicture copies the current PTS into FLastPTS.
    FLastPTS = AV_NOPTS_VALUE;
    // The decoder is closed before the base closes the file.
    CloseDecoder();
    FRGBContext.Reset();
    // The base runs DoFileOpened after closing, and the override below returns early because
    // FFileHandle is then null.
    TCustomAVProbe::CloseFile();
}

void TAVProbe::DoFileOpened()
{
    TCustomAVProbe::DoFileOpened();
    if (!FFileHandle)
        return;
    // Seeks are made in the first video stream, else in the first audio stream, else in the file
    // as a whole (index -1).
    FSeekIndex = FFirstVideoStreamIndex >= 0 ? FFirstVideoStreamIndex : FFirstAudioStreamIndex;
    // Units follow the seek stream: a stream's start is in its time base, while the file's start
    // (used with index -1) is in microseconds, which is what av_seek_frame expects for index -1.
    // Seek adds FStartTime to a target in the same units.
    const int64_t start = FSeekIndex >= 0 ? FFileHandle->streams[FSeekIndex]->start_time : FFileHandle->start_time;
    FStartTime = start != AV_NOPTS_VALUE ? start : 0;
}

void TAVProbe::CloseDecoder()
{
    FCodec.reset();  // frees under the codec lock
    // With no index, the next Decode sees FCodecIndex differ from its stream and opens a decoder
    // again.
    FCodecIndex = -1;
    FDraining = false;
}

void TAVProbe::ResetPicture()
{
    // The last known time survives the reset, so DecodePreviousKeyFrame and DecodePreviousFrame
    // still have a reference after a seek. The buffer, its Size and the plane pointers are kept
    // for reuse.
    if (FPicture.PTS != AV_NOPTS_VALUE)
        FLastPTS = FPicture.PTS;
    FPicture.PixFmt = AV_PIX_FMT_NONE;
    FPicture.Width = -1;
    FPicture.Height = -1;
    FPicture.StreamIndex = -1;
    FPicture.Position = -1;
    FPicture.PTS = AV_NOPTS_VALUE;
    FPicture.OriginalDTS = AV_NOPTS_VALUE;
    FPicture.OriginalPTS = AV_NOPTS_VALUE;
    FPicture.IsKeyFrame = false;
    FPicture.PictureType = ptUnknown;
    FPicture.Ready = false;
}

bool TAVProbe::IsImage2() const
{
    // A case-insensitive match on the demuxer name of the format library's image-file reader. Seek
    // refuses it, and Decode hands out its picture again once it is ready.
    return FFileHandle && FFileHandle->iformat && FFileHandle->iformat->name &&
           AV.av_strcasecmp(FFileHandle->iformat->name, "image2") == 0;
}

int64_t TAVProbe::FrameDuration(int AStreamIndex) const
{
    if (!FFileHandle || AStreamIndex < 0 || AStreamIndex >= static_cast<int>(FFileHandle->nb_streams))
        return 40000;
    const AVRational rate = FFileHandle->streams[AStreamIndex]->r_frame_rate;
    if (rate.num == 0 || rate.den == 0)
        return 40000;
    // Microseconds per frame from the stream's base rate: 25/1 gives 40000, and 30000/1001 gives
    // 1001000000/30000 = 33366 after truncation. An unknown rate or a bad index falls back to
    // 40000 (25 fps).
    return 1000000LL * rate.den / rate.num;
}

bool TAVProbe::CheckSeekable()
{
    if (!CheckLoaded())
        return false;
    // Checked after the loaded test: a closed probe returns false, but an attached one raises.
    // Every method that seeks can therefore throw.
    if (!OwnsFile()) {
        Report(llWarning, kReadOnly);
        throw Error(kReadOnly);
    }
    if (IsImage2()) {
        Report(llInfo, "\"image2\" format cannot to be seeked.");
        return false;
    }
    return true;
}

bool TAVProbe::Seek(int64_t APTS, TSeekFlags ASeekFlags)
{
    if (!CheckSeekable())
        return false;
    AVFormatContext* ctx = FFileHandle;
    if (ctx->pb)
        LogMessageFmt(this, llDebug, "currunt position %" PRId64 " bytes", IOPosition(ctx->pb));

    // A negative time is clamped to 0. The error texts below still show APTS as it was passed.
    int64_t target = APTS < 0 ? 0 : APTS;
    if (!(ASeekFlags & sfByte)) {
        // Microseconds become the seek stream's time base, then the stream's start is added:
        // 2,000,000 µs at 1/90000 is 180000, and with a start of 3003 that gives 183003. Only a
        // positive start is added.
        if (FSeekIndex >= 0)
            target = AV.av_rescale_q(target, AV_TIME_BASE_Q, ctx->streams[FSeekIndex]->time_base);
        if (FStartTime > 0)
            target += FStartTime;
    }
    // The flush drops pictures held from before the seek, and it ends any draining, so FDraining
    // can be cleared and the decoder takes packets again.
    if (FCodec)
        AV.avcodec_flush_buffers(FCodec.get());
    FDraining = false;
    FEOF = false;
    ResetPicture();

    int r;
    // A time of 0 or less first tries the very start, going backward. If that fails, it retries
    // the start-adjusted target (0 plus a positive start) without the backward flag.
    if (APTS > 0) {
        r = AV.av_seek_frame(ctx, FSeekIndex, target, ASeekFlags);
    } else {
        r = AV.av_seek_frame(ctx, FSeekIndex, 0, ASeekFlags | sfBackward);
        if (r < 0)
            r = AV.av_seek_frame(ctx, FSeekIndex, target, ASeekFlags & ~sfBackward);
    }
    bool ok = r >= 0;
    if (!ok) {
        if (ASeekFlags & sfByte)
            Report(llError, Format("could not seek to position %" PRId64 " bytes", APTS));
        else
            Report(llError, Format("could not seek to position %0.3f seconds", static_cast<double>(APTS) / 1000000));
    }
    if (ctx->pb) {
        LogMessageFmt(this, llDebug, "seek to position %" PRId64 " bytes", IOPosition(ctx->pb));
        // End of file after the seek turns the result into false and sets FEOF, so the next Decode
        // reports the end without reading. The info report is only added when the seek itself had
        // succeeded, because a failed seek has already reported.
        if (AV.avio_feof(ctx->pb)) {
            if (ok)
                Report(llInfo, kEofReached);
            FEOF = true;
            ok = false;
        }
    }
    return ok;
}

int TAVProbe::ChooseDecodeStream(int AStreamIndex)
{
    // FDecodeIndex is only set while a file is open.
    if (AStreamIndex == -1 && FDecodeIndex >= 0)
        return FDecodeIndex;
    // -1 without an earlier decode stream means the first video stream. Any other index must be a
    // video stream, and LookupStream reports otherwise.
    return LookupStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, "video");
}

bool TAVProbe::OpenDecoder(int AStreamIndex)
{
    const AVStream* st = FFileHandle->streams[AStreamIndex];
    const AVCodecParameters* par = st->codecpar;
    // This test comes before CloseDecoder, so a stream of zero size leaves the current decoder
    // open. Failures after it leave no decoder and FCodecIndex at -1.
    if (par->width == 0 || par->height == 0) {
        Report(llError, "frame size of codec is invalid.");
        return false;
    }
    CloseDecoder();
    const AVCodec* codec = AV.avcodec_find_decoder(par->codec_id);
    if (!codec) {
        Report(llError, Format("Unsupported codec (id=%d) for input file stream #%d", static_cast<int>(par->codec_id),
                               AStreamIndex));
        return false;
    }
    // Owned by the smart pointer, so every failing return below frees the context.
    CodecContextPtr dec(AV.avcodec_alloc_context3(codec));
    if (!dec || AV.avcodec_parameters_to_context(dec.get(), par) < 0) {
        Report(llError, Format("Error while opening codec for input file stream #%d", AStreamIndex));
        return false;
    }
    // Lets the decoder read packet stamps in the stream's time base, which StorePicture relies on
    // when it rescales them.
    dec->pkt_timebase = st->time_base;
    if (OpenCodec(dec.get(), codec, nullptr) < 0) {
        Report(llError, Format("Error while opening codec for input file stream #%d", AStreamIndex));
        return false;
    }
    // The decoder is kept only once it has opened.
    FCodec = std::move(dec);
    FCodecIndex = AStreamIndex;
    FDraining = false;
    return true;
}

bool TAVProbe::Decode(int AStreamIndex)
{
    const int index = ChooseDecodeStream(AStreamIndex);
    if (index < 0)
        return false;
    // Changing streams clears the picture, so a picture from another stream is never left standing
    // as ready.
    if (index != FDecodeIndex) {
        ResetPicture();
        FDecodeIndex = index;
    }
    // For the image demuxer, a picture already decoded is returned again rather than read on.
    if (FPicture.Ready && IsImage2())
        return true;
    // Once the end is met, calls fail until a Seek clears FEOF.
    if (FEOF) {
        Report(llInfo, kEofReached);
        return false;
    }
    if (FCodecIndex != index && !OpenDecoder(index))
        return false;
    // The packet and the frame are allocated once and reused by every later call.
    if (!FPacket)
        FPacket.reset(AV.av_packet_alloc());
    if (!FFrame)
        FFrame.reset(AV.av_frame_alloc());
    if (!FPacket || !FFrame) {
        Report(llError, LibErrorText(AVERROR(ENOMEM)));
        return false;
    }

    AVFormatContext* ctx = FFileHandle;
    // The I/O position before this call reads anything; it becomes the picture's Position, not the
    // position of its own packet.
    const int64_t readPos = ctx->pb ? IOPosition(ctx->pb) : -1;
    // Stays without stamps when the picture comes from input sent in an earlier call.
    AVPacket lastPacket{};  // stamps of the packet last handed to the decoder
    lastPacket.stream_index = index;
    lastPacket.pts = lastPacket.dts = AV_NOPTS_VALUE;
    for (;;) {
        // Receiving comes before reading, so pictures the decoder already holds from earlier
        // packets are given out before more of the file is read.
        int r = AV.avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (r == 0) {
            // A picture the library cannot lay out in a buffer is skipped.
            const int size = AV.av_image_get_buffer_size(static_cast<AVPixelFormat>(FFrame->format), FFrame->width,
                                                         FFrame->height, 1);
            if (size > 0) {
                StorePicture(FFrame.get(), size, readPos, &lastPacket);
                // The data has been copied into the probe's buffer, so the frame can be released
                // and reused.
                AV.av_frame_unref(FFrame.get());
                return true;
            }
            AV.av_frame_unref(FFrame.get());
            continue;
        }
        // The decoder has given everything it held after the end of input
        // (or failed while draining): the stream is over.
        if (r == AVERROR_EOF || FDraining)
            break;
        // Otherwise it wants input; a decode error just moves on.
        r = AV.av_read_frame(ctx, FPacket.get());
        // Nothing was read this time, so the read is tried again.
        if (r == AVERROR(EAGAIN))
            continue;
        if (r < 0) {
            // End of input: hand the decoder the end so that it gives the
            // pictures it still holds back for reordering.
            FDraining = true;
            // Sending a null packet puts the decoder into draining. The next receives give out the
            // held pictures and then AVERROR_EOF.
            AV.avcodec_send_packet(FCodec.get(), nullptr);
            continue;
        }
        // Packets of other streams are dropped unread.
        if (FPacket->stream_index != index) {
            AV.av_packet_unref(FPacket.get());
            continue;
        }
        lastPacket.pts = FPacket->pts;
        lastPacket.dts = FPacket->dts;
        lastPacket.flags = FPacket->flags;
        AV.avcodec_send_packet(FCodec.get(), FPacket.get());
        AV.av_packet_unref(FPacket.get());
    }
    // Reached on AVERROR_EOF, or on any receive failure while draining.
    Report(llInfo, kEofReached);
    FEOF = true;
    return false;
}

void TAVProbe::StorePicture(const AVFrame* AFrame, int size, int64_t AReadPos, const AVPacket* ALastPacket)
{
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(AFrame->format);
    // The buffer only grows, and FPicture.Size is its capacity. A 1920x1080 yuv420p picture needs
    // 1920*1080*3/2 = 3110400 bytes, and a later 1280x720 one (1382400) reuses that buffer.
    if (FPicture.Size < size || !FPictureBuffer) {
        // Converters read whole groups of pixels, past the end of a last row.
        FPictureBuffer.reset(
            static_cast<uint8_t*>(AV.av_malloc(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE)));
        // After a failed allocation the size is 0, so the next picture tries to allocate again.
        FPicture.Size = FPictureBuffer ? size : 0;
    }
    FPicture.Buffer = FPictureBuffer.get();

    LogMessageFmt(this, llDebug, "pkt.st_idx=%d, dts=%" PRId64 ", pts=%" PRId64 ", flags=%d, pict_type=%d",
                  ALastPacket->stream_index, ALastPacket->dts, ALastPacket->pts, ALastPacket->flags,
                  static_cast<int>(AFrame->pict_type));

    FPicture.PixFmt = fmt;
    FPicture.Width = AFrame->width;
    FPicture.Height = AFrame->height;
    FPicture.IsKeyFrame = AFrame->key_frame == 1;
    // The library's picture types 0 (none) to 7 (BI) follow the same order as TPictureType. Any
    // other value is ptUnknown.
    FPicture.PictureType =
        AFrame->pict_type >= 0 && AFrame->pict_type <= 7 ? static_cast<TPictureType>(AFrame->pict_type) : ptUnknown;

    // The decoder hands every picture with the stamps of its own packet, so
    // its presentation stamp comes first; the packet order stamp and the
    // stamp of the last packet read only stand in when it is missing.
    int64_t stamp = AFrame->pts;
    if (stamp == AV_NOPTS_VALUE)
        stamp = AFrame->pkt_dts;
    if (stamp == AV_NOPTS_VALUE)
        stamp = ALastPacket->pts;
    // Decodes without a ResetPicture in between still move the previous time into FLastPTS.
    if (FPicture.PTS != AV_NOPTS_VALUE)
        FLastPTS = FPicture.PTS;
    if (stamp == AV_NOPTS_VALUE) {
        FPicture.PTS = AV_NOPTS_VALUE;
    } else {
        const AVStream* st = FFileHandle->streams[FDecodeIndex];
        if (st->start_time != AV_NOPTS_VALUE)
            stamp -= st->start_time;
        FPicture.PTS = ToMicroseconds(stamp, st->time_base);
        AV.av_log(nullptr, AV_LOG_DEBUG, "decode PTS: %0.3f\n", static_cast<double>(FPicture.PTS) / 1000000);
    }
    // These are the frame's own stamps, not the stamps held in ALastPacket.
    FPicture.OriginalDTS = AFrame->pkt_dts;
    FPicture.OriginalPTS = AFrame->pts;
    FPicture.StreamIndex = FDecodeIndex;
    FPicture.Position = AReadPos;

    // Without a buffer for it the picture is not ready, whatever came before.
    FPicture.Picture = TPicturePlanes{};
    FPicture.Ready = false;
    if (FPictureBuffer) {
        // With an alignment of 1 the planes are laid out back to back in the buffer, matching the
        // size Decode computed with the same alignment.
        AV.av_image_fill_arrays(FPicture.Picture.data, FPicture.Picture.linesize, FPictureBuffer.get(), fmt,
                                AFrame->width, AFrame->height, 1);
        AV.av_image_copy(FPicture.Picture.data, FPicture.Picture.linesize, const_cast<const uint8_t**>(AFrame->data),
                         AFrame->linesize, fmt, AFrame->width, AFrame->height);
        FPicture.Ready = true;
    }
}

bool TAVProbe::DecodeNextKeyFrame(int AStreamIndex)
{
    const int index = ChooseDecodeStream(AStreamIndex);
    if (index < 0)
        return false;
    const int64_t duration = FrameDuration(index);
    // Aims one frame past the current picture: 2,000,000 µs at 25 fps seeks to 2,040,000. An
    // unknown or non-positive time seeks to one frame from the start. Seek raises for attached
    // files.
    const int64_t target = FPicture.PTS > 0 ? FPicture.PTS + duration : duration;
    return Seek(target, 0) && Decode(AStreamIndex);
}

bool TAVProbe::DecodePreviousKeyFrame(int AStreamIndex)
{
    const int index = ChooseDecodeStream(AStreamIndex);
    if (index < 0)
        return false;
    const int64_t duration = FrameDuration(index);
    // The reference falls back to the last picture's time, then to the file's duration, then to 0.
    int64_t reference = FPicture.PTS;
    if (reference == AV_NOPTS_VALUE)
        reference = FLastPTS;
    if (reference == AV_NOPTS_VALUE)
        reference = FFileHandle->duration != AV_NOPTS_VALUE ? FFileHandle->duration : 0;

    // Step back one frame duration more each time until a key frame before
    // the reference decodes. Whether a seek went back far enough is judged by
    // the picture's time: demuxers that seek lazily leave the I/O position
    // where it was, so it cannot tell.
    for (int64_t h = 1;; ++h) {
        // Each pass asks for a point one frame earlier. With a reference of 2,000,000 and 40000
        // per frame, the first pass seeks backward to 1,960,000. If that lands on a key frame at
        // 1,000,000, the picture is earlier than the reference and the search ends.
        const int64_t back = h * duration;
        // Once the step exceeds the reference, Seek clamps the negative time to 0, so that pass is
        // the last one.
        const bool canGoBack = reference >= back;
        if (!Seek(reference - back, sfBackward)) {
            if (canGoBack)
                continue;
            break;
        }
        if (!Decode(AStreamIndex)) {
            if (canGoBack)
                continue;
            break;
        }
        if (FPicture.PTS < reference || FPicture.PTS <= 0)
            return true;
        // Nothing earlier exists once the search reached the start.
        if (!canGoBack)
            break;
    }
    // The text of the last report gets this prefix, so LastErrMsg says why the search stopped.
    FLastErrMsg = "Could not seek to the previous key-frame. " + FLastErrMsg;
    return false;
}

bool TAVProbe::DecodePreviousFrame(int AStreamIndex)
{
    const int index = ChooseDecodeStream(AStreamIndex);
    if (index < 0)
        return false;
    int64_t current = FPicture.PTS;
    if (current == AV_NOPTS_VALUE)
        current = FLastPTS;
    if (current == AV_NOPTS_VALUE)
        current = 0;
    // With 25 fps and a current time of 2,000,000, the target is 1,920,000. Decoding on from the
    // key frame stops at the first picture later than that, 1,960,000, which is the one before the
    // current picture.
    const int64_t target = current - 2 * FrameDuration(index);
    // The target is computed first, because this call replaces the current picture.
    if (!DecodePreviousKeyFrame(AStreamIndex))
        return false;
    // The key frame itself may already be the picture wanted.
    while (FPicture.PTS == AV_NOPTS_VALUE || FPicture.PTS <= target)
        if (!Decode(AStreamIndex))
            return false;
    return true;
}

bool TAVProbe::CopyToBitmap(platform::Bitmap& ABitmap)
{
    // Only a picture stored by StorePicture with a buffer is ready. Seek, a change of stream and
    // CloseFile clear this flag.
    if (!FPicture.Ready) {
        Report(llError, "picture not ready, please decode first");
        return false;
    }
    if (FRGBContext.ToBitmap(FPicture.Picture.data, FPicture.Picture.linesize, FPicture.PixFmt, FPicture.Width,
                             FPicture.Height)) {
        // The bitmap built by the converter is assigned to ABitmap.
        ABitmap = FRGBContext.Bitmap;
        return true;
    }
    // On failure ABitmap still gets the picture's size, filled with black, and the error goes to
    // the library's log instead of LastErrMsg.
    ABitmap.SetSize(FPicture.Width, FPicture.Height);
    ABitmap.Fill(0, 0, 0);
    AV.av_log(nullptr, AV_LOG_ERROR, "convert picture to bitmap failed\n");
    return false;
}

int64_t TAVProbe::Position()
{
    if (!CheckLoaded())
        return -1;
    // An open context without an I/O context gives -1 and a warning.
    if (!FFileHandle->pb) {
        Report(llWarning, "cannot get position");
        return -1;
    }
    return IOPosition(FFileHandle->pb);
}

}  // namespace vexa
