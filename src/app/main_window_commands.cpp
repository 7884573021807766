// The main window's commands: job list editing, the run's states, settings.
#include "app/main_window.h"

#include "app/about_box.h"
#include "app/office_combo_box.h"
#include "app/options_dialog.h"
#include "app/preview_panel.h"
#include "app/skins.h"
#include "jobs/job_records.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/shell.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace vexa::app {

using namespace catalogue;

// ---- Command groups.

void TMainWindow::setGroupEnabled(TCommandGroup group, bool enabled)
{
    // Every action and widget registered under the group takes the same flag, so a group is
    // switched as one unit.
    for (QAction* action : groupActions_[group])
        action->setEnabled(enabled);
    for (QWidget* widget : groupWidgets_[group])
        widget->setEnabled(enabled);
    // The settings flag is stored apart because the option pickers do not follow it alone:
    // syncPickerEnabled combines it with each picker's own Enabled.
    if (group == cgSettings) {
        settingsEnabled_ = enabled;
        syncPickerEnabled();
    }
}

// Settings answer from the stored flag, since a single option picker can be off while the group is
// on. Other groups read their first widget, else their first action, which setGroupEnabled always
// sets together with the rest.
bool TMainWindow::groupEnabled(TCommandGroup group) const
{
    if (group == cgSettings)
        return settingsEnabled_;
    if (!groupWidgets_[group].isEmpty())
        return groupWidgets_[group].front()->isEnabled();
    return groupActions_[group].front()->isEnabled();
}

void TMainWindow::updateListCommands()
{
    // While a run is under way the run code owns these groups, so list edits must not turn Remove,
    // Rename or Start back on.
    if (runUnderWay_)
        return;
    const bool rows = jobModel_->rowCount() > 0;
    setGroupEnabled(cgRemove, rows);
    setGroupEnabled(cgClear, rows);
    // A finished job's output is written under its name: renaming it would
    // name a file that is not there.
    const int row = selectedRow();
    // With no selection, renaming stays available whenever rows exist. With a selection, it is
    // available only for a job that NeedsRun.
    setGroupEnabled(cgRename, rows && (row < 0 || NeedsRun(jobModel_->Job(row))));
    // Start needs at least one job that NeedsRun; a list of three finished jobs leaves left false
    // and Start off.
    bool left = false;
    for (const TJob& job : jobModel_->Jobs().Jobs())
        left = left || NeedsRun(job);
    // No run starts while an add command still takes its files.
    setGroupEnabled(cgStart, left && !adding_);
}

void TMainWindow::showPauseInToolbar(bool pauseShown)
{
    pauseTool_->setVisible(pauseShown);
    resumeTool_->setVisible(!pauseShown);
}

void TMainWindow::lockSettings()
{
    setGroupEnabled(cgSettings, false);
    category_->update();
}

void TMainWindow::unlockSettings()
{
    setGroupEnabled(cgSettings, true);
    category_->update();
}

// ---- Job list.

std::vector<int> TMainWindow::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : jobView_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model lists rows in the order they were picked; sorting makes selectedRow the
    // topmost one, e.g. picking row 4 then row 1 gives {1, 4}.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TMainWindow::selectedRow() const
{
    const std::vector<int> rows = selectedRows();
    // -1 stands for no selection, and callers test row < 0.
    return rows.empty() ? -1 : rows.front();
}

void TMainWindow::selectRow(int row)
{
    QItemSelectionModel* selection = jobView_->selectionModel();
    // An out-of-range row, such as 0 on an empty list, clears the selection instead of building an
    // invalid index.
    if (row < 0 || row >= jobModel_->rowCount()) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = jobModel_->index(row, 0);
    // ClearAndSelect with Rows replaces any multi-selection by this one whole row and moves the
    // current index, so keyboard moves go on from it.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    jobView_->scrollTo(index);
}

bool TMainWindow::logoShown() const
{
    return !logo_->isHidden();
}

bool TMainWindow::appendJob(TJob job)
{
    // A full list refuses the job and returns false; the logo is hidden only once a job is really
    // added.
    if (jobModel_->Jobs().IsFull())
        return false;
    logo_->setVisible(false);
    jobModel_->Append(std::move(job));
    updateListCommands();
    return true;
}

