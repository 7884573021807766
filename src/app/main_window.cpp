// Construction of the main window and its start-up.
#include "app/main_window.h"

#include "app/about_box.h"
#include "app/icons.h"
#include "app/office_combo_box.h"
#include "app/open_filters.h"
#include "app/options_dialog.h"
#include "app/preview_panel.h"
#include "app/skins.h"
#include "jobs/job_columns.h"
#include "media/ffmpeg_logger.h"
#include "platform/paths.h"
#include "platform/shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vexa::app {

using namespace catalogue;

namespace {

// The window the log relay currently delivers to; a window going away only
// disconnects the relay when the relay is still its own.
TMainWindow* g_logWindow = nullptr;

// Paints the logo picture sized to the panel. The panel lies over the job view in a stacked
// layout.
class TLogoPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, LogoPicture(size()));
    }
};

}  // namespace

// jobModel_ is parented to the window, so Qt deletes it along with the window.
TMainWindow::TMainWindow(const TSettingsLocation& location, QWidget* parent)
    : QMainWindow(parent), location_(location), settings_(location), pickers_(*this),
      jobModel_(new TJobTableModel(this))
{
    setWindowTitle(QString::fromUtf8(kAppTitle));
    // There is no maximize button, and together with the fixed size this keeps the window from
    // being resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(839, 527);
    // The window is centred on the primary screen's usable area. With no screen, it stays where Qt
    // placed it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The menus must come first, because buildJobPanel puts menuUp_ and the other edit actions
    // into the list's context menu. registerGroups, further down, needs every button and action to
    // exist already.
    buildMenus();
    buildToolbar();

    auto* central = new QWidget(this);
    auto* body = new QVBoxLayout(central);
    body->setContentsMargins(4, 4, 4, 4);
    body->setSpacing(4);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(4);
    // The preview panel keeps 330 pixels, and the job panel's stretch of 1 gives it the rest of
    // the row.
    preview_ = new TPreviewPanel(central);
    preview_->setFixedWidth(330);
    middle->addWidget(preview_);
    middle->addWidget(buildJobPanel(), 1);
    body->addLayout(middle, 1);
    body->addWidget(buildTabs());
    setCentralWidget(central);

    // The log lies outside what the user sees.
    log_ = new QPlainTextEdit(this);
    log_->setReadOnly(true);
    log_->setVisible(false);

    // message() and ask() go through these sinks. When a sink is empty, message shows nothing and
    // ask returns its default.
    messageSink_ = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, this);
        box.exec();
    };
    // Escape maps to No, so the answer is true only when Yes is clicked.
    questionSink_ = [this](const QString& text, bool defaultYes) {
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(kAppTitle), text, QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        box.setDefaultButton(defaultYes ? yes : no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    };
    // The dialog reads openFilters_ when it opens, so filters loaded in startUp apply. It returns
    // an empty string on cancel, and value(0) also gives empty text when no filter exists.
    dialogs_.OpenFile = [this](const QString& start) {
        QFileDialog dialog(this, QStringLiteral("打开文件"), start);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(openFilters_);
        dialog.selectNameFilter(openFilters_.value(0));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    dialogs_.OpenFiles = [this](const QString& start) {
        QFileDialog dialog(this, QStringLiteral("打开文件"), start);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(openFilters_);
        dialog.selectNameFilter(openFilters_.value(0));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    // The folder dialog starts at the file-system root when no folder is given.
    dialogs_.ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("选择目录"),
                                                 start.isEmpty() ? QDir::rootPath() : start);
    };
    remaining_ = new QLabel(this);
    remaining_->setObjectName(QStringLiteral("remainingTime"));
    addStatus_ = new QLabel(this);
    addStatus_->setObjectName(QStringLiteral("addingStatus"));
    addCancel_ = new QPushButton(QStringLiteral("取消添加"), this);
    addStatus_->hide();
    addCancel_->hide();
    statusBar()->addWidget(addStatus_);
    statusBar()->addWidget(addCancel_);
    // The timer fires every 5 ms to drive pumpAdding step by step. The status label and cancel
    // button stay hidden until an add is under way.
    addPump_ = new QTimer(this);
    addPump_->setInterval(5);
    connect(addPump_, &QTimer::timeout, this, guarded([this] { pumpAdding(); }));
    connect(addCancel_, &QPushButton::clicked, this, guarded([this] { cancelAdding(); }));
    statusBar()->addPermanentWidget(remaining_);
    statusBar()->setSizeGripEnabled(false);
    registerGroups();

    // A line handed over just before the window goes must not reach it.
    TFFLogger::Instance().SetOnLog(
        [window = QPointer<TMainWindow>(this)](void*, uint32_t threadId, TLogLevel level, const std::string& text) {
            // The QPointer turns null once the window is destroyed, and the line is then dropped.
            // For example, thread 7 at level 2 with text "x" yields "#7.2: x".
            if (!window)
                return;
            window->appendLog(QStringLiteral("#") % QString::number(threadId) % QStringLiteral(".") %
                              QString::number(static_cast<int>(level)) % QStringLiteral(": ") %
                              QString::fromStdString(text));
        });

    // Every list change saves the list, which keeps the saved copy current.
    connect(jobModel_, &TJobTableModel::jobsChanged, this, [this] { saveJobList(); });
    // This window becomes the log relay's owner, which disconnectLog checks.
    g_logWindow = this;
    completionSound_ = platform::DataFile("sounds/ring001.wav");

    buildPreview();
    startUp();
    aboutBox_ = new TAboutBox(this);
    optionsDialog_ = new TOptionsDialog(location_, this);
    // The preview switch reaches the engine only when one exists.
    connect(optionsDialog_, &TOptionsDialog::previewChanged, this, [this](bool on) {
        runGuarded([this, on] {
            if (engine_)
                engine_->SetPreview(on);
        });
    });
}

