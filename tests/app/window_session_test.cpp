// The job list kept across sessions: saved on every change, offered back
// after an unclean end, kept or dropped at a clean exit, and a file that
// cannot be read set aside with a message.
#include "gui_fixture.h"

#include "jobs/job_columns.h"
#include "jobs/job_file.h"
#include "platform/atomic_file.h"

#include <QAction>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace vexa::app::test {
namespace {

namespace fs = std::filesystem;

class WindowSessionTest : public GuiTest {
protected:
    // A window as the program starts it.
    void Start()
    {
        window_ = MakeWindow();
        window_->setRunEngine(&engine_);
        window_->startSession();
    }
    // The program ends without closing its window (a kill, a power cut).
    void Crash() { window_.reset(); }
    std::string ListFile() const { return (dir_ / "joblist.json").string(); }
    std::vector<fs::path> SetAside() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().starts_with("joblist.json."))
                found.push_back(entry.path());
        return found;
    }
};

TEST_F(WindowSessionTest, AnUncleanEndOffersTheListBack)
{
    Start();
    EXPECT_EQ(window_->jobListFile().toStdString(), ListFile());
    for (const char* name : {"a", "b", "c"})
        AddJob(*window_, name);
    // Saved at every change: here the finished first row and a second row
    // cut off while converting.
    window_->startToolAction()->trigger();
    TProgressInfo info;
    info.TaskIndex = 1;
    info.CurrentDuration = 4000000;
    info.TotalDuration = 10000000;
    window_->engineProgress(info);
    window_->engineTerminate(End(0));
    ASSERT_EQ(LoadJobList(ListFile()).size(), 3u);
    const std::vector<TJob> saved = LoadJobList(ListFile());
    EXPECT_EQ(saved[0].Progress.State, rsFinished);
    EXPECT_EQ(saved[1].Progress.State, rsConverting);
    Crash();

    // Declined: the window starts empty.
    answers_ = {false};
    Start();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, QStringLiteral("恢复上次的任务列表?"));
    EXPECT_TRUE(questions_[0].defaultYes);
    EXPECT_EQ(window_->jobModel().rowCount(), 0);
    EXPECT_TRUE(window_->logoShown());
    Crash();

    // The declined list is gone for good; a new one is offered next time.
    questions_.clear();
    Start();
    EXPECT_TRUE(questions_.empty());
    for (const char* name : {"a", "b"})
        AddJob(*window_, name);
    window_->startToolAction()->trigger();
    window_->engineTerminate(End(0));
    Crash();
    Start();  // accepted by its default
    ASSERT_EQ(questions_.size(), 1u);
    TJobTableModel& model = window_->jobModel();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(window_->logoShown());
    EXPECT_EQ(model.Cell(0, jcProgress), "100%");
    EXPECT_EQ(model.Cell(1, jcProgress), "");
    EXPECT_EQ(model.index(0, jcInputFile).data().toString(), QStringLiteral("a.avi"));
    EXPECT_EQ(model.Job(1).CheckTask, -1);
    // Start runs the restored jobs.
    EXPECT_TRUE(window_->groupEnabled(TMainWindow::cgStart));
    window_->startToolAction()->trigger();
    EXPECT_EQ(engine_.calls.back(), "start 1");
}

// After a crash with three jobs finished and one not, Start converts only
// the fourth: the finished outputs are neither opened for writing again nor
// shown in progress; with nothing left, Start is off as for an empty list.
TEST_F(WindowSessionTest, StartAfterARestoreConvertsOnlyWhatIsNotFinished)
{
    Start();
    for (const char* name : {"a", "b", "c", "d"})
        AddJob(*window_, name);
    window_->startToolAction()->trigger();
    for (int task : {0, 1, 2})
        window_->engineTerminate(End(task));
    Crash();

    Start();
    TJobTableModel& model = window_->jobModel();
    ASSERT_EQ(model.rowCount(), 4);
    const std::string d = (dir_ / "d.avi").string();
    engine_.calls.clear();
    ASSERT_TRUE(window_->groupEnabled(TMainWindow::cgStart));
    window_->startToolAction()->trigger();
    std::vector<std::string> added;
    for (const std::string& call : engine_.calls)
        if (call.starts_with("add ") || call.starts_with("output "))
            added.push_back(call);
    const std::string out = window_->outputFolder().toStdString() + "/" + model.Job(3).OutputName;
    EXPECT_EQ(added, (std::vector<std::string>{"add " + d, "output 0 " + out}));

    // The one task's events land on the fourth row; the others stay done.
    TProgressInfo info;
    info.TaskIndex = 0;
    info.CurrentDuration = 5000000;
    info.TotalDuration = 10000000;
    window_->engineProgress(info);
    EXPECT_EQ(model.Cell(3, jcProgress), "50%");
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(model.Cell(row, jcProgress), "100%") << row;
        EXPECT_EQ(model.Job(row).Progress.State, rsFinished) << row;
    }
    window_->engineTerminate(End(0));
    window_->engineTerminate(End(-1));
    EXPECT_EQ(model.Cell(3, jcProgress), "100%");

    // Every job finished: nothing to start, as with an empty list, while
    // the rows can still be removed.
    EXPECT_FALSE(window_->groupEnabled(TMainWindow::cgStart));
    EXPECT_FALSE(window_->startToolAction()->isEnabled());
    EXPECT_TRUE(window_->groupEnabled(TMainWindow::cgRemove));
    engine_.calls.clear();
    const int run = window_->currentRun();
    window_->startRun();
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_FALSE(window_->runUnderWay());
    EXPECT_EQ(window_->currentRun(), run);
    // A new file gives Start something to do again.
    AddJob(*window_, "e");
    EXPECT_TRUE(window_->groupEnabled(TMainWindow::cgStart));
}

TEST_F(WindowSessionTest, ACleanExitAsksWhetherToKeepTheList)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        questions_.clear();
        Start();
        if (window_->jobModel().rowCount() == 0)
            AddJob(*window_, "a");
        answers_ = {keep};
        window_->show();
        EXPECT_TRUE(window_->close());
        ASSERT_EQ(questions_.size(), 1u);
        EXPECT_EQ(fs::exists(ListFile()), keep);
        window_.reset();
        questions_.clear();
        // A list kept on purpose comes back without a question.
        Start();
        EXPECT_TRUE(questions_.empty());
        EXPECT_EQ(window_->jobModel().rowCount(), keep ? 1 : 0);
        answers_ = {true};
        window_->close();
        window_.reset();
    }
}

TEST_F(WindowSessionTest, AnUnreadableListIsSetAsideWithAMessage)
{
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"damaged", "{\"format\": \"vexa job list\", \"version\": 1, \"jobs\": [", "damaged"},
        {"newer", R"({"format": "vexa job list", "version": 99, "jobs": []})", "newer"},
        {"not a list", "[1, 2, 3]", "not a job list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& old : SetAside())
            fs::remove(old);
        messages_.clear();
        std::ofstream(dir_ / "joblist.open") << "";
        std::ofstream(ListFile()) << c.text;
        Start();
        EXPECT_EQ(window_->jobModel().rowCount(), 0);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("无法读取"))) << messages_[0].text.toStdString();
        const std::vector<fs::path> aside = SetAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(platform::ReadWholeFile(aside[0].string()), c.text);
        // The window goes on with a list of its own.
        AddJob(*window_, "a");
        EXPECT_EQ(LoadJobList(ListFile()).size(), 1u);
        Crash();
    }
}

}  // namespace
}  // namespace vexa::app::test
