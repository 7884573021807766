#pragma once
// The preview's picture area: the player's video sink as a widget.
//
// The play thread hands each picture over by reference and returns at once:
// the newest frame is kept under a small lock, and at most one repaint
// request is queued to the main loop however many pictures arrive before it
// runs. The paint converts the newest frame at the widget's device-pixel
// size and draws it centred on black, keeping the picture's aspect.
#include "player/video_sink.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace vexa::app {

class TVideoWidget : public QWidget, public IVideoSink {
    Q_OBJECT
public:
    explicit TVideoWidget(QWidget* parent = nullptr);
    ~TVideoWidget() override;

    // IVideoSink, called on the play thread.
    bool SetMode(int& width, int& height, bool fullScreen) override;
    void Present(FramePtr frame, const TVideoRect& rect) override;
    void Clear() override;

    // Drops the picture and repaints black (main thread).
    void clearPicture();
    bool hasPicture() const;
    // Where the picture lands inside the widget, in device pixels; empty
    // without a picture.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestRepaint();
    // The queued half of requestRepaint, on the main thread. Invoked by name:
    // the call event is then made inside Qt, and no object of ours crosses
    // from the play thread to the main thread outside a lock.
    Q_INVOKABLE void repaintNow();
    void storeSize();

    mutable std::mutex lock_;
    FramePtr frame_;
    TVideoRect rect_;
    uint64_t serial_ = 0;  // counts the pictures handed over
    std::atomic<bool> repaintQueued_{false};
    std::atomic<int> deviceWidth_{0};
    std::atomic<int> deviceHeight_{0};

    // Main thread: the last conversion, reused while neither the frame nor
    // the target size changes.
    uint64_t convertedSerial_ = 0;
    QImage converted_;
    SwsPtr scaler_;
};

}  // namespace vexa::app