// The relay is cleared only when this window still owns it, so a newer window keeps its own. A
// second call does nothing because the owner is then null.
void TMainWindow::disconnectLog()
{
    if (g_logWindow != this)
        return;
    TFFLogger::Instance().SetOnLog({});
    g_logWindow = nullptr;
}

// Adding stops first, so no step of it runs while the window's members are being destroyed.
TMainWindow::~TMainWindow()
{
    adding_.reset();
    // The player draws into a child widget: it stops before the widgets go.
    player_.reset();
    disconnectLog();
}

// Loads the output folder, the file filters, the skin and the format choices, then resets the
// preview.
void TMainWindow::startUp()
{
    loadOutputFolder();
    openFilters_ = OpenDialogFilters();
    loadSkin();
    refillFormats();
    preview_->reset();
}

// Each command's triggered signal runs the handler through guarded. The action is returned so
// callers can group it or give it a key.
QAction* TMainWindow::addCommand(QMenu* menu, const QString& caption, const std::function<void()>& handler)
{
    QAction* action = menu->addAction(caption);
    connect(action, &QAction::triggered, this, guarded(handler));
    return action;
}

// This is called twice, once for the menu bar and once for the toolbar's menu, so addActions_
// holds six actions: the menu bar's at 0 to 2 and the toolbar's at 3 to 5.
void TMainWindow::addFileActions(QMenu* menu)
{
    addActions_ << addCommand(menu, QStringLiteral("添加一个文件"), [this] { addOneFile(); })
                << addCommand(menu, QStringLiteral("添加多个文件"), [this] { addManyFiles(); })
                << addCommand(menu, QStringLiteral("添加整个目录"), [this] { addFolder(); });
}

void TMainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("文件(&F)"));
    addFileActions(file);
    // The menu bar's add commands carry the keys; the toolbar's menu shows
    // the same commands without them, so no key is claimed twice.
    addActions_[1]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Only the menu bar's "many files" (index 1) and "folder" (index 2) commands get keys. The
    // single-file command has none.
    addActions_[2]->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("退出"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quitting closes the window, so closeEvent still asks through mayClose.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = bar->addMenu(QStringLiteral("编辑(&E)"));
    menuUp_ = addCommand(edit, QStringLiteral("上移文件"), [this] { moveSelectedUp(); });
    menuDown_ = addCommand(edit, QStringLiteral("下移文件"), [this] { moveSelectedDown(); });
    menuRemove_ = addCommand(edit, QStringLiteral("删除选择"), [this] { removeSelectedJob(); });
    menuRemove_->setShortcut(QKeySequence(Qt::Key_Delete));
    menuClear_ = addCommand(edit, QStringLiteral("清空文件"), [this] { clearJobs(); });
    menuRename_ = addCommand(edit, QStringLiteral("重新命名"), [this] { startRename(); });
    menuRename_->setShortcut(QKeySequence(Qt::Key_F2));

    QMenu* action = bar->addMenu(QStringLiteral("动作(&A)"));
    menuStart_ = addCommand(action, QStringLiteral("开始转换"), [this] { startRun(); });
    menuStop_ = addCommand(action, QStringLiteral("停止转换"), [this] { stopRun(); });
    menuPause_ = addCommand(action, QStringLiteral("暂停转换"), [this] { pauseRun(); });
    menuResume_ = addCommand(action, QStringLiteral("继续继续"), [this] { resumeRun(); });

    QMenu* functions = bar->addMenu(QStringLiteral("功能(&T)"));
    addCommand(functions, QStringLiteral("转换设置"), [this] { showOptions(); });
    addCommand(functions, QStringLiteral("软件皮肤"), [this] { selectSkin(); });

    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    QAction* helpPage = help->addAction(QStringLiteral("帮助系统"));
    helpPage->setShortcut(QKeySequence(Qt::Key_F1));
    // Both help items open the same ReadmeUrl through the platform shell.
    connect(helpPage, &QAction::triggered, this, [] { platform::CurrentShell().OpenUrl(ReadmeUrl().toStdString()); });
    connect(help->addAction(QStringLiteral("官方网站")), &QAction::triggered, this,
            [] { platform::CurrentShell().OpenUrl(ReadmeUrl().toStdString()); });
    addCommand(help, QStringLiteral("关于软件"), [this] { showAbout(); });
}

void TMainWindow::buildToolbar()
{
    toolbar_ = new QToolBar(this);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(32, 32));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Blocking the context menu keeps the user from hiding the fixed toolbar with a right-click.
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->setStyleSheet(FixedStyleSheet());
    addToolBar(Qt::TopToolBarArea, toolbar_);

    addButton_ = new QToolButton(toolbar_);
    addButton_->setText(QStringLiteral("添加"));
    addButton_->setIcon(CommandIcon(TCommandGlyph::Add));
    addButton_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A click opens the add menu at once, because the button has no action of its own.
    addButton_->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(addButton_);
    addFileActions(addMenu);
    addButton_->setMenu(addMenu);
    toolbar_->addWidget(addButton_);

    startTool_ = toolbar_->addAction(CommandIcon(TCommandGlyph::Start), QStringLiteral("开始"));
    stopTool_ = toolbar_->addAction(CommandIcon(TCommandGlyph::Stop), QStringLiteral("停止"));
    pauseTool_ = toolbar_->addAction(CommandIcon(TCommandGlyph::Pause), QStringLiteral("暂停"));
    resumeTool_ = toolbar_->addAction(CommandIcon(TCommandGlyph::Resume), QStringLiteral("继续"));
    // The resume and skin buttons start hidden. Every other toolbar command is connected below
    // through guarded.
    resumeTool_->setVisible(false);
    optionsTool_ = toolbar_->addAction(CommandIcon(TCommandGlyph::Options), QStringLiteral("选项"));
    skinTool_ = toolbar_->addAction(QStringLiteral("皮肤"));
    skinTool_->setVisible(false);
    connect(startTool_, &QAction::triggered, this, guarded([this] { startRun(); }));
    connect(stopTool_, &QAction::triggered, this, guarded([this] { stopRun(); }));
    connect(pauseTool_, &QAction::triggered, this, guarded([this] { pauseRun(); }));
    connect(resumeTool_, &QAction::triggered, this, guarded([this] { resumeRun(); }));
    connect(optionsTool_, &QAction::triggered, this, guarded([this] { showOptions(); }));
    connect(skinTool_, &QAction::triggered, this, guarded([this] { selectSkin(); }));
}

