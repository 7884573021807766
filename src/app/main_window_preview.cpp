// The main window's preview panel: the player in the panel's video area,
// its events, the seek slider and buttons, and the snapshots.
#include "app/main_window.h"

#include "app/icons.h"
#include "app/player_test_panel.h"
#include "app/preview_panel.h"
#include "app/snapshot.h"
#include "app/video_widget.h"
#include "platform/paths.h"
#include "platform/shell.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace vexa::app {

namespace {

// How long selecting a job may hold the window while its file opens: local
// files open well within it; a pipe without data or a slow share opens on
// after it, and the preview shows its file when the open succeeds.
constexpr int kPreviewOpenWait = 300;

// The mark the hook overlay draws, made once on the main thread: the hook
// itself runs on the player's video thread.
const QImage& HookMark()
{
    // A function-local static is made once, on the first call. Without a window icon it falls back
    // to the first category icon at 32 by 32.
    static const QImage mark = [] {
        const QIcon icon = QApplication::windowIcon();
        return icon.isNull() ? CategoryIcon(0).scaled(32, 32).toImage() : icon.pixmap(32, 32).toImage();
    }();
    return mark;
}

}  // namespace

TVideoWidget* TMainWindow::videoArea() const
{
    return preview_->videoArea();
}

void TMainWindow::buildPreview()
{
    // The player callbacks and previewStop_ all go through player_, so buildPreview must run
    // before openPreview or any preview button.
    player_ = std::make_unique<TFFPlayer>();
    player_->SetOpenWaitLimit(kPreviewOpenWait);
    playerTests_ = new TPlayerTestPanel(this);
    // Called only for its side effect: the static mark is built here on the main thread before the
    // video thread can reach playerHook.
    HookMark();

    // The render targets: the video area, then the window's own controls in
    // tab order.
    QComboBox* screens = playerTests_->screens();
    // The video area is listed first and chosen at index 0; openPreview looks the chosen name up
    // with findChild.
    screens->addItem(QStringLiteral("Panel6"));
    // The loop walks the focus chain from the window until it wraps back to it. It lists only
    // named widgets and skips a second entry for the video area.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (!w->objectName().isEmpty() && w->objectName() != QStringLiteral("Panel6"))
            screens->addItem(w->objectName());
    screens->setCurrentIndex(0);

    // screenWidth and screenHeight are out parameters that playerFileOpen fills for the player.
    player_->OnFileOpen = [this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                 int& screenHeight) {
        playerFileOpen(duration, frameWidth, frameHeight, screenWidth, screenHeight);
    };
    player_->OnPosition = [this](TCustomPlayer*, int64_t pts) { playerPosition(pts); };
    player_->OnState = [this](TCustomPlayer*, TPlayState state) { playerState(state); };
    player_->OnHook = [this](TCustomPlayer*, platform::Bitmap& bitmap, int64_t pts) { playerHook(bitmap, pts); };
    // Lets the list and run code stop the preview without touching player_ themselves.
    previewStop_ = [this] { player_->Stop(true); };

    TSeekSlider* slider = preview_->seekSlider();
    connect(slider, &TSeekSlider::mouseDown, this, guarded([this] { seekSliderDown(); }));
    connect(slider, &TSeekSlider::mouseUp, this, guarded([this] { seekSliderUp(); }));
    connect(preview_->playButton(), &QPushButton::clicked, this, guarded([this] { previewPlay(); }));
    connect(preview_->pauseButton(), &QPushButton::clicked, this, guarded([this] { previewPause(); }));
    connect(preview_->stopButton(), &QPushButton::clicked, this, guarded([this] { previewStop(); }));
    connect(preview_->muteButton(), &QPushButton::clicked, this, guarded([this] { previewMute(true); }));
    connect(preview_->unmuteButton(), &QPushButton::clicked, this, guarded([this] { previewMute(false); }));
    connect(preview_->snapshotButton(), &QPushButton::clicked, this, guarded([this] { takeSnapshot(); }));
    // The settings button first syncs the type's check mark from the stored setting, then shows
    // the menu at the cursor.
    connect(preview_->settingsButton(), &QPushButton::clicked, this, guarded([this] {
                resolveSnapshotType();
                snapshotMenu_->popup(QCursor::pos());
            }));

    snapshotMenu_ = new QMenu(this);
    snapshotMenu_->setObjectName(QStringLiteral("bsSkinPopupMenu2"));
    connect(snapshotMenu_->addAction(QStringLiteral("打开快照目录")), &QAction::triggered, this,
            guarded([this] { openSnapshotFolder(); }));
    connect(snapshotMenu_->addAction(QStringLiteral("设置快照目录")), &QAction::triggered, this,
            guarded([this] { chooseSnapshotFolder(); }));
    snapshotMenu_->addSeparator();
    QMenu* types = snapshotMenu_->addMenu(QStringLiteral("快照保存类型"));
    // The action group makes the four type entries exclusive.
    auto* group = new QActionGroup(types);
    const char* captions[] = {"BMP文件", "JPG文件", "GIF文件", "PNG文件"};
    // captions[t] is indexed by the enum value itself, so the captions follow the order stBMP
    // through stPNG.
    for (int t = stBMP; t <= stPNG; ++t) {
        QAction* item = types->addAction(QString::fromUtf8(captions[t]));
        item->setCheckable(true);
        group->addAction(item);
        snapshotTypes_[static_cast<size_t>(t)] = item;
        connect(item, &QAction::triggered, this, guarded([this, t] { setSnapshotType(t); }));
    }
    // BMP is checked until resolveSnapshotType reads the stored type.
    snapshotTypes_[stBMP]->setChecked(true);

    // Volume and hook changes go straight to the player.
    connect(playerTests_->volume(), &QSlider::valueChanged, this,
            [this](int volume) { player_->SetAudioVolume(volume); });
    connect(playerTests_->enableHook(), &QCheckBox::toggled, this, [this](bool on) { player_->SetHook(on); });
    connect(playerTests_->preview(), &QCheckBox::toggled, this, guarded([this] {
                // The preview box reaches the engine only when one has been set.
                if (engine_)
                    engine_->SetPreview(playerTests_->preview()->isChecked());
            }));
    connect(playerTests_->capture(), &QPushButton::clicked, this, guarded([this] { capturePicture(); }));

    // The dialogs are stored as callables; chooseSnapshotFolder and capturePicture call them only
    // if they are set.
    previewDialogs_.ChooseSnapshotFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("选择输出目录"), start);
    };
    previewDialogs_.SavePicture = [this] {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("JPEG Image File (*.jpg *.jpeg)")});
        dialog.setDefaultSuffix(QStringLiteral("bmp"));
        // A cancelled dialog returns an empty string, which capturePicture treats as nothing to
        // save.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    // "UP" marks the slider as released; playerPosition moves the slider only in that state.
    sliderDownUp_ = QStringLiteral("UP");
}

