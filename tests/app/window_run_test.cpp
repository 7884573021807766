// The run through the window's visible controls: a recording engine for the
// commands and events, and the real engine converting three clips.
#include "gui_fixture.h"
#include "window_media.h"

#include "app/engine_run.h"
#include "app/options_dialog.h"
#include "jobs/job_columns.h"
#include "media/av_probe.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace vexa::app::test {
namespace {

using namespace catalogue;
using G = TMainWindow::TCommandGroup;

// Scans every QAction under the window and returns the first one whose text equals the caption
// exactly and whose parent is a QMenu hanging directly off the menu bar. Toolbar actions with the
// same caption are skipped. Returns nullptr when nothing matches, which the test loop turns into a
// failed assertion.
QAction* MenuBarAction(TMainWindow& w, const QString& caption)
{
    for (QAction* action : w.findChildren<QAction*>())
        if (action->text() == caption && qobject_cast<QMenu*>(action->parent()) &&
            action->parent()->parent() == w.menuBar())
            return action;
    return nullptr;
}

// Reads the output-file cell of each row in model order, so a removal or a move shows up as a
// changed list, e.g. a.avi, c.avi after row 1 is removed.
std::vector<std::string> Outputs(TMainWindow& w)
{
    std::vector<std::string> names;
    for (int r = 0; r < w.jobModel().rowCount(); ++r)
        names.push_back(w.jobModel().Jobs().Cell(r, jcOutputFile));
    return names;
}

// Each visible command with the effect it must have: menu items and toolbar
// buttons of the run, panel buttons and menu items of editing.
TEST_F(GuiTest, EveryVisibleCommandDoesItsJob)
{
    using TCheck = std::function<void(TMainWindow&, TFakeEngine&)>;
    const std::vector<std::string> abc = {"a.avi", "b.avi", "c.avi"};
    // Builds a check that compares both the row order (by output name) and the selected row
    // afterwards, since the move and remove commands change both.
    auto order = [](std::vector<std::string> expected, int selected) -> TCheck {
        return [expected, selected](TMainWindow& w, TFakeEngine&) {
            EXPECT_EQ(Outputs(w), expected);
            EXPECT_EQ(w.selectedRow(), selected);
        };
    };
    // Prepares the cases that need a run under way before pausing or stopping.
    auto start = [](TMainWindow& w) { w.startRun(); };
    // Leaves the run paused, so the resume commands have a paused run to act on.
    auto startPause = [](TMainWindow& w) {
        w.startRun();
        w.pauseRun();
    };
    // One row per visible command. The caption must equal the button or action text exactly.
    // "where" picks the lookup: a push button, a menu-bar item or an action of the first toolbar.
    // "select" is the row selected before the command runs. "prepare" is optional and runs after
    // the selection.
    const struct {
        const char* caption;
        const char* where;  // "menu", "toolbar" or "panel"
        int select;
        std::function<void(TMainWindow&)> prepare;
        TCheck check;
    } cases[] = {
        {"删除", "panel", 1, {}, order({"a.avi", "c.avi"}, 0)},
        {"删除选择", "menu", 0, {}, order({"b.avi", "c.avi"}, 0)},
        {"清空",
         "panel",
         1,
         {},
         [](TMainWindow& w, TFakeEngine& e) {
             // Clearing removes every row and brings the logo back, and the engine's last recorded
             // call is its own "clear".
             EXPECT_EQ(w.jobModel().rowCount(), 0);
             EXPECT_TRUE(w.logoShown());
             EXPECT_EQ(e.calls.back(), "clear");
         }},
        {"清空文件", "menu", 1, {}, [](TMainWindow& w, TFakeEngine&) { EXPECT_EQ(w.jobModel().rowCount(), 0); }},
        {"上移", "panel", 0, {}, order({"a.avi", "b.avi", "c.avi"}, 0)},  // the first cannot go up
        {"上移文件", "menu", 2, {}, order({"a.avi", "c.avi", "b.avi"}, 1)},
        {"下移", "panel", 2, {}, order({"a.avi", "b.avi", "c.avi"}, 2)},  // nor the last down
        {"下移文件", "menu", 0, {}, order({"b.avi", "a.avi", "c.avi"}, 1)},
        {"重命名",
         "panel",
         1,
         {},
         [](TMainWindow& w, TFakeEngine&) {
             // Renaming opens the inline editor on the selected row with its name without the
             // extension: "b" for row 1.
             EXPECT_TRUE(w.nameEditor()->isVisible());
             EXPECT_EQ(w.nameEditor()->text(), QStringLiteral("b"));
         }},
        {"重新命名",
         "menu",
         2,
         {},
         [](TMainWindow& w, TFakeEngine&) { EXPECT_EQ(w.nameEditor()->text(), QStringLiteral("c")); }},
        {"开始",
         "toolbar",
         0,
         {},
         [](TMainWindow& w, TFakeEngine& e) {
             // The toolbar Start passes one thread (the default pick) and enables the Stop group
             // at once.
             EXPECT_TRUE(w.runUnderWay());
             EXPECT_EQ(e.calls.back(), "start 1");
             EXPECT_TRUE(w.groupEnabled(G::cgStop));
         }},
        {"开始转换",
         "menu",
         0,
         {},
         [](TMainWindow& w, TFakeEngine& e) {
             EXPECT_EQ(e.calls.back(), "start 1");
             // While a run is under way, adding files is disabled.
             EXPECT_FALSE(w.groupEnabled(G::cgAdd));
         }},
        {"暂停", "toolbar", 0, start,
         [](TMainWindow& w, TFakeEngine& e) {
             EXPECT_EQ(e.calls.back(), "pause");
             // After a pause the toolbar swaps its Pause action for Resume.
             EXPECT_TRUE(w.resumeToolAction()->isVisible());
             EXPECT_TRUE(w.groupEnabled(G::cgResume));
         }},
        {"暂停转换", "menu", 0, start,
         [](TMainWindow& w, TFakeEngine& e) {
             EXPECT_EQ(e.calls.back(), "pause");
             EXPECT_FALSE(w.pauseToolAction()->isVisible());
         }},
        {"继续", "toolbar", 0, startPause,
         [](TMainWindow& w, TFakeEngine& e) {
             EXPECT_EQ(e.calls.back(), "resume");
             EXPECT_TRUE(w.pauseToolAction()->isVisible());
         }},
        {"继续继续", "menu", 0, startPause,
         [](TMainWindow& w, TFakeEngine& e) {
             EXPECT_EQ(e.calls.back(), "resume");
             EXPECT_TRUE(w.groupEnabled(G::cgPause));
         }},
        // Stopping gives Start back at once, before the run's end arrives.
        {"停止", "toolbar", 0, start,
         [](TMainWindow& w, TFakeEngine& e) {
             // "stop" is the second-to-last recorded call, so something else is recorded after it.
             // Start is already enabled in the group and on the toolbar before any end event.
             EXPECT_EQ(e.calls.end()[-2], "stop");
             EXPECT_TRUE(w.groupEnabled(G::cgStart));
             EXPECT_TRUE(w.startToolAction()->isEnabled());
         }},
        {"停止转换", "menu", 0, start,
         [](TMainWindow& w, TFakeEngine&) {
             EXPECT_TRUE(w.groupEnabled(G::cgStart));
             EXPECT_TRUE(w.groupEnabled(G::cgAdd));
         }},
    };
    // Each case gets a fresh window and a fresh recording engine, so no row order, selection or
    // run state carries over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " (" + c.where + ")");
        window_ = MakeWindow();
        TFakeEngine engine;
        TMainWindow& w = *window_;
        // The engine is a loop-local object; the window is reset at the end of each iteration,
        // before the engine it points to is destroyed.
        w.setRunEngine(&engine);
        // Shown so that isVisible checks on the name editor and the toolbar actions can be true;
        // Qt reports a child of a hidden window as not visible.
        w.show();
        // AddJob gives rows a, b, c in that order, matching the output names the order checks
        // expect.
        for (const char* name : {"a", "b", "c"})
            AddJob(w, name);
        w.selectRow(c.select);
        if (c.prepare)
            c.prepare(w);
        const QString caption = QString::fromUtf8(c.caption);
        if (std::string(c.where) == "panel") {
            QPushButton* button = nullptr;
            // If several buttons share the caption, the last one found is used.
            for (QPushButton* b : w.findChildren<QPushButton*>())
                if (b->text() == caption)
                    button = b;
            ASSERT_NE(button, nullptr);
            button->click();
        } else if (std::string(c.where) == "menu") {
            QAction* action = MenuBarAction(w, caption);
            ASSERT_NE(action, nullptr);
            action->trigger();
        } else {
            QAction* action = nullptr;
            // Only the first toolbar is searched.
            for (QAction* a : w.findChildren<QToolBar*>().front()->actions())
                if (a->text() == caption)
                    action = a;
            ASSERT_NE(action, nullptr);
            action->trigger();
        }
        c.check(w, engine);
        // Destroyed while the case's engine still exists.
        window_.reset();
    }
}