void TMainWindow::removeSelectedJob()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        message(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("请先选择您需要删除的项目！"));
        return;
    }
    // Each job's check task goes with it, when the engine still holds it
    // (after a run it holds none); the list renumbers the later tasks as
    // each goes.
    jobModel_->RemoveRows(rows, [this](const TJob& job) {
        // The bounds check against TaskCount keeps a stale or -1 task number from reaching
        // RemoveTask.
        if (engine_ && job.CheckTask >= 0 && job.CheckTask < engine_->TaskCount())
            engine_->RemoveTask(job.CheckTask);
    });
    const bool rowsLeft = jobModel_->rowCount() > 0;
    updateListCommands();
    // Selecting the first remaining row makes the pickers and the preview follow a job still
    // listed; an emptied list shows the logo and stops the preview instead.
    if (rowsLeft) {
        selectRow(0);
        FocusJobList();
    } else {
        afterEmptied();
    }
}

void TMainWindow::clearJobs()
{
    // The engine's tasks are dropped together with the list, and adding is enabled again in case a
    // run left it off.
    if (engine_)
        engine_->ClearTasks();
    jobModel_->Clear();
    setGroupEnabled(cgAdd, true);
    updateListCommands();
    afterEmptied();
}

void TMainWindow::afterEmptied()
{
    logo_->setVisible(true);
    // previewStop_ is empty until buildPreview sets it, hence the check.
    if (previewStop_)
        previewStop_();
    preview_->seekSlider()->setValue(0);
}

void TMainWindow::moveSelectedUp()
{
    const int row = selectedRow();
    // Row 0 cannot move up and -1 means nothing is selected. During a run, taskRows_ maps engine
    // task indices to rows, so exchanging rows then would send progress to the wrong job.
    if (row <= 0 || runUnderWay_)
        return;
    jobModel_->Exchange(row, row - 1);
    selectRow(row - 1);
    FocusJobList();
}

void TMainWindow::moveSelectedDown()
{
    const int row = selectedRow();
    // The last index is rowCount() - 1; on an empty list the row is -1 and the first test already
    // returns.
    if (row < 0 || row >= jobModel_->rowCount() - 1 || runUnderWay_)
        return;
    jobModel_->Exchange(row, row + 1);
    selectRow(row + 1);
    FocusJobList();
}

// ---- Settings.

QString TMainWindow::outputFolder() const
{
    return folderBox_->text();
}

void TMainWindow::setOutputFolder(const QString& folder)
{
    folderBox_->setText(folder);
    // fileOutPutPath_ is what saveOutputFolder stores and startRun builds outputs under, so it is
    // kept equal to the box text here.
    fileOutPutPath_ = folder;
}

void TMainWindow::loadOutputFolder()
{
    setOutputFolder(QString::fromStdString(settings_.LoadOutputFolder()));
}

void TMainWindow::saveOutputFolder()
{
    settings_.SaveOutputFolder(fileOutPutPath_.toStdString());
}

void TMainWindow::browseOutputFolder()
{
    // The dialog reopens at the last folder picked in this session, even one that was not adopted,
    // and otherwise at the current output folder.
    const QString start = lastFolderChoice_.isEmpty() ? outputFolder() : lastFolderChoice_;
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择输出目录"), start);
    if (chosen.isEmpty())
        return;
    lastFolderChoice_ = chosen;
    // A picked path that does not exist is remembered as the next start but is neither shown nor
    // saved.
    if (!platform::DirectoryExists(chosen.toStdString()))
        return;
    setOutputFolder(chosen);
    saveOutputFolder();
    FocusJobList();
}

void TMainWindow::loadSkin()
{
    applySkin(settings_.LoadSkin());
}

void TMainWindow::saveSkin()
{
    settings_.SaveSkin(skin_);
}

void TMainWindow::applySkin(int index)
{
    // An out-of-range index, such as a stored -1 or kSkinCountUi itself, falls back to skin 0.
    skin_ = index >= 0 && index < kSkinCountUi ? index : 0;
    qApp->setStyleSheet(SkinStyleSheet(skin_));
}

void TMainWindow::selectSkin()
{
    TSkinDialog dialog(skin_, this);
    // A negative chosenSkin means no skin was picked, which leaves the current one.
    if (dialog.exec() == QDialog::Accepted && dialog.chosenSkin() >= 0)
        applySkin(dialog.chosenSkin());
    // Saved whether or not the dialog was accepted, so the stored value matches skin_.
    saveSkin();
}

void TMainWindow::showOptions()
{
    optionsDialog_->exec();
}

void TMainWindow::showAbout()
{
    aboutBox_->exec();
}

}  // namespace vexa::app
