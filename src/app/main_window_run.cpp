// The main window's run: building the tasks, Start, Pause, Resume, Stop, the
// engine's progress and end events, and what follows the end of a run.
#include "app/main_window.h"

#include "app/options_dialog.h"
#include "app/preview_panel.h"
#include "app/shutdown_countdown.h"
#include "jobs/job_adder.h"
#include "jobs/job_records.h"
#include "platform/paths.h"
#include "platform/shell.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace vexa::app {

void TMainWindow::setRunEngine(TRunEngine* engine)
{
    if (engine_)
        engine_->Connect({});
    engine_ = engine;
    if (!engine_)
        return;
    engine_->Connect({[this](int run, const TProgressInfo& info) { runProgress(run, info); },
                      [this](int run, const TTerminateInfo& info) { runTerminate(run, info); }});
    if (optionsDialog_)
        engine_->SetPreview(optionsDialog_->previewOn());
}

void TMainWindow::startRun()
{
    const std::vector<TRunTask> tasks = BuildRunTasks(jobModel_->Jobs(), fileOutPutPath_.toStdString());
    // Nothing left to convert is a run of an empty list: none starts.
    if (tasks.empty()) {
        updateListCommands();
        return;
    }
    if (engine_)
        engine_->SetThreadPriority(optionsDialog_->threadPriority());
    if (engine_)
        engine_->ClearTasks();
    // The check tasks are gone: the jobs' numbers name nothing any more, and
    // must not name the check tasks of jobs added later.
    jobModel_->ForgetCheckTasks();

    // A row whose task cannot be made (its input vanished, its folder is
    // gone) is marked and left out; the others keep their own events.
    taskRows_.clear();
    taskTimes_.clear();
    runFailures_.clear();
    stopPressed_ = false;
    for (const TRunTask& task : tasks) {
        const int row = task.Row;
        if (!engine_) {
            taskRows_.push_back(row);
            continue;
        }
        // What became a pipe since it was added would hold this thread
        // until someone writes into it.
        const bool pipe = platform::IsPipeOrDevice(task.InputFile);
        const int t = pipe ? -1 : engine_->AddTask(task.InputFile, task.Input);
        bool made = t >= 0;
        if (made && !engine_->SetOutputFile(t, task.OutputFile, task.Output)) {
            engine_->RemoveTask(t);
            made = false;
        }
        if (!made) {
            const QString reason = QString::fromStdString(pipe ? task.InputFile + ": " + kPipeRefusal
                                                               : engine_->LastError());
            jobModel_->MarkFailed(row, reason.toStdString());
            appendLog(QString());
            appendLog(QStringLiteral("***Cannot do convert, error: ") + reason);
            appendLog(QString());
            noteFailure(row, reason);
            continue;
        }
        taskRows_.push_back(row);
    }
    for (int row : taskRows_)
        taskTimes_.push_back({0, std::max<int64_t>(jobModel_->Job(row).DurationUs, 0)});

    for (TCommandGroup g : {cgAdd, cgRemove, cgRename, cgClear, cgStart})
        setGroupEnabled(g, false);
    lockSettings();
    setGroupEnabled(cgStop, true);
    setGroupEnabled(cgPause, true);
    setGroupEnabled(cgResume, false);
    showPauseInToolbar(true);

    ++run_;
    runUnderWay_ = true;
    paused_ = false;
    runActiveMs_ = 0;
    runClock_.start();
    updateRemaining();
    if (engine_)
        engine_->Start(optionsDialog_->multiThread() ? optionsDialog_->threadCount() : 1, run_);
}

void TMainWindow::pauseRun()
{
    setGroupEnabled(cgPause, false);
    setGroupEnabled(cgResume, true);
    if (!paused_ && runClock_.isValid())
        runActiveMs_ += runClock_.elapsed();
    paused_ = true;
    if (engine_)
        engine_->Pause();
    showPauseInToolbar(false);
}

void TMainWindow::resumeRun()
{
    setGroupEnabled(cgPause, true);
    setGroupEnabled(cgResume, false);
    if (paused_)
        runClock_.start();
    paused_ = false;
    if (engine_)
        engine_->Resume();
    showPauseInToolbar(true);
}

void TMainWindow::stopRun()
{
    // Whatever ends the run now, it did not end by itself.
    stopPressed_ = true;
    setGroupEnabled(cgStop, false);
    setGroupEnabled(cgStart, true);
    unlockSettings();
    if (engine_) {
        // End events that come while the engine stops wait until it has
        // stopped: their handling clears the engine's tasks.
        stopping_ = true;
        try {
            engine_->Stop();
        } catch (...) {
            stopping_ = false;
            throw;
        }
        stopping_ = false;
        if (previewStop_)
            previewStop_();
        engine_->ClearTasks();
    }
    setGroupEnabled(cgAdd, true);
    std::vector<TLateEnd> ends;
    ends.swap(endsWhileStopping_);
    for (const TLateEnd& end : ends)
        runTerminate(end.run, end.info);
}

void TMainWindow::runProgress(int run, const TProgressInfo& info)
{
    if (run != run_ || info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskRows_.size()))
        return;
    const int row = taskRows_[static_cast<size_t>(info.TaskIndex)];
    if (row >= jobModel_->rowCount())
        return;
    runGuarded([&] {
        jobModel_->TakeProgress(row, info);

        TTaskTime& time = taskTimes_[static_cast<size_t>(info.TaskIndex)];
        if (info.TotalDuration > 0)
            time.totalUs = info.TotalDuration;
        time.doneUs = std::clamp<int64_t>(info.CurrentDuration, 0, std::max<int64_t>(time.totalUs, 0));
        updateRemaining();
    });
}

