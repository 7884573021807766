// The main window's session: the job list kept in the settings folder on
// every change, offered back after an unclean end, and the questions of
// closing the window.
#include "app/main_window.h"

#include "jobs/job_file.h"
#include "platform/atomic_file.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vexa::app {

namespace {

QString SettingsFolder(const TSettingsLocation& location)
{
    return QFileInfo(QString::fromStdString(location.IniPath)).absolutePath();
}

}  // namespace

QString TMainWindow::jobListFile() const
{
    return SettingsFolder(location_) + QStringLiteral("/joblist.json");
}

QString TMainWindow::sessionMarkerFile() const
{
    return SettingsFolder(location_) + QStringLiteral("/joblist.open");
}

void TMainWindow::startSession()
{
    // The marker outlives only a session that did not end through the
    // window's close: a crash, a kill, a logout, a power cut.
    const bool unclean = QFile::exists(sessionMarkerFile());
    QDir().mkpath(SettingsFolder(location_));
    try {
        platform::WriteFileAtomically(sessionMarkerFile().toStdString(), "");
    } catch (const std::exception& e) {
        appendLog(QStringLiteral("***Cannot mark the session: ") + QString::fromStdString(e.what()));
    }
    if (QFile::exists(jobListFile()))
        restoreJobList(unclean);
    keepJobList_ = true;
    saveJobList();
}

void TMainWindow::restoreJobList(bool unclean)
{
    std::vector<TJob> jobs;
    try {
        jobs = LoadJobList(jobListFile().toStdString());
    } catch (const std::exception& e) {
        // Set aside, never lost: a newer program may still read it, and a
        // damaged one may still be looked at.
        const QString aside = jobListFile() + QStringLiteral(".") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")) +
                              QStringLiteral(".bak");
        QFile::remove(aside);
        QFile::rename(jobListFile(), aside);
        message(
            QMessageBox::Warning, QString::fromUtf8(kAppTitle),
            QStringLiteral("上次的任务列表无法读取，已另存为 %1。\n%2").arg(aside, QString::fromStdString(e.what())));
        return;
    }
    if (jobs.empty())
        return;
    // A list kept on purpose at the last exit comes back unasked.
    if (unclean && !ask(QStringLiteral("恢复上次的任务列表?"), true))
        return;
    for (TJob& job : jobs) {
        // The engine held the check tasks of the last session only; a job
        // cut off while converting starts over and replaces its output.
        job.CheckTask = -1;
        if (job.Progress.State != rsFinished)
            job.Progress = {};
    }
    if (static_cast<int>(jobs.size()) > kSlotCount)
        jobs.resize(static_cast<size_t>(kSlotCount));
    jobModel_->Assign(std::move(jobs));
    logo_->setVisible(false);
    selectRow(0);
    updateListCommands();
}

void TMainWindow::saveJobList()
{
    if (!keepJobList_)
        return;
    try {
        SaveJobList(jobListFile().toStdString(), jobModel_->Jobs().Jobs());
    } catch (const std::exception& e) {
        appendLog(QStringLiteral("***Cannot save the job list: ") + QString::fromStdString(e.what()));
    }
}

void TMainWindow::endSession()
{
    if (!keepJobList_)
        return;
    keepJobList_ = false;
    const bool keep =
        jobModel_->rowCount() > 0 && (closingUnasked_ || ask(QStringLiteral("保留任务列表，下次启动时继续?"), true));
    if (!keep)
        QFile::remove(jobListFile());
    QFile::remove(sessionMarkerFile());
}

bool TMainWindow::mayClose()
{
    return !runUnderWay_ || closingUnasked_ || ask(QStringLiteral("正在转换，确定退出?"), false);
}

void TMainWindow::closeUnasked()
{
    closingUnasked_ = true;
    close();
}

}  // namespace vexa::app