TEST_F(GuiTest, ProgressTextsFollowTheEngine)
{
    // No engine is set here. The progress handlers are called directly, as the engine would call
    // them.
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    AddJob(w, "a");
    w.startRun();
    const TJobList& jobs = w.jobModel().Jobs();
    // Durations share one unit: 3725000000 of 7450000000 gives 50%. An overshoot of 7500000000 is
    // capped at 100%. A total of -1 gives "N/A". An FPS of 0 keeps the previous speed of 25.
    const struct {
        int fps;
        int64_t current, total;
        const char* progress;
        const char* speed;
    } events[] = {
        {25, 3725000000, 7450000000, "50%", "25"},
        {0, 3725000000, -1, "N/A", "25"},            // unknown length; FPS 0 leaves the speed
        {30, 7500000000, 7450000000, "100%", "30"},  // overshoot stays at 100%
    };
    for (const auto& e : events) {
        TProgressInfo info;
        info.FPS = e.fps;
        info.CurrentDuration = e.current;
        info.TotalDuration = e.total;
        // 1536000 bytes / 1048576 = 1.4648, shown as "1.46MB" with two decimals.
        info.CurrentSize = 1536000;
        w.engineProgress(info);
        EXPECT_EQ(jobs.Cell(0, jcProgress), e.progress);
        EXPECT_EQ(jobs.Cell(0, jcSpeed), e.speed);
        EXPECT_EQ(jobs.Cell(0, jcConvertedSize), "1.46MB");
    }
    TProgressInfo unknown;
    unknown.TotalDuration = -1;
    w.engineProgress(unknown);
    EXPECT_EQ(jobs.Cell(0, jcProgress), "N/A");
    // The normal end of task 0 sets 100% even after the "N/A" left by an unknown length.
    w.engineTerminate(End(0));
    EXPECT_EQ(jobs.Cell(0, jcProgress), "100%");
}