void TMainWindow::runTerminate(int run, const TTerminateInfo& info)
{
    // An end of an earlier run (one stopped just before this run started)
    // must neither end nor clear this one.
    if (run != run_)
        return;
    if (stopping_) {
        endsWhileStopping_.push_back({run, info});
        return;
    }
    runGuarded([&] {
        if (info.TaskIndex < 0) {
            if (info.Exception)
                noteFailure(-1, QString::fromStdString(info.ExceptionMsg));
            endOfRun();
        } else if (info.TaskIndex < static_cast<int>(taskRows_.size())) {
            const int row = taskRows_[static_cast<size_t>(info.TaskIndex)];
            TTaskTime& time = taskTimes_[static_cast<size_t>(info.TaskIndex)];
            if (info.Exception && row < jobModel_->rowCount())
                noteFailure(row, QString::fromStdString(info.ExceptionMsg));
            if (info.Finished && row < jobModel_->rowCount()) {
                jobModel_->TakeEnd(row, true);
                time.doneUs = time.totalUs;
            } else {
                if (info.Exception && row < jobModel_->rowCount())
                    jobModel_->MarkFailed(row, info.ExceptionMsg);
                // What is left of it will not be converted in this run.
                time.totalUs = time.doneUs;
            }
            updateRemaining();
        }
    });
}

void TMainWindow::noteFailure(int row, const QString& reason)
{
    const QString input =
        row >= 0 && row < jobModel_->rowCount() ? QString::fromStdString(jobModel_->Job(row).InputFile) : QString();
    runFailures_ << (input.isEmpty() ? reason : QStringLiteral("%1: %2").arg(input, reason));
}

void TMainWindow::endOfRun()
{
    runUnderWay_ = false;
    paused_ = false;
    setGroupEnabled(cgStop, false);
    setGroupEnabled(cgPause, false);
    setGroupEnabled(cgResume, false);
    showPauseInToolbar(true);
    unlockSettings();
    if (engine_)
        engine_->ClearTasks();
    setGroupEnabled(cgAdd, true);
    updateListCommands();
    remaining_->clear();
    // Only a run that ended by itself, with a task for every job it could
    // set up, earns the action: after "停止", or with nothing converted at
    // all, the user is still at the machine and nothing was finished.
    const bool earned = !stopPressed_ && !taskRows_.empty();
    if (runFailures_.isEmpty()) {
        if (earned)
            afterFinish();
        return;
    }
    const QString list = runFailures_.join(QLatin1Char('\n'));
    runFailures_.clear();
    // The failures' box waits for the user; a shutdown's countdown does not
    // wait for it, and must never count down unseen under it. So the box
    // comes first and the countdown opens over it once it is up: the user
    // reading the failures sees the machine is about to go off and can
    // cancel, and a user who is away still gets the shutdown chosen.
    if (earned && optionsDialog_->afterDone() == adShutdown) {
        const int run = run_;
        QTimer::singleShot(0, this, [this, run] {
            // Not for a run that has been followed by another.
            if (run == run_ && !runUnderWay_)
                runGuarded([this] { shutDown(); });
        });
    } else if (earned) {
        afterFinish();
    }
    message(QMessageBox::Warning, QString::fromUtf8(kAppTitle), QStringLiteral("以下任务转换失败：\n") + list);
}

void TMainWindow::afterFinish()
{
    switch (optionsDialog_->afterDone()) {
    case adOpenFolder:
        openOutputFolder();
        break;
    case adShutdown:
        shutDown();
        break;
    case adPlaySound:
        playCompletionSound();
        break;
    case adNothing:
        break;
    }
}

QString TMainWindow::remainingText() const
{
    return remaining_->text();
}

void TMainWindow::updateRemaining()
{
    // Frozen while paused: the clock stands still and so does the estimate.
    if (!runUnderWay_ || paused_)
        return;
    int64_t done = 0;
    int64_t left = 0;
    for (const TTaskTime& t : taskTimes_) {
        done += t.doneUs;
        left += std::max<int64_t>(t.totalUs - t.doneUs, 0);
    }
    const int64_t activeMs = std::max<int64_t>(runActiveMs_ + (runClock_.isValid() ? runClock_.elapsed() : 0), 1);
    if (done <= 0) {
        remaining_->setText(QStringLiteral("剩余时间：--:--:--"));
        return;
    }
    // Media time converted per wall time so far, over all jobs together.
    const double speed = static_cast<double>(done) / 1000.0 / static_cast<double>(activeMs);
    const auto seconds = static_cast<int64_t>(static_cast<double>(left) / 1e6 / speed + 0.5);
    remaining_->setText(QStringLiteral("剩余时间：%1:%2:%3")
                            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void TMainWindow::openOutputFolder()
{
    platform::CurrentShell().OpenFolder(folderBox_->text().toStdString());
}

void TMainWindow::shutDown()
{
    // A box the user can cancel stands before the power goes off; only its
    // end asks the system.
    auto* countdown = new TShutdownCountdown(60, countdownTickMs_, this);
    connect(countdown, &TShutdownCountdown::expired, this, [] { platform::CurrentShell().Shutdown(); });
    // Opened last, it is the modal window the user acts on, over any box
    // already open.
    countdown->open();
    countdown->raise();
    countdown->activateWindow();
}

void TMainWindow::playCompletionSound()
{
    if (platform::FileExists(completionSound_))
        platform::CurrentShell().PlaySound(completionSound_);
}

}  // namespace vexa::app
