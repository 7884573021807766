/*
 * Implements the player's own SDL2 sink. The first SetMode creates a resizable window and its
 * renderer, and later calls only resize it. Present uploads each YUV420P frame into a streaming
 * IYUV texture, recreated when the frame size changes, and draws it into the given rectangle on
 * black. Pump drains SDL's event queue: quit and close set a sticky closed flag, and this window's
 * size and expose events become news. Release destroys the texture, then the renderer, then the
 * window; the destructor goes through it.
 */
#include "player/sdl_window_sink.h"

namespace vexa {

bool TSDLWindowSink::SetMode(int& width, int& height, bool fullScreen)
{
    if (!window_) {
        const Uint32 flags = static_cast<Uint32>(SDL_WINDOW_RESIZABLE) |
                             (fullScreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
        window_.reset(
            AV.SDL_CreateWindow("FFPlayer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags));
        if (!window_)
            return false;
        renderer_.reset(AV.SDL_CreateRenderer(window_.get(), -1, 0));
        // Without a renderer the window is dropped too, so the next SetMode starts over from
        // nothing.
        if (!renderer_) {
            window_.reset();
            return false;
        }
    } else {
        AV.SDL_SetWindowSize(window_.get(), width, height);
    }
    // The area is what the window really got (a full-screen window takes
    // the display's size).
    AV.SDL_GetWindowSize(window_.get(), &width, &height);
    Clear();
    return true;
}

void TSDLWindowSink::Present(FramePtr frame, const TVideoRect& rect)
{
    // Frames in any other pixel format are not shown.
    if (!renderer_ || !frame || frame->format != AV_PIX_FMT_YUV420P)
        return;
    if (!texture_ || texW_ != frame->width || texH_ != frame->height) {
        texture_.reset(AV.SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                            frame->width, frame->height));
        // If creating the texture failed, the next frame still retries, because texture_ stays
        // empty.
        texW_ = frame->width;
        texH_ = frame->height;
        if (!texture_)
            return;
    }
    AV.SDL_UpdateYUVTexture(texture_.get(), nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                            frame->linesize[1], frame->data[2], frame->linesize[2]);
    const SDL_Rect dst{rect.x, rect.y, rect.w, rect.h};
    AV.SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    AV.SDL_RenderClear(renderer_.get());
    AV.SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &dst);
    AV.SDL_RenderPresent(renderer_.get());
}

void TSDLWindowSink::Clear()
{
    if (!renderer_)
        return;
    AV.SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    AV.SDL_RenderClear(renderer_.get());
    AV.SDL_RenderPresent(renderer_.get());
}

IVideoSink::TWindowNews TSDLWindowSink::Pump()
{
    TWindowNews news;
    news.closed = closed_;
    if (!window_)
        return news;
    const Uint32 id = WindowId();
    SDL_Event ev;
    // All pending events are taken. Those of other windows are discarded, and of several resizes
    // the last one wins.
    while (AV.SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            closed_ = true;
            continue;
        }
        if (ev.type != SDL_WINDOWEVENT || ev.window.windowID != id)
            continue;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closed_ = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            news.resized = true;
            news.width = ev.window.data1;
            news.height = ev.window.data2;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            news.exposed = true;
            break;
        default:
            break;
        }
    }
    news.closed = closed_;
    return news;
}

Uint32 TSDLWindowSink::WindowId() const
{
    // 0 before the window exists or after Release.
    return window_ ? AV.SDL_GetWindowID(window_.get()) : 0;
}

void TSDLWindowSink::Release()
{
    texture_.reset();
    renderer_.reset();
    window_.reset();
}

}  // namespace vexa
