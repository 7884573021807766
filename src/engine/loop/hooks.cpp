// What happens to pictures around encoding: the custom hook, frame hooks
// and deinterlacing before; previews after.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace vexa {

namespace {

// Each odd line becomes the mean of its neighbours; 8-bit planar pictures only.
bool Deinterlace(AVFrame* pic)
{
    const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
        desc->comp[0].depth != 8 || pic->height < 3)
        return false;
    const int planes = AV.av_pix_fmt_count_planes(static_cast<AVPixelFormat>(pic->format));
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int w = chroma ? -((-pic->width) >> desc->log2_chroma_w) : pic->width;
        const int h = chroma ? -((-pic->height) >> desc->log2_chroma_h) : pic->height;
        uint8_t* d = pic->data[p];
        const int ls = pic->linesize[p];
        for (int y = 1; y + 1 < h; y += 2) {
            uint8_t* row = d + static_cast<ptrdiff_t>(y) * ls;
            const uint8_t* above = row - ls;
            const uint8_t* below = row + ls;
            for (int x = 0; x < w; ++x)
                row[x] = static_cast<uint8_t>((above[x] + below[x] + 1) >> 1);
        }
    }
    return true;
}

}  // namespace

AVFrame* TCustomFFmpeg::PreHooks(TAVInputStream& ist, AVFrame* frame)
{
    ++FHookFrameNumber;
    const bool custom = FOnCustomHook && !FHooksStopped;
    const bool modules = !Options.frame_hooks->Empty() && !FHooksStopped;
    if (!Options.do_deinterlace && !custom && !modules)
        return frame;
    if (!FHookFrame)
        FHookFrame.reset(AV.av_frame_alloc());
    AVFrame* pic = FHookFrame.get();
    // The copy is written whole, so it takes a fresh buffer: the encoder may
    // still hold the previous one.
    if (!pic || !FHookPool.Get(pic, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height)) {
        LogMessage(this, llError, "hook buf malloc error.");
        return frame;
    }
    AV.av_frame_copy(pic, frame);
    pic->pts = frame->pts;
    pic->interlaced_frame = frame->interlaced_frame;
    pic->top_field_first = frame->top_field_first;
    pic->sample_aspect_ratio = frame->sample_aspect_ratio;
    if (Options.do_deinterlace && !Deinterlace(pic))
        LogMessage(this, llError, "Deinterlacing failed.");

    if (custom) {
        if (!FHookContext.ToBitmap(pic)) {
            LogMessage(this, llError, "Cannot initialize the toRGB conversion context");
            FHooksStopped = true;
            return pic;
        }
        bool update = true, stop = false;
        try {
            FOnCustomHook(this, &FHookContext.Bitmap, FHookFrameNumber, ist.pts, update, stop);
        } catch (const std::exception& e) {
            LogMessage(this, llError, std::string("Error occurs OnCustomHook: ") + e.what());
            update = false;
        } catch (...) {
            // Whatever a host throws, the conversion goes on with the picture.
            LogMessage(this, llError, "Error occurs OnCustomHook: unknown exception");
            update = false;
        }
        if (update && !FHookContext.FromBitmap(pic)) {
            LogMessage(this, llError, "Cannot initialize the fromRGB conversion context");
            stop = true;
        }
        // A stopped hook is not called again, and the frame hooks go with it.
        if (stop)
            FHooksStopped = true;
    } else if (modules) {
        VexaHookPicture hp{};
        for (int p = 0; p < 4; ++p) {
            hp.data[p] = pic->data[p];
            hp.linesize[p] = pic->linesize[p];
        }
        Options.frame_hooks->Process(&hp, pic->format, pic->width, pic->height, ist.pts);
    }
    return pic;
}

// Receivers of previews may keep a picture (a window shows it until the next
// one comes): each picture is converted into a bitmap that nobody else
// holds. Bitmaps come back to the shelf when their last holder lets go, on
// whatever thread that is, and are reused.
struct TBitmapShelf {
    std::mutex lock;
    std::vector<std::unique_ptr<platform::Bitmap>> free;
};

std::shared_ptr<const platform::Bitmap> TCustomFFmpeg::PreviewPicture(const AVFrame* picture)
{
    if (!FPreviewShelf)
        FPreviewShelf = std::make_shared<TBitmapShelf>();
    std::unique_ptr<platform::Bitmap> bitmap;
    {
        std::lock_guard<std::mutex> g(FPreviewShelf->lock);
        if (!FPreviewShelf->free.empty()) {
            bitmap = std::move(FPreviewShelf->free.back());
            FPreviewShelf->free.pop_back();
        }
    }
    if (!bitmap)
        bitmap = std::make_unique<platform::Bitmap>();
    std::swap(FPostContext.Context.Bitmap, *bitmap);
    const bool converted = FPostContext.Context.ToBitmap(picture);
    std::swap(FPostContext.Context.Bitmap, *bitmap);
    if (!converted)
        return nullptr;
    return std::shared_ptr<const platform::Bitmap>(
        bitmap.release(), [shelf = FPreviewShelf](const platform::Bitmap* b) {
            std::unique_ptr<platform::Bitmap> back(const_cast<platform::Bitmap*>(b));
            std::lock_guard<std::mutex> g(shelf->lock);
            if (shelf->free.size() < 2)
                shelf->free.push_back(std::move(back));
        });
}

// The host's preview callbacks may hand work to the main thread, which may
// itself be waiting for the post-hook lock (changing the preview flags), so
// the lock guards only changes of the flags, never a callback. Reading them
// takes no lock: this runs for every encoded picture.
void TCustomFFmpeg::PostHooks(const AVFrame* picture, int64_t ptsUs)
{
    const TPostHooks hooks = FPostHooks.load();
    if (!hooks && !FPostContext.Previewer)
        return;
    // Preview switched off from outside: the window goes.
    if (!(hooks & phPreview) && FPostContext.Previewer)
        FPostContext.Previewer.reset();
    const bool bitmap = (hooks & phBitmap) && FOnPreviewBitmap;
    if (!bitmap && !(hooks & phPreview))
        return;
    FPostContext.preview_cur_time = AV.av_gettime_relative();
    if (FPostContext.preview_cur_time - FPostContext.preview_last_time <= PreviewInterval)
        return;
    FPostContext.preview_last_time = FPostContext.preview_cur_time;
    TPostHooks removed = 0;
    if (bitmap) {
        if (const auto shown = PreviewPicture(picture)) {
            FOnPreviewBitmap(this, shown, FPostFrameNumber, ptsUs);
        } else {
            LogMessage(this, llError, "Cannot initialize the toRGB conversion context");
            removed = phBitmap;
        }
    } else {
        if (!FPostContext.Previewer)
            FPostContext.Previewer = CreatePreviewer();
        const auto shown = FPostContext.Previewer ? PreviewPicture(picture) : nullptr;
        if (!shown || !FPostContext.Previewer->PaintFrame(shown, FPostFrameNumber, ptsUs)) {
            removed = phPreview;
            FPostContext.Previewer.reset();
        }
    }
    if (removed) {
        std::lock_guard<std::mutex> g(PostHookLock());
        FPostHooks.store(static_cast<TPostHooks>(FPostHooks.load() & ~removed));
    }
}

}  // namespace vexa