TEST_F(GuiTest, ThreadCountReachesTheEngine)
{
    // The picker index maps to index + 1 threads in the engine's start call: 0 gives "start 1", 1
    // gives "start 2".
    for (const auto& [index, call] : {std::pair{0, "start 1"}, std::pair{1, "start 2"}}) {
        window_ = MakeWindow();
        TFakeEngine engine;
        window_->setRunEngine(&engine);
        AddJob(*window_, "a");
        window_->optionsDialog()->threadCountPicker()->setCurrentIndex(index);
        window_->startToolAction()->trigger();
        EXPECT_EQ(engine.calls.back(), call);
        window_.reset();
    }
}

TEST_F(GuiTest, ALateEndOfAStoppedRunLeavesTheNextRunAlone)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.setRunEngine(&engine_);
    // Open-folder is chosen so that a wrongly accepted end would show up as a shell call.
    w.optionsDialog()->afterDoneButton(adOpenFolder)->setChecked(true);
    AddJob(w, "a");
    w.startToolAction()->trigger();
    // Each start gets a new run number; the stopped run's number is kept so its events can be sent
    // late.
    const int stopped = engine_.lastRun;
    w.stopToolAction()->trigger();
    // Stop must enable Start before the stopped run's end events arrive, or the second start could
    // not happen.
    ASSERT_TRUE(w.startToolAction()->isEnabled());
    w.startToolAction()->trigger();
    EXPECT_NE(engine_.lastRun, stopped);

    // The stopped run's end events come now, through the engine's hand-off.
    engine_.calls.clear();
    // Events tagged with the old run number must change nothing. The new run stays under way with
    // Stop enabled, row 0's progress stays empty, the engine is not cleared and no shell action is
    // taken.
    engine_.events.Progress(stopped, TProgressInfo{});
    engine_.events.Terminate(stopped, End(0, false));
    engine_.events.Terminate(stopped, End(-1));
    EXPECT_TRUE(w.runUnderWay());
    EXPECT_TRUE(w.groupEnabled(G::cgStop));
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcProgress), "");
    EXPECT_TRUE(engine_.calls.empty());  // nothing cleared
    EXPECT_TRUE(ShellCalls().empty());

    // Only the current run's events end it: 100% and exactly one OpenFolder call.
    engine_.events.Terminate(engine_.lastRun, End(0));
    engine_.events.Terminate(engine_.lastRun, End(-1));
    EXPECT_FALSE(w.runUnderWay());
    EXPECT_EQ(w.jobModel().Jobs().Cell(0, jcProgress), "100%");
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_EQ(ShellCalls()[0].action, "OpenFolder");
}

