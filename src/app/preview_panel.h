#pragma once
// The "视频预览" panel: the player's picture area, the seek slider and the
// player buttons. The player itself drives it through these controls.
#include <QGroupBox>
#include <QSlider>

class QPushButton;

namespace vexa::app {

class TVideoWidget;

// The seek slider. Every left press and release of the mouse on it is
// reported, also a click on the groove (which moves the handle there): the
// window pauses the player from the press and seeks at the release.
class TSeekSlider : public QSlider {
    Q_OBJECT
public:
    explicit TSeekSlider(QWidget* parent = nullptr);

signals:
    void mouseDown();
    // After the slider took the release, so its value is the final one.
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TPreviewPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TPreviewPanel(QWidget* parent = nullptr);

    TVideoWidget* videoArea() const { return video_; }
    TSeekSlider* seekSlider() const { return slider_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* muteButton() const { return mute_; }
    QPushButton* unmuteButton() const { return unmute_; }
    QPushButton* snapshotButton() const { return snapshot_; }
    QPushButton* settingsButton() const { return settings_; }

    // Start-up state: slider at its start, sound on.
    void reset();

private:
    TVideoWidget* video_;
    TSeekSlider* slider_;
    QPushButton* play_;
    QPushButton* pause_;
    QPushButton* stop_;
    QPushButton* mute_;
    QPushButton* unmute_;
    QPushButton* snapshot_;
    QPushButton* settings_;
    QPushButton* fullScreen_;
};

}  // namespace vexa::app
