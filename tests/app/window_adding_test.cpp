// Adding off the window's thread: five hundred files go in while the window
// keeps serving its events, in the order chosen, with progress in the
// status bar and a cancel.
#include "gui_fixture.h"
#include "window_media.h"

#include "engine/component/engine.h"
#include "jobs/job_columns.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace vexa::app::test {
namespace {

namespace fs = std::filesystem;

// The longest time the event loop went without serving a 1 ms timer.
class TStallMeter {
public:
    // The timer starts here, so stalls are measured from construction until the meter is
    // destroyed. It therefore has to exist before the work being measured is triggered.
    TStallMeter()
    {
        clock_.start();
        // Each timeout records the gap since the previous timeout and restarts the clock. With a 1
        // ms interval, a gap of 250 ms means the event loop served nothing for about that long;
        // longest_ keeps the largest gap seen.
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(1);
    }
    qint64 LongestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Fixture for adding by folder only. The folder dialog returns folder_, the two file dialogs are
// left empty, and output goes to a fresh "out" folder under dir_.
class WindowAddingTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        engine_.component = &component_;
        window_ = MakeWindow();
        window_->setRunEngine(&engine_);
        window_->setDialogs({{}, {}, [this](const QString&) { return folder_; }});
        fs::create_directories(dir_ / "out");
        window_->setOutputFolder(QString::fromStdString((dir_ / "out").string()));
    }
    void TearDown() override
    {
        // The window goes first, then the check tasks left in component_ are cleared, and only
        // then is the base fixture torn down.
        window_.reset();
        component_.ClearTasks();
        GuiTest::TearDown();
    }
    // count copies of one clip, named in the order a folder lists them.
    void MakeFolder(int count)
    {
        const fs::path folder = dir_ / "many";
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            char name[32];
            // "%03d" pads the index to three digits (i=7 gives f007.avi), so the listing order
            // matches the numeric order. The assertions on f000 and f499 depend on this.
            std::snprintf(name, sizeof name, "f%03d.avi", i);
            // overwrite_existing lets a second call refill a folder that already holds these
            // names.
            fs::copy_file(fs::path(WindowMedia()) / "a.avi", folder / name, fs::copy_options::overwrite_existing);
        }
        folder_ = QString::fromStdString(folder.string());
    }
    // Looks the action up by its exact caption and returns nullptr when none matches. The tests
    // call trigger() on the result without checking it.
    QAction* AddFolderAction() const
    {
        for (QAction* action : window_->findChildren<QAction*>())
            if (action->text() == QStringLiteral("添加整个目录"))
                return action;
        return nullptr;
    }

    TFFEngine component_;
    QString folder_;
};

TEST_F(WindowAddingTest, FiveHundredFilesGoInWhileTheWindowServesItsEvents)
{
    TMainWindow& w = *window_;
    MakeFolder(500);
    // Built after MakeFolder, so the time spent copying the 500 files is not counted as a stall.
    TStallMeter meter;
    AddFolderAction()->trigger();
    // This is checked straight after trigger() returns, so the adding must still be running at
    // that point rather than having finished inside the call.
    ASSERT_TRUE(w.addingUnderWay());
    EXPECT_TRUE(w.addStatusText().startsWith(QStringLiteral("正在添加文件"))) << w.addStatusText().toStdString();
    EXPECT_FALSE(w.groupEnabled(TMainWindow::cgStart));
    EXPECT_FALSE(w.groupEnabled(TMainWindow::cgAdd));
    // Rows appear while the adding goes on, not all at its end.
    bool seenPartly = false;
    QElapsedTimer clock;
    clock.start();
    // Events are pumped in slices of at most 10 ms until the adding ends, giving up after 300000
    // ms (five minutes).
    while (w.addingUnderWay() && clock.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const int rows = w.jobModel().rowCount();
        // seenPartly latches once any poll sees between 1 and 499 rows, so a list that jumps
        // straight from 0 to 500 fails the test.
        seenPartly = seenPartly || (rows > 0 && rows < 500);
    }
    ASSERT_FALSE(w.addingUnderWay());
    const qint64 stall = meter.LongestMs();
    std::printf("add 500 files longest stall ms: %lld\nadd 500 files total s: %.1f\n", static_cast<long long>(stall),
                static_cast<double>(clock.elapsed()) / 1000.0);
    // RecordProperty stores the stall in gtest's report output, next to the printed figures.
    RecordProperty("longest_stall_ms", static_cast<int>(stall));
    EXPECT_TRUE(seenPartly);
    ASSERT_EQ(w.jobModel().rowCount(), 500) << w.logText().toStdString();
    // A folder is taken from its last file to its first.
    EXPECT_EQ(w.jobModel().index(0, jcInputFile).data().toString(), QStringLiteral("f499.avi"));
    EXPECT_EQ(w.jobModel().index(499, jcInputFile).data().toString(), QStringLiteral("f000.avi"));
    // When the adding ends, the status text is cleared and the start group is enabled again.
    EXPECT_TRUE(w.addStatusText().isEmpty());
    EXPECT_TRUE(w.groupEnabled(TMainWindow::cgStart));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowAddingTest, CancelEndsTheAddingAndKeepsWhatWentIn)
{
    TMainWindow& w = *window_;
    MakeFolder(60);
    AddFolderAction()->trigger();
    ASSERT_TRUE(w.addingUnderWay());
    QPushButton* cancel = w.addCancelButton();
    EXPECT_FALSE(cancel->isHidden());
    EXPECT_EQ(cancel->text(), QStringLiteral("取消添加"));
    // The loop waits until at least three rows are in, so the cancel is tried on a partly filled
    // list.
    while (w.addingUnderWay() && w.jobModel().rowCount() < 3)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    cancel->click();
    // This is read without processing any events after the click, so the cancel takes effect
    // inside click().
    EXPECT_FALSE(w.addingUnderWay());
    const int kept = w.jobModel().rowCount();
    EXPECT_GE(kept, 3);
    EXPECT_LT(kept, 60);
    // After 200 ms of serving events the count must be unchanged: no row from the cancelled work
    // arrives late.
    QTest::qWait(200);
    EXPECT_EQ(w.jobModel().rowCount(), kept);
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_TRUE(w.groupEnabled(TMainWindow::cgAdd));
    // The selection lands on the last row kept; with 5 rows kept, row 4 is selected.
    EXPECT_EQ(w.selectedRow(), kept - 1);
}

}  // namespace
}  // namespace vexa::app::test