// The engine reports the ends while Stop still waits: their handling (which
// clears the engine) comes after Stop has returned.
class TStopReportingEngine : public TFakeEngine {
public:
    // Reports the current run's task end and run end while Stop is still inside its body;
    // "stopped" marks the moment Stop returns.
    void Stop() override
    {
        TFakeEngine::Stop();
        events.Terminate(lastRun, End(0, false));
        events.Terminate(lastRun, End(-1));
        calls.push_back("stopped");
    }
};

TEST_F(GuiTest, EndsReportedDuringStopWaitForIt)
{
    window_ = MakeWindow();
    TStopReportingEngine engine;
    TMainWindow& w = *window_;
    w.setRunEngine(&engine);
    w.optionsDialog()->afterDoneButton(adNothing)->setChecked(true);
    AddJob(w, "a");
    w.startRun();
    engine.calls.clear();
    w.stopRun();
    // Both "clear" calls come after "stopped", so the window handles the reported ends only once
    // Stop has returned. Afterwards the run is over and Clear and Remove are enabled again.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"stop", "stopped", "clear", "clear"}));
    EXPECT_FALSE(w.runUnderWay());
    EXPECT_TRUE(w.groupEnabled(G::cgClear));
    EXPECT_TRUE(w.groupEnabled(G::cgRemove));
}

TEST_F(GuiTest, ARowWhoseInputVanishedIsMarkedAndLaterRowsKeepTheirOwnProgress)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.setRunEngine(&engine_);
    for (const char* name : {"a", "b", "c"})
        AddJob(w, name);
    // Marks b.avi as one the engine cannot open while the run is being set up.
    engine_.failing = {(dir_ / "b.avi").string()};
    w.startRun();
    const TJobList& jobs = w.jobModel().Jobs();
    // The failed row shows "失败" and keeps the reason as its tooltip. The run still starts with the
    // other two rows, and no message box appears yet.
    EXPECT_EQ(jobs.Cell(1, jcProgress), "失败");
    EXPECT_EQ(w.jobModel().index(1, jcProgress).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Cannot open ") + QString::fromStdString((dir_ / "b.avi").string()));
    EXPECT_TRUE(messages_.empty());  // the run's failures are told at its end
    EXPECT_EQ(engine_.calls.back(), "start 1");

    // The engine's second task is row 2's.
    TProgressInfo info;
    // Row 1 never became a task, so the engine's task 1 is row 2. 5000000 of 10000000 puts row 2
    // at 50% while row 1 keeps its failure.
    info.TaskIndex = 1;
    info.CurrentDuration = 5000000;
    info.TotalDuration = 10000000;
    w.engineProgress(info);
    EXPECT_EQ(jobs.Cell(2, jcProgress), "50%");
    EXPECT_EQ(jobs.Cell(1, jcProgress), "失败");
    w.engineTerminate(End(1));
    EXPECT_EQ(jobs.Cell(2, jcProgress), "100%");
    EXPECT_EQ(jobs.Cell(1, jcProgress), "失败");
    // The run's end gathers the failures into one box that names b.avi.
    w.engineTerminate(End(-1));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Vexa全能视频格式转换器"));
    EXPECT_TRUE(messages_[0].text.contains(QString::fromStdString((dir_ / "b.avi").string())));
}

// A file that became a pipe since it was added would hold the window's
// thread in the open until someone writes into it: its row fails at once,
// unopened, and the others run.
TEST_F(GuiTest, AnInputThatBecameAPipeFailsItsRowUnopened)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.setRunEngine(&engine_);
    for (const char* name : {"a", "b"})
        AddJob(w, name);
    const std::filesystem::path pipe = dir_ / "b.avi";
    // The clip is replaced by a FIFO (mode 0600) after it was added, so the file's type changes
    // between adding and starting.
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    w.startRun();
    // No engine call may name the pipe's path; it is never handed to the engine.
    for (const std::string& call : engine_.calls)
        EXPECT_EQ(call.find(pipe.string()), std::string::npos) << call;
    EXPECT_EQ(w.jobModel().Jobs().Cell(1, jcProgress), "失败");
    EXPECT_TRUE(w.jobModel().index(1, jcProgress).data(Qt::ToolTipRole).toString().contains(
        QStringLiteral("a pipe or a device")));
    // Row 0 still starts as the only task.
    EXPECT_EQ(engine_.calls.back(), "start 1");
}