void TMainWindow::openPreview()
{
    // The libraries are loaded on the first open only; a failed load is logged and nothing is
    // opened.
    if (!player_->AVLibLoaded() && !player_->LoadAVLib(platform::LibraryFolder())) {
        appendLog(QString::fromStdString(player_->LastErrMsg()));
        return;
    }
    // findChild may return null for a name that is no longer found; playerFileOpen then falls back
    // to the primary screen's size.
    screenControl_ = findChild<QWidget*>(playerTests_->screens()->currentText());
    // std::max maps an unselected driver list (-1) to the first driver.
    player_->SetVideoDriver(static_cast<TVideoDriver>(std::max(playerTests_->videoDriver()->currentIndex(), 0)));
    player_->SetAudioDriver(static_cast<TAudioDriver>(std::max(playerTests_->audioDriver()->currentIndex(), 0)));
    if (!player_->Open(playerFileName_.toStdString(), videoArea(), playerTests_->openPaused()->isChecked()))
        appendLog(QString::fromStdString(player_->LastErrMsg()));
}

void TMainWindow::playerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight)
{
    TAVProbe& probe = player_->AVProbe();
    appendLog(QString::fromStdString(probe.FileInfoText()));
    // Durations are in microseconds, so 90500000 prints as 90.500000.
    appendLog(QString::asprintf("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1000000.0,
                                frameWidth, frameHeight));
    if (screenControl_) {
        // Sizes go to the player in device pixels: a control 640 wide at ratio 1.5 gives 960.
        const qreal ratio = screenControl_->devicePixelRatioF();
        screenWidth = static_cast<int>(screenControl_->width() * ratio);
        screenHeight = static_cast<int>(screenControl_->height() * ratio);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        screenWidth = screen->size().width();
        screenHeight = screen->size().height();
    }
    duration_ = duration;
    playerTests_->duration()->setText(QString::asprintf("%f", static_cast<double>(duration) / 1000000.0));
    playerTests_->position()->setText(QStringLiteral("0.0"));

    TSeekSlider* slider = preview_->seekSlider();
    slider->setSingleStep(5);
    slider->setPageStep(5);
    // The slider scale is one step per pixel of its width, with at least 1 so the scale is never
    // zero even for a widget not yet laid out.
    slider->setMaximum(std::max(slider->width(), 1));
    slider->setValue(0);
    trackChanging_ = true;
    slider->setValue(0);
    trackChanging_ = false;

    // The stream lists: each kind, the entry of the stream playing chosen.
    QComboBox* lists[] = {playerTests_->videoStreams(), playerTests_->audioStreams(), playerTests_->subtitleStreams()};
    for (QComboBox* list : lists)
        list->clear();
    // Entries carry the probe's stream index, so a name like Audio#2 matches what AudioStreamIndex
    // reports below.
    for (int i = 0; i < probe.StreamCount(); ++i) {
        if (probe.IsVideoStream(i))
            lists[0]->addItem(QStringLiteral("Video#%1").arg(i));
        else if (probe.IsAudioStream(i))
            lists[1]->addItem(QStringLiteral("Audio#%1").arg(i));
        else if (probe.IsSubtitleStream(i))
            lists[2]->addItem(QStringLiteral("Subtitle#%1").arg(i));
    }
    const bool videoPlays = player_->VideoStreamIndex() >= 0;
    // The video list is usable only with a real choice (two or more streams) while video plays; a
    // single video stream leaves it disabled.
    lists[0]->setEnabled(lists[0]->count() >= 2 && videoPlays);
    if (lists[0]->isEnabled())
        lists[0]->setCurrentText(QStringLiteral("Video#%1").arg(player_->VideoStreamIndex()));
    lists[1]->setEnabled(lists[1]->count() >= 2 && player_->AudioStreamIndex() >= 0);
    if (lists[1]->isEnabled())
        lists[1]->setCurrentText(QStringLiteral("Audio#%1").arg(player_->AudioStreamIndex()));
    // One subtitle stream is enough here, because the Subtitle#-1 entry inserted first gives the
    // second choice of no subtitle.
    lists[2]->setEnabled(lists[2]->count() >= 1 && videoPlays);
    if (lists[2]->isEnabled()) {
        lists[2]->insertItem(0, QStringLiteral("Subtitle#-1"));
        lists[2]->setCurrentText(QStringLiteral("Subtitle#%1").arg(player_->SubtitleStreamIndex()));
    }
}

