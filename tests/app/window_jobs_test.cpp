// Adding and editing jobs through the window's visible controls, with a real
// engine for the check tasks the adding creates.
#include "gui_fixture.h"
#include "window_media.h"

#include "app/options_dialog.h"
#include "app/preview_window.h"
#include "engine/component/engine.h"
#include "jobs/job_columns.h"
#include "jobs/job_texts.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace vexa::app::test {
namespace {

using namespace catalogue;
namespace fs = std::filesystem;

// Every visible control with this caption: menu-bar items, toolbar buttons
// and the toolbar's add menu, panel buttons.
struct TControl {
    QAction* action = nullptr;
    QPushButton* button = nullptr;
    QString where;
    // Controls fills exactly one of action and button, so Trigger uses whichever is set.
    void Trigger() const
    {
        if (action)
            action->trigger();
        else
            button->click();
    }
};

// Collects every action and push button whose text equals the caption exactly, actions first. A
// caller's front() is therefore an action whenever any action matches.
QList<TControl> Controls(TMainWindow& w, const QString& caption)
{
    QList<TControl> found;
    for (QAction* action : w.findChildren<QAction*>()) {
        if (action->text() != caption)
            continue;
        // An action counts as a menu-bar item when its parent is a QMenu whose own parent is the
        // menu bar. Every other matching action, including one in the toolbar's add menu, is
        // labelled "toolbar".
        const bool inMenuBar = qobject_cast<QMenu*>(action->parent()) && action->parent()->parent() == w.menuBar();
        found.append({action, nullptr, inMenuBar ? QStringLiteral("menu") : QStringLiteral("toolbar")});
    }
    for (QPushButton* button : w.findChildren<QPushButton*>())
        if (button->text() == caption)
            found.append({nullptr, button, QStringLiteral("panel")});
    return found;
}

// Returns the file-name part of each row's input cell in row order, so it can be compared with
// plain names such as "a.avi".
std::vector<std::string> Inputs(const TMainWindow& w)
{
    std::vector<std::string> names;
    const TJobList& jobs = const_cast<TMainWindow&>(w).jobModel().Jobs();
    for (int r = 0; r < jobs.Count(); ++r)
        names.push_back(platform::ExtractFileName(jobs.Cell(r, jcInputFile)));
    return names;
}

// Each of the three dialogs records the folder it was opened at and returns the matching answer
// field. A test sets answerFile_, answerFiles_ or answerFolder_ before it triggers a command.
class WindowJobsTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        media_ = WindowMedia();
        engine_.component = &component_;
        window_ = MakeWindow();
        window_->setRunEngine(&engine_);
        window_->setDialogs({[this](const QString& start) {
                                 fileStarts_ << start;
                                 return answerFile_;
                             },
                             [this](const QString& start) {
                                 fileStarts_ << start;
                                 return answerFiles_;
                             },
                             [this](const QString& start) {
                                 folderStarts_ << start;
                                 return answerFolder_;
                             }});
    }
    void TearDown() override
    {
        window_.reset();
        component_.ClearTasks();
        GuiTest::TearDown();
    }

    // Only builds the path; nothing here checks that the file exists, and the cases use this to
    // offer missing files.
    QString Clip(const char* name) const { return QString::fromStdString(media_ + "/" + name); }
    // A folder of its own with copies of the given media files and texts.
    QString Folder(const char* name, std::initializer_list<const char*> clips,
                   std::initializer_list<const char*> texts) const
    {
        // Calling it again with the same name reuses the folder and overwrites the copies. Each
        // text file gets a single line, "text".
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        for (const char* clip : clips)
            fs::copy_file(fs::path(media_) / clip, folder / clip, fs::copy_options::overwrite_existing);
        for (const char* text : texts)
            std::ofstream(folder / text) << "text\n";
        return QString::fromStdString(folder.string());
    }
    // Joins the window's output folder with the row's output-file cell: folder /d/out and cell
    // "a"+ext give /d/out/a+ext.
    std::string Output(int row) const
    {
        return window_->outputFolder().toStdString() + "/" + window_->jobModel().Jobs().Cell(row, jcOutputFile);
    }

    TFFEngine component_;
    std::string media_;
    QString answerFile_;
    QStringList answerFiles_;
    QString answerFolder_;
    QStringList folderStarts_;
    QStringList fileStarts_;
};

