#pragma once
// The main window: owner of the job list, the pickers, the preview panel,
// the options dialog and about box, and of the run's commands and states.
#include "app/add_prober.h"
#include "app/job_table_model.h"
#include "app/run_engine.h"
#include "catalogue/option_lists.h"
#include "catalogue/preset_pickers.h"
#include "jobs/app_settings.h"
#include "player/ff_player.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace vexa::app {

class TAboutBox;
class TOfficeComboBox;
class TOptionsDialog;
class TPlayerTestPanel;
class TPreviewPanel;
class TVideoWidget;

inline constexpr const char* kAppTitle = "Vexa全能视频格式转换器";

class TMainWindow : public QMainWindow, public catalogue::TPickerHost {
    Q_OBJECT
public:
    // Controls that are always switched together.
    enum TCommandGroup { cgAdd, cgStart, cgStop, cgPause, cgResume, cgRemove, cgRename, cgClear, cgSettings };
    static constexpr int kCommandGroupCount = 9;

    // Message boxes go through one function so tests can take them instead.
    using TMessageSink = std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>;
    // Questions answered 是 (true) or 否; the default answer is what Enter
    // gives. Tests answer them in place of the user.
    using TQuestionSink = std::function<bool(const QString& text, bool defaultYes)>;

    // The file and folder dialogs of adding, opened in the folder last used
    // for the same kind of add; an empty answer is a cancel. Tests answer
    // them in place of the user.
    struct TDialogs {
        std::function<QString(const QString& startFolder)> OpenFile;
        std::function<QStringList(const QString& startFolder)> OpenFiles;
        std::function<QString(const QString& startFolder)> ChooseFolder;
    };
    // The preview's dialogs: the snapshot folder ("选择输出目录") and the
    // capture's picture name; empty answers are cancels.
    struct TPreviewDialogs {
        std::function<QString(const QString& startFolder)> ChooseSnapshotFolder;
        std::function<QString()> SavePicture;
    };