void TMainWindow::playerPosition(int64_t pts)
{
    // While the user holds the slider, the player's reports must not move
    // it under the mouse.
    if (sliderDownUp_ != QStringLiteral("UP"))
        return;
    // The position text is updated even when the duration is unknown; only the slider needs a
    // positive duration.
    playerTests_->position()->setText(QString::asprintf("%f", static_cast<double>(pts) / 1000000.0));
    if (pts >= 0 && duration_ > 0) {
        TSeekSlider* slider = preview_->seekSlider();
        // The multiplication is done in 64 bits before dividing: a maximum of 400 at 30 s of a 120
        // s file gives 400*30000000/120000000 = 100.
        slider->setValue(static_cast<int>(static_cast<int64_t>(slider->maximum()) * pts / duration_));
    }
}

void TMainWindow::setStayOnTop(bool on)
{
    // Changing the flag re-creates the native window: only on a change.
    if (on == stayOnTop_)
        return;
    stayOnTop_ = on;
    // Changing a window flag hides a visible window, so it is shown again only if it was visible
    // before.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown)
        show();
}

void TMainWindow::playerState(TPlayState state)
{
    static const char* const names[] = {"Play", "Pause", "Resume", "Step", "Stop", "End"};
    // The range check keeps unknown states from indexing past the names table.
    if (state >= psPlay && state <= psEnd)
        appendLog(QString::fromUtf8(names[state]));
    switch (state) {
    case psPlay:
    case psResume:
        // Stay-on-top applies during playback only when the test panel asks for it; pause, step
        // and stop drop it.
        if (playerTests_->stayOnTop()->isChecked())
            setStayOnTop(true);
        break;
    case psPause:
    case psStep:
        setStayOnTop(false);
        break;
    case psStop:
        setStayOnTop(false);
        // The picture is cleared only while the player still has a screen to draw on.
        if (player_->ScreenHandle())
            videoArea()->clearPicture();
        // An open that went on after it was asked for failed, or the
        // playback broke down: the user learns why, as from a failed open.
        if (const std::string error = player_->StopError(); !error.empty())
            appendLog(QString::fromStdString(error));
        break;
    case psEnd:
        // The preview rewinds and waits at the start. Paused first: after a
        // seek asked while playing, the pictures run until the pause lands,
        // and with the sound clock still at the end they all count as late
        // and show at once, so on a busy machine the preview ran a second on
        // before it stopped. A seek asked while paused shows its picture and
        // stays there. To a key picture: one from anywhere else cannot be
        // decoded, and a file with a single key picture would show none.
        player_->Pause();
        // The seek goes to time 0.
        player_->Seek(int64_t{0}, 0, false);
        break;
    }
}