TEST_F(WindowJobsTest, AddCommandsFromMenuAndToolbar)
{
    TMainWindow& w = *window_;
    const QString clips = Folder("clips", {"a.avi", "b.avi"}, {"notes.txt"});
    const QString texts = Folder("texts", {}, {"one.txt", "two.txt"});
    const QString empty = Folder("empty", {}, {});
    const QString noFolderBox = QStringLiteral("在该目录没有发现可以用的视频或音频文件！");
    const QString notMedia = QStringLiteral("：不是可识别的媒体文件");
    // The box of an add command: empty for none, else what it must say.
    const struct {
        const char* caption;
        QString file;
        QStringList files;
        QString folder;
        std::vector<std::string> rows;
        QStringList box;
    } cases[] = {
        {"添加一个文件", Clip("a.avi"), {}, {}, {"a.avi"}, {}},
        {"添加一个文件", {}, {}, {}, {}, {}},  // cancelled
        {"添加一个文件", Clip("gone.avi"), {}, {}, {}, {}},
        {"添加一个文件", Clip("notes.txt"), {}, {}, {}, {QStringLiteral("notes.txt") + notMedia}},
        // Several files are taken from the last to the first.
        {"添加多个文件", {}, {Clip("a.avi"), Clip("b.avi"), Clip("c.avi")}, {}, {"c.avi", "b.avi", "a.avi"}, {}},
        // A text among them is skipped and named; the others go on.
        {"添加多个文件",
         {},
         {Clip("a.avi"), Clip("notes.txt"), Clip("c.avi")},
         {},
         {"c.avi", "a.avi"},
         {QStringLiteral("notes.txt") + notMedia}},
        {"添加整个目录", {}, {}, clips, {"b.avi", "a.avi"}, {QStringLiteral("notes.txt") + notMedia}},
        {"添加整个目录",
         {},
         {},
         texts,
         {},
         {noFolderBox, QStringLiteral("one.txt") + notMedia, QStringLiteral("two.txt") + notMedia}},
        {"添加整个目录", {}, {}, empty, {}, {noFolderBox}},
        {"添加整个目录", {}, {}, {}, {}, {}},  // cancelled
    };
    // Every case runs through both matching controls, with jobs and messages cleared first, so the
    // menu-bar item and the toolbar item must behave alike.
    for (const auto& c : cases) {
        const QList<TControl> controls = Controls(w, QString::fromUtf8(c.caption));
        ASSERT_EQ(controls.size(), 2) << c.caption;  // the menu's and the toolbar's
        for (const TControl& control : controls) {
            SCOPED_TRACE(std::string(c.caption) + " from " + control.where.toStdString() + " " + c.file.toStdString() +
                         c.folder.toStdString());
            w.clearJobs();
            messages_.clear();
            answerFile_ = c.file;
            answerFiles_ = c.files;
            answerFolder_ = c.folder;
            control.Trigger();
            // WaitAdded is needed because the adding finishes after the trigger returns.
            WaitAdded(w);
            EXPECT_EQ(Inputs(w), c.rows);
            // Rows entered through the model: the view shows each of them.
            EXPECT_EQ(w.jobView()->model()->rowCount(), static_cast<int>(c.rows.size()));
            // The last row added is selected. When nothing was added this is -1, which is the size
            // of 0 minus 1.
            EXPECT_EQ(w.selectedRow(), static_cast<int>(c.rows.size()) - 1);
            // The logo is shown exactly when the list is empty, and the start group is enabled
            // only when there are rows.
            EXPECT_EQ(w.logoShown(), c.rows.empty());
            EXPECT_EQ(w.groupEnabled(TMainWindow::cgStart), !c.rows.empty());
            for (size_t r = 0; r < c.rows.size(); ++r) {
                const int row = static_cast<int>(r);
                // Task numbers count from 1 in row order, and every accepted clip reports a
                // duration of 00:00:02.
                EXPECT_EQ(w.jobModel().Jobs().Cell(row, jcTaskNumber), std::to_string(row + 1));
                EXPECT_EQ(w.jobModel().Jobs().Cell(row, jcDuration), "00:00:02");
                EXPECT_TRUE(w.jobModel().Jobs().SlotUsed(row));
            }
            if (c.box.isEmpty()) {
                EXPECT_TRUE(messages_.empty());
            } else {
                ASSERT_EQ(messages_.size(), 1u);  // one box, however many files
                EXPECT_EQ(messages_[0].title, QStringLiteral("提示"));
                for (const QString& part : c.box)
                    EXPECT_TRUE(messages_[0].text.contains(part)) << messages_[0].text.toStdString();
            }
        }
    }
    // The log is never cleared between cases, so these lines may come from any of them.
    EXPECT_TRUE(w.logText().contains(QStringLiteral("\n***Can do convert.\n")));
    EXPECT_TRUE(w.logText().contains(QStringLiteral("***File load error: ")));
    // Each dialog opens where the last of its kind was chosen, the home
    // folder at first; the folders are kept for the next start.
    const QString home = QString::fromStdString(location_.HomeFolder);
    // The first dialog of each kind opens at home. The last folder case is a cancel that opens at
    // empty, which shows that the folder-chosen case before it moved the start point and the
    // cancel did not change it.
    EXPECT_EQ(folderStarts_.front(), home);
    EXPECT_EQ(folderStarts_.back(), empty);
    EXPECT_EQ(fileStarts_.front(), home);
    // The last file dialog opens at media_ because the earlier accepted answers all lie there; the
    // same folders are written to the ini file.
    EXPECT_EQ(fileStarts_.back(), QString::fromStdString(media_));
    EXPECT_EQ(IniValue("LastFolder", "AddFolder"), empty.toStdString());
    EXPECT_EQ(IniValue("LastFolder", "AddFiles"), media_);
}

