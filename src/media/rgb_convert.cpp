/*
 * Converts pictures between any library pixel format and the context's BGR bitmap, in both
 * directions. Both ToBitmap and FromBitmap validate the planes first. When the format already is
 * BGR24, they copy rows directly. Otherwise they take a cached scaler for that direction and run
 * it through one padded intermediate BGR buffer that GrowBuffer sizes. Rows are copied between
 * that buffer and the bitmap, whose stride may differ. The scalers and buffer persist between
 * calls until Reset.
 */
#include "media/rgb_convert.h"

#include <algorithm>
#include <cstring>

namespace vexa {
namespace {

// Rows of the intermediate BGR picture are padded so that the scaler can use
// its aligned paths.
constexpr int kRowAlign = 32;

// Rejects non-positive sizes, unknown formats, missing first planes and sizes the libraries refuse
// to handle, before any scaler or buffer is touched.
bool ValidPicture(const uint8_t* const data[4], const int linesize[4], AVPixelFormat pixFmt, int width, int height)
{
    if (width <= 0 || height <= 0 || pixFmt == AV_PIX_FMT_NONE || !data || !linesize || !data[0])
        return false;
    return AV.av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) >= 0;
}

// Packed BGR needs no scaler: rows are copied as they are.
void CopyRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes, int height)
{
    // Copies only rowBytes of each row, so padding at the end of either stride is neither read nor
    // written.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride, src + static_cast<ptrdiff_t>(y) * srcStride,
                    static_cast<size_t>(rowBytes));
}

}  // namespace

// Only grows the buffer: a smaller picture reuses the existing allocation, and only the stride and
// plane pointers are reset.
bool TRGBConvertContext::GrowBuffer(int width, int height)
{
    // The converter writes pixels in groups of eight and leaves the last ones
    // of a row black when the row has no room for a whole group.
    const int stride = (((width + 7) & ~7) * 3 + kRowAlign - 1) / kRowAlign * kRowAlign;
    // Example: width 100 rounds to 104 pixels, which is 312 bytes, padded to a stride of 320; a
    // height of 50 then needs 16000 bytes.
    const int64_t size = static_cast<int64_t>(stride) * height;
    // RGBBufSize is an int, so a larger size is refused rather than truncated.
    if (size > INT32_MAX)
        return false;
    if (!RGBBuf || RGBBufSize < size) {
        RGBBuf.reset(static_cast<uint8_t*>(AV.av_malloc(static_cast<size_t>(size))));
        RGBBufSize = RGBBuf ? static_cast<int>(size) : 0;
        if (!RGBBuf)
            return false;
    }
    // Clears all four planes so no pointer into a previously freed buffer survives.
    RGBPicture = TPicturePlanes{};
    RGBPicture.data[0] = RGBBuf.get();
    RGBPicture.linesize[0] = stride;
    return true;
}

bool TRGBConvertContext::ToBitmap(const uint8_t* const data[4], const int linesize[4], AVPixelFormat pixFmt, int width,
                                  int height)
{
    if (!ValidPicture(data, linesize, pixFmt, width, height))
        return false;
    // Same-format input needs no scaler, buffer or conversion, only a row copy.
    if (pixFmt == RGBPixFmt) {
        Bitmap.SetSize(width, height);
        CopyRows(Bitmap.Bits(), Bitmap.Stride(), data[0], linesize[0], width * 3, height);
        return true;
    }
    // release hands the old scaler to sws_getCachedContext, which reuses it when the parameters
    // match or replaces it; reset takes ownership of the result, which is null on failure.
    SwsContext* ctx = AV.sws_getCachedContext(toRGB_convert_ctx.release(), width, height, pixFmt, width, height,
                                              RGBPixFmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    toRGB_convert_ctx.reset(ctx);
    if (!ctx || !GrowBuffer(width, height))
        return false;
    // sws_scale returns the number of output rows written; anything short of the full height
    // counts as failure, and Bitmap is still untouched.
    if (AV.sws_scale(ctx, data, linesize, 0, height, RGBPicture.data, RGBPicture.linesize) != height)
        return false;
    Bitmap.SetSize(width, height);
    CopyRows(Bitmap.Bits(), Bitmap.Stride(), RGBPicture.data[0], RGBPicture.linesize[0], width * 3, height);
    return true;
}

bool TRGBConvertContext::ToBitmap(const AVFrame* frame)
{
    if (!frame)
        return false;
    return ToBitmap(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                    frame->height);
}

bool TRGBConvertContext::FromBitmap(const platform::Bitmap& bitmap, uint8_t* const data[4], const int linesize[4],
                                    AVPixelFormat pixFmt, int width, int height)
{
    if (!ValidPicture(data, linesize, pixFmt, width, height) || bitmap.Width() != width || bitmap.Height() != height)
        return false;
    if (pixFmt == RGBPixFmt) {
        CopyRows(data[0], linesize[0], bitmap.Bits(), bitmap.Stride(), width * 3, height);
        return true;
    }
    SwsContext* ctx = AV.sws_getCachedContext(fromRGB_convert_ctx.release(), width, height, RGBPixFmt, width, height,
                                              pixFmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    fromRGB_convert_ctx.reset(ctx);
    if (!ctx || !GrowBuffer(width, height))
        return false;
    // The bitmap is staged in the padded buffer so that the scaler reads aligned rows.
    CopyRows(RGBPicture.data[0], RGBPicture.linesize[0], bitmap.Bits(), bitmap.Stride(), width * 3, height);
    // Packed BGR has a single plane.
    const uint8_t* const src[4] = {RGBPicture.data[0], nullptr, nullptr, nullptr};
    return AV.sws_scale(ctx, src, RGBPicture.linesize, 0, height, data, linesize) == height;
}

bool TRGBConvertContext::FromBitmap(const platform::Bitmap& bitmap, AVFrame* frame)
{
    if (!frame)
        return false;
    return FromBitmap(bitmap, frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                      frame->height);
}

void TRGBConvertContext::Reset()
{
    toRGB_convert_ctx.reset();
    fromRGB_convert_ctx.reset();
    RGBBuf.reset();
    RGBBufSize = 0;
    RGBPicture = TPicturePlanes{};
}

}  // namespace vexa