QWidget* TMainWindow::buildJobPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* listArea = new QWidget(panel);
    auto* stack = new QStackedLayout(listArea);
    // StackAll shows both widgets, and the logo, as the current widget, lies on top of the table.
    stack->setStackingMode(QStackedLayout::StackAll);
    jobView_ = new QTableView(listArea);
    jobView_->setObjectName(QStringLiteral("lvFiles"));
    jobView_->setModel(jobModel_);
    jobView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    jobView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    jobView_->setShowGrid(true);
    jobView_->setWordWrap(false);
    jobView_->verticalHeader()->setVisible(false);
    jobView_->verticalHeader()->setDefaultSectionSize(20);
    jobView_->horizontalHeader()->setHighlightSections(false);
    jobView_->horizontalHeader()->setStretchLastSection(false);
    // Columns whose width is 0 are hidden. Every other column gets its fixed width.
    for (int c = 0; c < kJobColumnCount; ++c) {
        const int width = TJobTableModel::ColumnWidth(c);
        jobView_->setColumnHidden(c, width == 0);
        if (width > 0)
            jobView_->setColumnWidth(c, width);
    }
    connect(jobView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded([this] { jobSelectionChanged(); }));
    // A double-click starts renaming only when a row is selected.
    connect(jobView_, &QAbstractItemView::doubleClicked, this, guarded([this] {
                if (selectedRow() >= 0)
                    startRename();
            }));
    // The viewport's filter handles clicks, drags and drops in eventFilter.
    jobView_->viewport()->installEventFilter(this);
    // The edit commands of the menu bar, where the pointer is.
    listMenu_ = new QMenu(jobView_);
    // The context menu shares the menu bar's actions, so enabling or disabling a group changes
    // both at once.
    listMenu_->addActions({menuUp_, menuDown_, menuRemove_, menuClear_, menuRename_});
    jobView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(jobView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu_->popup(jobView_->viewport()->mapToGlobal(at)); });
    jobView_->viewport()->setAcceptDrops(true);
    jobView_->setDragDropMode(QAbstractItemView::DropOnly);
    // The rename editor lives on the viewport and stays hidden until a rename starts. Enter or
    // losing focus finishes the rename, and Escape is caught in eventFilter.
    nameEditor_ = new QLineEdit(jobView_->viewport());
    nameEditor_->setObjectName(QStringLiteral("edt"));
    nameEditor_->setFrame(false);
    nameEditor_->setVisible(false);
    nameEditor_->installEventFilter(this);
    connect(nameEditor_, &QLineEdit::editingFinished, this, guarded([this] { finishRename(); }));
    logo_ = new TLogoPanel(listArea);
    logo_->setObjectName(QStringLiteral("bsSkinPanel5"));
    stack->addWidget(jobView_);
    stack->addWidget(logo_);
    stack->setCurrentWidget(logo_);
    layout->addWidget(listArea, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    // Buttons are added left to right in creation order, and the stretch after them keeps them at
    // the left.
    auto makeButton = [panel, buttons](const char* caption, TCommandGlyph glyph) {
        auto* button = new QPushButton(CommandIcon(glyph), QString::fromUtf8(caption), panel);
        button->setIconSize(QSize(16, 16));
        buttons->addWidget(button);
        return button;
    };
    removeButton_ = makeButton("删除", TCommandGlyph::Remove);
    clearButton_ = makeButton("清空", TCommandGlyph::Clear);
    downButton_ = makeButton("下移", TCommandGlyph::Down);
    upButton_ = makeButton("上移", TCommandGlyph::Up);
    renameButton_ = makeButton("重命名", TCommandGlyph::Rename);
    buttons->addStretch();
    connect(removeButton_, &QPushButton::clicked, this, guarded([this] { removeSelectedJob(); }));
    connect(clearButton_, &QPushButton::clicked, this, guarded([this] { clearJobs(); }));
    connect(downButton_, &QPushButton::clicked, this, guarded([this] { moveSelectedDown(); }));
    connect(upButton_, &QPushButton::clicked, this, guarded([this] { moveSelectedUp(); }));
    connect(renameButton_, &QPushButton::clicked, this, guarded([this] { startRename(); }));
    layout->addLayout(buttons);
    return panel;
}