TEST_F(WindowJobsTest, SkippedFilesAreToldWithTheirReasons)
{
    TMainWindow& w = *window_;
    const QString folder = Folder("mixed", {"a.avi", "b.avi"}, {"notes.txt"});
    // A pipe nobody writes into: probing it would wait for ever.
    ASSERT_EQ(::mkfifo((fs::path(folder.toStdString()) / "stalled.mp4").c_str(), 0600), 0);
    // Root is not stopped by permission bits, so perms::none makes b.avi unreadable only for other
    // users. The unreadable message is expected only in that case.
    const bool root = ::geteuid() == 0;
    if (!root)
        fs::permissions(fs::path(folder.toStdString()) / "b.avi", fs::perms::none);
    answerFolder_ = folder;
    // front() is the first match that Controls returns, here the menu-bar or toolbar action rather
    // than a panel button.
    Controls(w, QStringLiteral("添加整个目录")).front().Trigger();
    WaitAdded(w);
    ASSERT_EQ(messages_.size(), 1u);
    const QString box = messages_[0].text;
    EXPECT_TRUE(box.contains(QStringLiteral("notes.txt：不是可识别的媒体文件"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("stalled.mp4：管道或设备，不是文件"))) << box.toStdString();
    if (!root) {
        EXPECT_TRUE(box.contains(QStringLiteral("b.avi：无法读取"))) << box.toStdString();
    }
    // Root reads every file; anyone else skips the unreadable one.
    EXPECT_EQ(Inputs(w), root ? (std::vector<std::string>{"b.avi", "a.avi"}) : (std::vector<std::string>{"a.avi"}));
    // The log keeps its lines.
    EXPECT_TRUE(w.logText().contains(QStringLiteral("***File load error: ")));

    // An output folder that cannot take files refuses every job, and says so.
    w.clearJobs();
    messages_.clear();
    // A plain file is given as the output folder, so no job can place its output there.
    const std::string notAFolder = (dir_ / "plain-file").string();
    std::ofstream(notAFolder) << "x";
    w.setOutputFolder(QString::fromStdString(notAFolder));
    answerFiles_ = {Clip("a.avi"), Clip("b.avi")};
    Controls(w, QStringLiteral("添加多个文件")).front().Trigger();
    WaitAdded(w);
    // Neither valid clip is accepted, and the one box names the folder.
    EXPECT_EQ(w.jobModel().rowCount(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("输出文件夹不可写: ") + QString::fromStdString(notAFolder)))
        << messages_[0].text.toStdString();
}

// Adding the same input twice gives outputs "a" and "a_1". Each is reserved as an empty file on
// disk until the list is cleared.
TEST_F(WindowJobsTest, SameInputTwiceReservesBothOutputsUntilCleared)
{
    TMainWindow& w = *window_;
    answerFile_ = Clip("a.avi");
    Controls(w, QStringLiteral("添加一个文件")).front().Trigger();
    WaitAdded(w);
    Controls(w, QStringLiteral("添加一个文件")).front().Trigger();
    WaitAdded(w);
    ASSERT_EQ(w.jobModel().rowCount(), 2);
    const std::string ext = w.pickers().OutputExtension();
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcOutputFile), "a" + ext);
    EXPECT_EQ(w.jobModel().Jobs().Cell(1, jcOutputFile), "a_1" + ext);
    for (int row : {0, 1}) {
        // Right after adding, each output path already exists with size 0.
        EXPECT_TRUE(platform::FileExists(Output(row))) << row;
        EXPECT_EQ(platform::FileSize(Output(row)), 0) << row;
    }
    const std::string first = Output(0);
    const std::string second = Output(1);
    // Overwriting chosen, and the first reservation gone from the disk (as
    // after a list kept at quit): a third job still takes a name of its own.
    w.optionsDialog()->overwriteButton(true)->setChecked(true);
    w.optionsDialog()->accept();
    ASSERT_TRUE(w.OverwriteOutput());
    fs::remove(first);
    Controls(w, QStringLiteral("添加一个文件")).front().Trigger();
    WaitAdded(w);
    ASSERT_EQ(w.jobModel().rowCount(), 3);
    // Rows 0 and 1 still hold "a" and "a_1", so the next free suffix is _2 even though "a" is gone
    // from disk and overwriting is on.
    EXPECT_EQ(w.jobModel().Jobs().Cell(2, jcOutputFile), "a_2" + ext);
    // Every control with the clear caption is triggered; the ones after the first find the list
    // already empty.
    for (const TControl& clear : Controls(w, QStringLiteral("清空")))
        clear.Trigger();
    EXPECT_EQ(w.jobModel().rowCount(), 0);
    // Clearing deletes the zero-byte reservations of both earlier rows.
    EXPECT_FALSE(platform::FileExists(first));
    EXPECT_FALSE(platform::FileExists(second));
}

