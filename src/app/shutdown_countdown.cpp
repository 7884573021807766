/*
 * Counts down a shutdown in a dialog. A QTimer fires every tickMs; each tick lowers the seconds
 * left and relabels the box. At zero the dialog stops the timer, emits expired and accepts, and
 * any rejection stops the timer first, so expired never follows a cancel.
 */
#include "app/shutdown_countdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vexa::app {

TShutdownCountdown::TShutdownCountdown(int seconds, int tickMs, QWidget* parent)
    : QDialog(parent), left_(seconds), label_(new QLabel(this)), cancel_(new QPushButton(QStringLiteral("取消"), this)),
      timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("shutdownCountdown"));
    setWindowTitle(QStringLiteral("关闭计算机"));
    // The dialog frees itself once closed, so pointers to it are invalid after accept or reject.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    label_->setText(text());
    cancel_->setDefault(true);
    // A rejected box (取消, Escape, its close button) stops the count.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, timer_, &QTimer::stop);
    connect(timer_, &QTimer::timeout, this, &TShutdownCountdown::tick);
    timer_->start(tickMs);
}

QString TShutdownCountdown::text() const
{
    return QStringLiteral("将在 %1 秒后关闭计算机").arg(left_);
}

void TShutdownCountdown::tick()
{
    // Pre-decrement: starting from 3, the ticks show 2 and 1, and the third tick expires. A start
    // of 0 or less expires on the first tick.
    if (--left_ > 0) {
        label_->setText(text());
        return;
    }
    timer_->stop();
    emit expired();
    accept();
}

}  // namespace vexa::app