QTabWidget* TMainWindow::buildTabs()
{
    tabs_ = new QTabWidget(this);
    // Both tabs share a fixed height of 132 pixels.
    tabs_->setFixedHeight(132);

    auto* general = new QWidget(tabs_);
    auto* grid = new QGridLayout(general);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel(QStringLiteral("输出格式："), general), 0, 0);
    category_ = new TOfficeComboBox(50, false, general);
    category_->setObjectName(QStringLiteral("bsSkinOfficeComboBox2"));
    category_->setFixedSize(140, 44);
    // The combo box gets one item per catalogue category, each with the icon named by its
    // ImageIndex.
    for (const TCategory& c : Categories())
        category_->addOfficeItem(CategoryIcon(c.ImageIndex), {},
                                 QString::fromUtf8(c.Caption.data(), static_cast<int>(c.Caption.size())));
    format_ = new TOfficeComboBox(60, true, general);
    format_->setObjectName(QStringLiteral("bsSkinOfficeComboBox1"));
    format_->setFixedSize(456, 44);
    category_->setStyleSheet(FixedStyleSheet());
    format_->setStyleSheet(FixedStyleSheet());
    auto* pickersRow = new QHBoxLayout;
    pickersRow->addWidget(category_);
    pickersRow->addWidget(format_);
    pickersRow->addStretch();
    grid->addLayout(pickersRow, 0, 1);
    // QComboBox::activated fires only on the user's choice, not when the code sets an item.
    connect(category_, &QComboBox::activated, this, &TMainWindow::chooseCategory);
    connect(format_, &QComboBox::activated, this, &TMainWindow::chooseFormat);

    grid->addWidget(new QLabel(QStringLiteral("输出文件夹："), general), 1, 0);
    folderBox_ = new QLineEdit(general);
    folderBox_->setObjectName(QStringLiteral("Video_OutPut_Folder_Edit"));
    // The folder box is read-only. Any focus it gets is passed on to the job list by eventFilter.
    folderBox_->setReadOnly(true);
    folderBox_->installEventFilter(this);
    browseButton_ = new QPushButton(QStringLiteral("浏览"), general);
    openButton_ = new QPushButton(QStringLiteral("打开"), general);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderBox_, 1);
    folderRow->addWidget(browseButton_);
    folderRow->addWidget(openButton_);
    grid->addLayout(folderRow, 1, 1);
    grid->setRowStretch(2, 1);
    connect(browseButton_, &QPushButton::clicked, this, guarded([this] { browseOutputFolder(); }));
    connect(openButton_, &QPushButton::clicked, this, guarded([this] {
                openOutputFolder();
                FocusJobList();
            }));
    tabs_->addTab(general, QStringLiteral("常规设置"));

    auto* advanced = new QWidget(tabs_);
    auto* options = new QGridLayout(advanced);
    options->setContentsMargins(8, 8, 8, 8);
    options->setHorizontalSpacing(8);
    // This table maps each option kind to its label and the object name of its picker.
    const struct {
        TOptionKind kind;
        const char* label;
        const char* name;
    } layout[] = {
        {okFrameSize, "视频分辨率：", "bsSkinComboBox1"},   {okVideoBitrate, "视频比特率：", "bsSkinComboBox2"},
        {okFrameRate, "视频帧率：", "bsSkinComboBox9"},     {okAudioBitrate, "音频比特率：", "bsSkinComboBox3"},
        {okSampleRate, "音频采样率：", "bsSkinComboBox10"}, {okAspect, "视频缩放：", "bsSkinComboBox4"},
    };
    // The loop reads kOptionKindCount entries from the table. The pickers fill a grid three pairs
    // wide: for example, i = 4 gives row 1, with the label in column 2 and the picker in column 3.
    for (int i = 0; i < kOptionKindCount; ++i) {
        const auto& entry = layout[i];
        auto* picker = new QComboBox(advanced);
        picker->setObjectName(QString::fromUtf8(entry.name));
        picker->setMaxVisibleItems(8);
        picker->setMinimumWidth(150);
        optionPickers_[entry.kind] = picker;
        const int row = i / 3;
        const int column = (i % 3) * 2;
        options->addWidget(new QLabel(QString::fromUtf8(entry.label), advanced), row, column, Qt::AlignRight);
        options->addWidget(picker, row, column + 1);
        const TOptionKind kind = entry.kind;
        // kind is copied into the lambda, so each picker reports its own option.
        connect(picker, &QComboBox::activated, this, [this, kind](int index) { chooseOption(kind, index); });
    }
    // The stretch on row 2 pushes both picker rows to the top.
    options->setRowStretch(2, 1);
    tabs_->addTab(advanced, QStringLiteral("音视频高级设置"));
    tabs_->setCurrentIndex(0);
    return tabs_;
}