TEST_F(WindowJobsTest, AnOldRowNeverRemovesTheCheckTaskOfANewJob)
{
    TMainWindow& w = *window_;
    answerFile_ = Clip("a.avi");
    Controls(w, QStringLiteral("添加一个文件")).front().Trigger();
    WaitAdded(w);
    w.startRun();  // the fake starts nothing; the check tasks are gone
    w.engineTerminate(End(0));
    w.engineTerminate(End(-1));
    // After the run has ended, the old row's task-number cell is empty.
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcTaskNumber), "");

    answerFile_ = Clip("b.avi");
    Controls(w, QStringLiteral("添加一个文件")).front().Trigger();
    WaitAdded(w);
    ASSERT_EQ(w.jobModel().rowCount(), 2);
    // The new job's check task is numbered 1, because the old row no longer holds a task.
    EXPECT_EQ(w.jobModel().Jobs().Cell(1, jcTaskNumber), "1");
    const std::string reserved = Output(1);
    ASSERT_TRUE(platform::FileExists(reserved));

    // Removing the old row must leave the new job's reserved output and its single check task in
    // place, and b, now at row 0, still shows task 1.
    w.selectRow(0);
    Controls(w, QStringLiteral("删除")).front().Trigger();
    ASSERT_EQ(w.jobModel().rowCount(), 1);
    EXPECT_TRUE(platform::FileExists(reserved));
    EXPECT_EQ(component_.TasksCount(), 1);
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcTaskNumber), "1");
}

TEST_F(WindowJobsTest, DroppedFilesAndFoldersAreAdded)
{
    TMainWindow& w = *window_;
    const QString folder = Folder("dropped", {"b.avi"}, {"readme.txt"});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Clip("a.avi")), QUrl::fromLocalFile(folder)});
    QWidget* target = w.jobView()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The enter event must be accepted, or the view would not take the drop that follows.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    WaitAdded(w);
    // A dropped file and a dropped folder keep the drop order. The folder's readme.txt adds no
    // row.
    EXPECT_EQ(Inputs(w), (std::vector<std::string>{"a.avi", "b.avi"}));
    EXPECT_EQ(w.selectedRow(), 1);
}