void TMainWindow::playerHook(platform::Bitmap& bitmap, int64_t pts)
{
    QImage picture = BitmapImage(bitmap);
    QPainter painter(&picture);
    QFont font(QStringLiteral("Tahoma"), 12);
    font.setBold(true);
    font.setUnderline(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The time stamp is drawn 10 pixels in from the top-left corner.
    painter.drawText(QRect(10, 10, picture.width() - 10, picture.height() - 10), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Tessel - Time Stamp: %1").arg(pts));
    const QImage& mark = HookMark();
    // The mark sits 10 pixels in from the bottom-right corner.
    painter.drawImage(picture.width() - 10 - mark.width(), picture.height() - 10 - mark.height(), mark);
}

void TMainWindow::seekSliderDown()
{
    // While the state is "Down", playerPosition leaves the slider alone under the mouse; playback
    // pauses for the drag.
    sliderDownUp_ = QStringLiteral("Down");
    player_->Pause();
}

void TMainWindow::seekSliderUp()
{
    // Paused again before the seek, so the seek is made while paused, as at the end of playback.
    player_->Pause();
    const TSeekSlider* slider = preview_->seekSlider();
    if (slider->maximum() > 0) {
        // Slider steps scale to media time: a value of 100 of 400 on a 120000000 µs file seeks to
        // 30000000 µs.
        const int64_t target = duration_ * slider->value() / slider->maximum();
        player_->Seek(target, 0, false);
    }
    // Playback resumes after every release, even if it was paused before the drag.
    player_->Resume();
    // The slider is released only after the seek has been asked for, so position reports move it
    // again from there.
    sliderDownUp_ = QStringLiteral("UP");
}

void TMainWindow::previewPlay()
{
    player_->Resume();
    FocusJobList();
}

void TMainWindow::previewPause()
{
    player_->Pause();
    FocusJobList();
}

void TMainWindow::previewStop()
{
    // playerFileName_ follows the selected job, so with no selection there is nothing to reopen.
    if (selectedRow() < 0)
        return;
    try {
        // Stopping and reopening the same file acts as a rewind; an exception on the way leaves
        // the player stopped.
        player_->Stop(true);
        if (!player_->Open(playerFileName_.toStdString(), videoArea(), playerTests_->openPaused()->isChecked()))
            appendLog(QString::fromStdString(player_->LastErrMsg()));
        FocusJobList();
    } catch (const std::exception&) {
        player_->Stop(true);
    }
}

void TMainWindow::previewMute(bool mute)
{
    player_->SetMute(mute);
    // Only the button for the opposite action stays visible.
    preview_->unmuteButton()->setVisible(mute);
    preview_->muteButton()->setVisible(!mute);
}

std::string TMainWindow::resolveSnapshotFolder()
{
    return settings_.LoadSnapshotFolder();
}

int TMainWindow::resolveSnapshotType()
{
    const TSnapshotType type = SnapshotTypeFromText(settings_.LoadSnapshotPicture());
    // The menu's check mark is synced with the stored type on every call.
    snapshotTypes_[static_cast<size_t>(type)]->setChecked(true);
    return type;
}

void TMainWindow::takeSnapshot()
{
    // A copy: the player's bitmap changes with its next capture.
    const platform::Bitmap picture = player_->CurrentFrame();
    const std::string folder = resolveSnapshotFolder();
    const auto type = static_cast<TSnapshotType>(resolveSnapshotType());
    // A zero-width frame means there is nothing to save; the folder and type are still read first,
    // which also syncs the menu check.
    if (picture.Width() <= 0)
        return;
    SavePicture(picture, NextSnapshotName(folder, playerFileName_.toStdString(), type), type);
}

void TMainWindow::openSnapshotFolder()
{
    platform::CurrentShell().OpenFolder(resolveSnapshotFolder());
}

void TMainWindow::chooseSnapshotFolder()
{
    // The dialog starts at the raw Dir entry of the SnapShot section.
    const QString start = QString::fromStdString(settings_.Ini().ReadString("SnapShot", "Dir", std::string()));
    const QString chosen =
        previewDialogs_.ChooseSnapshotFolder ? previewDialogs_.ChooseSnapshotFolder(start) : QString();
    // A cancelled dialog or a folder that does not exist leaves the stored folder as it was.
    if (!chosen.isEmpty() && platform::DirectoryExists(chosen.toStdString()))
        settings_.SaveSnapshotFolder(chosen.toStdString());
}

void TMainWindow::setSnapshotType(int type)
{
    // The type is stored as text and its menu entry is checked.
    settings_.SaveSnapshotPicture(SnapshotTypeText(static_cast<TSnapshotType>(type)));
    snapshotTypes_[static_cast<size_t>(type)]->setChecked(true);
}

void TMainWindow::capturePicture()
{
    const platform::Bitmap picture = player_->CurrentFrame();
    if (picture.Width() <= 0)
        return;
    const QString file = previewDialogs_.SavePicture ? previewDialogs_.SavePicture() : QString();
    if (file.isEmpty())
        return;
    // Only a name ending in .bmp, in any case, saves as a bitmap: A.BMP gives BMP, while shot.jpeg
    // gives JPG.
    const bool bitmap = file.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive);
    SavePicture(picture, file.toStdString(), bitmap ? stBMP : stJPG);
}

void TMainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // player_ is null until buildPreview runs, yet the window can already be moved.
    if (player_)
        player_->UpdateScreenPosition();
}

}  // namespace vexa::app