// A fake whose commands fail as an engine's can.
class TFailingEngine : public TFakeEngine {
public:
    // Pause throws as a real engine can.
    void Pause() override { throw std::runtime_error("Cannot Pause while stopping."); }
};

TEST_F(GuiTest, AnErrorInACommandIsShownNotThrown)
{
    window_ = MakeWindow();
    TFailingEngine engine;
    TMainWindow& w = *window_;
    w.setRunEngine(&engine);
    AddJob(w, "a");
    // The exception from Pause ends up as one message box with its text, and the trigger returns
    // normally.
    w.startToolAction()->trigger();
    w.pauseToolAction()->trigger();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Vexa全能视频格式转换器"));
    EXPECT_EQ(messages_[0].text, QStringLiteral("Cannot Pause while stopping."));
}

TEST_F(GuiTest, RemainingTimeCoversTheWholeRunAndStandsStillWhilePaused)
{
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    AddJob(w, "a");
    AddJob(w, "b");
    // Before any progress the estimate is the placeholder "--:--:--".
    w.startRun();
    EXPECT_EQ(w.remainingText(), QStringLiteral("剩余时间：--:--:--"));
    TProgressInfo info;
    info.TaskIndex = 0;
    info.CurrentDuration = 5000000;
    info.TotalDuration = 10000000;
    // Half of the first of two jobs is done, which is enough for an estimate.
    w.engineProgress(info);
    const QString first = w.remainingText();
    EXPECT_TRUE(first.startsWith(QStringLiteral("剩余时间：")));
    EXPECT_NE(first, QStringLiteral("剩余时间：--:--:--"));

    // While paused, progress to 9000000 must leave the remaining-time text unchanged.
    w.pauseRun();
    info.CurrentDuration = 9000000;
    w.engineProgress(info);
    EXPECT_EQ(w.remainingText(), first);
    w.resumeRun();
    w.engineTerminate(End(-1));
    // The run's end clears the text.
    EXPECT_EQ(w.remainingText(), QString());
}

// Adds a.avi, b.avi and c.avi of the folder through the add command.
void AddThreeClips(TMainWindow& w, const std::string& media)
{
    // Only the middle dialog hook is given. It ignores its argument and returns the three paths.
    // media is captured by reference and must outlive the trigger and the wait below.
    w.setDialogs({{},
                  [&media](const QString&) {
                      return QStringList{QString::fromStdString(media + "/a.avi"),
                                         QString::fromStdString(media + "/b.avi"),
                                         QString::fromStdString(media + "/c.avi")};
                  },
                  {}});
    // Goes through the menu-bar command the user would use. The row count is checked right after
    // the call returns.
    MenuBarAction(w, QStringLiteral("添加多个文件"))->trigger();
    WaitAdded(w);
}

// The real engine: three clips added through the add command, converted two
// at a time, each output as long as its input.
TEST_F(GuiTest, TheWindowConvertsThreeClipsTwoAtATime)
{
    const std::string media = WindowMedia();
    TEngineRun engine;
    window_ = MakeWindow();
    TMainWindow& w = *window_;
    w.setRunEngine(&engine);
    // Index 1 means two threads, so two of the three clips convert at once.
    w.optionsDialog()->threadCountPicker()->setCurrentIndex(1);
    // No after-finish action, so the end of the run leaves the machine alone.
    w.optionsDialog()->afterDoneButton(adNothing)->setChecked(true);
    AddThreeClips(w, media);
    ASSERT_EQ(w.jobModel().rowCount(), 3) << w.logText().toStdString();

    w.startToolAction()->trigger();
    ASSERT_TRUE(w.runUnderWay());
    // Waits up to 180 s while serving main-thread work, so the engine's posted events reach the
    // window; it returns false on timeout.
    ASSERT_TRUE(platform::MainThread::WaitServing([&w] { return !w.runUnderWay(); }, std::chrono::seconds(180)));
    // The first message is printed only when the expectation fails, that is, when a message
    // exists.
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    // Every job finished: nothing is left to start, and the rows can go.
    EXPECT_FALSE(w.groupEnabled(G::cgStart));
    EXPECT_TRUE(w.groupEnabled(G::cgRemove));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(w.jobModel().Jobs().Cell(row, jcProgress), "100%");
        const std::string output = w.outputFolder().toStdString() + "/" + w.jobModel().Jobs().Cell(row, jcOutputFile);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
        // The duration is divided by 1e6 to get seconds; each output must be within 0.25 of 2
        // seconds.
        EXPECT_NEAR(static_cast<double>(probe.GetFileStreamInfo().Duration) / 1e6, 2.0, 0.25);
    }
    // The window is closed before it is destroyed.
    window_->close();
    window_.reset();
}

