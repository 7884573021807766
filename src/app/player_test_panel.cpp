/*
 * Creates the hidden panel's controls at their starting values: the volume runs from 0 to 128 and
 * starts full, Open Paused starts checked, and each driver list starts at Default.
 */
#include "app/player_test_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace vexa::app {

TPlayerTestPanel::TPlayerTestPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("playerTests"));
    auto* grid = new QGridLayout(this);
    screens_ = new QComboBox(this);
    // The screens combo and the preview checkbox get object names, so findChild can match them.
    screens_->setObjectName(QStringLiteral("cboScreens"));
    videoDriver_ = new QComboBox(this);
    videoDriver_->addItems({QStringLiteral("Default"), QStringLiteral("DDraw"), QStringLiteral("GDI")});
    audioDriver_ = new QComboBox(this);
    audioDriver_->addItems({QStringLiteral("Default"), QStringLiteral("DSound"), QStringLiteral("waveOut")});
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setRange(0, 128);
    volume_->setValue(128);
    openPaused_ = new QCheckBox(QStringLiteral("Open Paused"), this);
    openPaused_->setChecked(true);
    stayOnTop_ = new QCheckBox(QStringLiteral("Stay On Top"), this);
    enableHook_ = new QCheckBox(QStringLiteral("Enable Hook"), this);
    preview_ = new QCheckBox(QStringLiteral("Preview"), this);
    preview_->setObjectName(QStringLiteral("chkPreview"));
    capture_ = new QPushButton(QStringLiteral("Capture"), this);
    duration_ = new QLabel(this);
    position_ = new QLabel(this);
    videoStreams_ = new QComboBox(this);
    audioStreams_ = new QComboBox(this);
    subtitleStreams_ = new QComboBox(this);
    int row = 0;
    // Each control takes its own row in the first column, in the order listed.
    for (QWidget* w : std::initializer_list<QWidget*>{screens_, videoDriver_, audioDriver_, volume_, openPaused_,
                                                      stayOnTop_, enableHook_, preview_, capture_, duration_, position_,
                                                      videoStreams_, audioStreams_, subtitleStreams_})
        grid->addWidget(w, row++, 0);
    // The panel is hidden as soon as it is built.
    setVisible(false);
}

}  // namespace vexa::app
