/*
 * Builds the preview group box: the picture area on top, taking the spare height, then the seek
 * slider, then a row of narrow buttons. The slider uses a proxy style so that a left click on the
 * groove jumps the handle to that point. It reports left presses and releases as signals.
 */
#include "app/preview_panel.h"

#include "app/video_widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vexa::app {

namespace {

// A left click on the groove moves the handle to the click and starts a
// drag there, as a seek bar does.
class TSeekSliderStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override
    {
        // Naming the left button for absolute set makes a left click move the handle straight to
        // the click point instead of paging toward it.
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace

TSeekSlider::TSeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    auto* style = new TSeekSliderStyle;
    // setStyle does not take ownership, so the style is parented to the slider and deleted with
    // it.
    style->setParent(this);
    setStyle(style);
}

void TSeekSlider::mousePressEvent(QMouseEvent* event)
{
    // The press is reported before the slider handles it, so listeners act before the value starts
    // to move.
    if (event->button() == Qt::LeftButton)
        emit mouseDown();
    QSlider::mousePressEvent(event);
}

void TSeekSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit mouseUp();
}

TPreviewPanel::TPreviewPanel(QWidget* parent) : QGroupBox(QStringLiteral("视频预览"), parent)
{
    video_ = new TVideoWidget(this);
    video_->setObjectName(QStringLiteral("Panel6"));

    slider_ = new TSeekSlider(this);
    slider_->setObjectName(QStringLiteral("bsSkinSlider1"));
    // Paging and arrow steps both move five units.
    slider_->setPageStep(5);
    slider_->setSingleStep(5);

    auto makeButton = [this](const char* hint) {
        auto* button = new QPushButton(QString::fromUtf8(hint), this);
        button->setToolTip(QString::fromUtf8(hint));
        button->setFixedWidth(42);
        button->setStyleSheet(QStringLiteral("padding: 2px 1px;"));
        return button;
    };
    play_ = makeButton("播放");
    pause_ = makeButton("暂停");
    stop_ = makeButton("停止");
    mute_ = makeButton("静音");
    // Mute and unmute share one label; reset leaves only mute shown.
    unmute_ = makeButton("静音");
    snapshot_ = makeButton("快照");
    settings_ = makeButton("设置");
    fullScreen_ = makeButton("全屏");
    // Full screen is built and laid out but kept hidden.
    fullScreen_->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QPushButton* b : {play_, pause_, stop_, mute_, unmute_, snapshot_, settings_, fullScreen_})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    // Stretch 1 gives the video area all the spare height.
    layout->addWidget(video_, 1);
    layout->addWidget(slider_);
    layout->addLayout(buttons);
    reset();
}

void TPreviewPanel::reset()
{
    slider_->setValue(0);
    unmute_->setVisible(false);
    mute_->setVisible(true);
}

}  // namespace vexa::app