// The real engine, one job at a time: "暂停" holds the run, whether pressed
// at once after "开始" (the first job still opening its files) or once the
// first job converts. A job not started by then stays unstarted, no job's
// progress moves, the toolbar offers "继续", and "继续" converts all three to
// the end.
TEST_F(GuiTest, PauseHoldsEveryJobUntilContinue)
{
    const std::string media = WindowMedia();
    // true pauses right after Start; false waits until the first job has reported progress.
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "paused at once" : "paused while converting");
        TEngineRun engine;
        window_ = MakeWindow();
        TMainWindow& w = *window_;
        w.setRunEngine(&engine);
        // One thread, so the later jobs wait their turn and at least one is still unstarted when
        // the pause lands.
        w.optionsDialog()->threadCountPicker()->setCurrentIndex(0);
        w.optionsDialog()->afterDoneButton(adNothing)->setChecked(true);
        AddThreeClips(w, media);
        ASSERT_EQ(w.jobModel().rowCount(), 3) << w.logText().toStdString();

        w.startToolAction()->trigger();
        ASSERT_TRUE(w.runUnderWay());
        TCustomFFEngine& component = *engine.Component();
        if (!atOnce) {
            ASSERT_TRUE(platform::MainThread::WaitServing([&] { return w.jobModel().Job(0).Progress.Reported; },
                                                          std::chrono::seconds(60)));
        }
        w.pauseToolAction()->trigger();
        ASSERT_TRUE(w.resumeToolAction()->isVisible());
        // Held: every task still converting holds all its stages.
        const auto held = [&] {
            // True once every converting task is held at the pause; tasks not converting do not
            // count.
            for (int i = 0; i < component.TasksCount(); ++i)
                if (component.Task(i)->Converting() && !component.Task(i)->PauseHeld())
                    return false;
            return true;
        };
        ASSERT_TRUE(platform::MainThread::WaitServing(held, std::chrono::seconds(60)));
        // Tasks neither converting nor ended have not started. Resume must still run them, and
        // they must not start during the pause.
        std::vector<int> idle;
        for (int i = 0; i < component.TasksCount(); ++i)
            if (!component.Task(i)->Converting() && !component.Task(i)->Terminated())
                idle.push_back(i);
        EXPECT_FALSE(idle.empty());
        // Progress posted before the hold was delivered by the wait's last drain.
        std::vector<TJobProgress> before;
        for (int row = 0; row < 3; ++row)
            before.push_back(w.jobModel().Job(row).Progress);
        const QString remaining = w.remainingText();
        // Anything moved: an idle task started or ended, any row's progress changed, or the run
        // ended.
        const auto moved = [&] {
            for (int i : idle)
                if (component.Task(i)->Converting() || component.Task(i)->Terminated())
                    return true;
            for (int row = 0; row < 3; ++row)
                if (!(w.jobModel().Job(row).Progress == before[static_cast<size_t>(row)]))
                    return true;
            return !w.runUnderWay();
        };
        // The 700 ms wait is expected to time out with nothing moved.
        EXPECT_FALSE(platform::MainThread::WaitServing(moved, std::chrono::milliseconds(700)));
        EXPECT_EQ(w.remainingText(), remaining);

        // After resume the run must finish every row, including those that were idle, at 100%.
        w.resumeToolAction()->trigger();
        ASSERT_TRUE(platform::MainThread::WaitServing([&w] { return !w.runUnderWay(); }, std::chrono::seconds(180)));
        EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(w.jobModel().Jobs().Cell(row, jcProgress), "100%") << row;
        window_->close();
        window_.reset();
    }
}

}  // namespace
}  // namespace vexa::app::test