// Each command group lists its widgets and actions so setGroupEnabled switches them together.
// cgAdd covers all six add actions, and cgSettings has widgets only.
void TMainWindow::registerGroups()
{
    groupWidgets_[cgAdd] = {addButton_};
    groupActions_[cgAdd] = addActions_;
    groupActions_[cgStart] = {startTool_, menuStart_};
    groupActions_[cgStop] = {stopTool_, menuStop_};
    groupActions_[cgPause] = {pauseTool_, menuPause_};
    groupActions_[cgResume] = {resumeTool_, menuResume_};
    groupWidgets_[cgRemove] = {removeButton_};
    groupActions_[cgRemove] = {menuRemove_};
    groupWidgets_[cgRename] = {renameButton_};
    groupActions_[cgRename] = {menuRename_};
    groupWidgets_[cgClear] = {clearButton_};
    groupActions_[cgClear] = {menuClear_};
    groupWidgets_[cgSettings] = {category_, format_, browseButton_};
    // The empty list's state.
    for (TCommandGroup g : {cgStart, cgStop, cgPause, cgResume, cgRemove, cgRename, cgClear})
        setGroupEnabled(g, false);
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    bool asked = false;
    // If mayClose throws, asked stays false and the window stays open.
    runGuarded([&] { asked = mayClose(); });
    if (!asked) {
        event->ignore();
        return;
    }
    adding_.reset();
    // A run under way ends, its events no longer reach the window. The
    // preview stops first, so no thread of it reads the handlers while they
    // are taken away.
    player_->Stop(true);
    player_->OnPosition = nullptr;
    player_->OnState = nullptr;
    player_->OnHook = nullptr;
    // The engine is disconnected before it is stopped, and an error from Stop is swallowed so the
    // close still goes on.
    if (engine_) {
        engine_->Connect({});
        try {
            engine_->Stop();
        } catch (const std::exception&) {
        }
    }
    disconnectLog();
    // The session ends last, after the run, preview and log relay are all cut off.
    runGuarded([this] { endSession(); });
    event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Escape is swallowed so the editor does not handle it itself, and the rename is cancelled
    // instead.
    if (watched == nameEditor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    if (watched == folderBox_ && event->type() == QEvent::FocusIn) {
        FocusJobList();
        // The focus event is still passed on after focus moves to the job list.
        return false;
    }
    if (watched == jobView_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            listClicked();
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            // A drag is accepted only if it carries URLs and adding is enabled. Anything else goes
            // on to the base filter.
            if (drag->mimeData()->hasUrls() && groupEnabled(cgAdd)) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            // A drop is always accepted so the view does nothing further with it. Only local files
            // are kept, and they are added only while adding is enabled.
            drop->acceptProposedAction();
            if (groupEnabled(cgAdd))
                runGuarded([this, paths] { addPaths(paths); });
            return true;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::runGuarded(const std::function<void()>& fn)
{
    // Errors never leave this method: an exception's text, or a fixed message for anything else,
    // is shown as a warning.
    try {
        fn();
    } catch (const std::exception& e) {
        message(QMessageBox::Warning, QString::fromUtf8(kAppTitle), QString::fromStdString(e.what()));
    } catch (...) {
        message(QMessageBox::Warning, QString::fromUtf8(kAppTitle), QStringLiteral("未知错误"));
    }
}

void TMainWindow::appendLog(const QString& line)
{
    log_->appendPlainText(line);
}

QString TMainWindow::addStatusText() const
{
    // The text is empty while the add status is hidden, even if the label still holds old text.
    return addStatus_->isHidden() ? QString() : addStatus_->text();
}

QString TMainWindow::logText() const
{
    return log_->toPlainText();
}

void TMainWindow::message(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    if (messageSink_)
        messageSink_(icon, title, text);
}

bool TMainWindow::ask(const QString& text, bool defaultYes)
{
    return questionSink_ ? questionSink_(text, defaultYes) : defaultYes;
}

// Lays the text out in lines with no width limit, then counts glyph index 0, a font's
// missing-glyph symbol. Empty text gives 0, and a three-letter word with one character the font
// lacks gives 1.
int MissingGlyphs(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {}
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                ++missing;
    return missing;
}

}  // namespace vexa::app