    // Runs the whole start-up, then creates the about box and the options
    // dialog, which reads its settings.
    explicit TMainWindow(const TSettingsLocation& location, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // ---- Job list.
    TJobTableModel& jobModel() { return *jobModel_; }
    QTableView* jobView() const { return jobView_; }
    // The first selected row, -1 when none is selected.
    int selectedRow() const;
    // Every selected row, in ascending order.
    std::vector<int> selectedRows() const;
    // Selects a row (-1: none); a change of the selected row runs the
    // selection handling.
    void selectRow(int row);
    // The end of a successful add: the logo goes, the job joins the list,
    // and the commands for a list with jobs come on. False when the list is
    // full; nothing changes then.
    bool appendJob(TJob job);
    // The three add commands: dialog, library check, each file tried with a
    // check task and taken into the list through the table model.
    void addOneFile();
    void addManyFiles();
    void addFolder();
    // Files (and folders, by their own files) as the multiple-file add takes
    // them: dropped onto the list or given on the command line.
    void addPaths(const QStringList& paths);
    // The files of the command line; errors are shown, not thrown.
    void openFiles(const QStringList& paths);
    // An add command is still taking its files; the status bar shows how
    // far it got, with a cancel.
    bool addingUnderWay() const { return adding_ != nullptr; }
    void cancelAdding();
    QPushButton* addCancelButton() const { return addCancel_; }
    QString addStatusText() const;
    // Removes every selected row in one step.
    void removeSelectedJob();
    void clearJobs();
    // Moves do nothing while a run is under way: the run reports progress by
    // row position.
    void moveSelectedUp();
    void moveSelectedDown();
    bool logoShown() const;
    // The inline editor of the output name over column 3; hidden when idle.
    QLineEdit* nameEditor() const { return nameEditor_; }
    void startRename();
    // The edit commands on the job list's context menu.
    QMenu* jobListMenu() const { return listMenu_; }
    // Called when a click on the list leaves no row selected: the preview
    // player stops there.
    void setPreviewStopHook(std::function<void()> hook) { previewStop_ = std::move(hook); }

    // ---- Session. Restores the job list kept by the last session (asking
    // first when that session ended uncleanly), then keeps the list saved
    // on every change until the window closes. The program calls it once
    // the window is shown.
    void startSession();
    QString jobListFile() const;
    // Closes as a signal to end asks (SIGTERM at a logout, Ctrl-C): nobody
    // is there to answer, so a run under way ends and the list is kept for
    // the next start, as "是" to keeping it would.
    void closeUnasked();

    // ---- Run.
    // Not owned; nullptr until an engine is attached. The engine's events are
    // connected here and disconnected when the window closes.
    void setRunEngine(TRunEngine* engine);
    void startRun();
    void pauseRun();
    void resumeRun();
    void stopRun();
    // The events of run number `run`; one of an earlier run is dropped.
    void runProgress(int run, const TProgressInfo& info);
    void runTerminate(int run, const TTerminateInfo& info);
    // The same for the current run.
    void engineProgress(const TProgressInfo& info) { runProgress(run_, info); }
    void engineTerminate(const TTerminateInfo& info) { runTerminate(run_, info); }
    int currentRun() const { return run_; }
    bool runUnderWay() const { return runUnderWay_; }
    // The status bar's remaining time of the whole run.
    QString remainingText() const;
    bool groupEnabled(TCommandGroup group) const;
    QAction* startToolAction() const { return startTool_; }
    QAction* stopToolAction() const { return stopTool_; }
    QAction* pauseToolAction() const { return pauseTool_; }
    QAction* resumeToolAction() const { return resumeTool_; }

    // ---- Pickers. The choose calls are what a user's pick does.
    catalogue::TPresetPickers& pickers() { return pickers_; }
    TOfficeComboBox* categoryPicker() const { return category_; }
    TOfficeComboBox* formatPicker() const { return format_; }
    QComboBox* optionPicker(catalogue::TOptionKind kind) const { return optionPickers_[kind]; }
    void chooseCategory(int category);
    void chooseFormat(int format);
    void chooseOption(catalogue::TOptionKind kind, int index);

    // ---- Settings and dialogs.
    QString outputFolder() const;
    QLineEdit* outputFolderBox() const { return folderBox_; }
    void setOutputFolder(const QString& folder);
    int skinIndex() const { return skin_; }
    void applySkin(int index);
    // The "Select skin" dialog; the skin shown afterwards is saved either way.
    void selectSkin();
    TOptionsDialog* optionsDialog() const { return optionsDialog_; }
    TAboutBox* aboutBox() const { return aboutBox_; }
    TPreviewPanel* previewPanel() const { return preview_; }
    QTabWidget* settingsTabs() const { return tabs_; }
    void setMessageSink(TMessageSink sink) { messageSink_ = std::move(sink); }
    void setQuestionSink(TQuestionSink sink) { questionSink_ = std::move(sink); }
    // One second of the shutdown countdown, in milliseconds; tests shorten it.
    void setCountdownTick(int ms) { countdownTickMs_ = ms; }
    void setDialogs(TDialogs dialogs) { dialogs_ = std::move(dialogs); }
    void setPreviewDialogs(TPreviewDialogs dialogs) { previewDialogs_ = std::move(dialogs); }
    // The completion sound: sounds/ring001.wav beside the executable or in
    // the installed data folder.
    const std::string& completionSound() const { return completionSound_; }
    void setCompletionSound(std::string file) { completionSound_ = std::move(file); }
    QString logText() const;
    QString playerFileName() const { return playerFileName_; }
    // The filters the open-file dialogs offer, the first one chosen at first.
    const QStringList& openDialogFilters() const { return openFilters_; }

    // ---- Preview panel and snapshots (main_window_preview.cpp).
    TFFPlayer& player() { return *player_; }
    TVideoWidget* videoArea() const;
    TPlayerTestPanel* playerTests() const { return playerTests_; }
    // Opens the current file (playerFileName) in the panel, paused at its
    // first picture while "Open Paused" is on; failures go to the log.
    void openPreview();
    // The player's events.
    void playerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
    void playerPosition(int64_t pts);
    void playerState(TPlayState state);
    void playerHook(platform::Bitmap& bitmap, int64_t pts);
    // The seek slider: held ("Down") from the press to the release ("UP").
    void seekSliderDown();
    void seekSliderUp();
    const QString& seekSliderState() const { return sliderDownUp_; }
    void previewPlay();
    void previewPause();
    void previewStop();
    void previewMute(bool mute);
    // Saves the current picture into the snapshot folder.
    void takeSnapshot();
    // The snapshot settings: the menu of the "设置" button and its actions.
    QMenu* snapshotMenu() const { return snapshotMenu_; }
    QAction* snapshotTypeAction(int type) const { return snapshotTypes_[static_cast<size_t>(type)]; }
    std::string resolveSnapshotFolder();
    int resolveSnapshotType();
    void openSnapshotFolder();
    void chooseSnapshotFolder();
    void setSnapshotType(int type);
    void capturePicture();
    bool stayingOnTop() const { return stayOnTop_; }

    // ---- TPickerHost.
    bool HasSelectedRow() const override;
    catalogue::TSelectedJob SelectedJob() const override;
    void SetSelectedJob(const catalogue::TSelectedJob& job) override;
    std::string OutputFolder() const override;
    bool OverwriteOutput() const override;
    bool NameReserved(const std::string& path) const override;
    void FocusJobList() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    // A menu entry whose handler runs guarded.
    QAction* addCommand(QMenu* menu, const QString& caption, const std::function<void()>& handler);
    // The three "add" actions of the file menu and the toolbar's add button,
    // each one a member of the add group.
    void addFileActions(QMenu* menu);
    void buildPreview();
    void setStayOnTop(bool on);
    void buildToolbar();
    QWidget* buildJobPanel();
    QTabWidget* buildTabs();
    void registerGroups();
    void setGroupEnabled(TCommandGroup group, bool enabled);
    // Outside a run: the edit commands follow the list and the selected row,
    // and Start whether a job is left to convert.
    void updateListCommands();
    void showPauseInToolbar(bool pauseShown);

    void startUp();
    void loadOutputFolder();
    void saveOutputFolder();
    void loadSkin();
    void saveSkin();
    void refillFormats();
    void lockSettings();
    void unlockSettings();
    void openOutputFolder();
    void shutDown();
    void playCompletionSound();
    void browseOutputFolder();
    void showOptions();
    void showAbout();
    void finishRename();
    void cancelRename();
    // Why a new output name cannot be taken; empty when it can.
    QString renameRefusal(int row, const QString& base, const std::string& name) const;
    // A job of the list reads this file (whatever the spelling).
    bool listedInput(const std::string& path) const;
    void listClicked();
    void jobSelectionChanged();
    // Adding: one file through the engine's adder; false ends the operation.
    enum TAddStep { asAdded, asSkipped, asStopped };
    TAddStep addFile(const QString& file, const TProbedInput& probed);
    bool librariesReady();
    // Adds the files in this order off the window's thread; folder: an add
    // that finds nothing says the folder has no media.
    void startAdding(const QStringList& files, bool folder);
    void pumpAdding();
    void finishAdding();
    // The files an add command passed over and why, told in one box at its end.
    void noteSkipped(const QString& file, const QString& reason);
    void tellSkipped(const QString& lead);
    QString refusalReason(const std::string& engineMessage) const;
    void selectLastAndFocus();
    void runGuarded(const std::function<void()>& fn);
    // A slot body whose errors are shown, never thrown into Qt.
    template <typename F>
    auto guarded(F fn)
    {
        return [this, fn] { runGuarded(fn); };
    }
    void endOfRun();
    void afterFinish();
    QString sessionMarkerFile() const;
    void restoreJobList(bool unclean);
    void saveJobList();
    // The clean end: the list stays for the next start only when the user
    // wants it.
    void endSession();
    bool mayClose();
    // A failure of the current run, for the box at its end (row -1: the run's own).
    void noteFailure(int row, const QString& reason);
    void updateRemaining();
    void afterEmptied();
    void syncPickers();
    void syncPickerEnabled();
    void runPickerCall(const std::function<void()>& call);
    void appendLog(const QString& line);
    void disconnectLog();
    void message(QMessageBox::Icon icon, const QString& title, const QString& text);
    bool ask(const QString& text, bool defaultYes);

    TSettingsLocation location_;
    TAppSettings settings_;
    catalogue::TPresetPickers pickers_;
    TJobTableModel* jobModel_;
    TRunEngine* engine_ = nullptr;
    int skin_ = 0;
    bool settingsEnabled_ = true;
    bool runUnderWay_ = false;  // from Start to the run's end event
    int run_ = 0;               // number of the current (or last) run
    bool stopping_ = false;     // inside the engine's Stop
    bool stopPressed_ = false;  // "停止" was used in the current run
    // What failed in the current run, one line each, for the box at its end.
    QStringList runFailures_;
    int countdownTickMs_ = 1000;
    struct TLateEnd {
        int run;
        TTerminateInfo info;
    };
    std::vector<TLateEnd> endsWhileStopping_;
    // Row of each task of the run: a row whose task could not be built has
    // none, and later rows keep their own tasks' events.
    std::vector<int> taskRows_;
    // Remaining time: media time done and in all per task, the time spent
    // converting (paused time left out).
    struct TTaskTime {
        int64_t doneUs = 0;
        int64_t totalUs = 0;
    };
    std::vector<TTaskTime> taskTimes_;
    QElapsedTimer runClock_;
    int64_t runActiveMs_ = 0;
    bool paused_ = false;
    TDialogs dialogs_;
    TPreviewDialogs previewDialogs_;
    std::function<void()> previewStop_;
    // Where the add dialogs open, kept in option.ini.
    QString lastAddFolder(const char* key) const;
    void keepAddFolder(const char* key, const QString& folder);
    QStringList addSkipped_;
    std::unique_ptr<TAddProber> adding_;
    int addNext_ = 0;        // index of the next file of the adding
    int addRowsBefore_ = 0;  // rows when the add command began
    bool addFolder_ = false;
    QTimer* addPump_ = nullptr;
    QLabel* addStatus_ = nullptr;
    QPushButton* addCancel_ = nullptr;
    bool keepJobList_ = false;  // from startSession to the window's close
    bool closingUnasked_ = false;  // closeUnasked: no question stops or waits for it
    std::string completionSound_;
    QString fileOutPutPath_;    // the folder the run writes into
    QString playerFileName_;    // the file the preview opens
    QString lastFolderChoice_;  // where the folder dialog opens next
    QStringList openFilters_;
    TMessageSink messageSink_;
    TQuestionSink questionSink_;

    QToolBar* toolbar_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QAction* startTool_ = nullptr;
    QAction* stopTool_ = nullptr;
    QAction* pauseTool_ = nullptr;
    QAction* resumeTool_ = nullptr;
    QAction* optionsTool_ = nullptr;
    QAction* skinTool_ = nullptr;
    QList<QAction*> addActions_;
    QAction* menuStart_ = nullptr;
    QAction* menuStop_ = nullptr;
    QAction* menuPause_ = nullptr;
    QAction* menuResume_ = nullptr;
    QAction* menuRemove_ = nullptr;
    QAction* menuUp_ = nullptr;
    QAction* menuDown_ = nullptr;
    QMenu* listMenu_ = nullptr;
    bool renaming_ = false;  // inside finishRename: its box takes the focus
    QAction* menuClear_ = nullptr;
    QAction* menuRename_ = nullptr;

    TPreviewPanel* preview_ = nullptr;
    QTableView* jobView_ = nullptr;
    QWidget* logo_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
    QPushButton* upButton_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    TOfficeComboBox* category_ = nullptr;
    TOfficeComboBox* format_ = nullptr;
    std::span<const catalogue::TFormatItem> shownFormats_;
    std::array<QComboBox*, catalogue::kOptionKindCount> optionPickers_{};
    QLineEdit* folderBox_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLineEdit* nameEditor_ = nullptr;
    QLabel* remaining_ = nullptr;

    std::array<QList<QAction*>, kCommandGroupCount> groupActions_;
    std::array<QList<QWidget*>, kCommandGroupCount> groupWidgets_;

    TAboutBox* aboutBox_ = nullptr;
    TOptionsDialog* optionsDialog_ = nullptr;

    // Preview: the player draws into the panel's video area and is stopped
    // before any widget goes.
    std::unique_ptr<TFFPlayer> player_;
    TPlayerTestPanel* playerTests_ = nullptr;
    QWidget* screenControl_ = nullptr;  // FScreenControl
    int64_t duration_ = 0;              // FDuration, microseconds
    bool trackChanging_ = false;        // FTrackChanging
    QString sliderDownUp_ = QStringLiteral("UP");
    bool stayOnTop_ = false;
    QMenu* snapshotMenu_ = nullptr;
    std::array<QAction*, 4> snapshotTypes_{};
};

// Glyphs of the text that the font (with its fallbacks) cannot draw.
int MissingGlyphs(const QString& text, const QFont& font);

}  // namespace vexa::app
