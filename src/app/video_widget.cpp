#include "app/video_widget.h"

#include "media/av_entries.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace vexa::app {

namespace {

// The largest rectangle of the picture's display aspect inside an area of
// width x height, centred.
QRect FitCentred(const TVideoRect& shown, const AVFrame* frame, int width, int height)
{
    double aspect = shown.w > 0 && shown.h > 0 ? static_cast<double>(shown.w) / shown.h
                                               : static_cast<double>(frame->width) / std::max(frame->height, 1);
    if (!(aspect > 0))
        aspect = 1.0;
    int h = height;
    int w = static_cast<int>(std::lround(h * aspect));
    if (w > width) {
        w = width;
        h = static_cast<int>(std::lround(w / aspect));
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return QRect((width - w) / 2, (height - h) / 2, w, h);
}

}  // namespace

TVideoWidget::TVideoWidget(QWidget* parent) : QWidget(parent)
{
    // The paint covers every pixel: nothing of the background shows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    storeSize();
}

// The player that draws here is stopped by the window before its widgets go.
TVideoWidget::~TVideoWidget() = default;

void TVideoWidget::storeSize()
{
    const qreal ratio = devicePixelRatioF();
    deviceWidth_.store(static_cast<int>(std::lround(width() * ratio)));
    deviceHeight_.store(static_cast<int>(std::lround(height() * ratio)));
}

void TVideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    storeSize();
}

bool TVideoWidget::SetMode(int& width, int& height, bool)
{
    // The area is the widget; the player fits its pictures into it.
    const int w = deviceWidth_.load();
    const int h = deviceHeight_.load();
    if (w > 0 && h > 0) {
        width = w;
        height = h;
    }
    return true;
}

void TVideoWidget::Present(FramePtr frame, const TVideoRect& rect)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        frame_.swap(frame);
        rect_ = rect;
        ++serial_;
    }
    // The frame replaced is released here, outside the lock.
    frame.reset();
    requestRepaint();
}

void TVideoWidget::Clear()
{
    FramePtr old;
    {
        std::lock_guard<std::mutex> g(lock_);
        old.swap(frame_);
        ++serial_;
    }
    old.reset();
    requestRepaint();
}

void TVideoWidget::clearPicture()
{
    Clear();
    update();
}

bool TVideoWidget::hasPicture() const
{
    std::lock_guard<std::mutex> g(lock_);
    return frame_ != nullptr;
}

QRect TVideoWidget::pictureRect() const
{
    std::lock_guard<std::mutex> g(lock_);
    return frame_ ? FitCentred(rect_, frame_.get(), deviceWidth_.load(), deviceHeight_.load()) : QRect();
}

void TVideoWidget::requestRepaint()
{
    // One request waits in the main loop at most; pictures arriving before
    // it runs are covered by it, and the play thread never waits.
    if (repaintQueued_.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "repaintNow", Qt::QueuedConnection);
}

void TVideoWidget::repaintNow()
{
    repaintQueued_.store(false);
    update();
}

void TVideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);

    const int areaW = deviceWidth_.load();
    const int areaH = deviceHeight_.load();
    FramePtr frame;
    TVideoRect shown;
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!frame_)
            return;
        serial = serial_;
        shown = rect_;
        // A new reference only when the picture must be converted again.
        if (serial != convertedSerial_ || converted_.isNull())
            frame.reset(AV.av_frame_clone(frame_.get()));
        else if (FitCentred(shown, frame_.get(), areaW, areaH).size() != converted_.size())
            frame.reset(AV.av_frame_clone(frame_.get()));
    }
    if (frame) {
        const QRect target = FitCentred(shown, frame.get(), areaW, areaH);
        scaler_.reset(AV.sws_getCachedContext(
            scaler_.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), target.width(),
            target.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler_)
            return;
        QImage image(target.size(), QImage::Format_RGB32);
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        AV.sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        converted_ = std::move(image);
        convertedSerial_ = serial;
    }
    const qreal ratio = devicePixelRatioF();
    converted_.setDevicePixelRatio(ratio);
    const QPointF at((areaW - converted_.width()) / 2 / ratio, (areaH - converted_.height()) / 2 / ratio);
    painter.drawImage(at, converted_);
}

}  // namespace vexa::app
