#pragma once
// The box that stands between the end of a run and powering the machine
// off: it counts down and only then lets the shutdown happen; "取消" leaves
// the machine alone.
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace vexa::app {

class TShutdownCountdown : public QDialog {
    Q_OBJECT
public:
    // tickMs is one second of the count; tests shorten it.
    TShutdownCountdown(int seconds, int tickMs, QWidget* parent = nullptr);

    int secondsLeft() const { return left_; }
    QString text() const;
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // The count reached zero without a cancel.
    void expired();

private:
    void tick();

    int left_;
    QLabel* label_;
    QPushButton* cancel_;
    QTimer* timer_;
};

}  // namespace vexa::app
