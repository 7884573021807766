// What the window tells and asks at the end of a run: the after-finish
// action only for a run that ended by itself, shutdown behind its
// countdown, failures in their rows and in one box.
#include "gui_fixture.h"

#include "app/options_dialog.h"
#include "app/shutdown_countdown.h"
#include "jobs/job_columns.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace vexa::app::test {
namespace {

class WindowEndTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        window_ = MakeWindow();
        window_->setRunEngine(&engine_);
        window_->setCountdownTick(2);
        window_->optionsDialog()->afterDoneButton(adShutdown)->setChecked(true);
        for (const char* name : {"a", "b"})
            AddJob(*window_, name);
    }
    TShutdownCountdown* Countdown() const { return window_->findChild<TShutdownCountdown*>(); }
    bool ShutdownAsked() const
    {
        for (const auto& call : ShellCalls())
            if (call.action == "Shutdown")
                return true;
        return false;
    }
};

TEST_F(WindowEndTest, StopNeverLeadsToTheAfterFinishAction)
{
    TMainWindow& w = *window_;
    // Stopped through the toolbar and through the menu; the engine's end
    // events follow the stop as they do after any run.
    for (QAction* stop : {w.stopToolAction(), static_cast<QAction*>(nullptr)}) {
        w.startToolAction()->trigger();
        w.engineProgress({});
        if (stop)
            stop->trigger();
        else
            w.stopRun();
        w.engineTerminate(End(0, false));
        w.engineTerminate(End(1, false));
        w.engineTerminate(End(-1));
        QTest::qWait(50);
        EXPECT_EQ(Countdown(), nullptr);
        EXPECT_FALSE(ShutdownAsked());
    }
    // A run in which no task could be set up converts nothing: no action.
    engine_.failing = {(dir_ / "a.avi").string(), (dir_ / "b.avi").string()};
    w.startToolAction()->trigger();
    w.engineTerminate(End(-1));
    QTest::qWait(50);
    EXPECT_EQ(Countdown(), nullptr);
    EXPECT_FALSE(ShutdownAsked());
    // Both failures in one box.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("a.avi")));
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("b.avi")));
}

TEST_F(WindowEndTest, AFinishedRunShutsDownOnlyAfterTheCountdown)
{
    TMainWindow& w = *window_;
    w.show();
    w.startToolAction()->trigger();
    w.engineTerminate(End(0));
    w.engineTerminate(End(1));
    w.engineTerminate(End(-1));
    TShutdownCountdown* countdown = Countdown();
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->isVisible());
    EXPECT_EQ(countdown->findChild<QLabel*>()->text(), QStringLiteral("将在 60 秒后关闭计算机"));
    EXPECT_EQ(countdown->cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_FALSE(ShutdownAsked());
    QTRY_VERIFY_WITH_TIMEOUT(ShutdownAsked(), 10000);
    EXPECT_EQ(ShellCalls().size(), 1u);

    // Cancelled: the count stops and the machine is left alone.
    shell_->Clear();
    w.setCountdownTick(20);
    w.startToolAction()->trigger();
    w.engineTerminate(End(0));
    w.engineTerminate(End(1));
    w.engineTerminate(End(-1));
    QTRY_VERIFY(Countdown() && Countdown()->isVisible());
    QTest::mouseClick(Countdown()->cancelButton(), Qt::LeftButton);
    QTest::qWait(1500);  // past the whole count at this tick
    EXPECT_FALSE(ShutdownAsked());
}

// The failures' box waits for the user; the countdown does not wait for it,
// nor does it run unseen under it: the box opens first, as the window's own
// does, and the countdown over it, as the modal window the user acts on.
// Cancelled there, the machine stays on; left alone, it goes off with the
// box still open. After "停止" a failure's box comes without any countdown.
TEST_F(WindowEndTest, AFailureBoxNeverHoldsTheShutdownBack)
{
    TMainWindow& w = *window_;
    w.show();
    const struct {
        const char* what;
        bool stop;
        bool cancel;
    } cases[] = {
        {"cancelled over the box", false, true},
        {"left to count", false, false},
        {"stopped", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell_->Clear();
        w.clearJobs();
        for (const char* name : {"a", "b"})
            AddJob(w, name);
        bool told = false;
        bool seen = false;         // the countdown came while the box was up
        bool onTop = false;        // ... visible, and the modal window on top
        bool offWithBox = false;   // the shutdown came with the box still open
        w.setMessageSink([&](QMessageBox::Icon icon, const QString& title, const QString& text) {
            told = text.contains(QStringLiteral("以下任务转换失败"));
            QMessageBox box(icon, title, text, QMessageBox::Ok, &w);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &box, [&] {
                TShutdownCountdown* countdown = Countdown();
                if (!seen && countdown && countdown->isVisible()) {
                    seen = true;
                    onTop = box.isVisible() && QApplication::activeModalWidget() == countdown;
                    if (c.cancel)
                        QTest::mouseClick(countdown->cancelButton(), Qt::LeftButton);
                    return;
                }
                if (c.cancel && seen && !(countdown && countdown->isVisible()))
                    box.accept();
                if (ShutdownAsked()) {
                    offWithBox = box.isVisible();
                    box.accept();
                }
            });
            poll.start(2);
            // A stopped run brings no countdown: the box closes after a
            // whole count at this tick would have run out.
            QTimer::singleShot(c.stop ? 400 : 10000, &box, &QDialog::accept);
            box.exec();
        });
        w.startToolAction()->trigger();
        w.engineProgress({});
        if (c.stop)
            w.stopToolAction()->trigger();
        w.engineTerminate(End(0, false, "Invalid data found when processing input"));
        w.engineTerminate(End(1, !c.stop));
        w.engineTerminate(End(-1));
        EXPECT_TRUE(told);
        EXPECT_EQ(seen, !c.stop);
        EXPECT_EQ(onTop, !c.stop);
        QTest::qWait(300);  // past the whole count at this tick
        EXPECT_EQ(ShutdownAsked(), !c.stop && !c.cancel);
        EXPECT_EQ(offWithBox, !c.stop && !c.cancel);
        EXPECT_EQ(Countdown() && Countdown()->isVisible(), false);
    }
}

TEST_F(WindowEndTest, AFailedTaskShowsFailureInItsRowAndOneBoxAtTheEnd)
{
    TMainWindow& w = *window_;
    w.optionsDialog()->afterDoneButton(adNothing)->setChecked(true);
    w.startToolAction()->trigger();
    TProgressInfo info;
    info.TaskIndex = 0;
    info.CurrentDuration = 3700000;
    info.TotalDuration = 10000000;
    w.engineProgress(info);
    EXPECT_EQ(w.jobModel().Cell(0, jcProgress), "37%");
    w.engineTerminate(End(0, false, "Error while decoding stream #0:0"));
    w.engineTerminate(End(1, false, "No space left on device"));
    EXPECT_TRUE(messages_.empty());
    const QModelIndex cell = w.jobModel().index(0, jcProgress);
    EXPECT_EQ(w.jobView()->model()->data(cell, Qt::DisplayRole).toString(), QStringLiteral("失败"));
    EXPECT_EQ(w.jobView()->model()->data(cell, Qt::ToolTipRole).toString(),
              QStringLiteral("Error while decoding stream #0:0"));
    w.engineTerminate(End(-1));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("Error while decoding stream #0:0")));
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("No space left on device")));
}

}  // namespace
}  // namespace vexa::app::test
