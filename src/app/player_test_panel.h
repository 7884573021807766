#pragma once
// The player's test controls: a panel the user never sees (it is kept
// hidden), whose controls stay at their defaults. The preview's handlers
// read the drivers, "Open Paused", "Stay On Top" and the volume from here,
// and the hidden "Capture" button saves the current picture.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace vexa::app {

class TPlayerTestPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPlayerTestPanel(QWidget* parent = nullptr);

    QComboBox* screens() const { return screens_; }  // render targets, "Panel6" first
    QComboBox* videoDriver() const { return videoDriver_; }
    QComboBox* audioDriver() const { return audioDriver_; }
    QSlider* volume() const { return volume_; }
    QCheckBox* openPaused() const { return openPaused_; }
    QCheckBox* stayOnTop() const { return stayOnTop_; }
    QCheckBox* enableHook() const { return enableHook_; }
    QCheckBox* preview() const { return preview_; }
    QPushButton* capture() const { return capture_; }
    QLabel* duration() const { return duration_; }
    QLabel* position() const { return position_; }
    QComboBox* videoStreams() const { return videoStreams_; }
    QComboBox* audioStreams() const { return audioStreams_; }
    QComboBox* subtitleStreams() const { return subtitleStreams_; }

private:
    QComboBox* screens_;
    QComboBox* videoDriver_;
    QComboBox* audioDriver_;
    QSlider* volume_;
    QCheckBox* openPaused_;
    QCheckBox* stayOnTop_;
    QCheckBox* enableHook_;
    QCheckBox* preview_;
    QPushButton* capture_;
    QLabel* duration_;
    QLabel* position_;
    QComboBox* videoStreams_;
    QComboBox* audioStreams_;
    QComboBox* subtitleStreams_;
};

}  // namespace vexa::app