TEST_F(WindowJobsTest, RenamingWithTheInlineEditor)
{
    TMainWindow& w = *window_;
    // The window is shown and activated so that the mouse and key events reach the view and the
    // editor.
    w.show();
    QApplication::setActiveWindow(&w);
    answerFiles_ = {Clip("a.avi"), Clip("b.avi")};
    Controls(w, QStringLiteral("添加多个文件")).front().Trigger();
    WaitAdded(w);
    ASSERT_EQ(w.jobModel().rowCount(), 2);
    // With no row selected, both rename captions (the panel's and the menu's) report the same
    // refusal.
    w.selectRow(-1);
    for (const TControl& rename : Controls(w, QStringLiteral("重命名")) + Controls(w, QStringLiteral("重新命名"))) {
        messages_.clear();
        rename.Trigger();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, QStringLiteral("请先选中您需要重命名的项目！"));
    }
    EXPECT_FALSE(w.nameEditor()->isVisible());
    const std::string ext = w.pickers().OutputExtension();
    QTableView* view = w.jobView();
    const QRect cell = view->visualRect(w.jobModel().index(0, jcOutputFile));
    // The single click selects row 0 before the double click opens the editor. Row 0 holds b
    // because several files are taken last to first, and the editor shows the name without its
    // extension.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QLineEdit* editor = w.nameEditor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("b"));
    // The editor's left edge is the sum of the first three column widths plus 2, and its width is
    // that of the output column.
    EXPECT_EQ(editor->x(), view->columnWidth(0) + view->columnWidth(1) + view->columnWidth(2) + 2);
    EXPECT_EQ(editor->width(), view->columnWidth(jcOutputFile));

    // An empty name changes nothing and the editor stays.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    // The refused empty name leaves the cell as "b"+ext.
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcOutputFile), "b" + ext);

    // Chinese text arrives whole, as an input method commits it.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("新名字"));
    QApplication::sendEvent(editor, &typed);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcOutputFile), "新名字" + ext);
    // OutputPath follows the rename: output folder + "/" + new name + ext.
    EXPECT_EQ(w.jobModel().Job(0).OutputPath, w.OutputFolder() + "/新名字" + ext);

    // A click that leaves no row selected stops the preview.
    int stops = 0;
    w.setPreviewStopHook([&stops] { ++stops; });
    w.selectRow(-1);
    // This click lands near the bottom of the viewport, below both rows, so no row gets selected.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, view->viewport()->height() - 5));
    EXPECT_EQ(stops, 1);
}

TEST(PreviewWindow, ShowsFramesAndClosingEndsOnlyThePreview)
{
    // A 64x48 bitmap filled with (200,30,30); the window's picture is read back at pixel (10,10).
    auto picture = std::make_shared<platform::Bitmap>(64, 48);
    picture->Fill(200, 30, 30);
    auto previewer = std::make_unique<TWindowPreviewer>();
    // Painted from a conversion thread while the main thread serves it.
    auto paint = [&](int64_t pts) {
        bool result = false;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = previewer->PaintFrame(picture, 1, pts);
            done.store(true);
            platform::MainThread::NotifyWaiters();
        });
        platform::MainThread::WaitServing([&] { return done.load(); }, std::chrono::seconds(10));
        worker.join();
        return result;
    };
    // The pts 3723004000 gives the title 01:02:03.004, that is 3723.004 s or 1 h 2 min 3.004 s, so
    // the pts counts microseconds.
    EXPECT_TRUE(paint(3723004000));
    ASSERT_EQ(TWindowPreviewer::OpenWindows().size(), 1);
    TPreviewWindow* window = TWindowPreviewer::OpenWindows().front();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("01:02:03.004"));
    EXPECT_EQ(window->size(), QSize(64, 48));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowFlags() & Qt::Tool, Qt::Tool);
    EXPECT_EQ(window->picture().pixelColor(10, 10), QColor(200, 30, 30));

    window->close();
    // Once the window has been closed, painting returns false.
    EXPECT_FALSE(paint(3724000000));
    // Freed on its conversion thread; the window goes on the main thread.
    std::atomic<bool> freed{false};
    // The previewer is destroyed on a worker thread. WaitServing keeps the main thread serving so
    // the window can be taken down there, after which no window is left open.
    std::thread worker([&] {
        previewer.reset();
        freed.store(true);
        platform::MainThread::NotifyWaiters();
    });
    platform::MainThread::WaitServing([&] { return freed.load(); }, std::chrono::seconds(10));
    worker.join();
    EXPECT_TRUE(TWindowPreviewer::OpenWindows().isEmpty());
}

}  // namespace
}  // namespace vexa::app::test
