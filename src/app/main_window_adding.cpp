// The main window's adding and editing of jobs: the three add commands,
// dropped files, renaming with the inline editor and the list click.
#include "app/main_window.h"

#include "app/preview_panel.h"
#include "engine/component/engine.h"
#include "jobs/job_adder.h"
#include "jobs/job_columns.h"
#include "jobs/job_records.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace vexa::app {

using namespace catalogue;

namespace {

// The option.ini section and its two keys, so that adding files and adding a folder each remember
// their own start folder.
constexpr const char* kLastFolderSection = "LastFolder";
constexpr const char* kAddFilesKey = "AddFiles";
constexpr const char* kAddFolderKey = "AddFolder";

}  // namespace

QString TMainWindow::lastAddFolder(const char* key) const
{
    // The folder is read fresh from the ini file on every call. An empty entry, or a folder
    // deleted since, falls back to the home folder, so the dialog opens in a folder that exists.
    const std::string stored = platform::IniFile(location_.IniPath).ReadString(kLastFolderSection, key, {});
    if (!stored.empty() && platform::DirectoryExists(stored))
        return QString::fromStdString(stored);
    return QString::fromStdString(location_.HomeFolder);
}

void TMainWindow::keepAddFolder(const char* key, const QString& folder)
{
    settings_.Ini().WriteString(kLastFolderSection, key, folder.toStdString());
}

bool TMainWindow::librariesReady()
{
    // With no engine attached, or one without a component, the libraries count as not ready, and
    // each add command returns before its dialog opens.
    TCustomFFEngine* component = engine_ ? engine_->Component() : nullptr;
    if (!component) {
        appendLog(QStringLiteral("***No conversion engine."));
        return false;
    }
    std::string failure;
    // An empty failure text still gives the warning box, only without the detail after the colon.
    if (EnsureEngineLibraries(*component, failure))
        return true;
    appendLog(QString::fromStdString(failure));
    message(QMessageBox::Warning, QStringLiteral("提示"),
            QStringLiteral("媒体库加载失败") +
                (failure.empty() ? QString() : QStringLiteral("：\n") + QString::fromStdString(failure)));
    return false;
}

void TMainWindow::noteSkipped(const QString& file, const QString& reason)
{
    // The line carries the file's name without its folder, e.g. "a.mkv：无法读取".
    addSkipped_ << QStringLiteral("%1：%2").arg(QFileInfo(file).fileName(), reason);
}

// One box per add command, whatever number of files it passed over.
void TMainWindow::tellSkipped(const QString& lead)
{
    if (addSkipped_.isEmpty() && lead.isEmpty())
        return;
    QStringList lines;
    if (!lead.isEmpty())
        lines << lead;
    if (!addSkipped_.isEmpty())
        lines << QStringLiteral("以下文件没有添加：") << addSkipped_;
    // Cleared here, so the next add command starts with no skipped files of its own.
    addSkipped_.clear();
    message(QMessageBox::Information, QStringLiteral("提示"), lines.join(QLatin1Char('\n')));
}

QString TMainWindow::refusalReason(const std::string& engineMessage) const
{
    // The engine's own words are the last resort: most refusals have a
    // cause the user can act on.
    const QFileInfo folder(outputFolder());
    // A missing or read-only output folder is named in place of the engine's message, since it is
    // a cause the user can fix.
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("输出文件夹不可写: ") + outputFolder();
    return QString::fromStdString(engineMessage);
}

TMainWindow::TAddStep TMainWindow::addFile(const QString& file, const TProbedInput& probed)
{
    // A new adder for each file, over the current job list and pickers; appendJob is how it puts
    // the job into the table, so a full list reaches it as that callback's false.
    TJobAdder adder(*engine_->Component(), pickers_, jobModel_->Jobs(),
                    [this](TJob job) { return appendJob(std::move(job)); });
    const TAddOutcome out = adder.AddProbed(file.toStdString(), probed);
    for (const std::string& line : out.Log) {
        const QString text = QString::fromStdString(line);
        // Status lines stand between empty lines; the input's description
        // follows the one empty line before it.
        if (line.starts_with("***")) {
            appendLog(QString());
            appendLog(text);
            appendLog(QString());
        } else {
            appendLog(text);
        }
    }
    // Only an added file moves the preview onto itself. A skipped file lets the adding go on. Full
    // and stopped both end the whole operation; akStopped falls out of the switch to the final
    // return.
    switch (out.Kind) {
    case TAddOutcome::akAdded:
        playerFileName_ = file;
        syncPickers();
        return asAdded;
    case TAddOutcome::akSkipped:
        // The reason is picked in order: a pipe or device first, then a readable file that is no
        // media, else one that cannot be read.
        noteSkipped(file, platform::IsPipeOrDevice(file.toStdString()) ? QStringLiteral("管道或设备，不是文件")
                          : QFileInfo(file).isReadable() ? QStringLiteral("不是可识别的媒体文件")
                                                         : QStringLiteral("无法读取"));
        return asSkipped;
    case TAddOutcome::akFull:
        noteSkipped(file, QStringLiteral("任务列表已满（最多 %1 个任务）").arg(kSlotCount));
        return asStopped;
    case TAddOutcome::akStopped:
        noteSkipped(file, refusalReason(out.Message));
        break;
    }
    return asStopped;
}

void TMainWindow::selectLastAndFocus()
{
    // Guards the empty list, where rowCount() - 1 would be -1 and select nothing.
    if (jobModel_->rowCount() == 0)
        return;
    selectRow(jobModel_->rowCount() - 1);
    FocusJobList();
}

// The files are probed on a worker in the order given and taken into the
// list here one by one between the window's events: a vanished file or a
// job the engine refuses ends the adding, a file that is no media is
// skipped.
void TMainWindow::startAdding(const QStringList& files, bool folder)
{
    std::vector<std::string> list;
    for (const QString& file : files)
        list.push_back(file.toStdString());
    // Rows are counted before anything goes in, so finishAdding can tell whether this command
    // added anything.
    addRowsBefore_ = jobModel_->rowCount();
    addFolder_ = folder;
    addNext_ = 0;
    // With no files, finishAdding runs with adding_ still null: no group or setting was touched,
    // so none is restored. A folder with no files still gets the no-media line.
    if (list.empty()) {
        finishAdding();
        return;
    }
    adding_ = std::make_unique<TAddProber>(std::move(list));
    // Add and Start stay off and the settings stay locked for the whole adding; finishAdding gives
    // them back.
    setGroupEnabled(cgAdd, false);
    setGroupEnabled(cgStart, false);
    lockSettings();
    addStatus_->setText(QStringLiteral("正在添加文件 0/%1…").arg(adding_->Count()));
    addStatus_->show();
    addCancel_->show();
    addPump_->start();
}

void TMainWindow::pumpAdding()
{
    // A slice of the window's time, then its events again: the window
    // answers while hundreds of files go in.
    QElapsedTimer slice;
    slice.start();
    // Each turn takes one probed file, for at most 20 ms per call. When Next gives nothing, the
    // call returns and leaves the adding in place for a later call.
    while (adding_ && slice.elapsed() < 20) {
        std::optional<TProbedInput> probed = adding_->Next();
        if (!probed)
            return;
        // addNext_ counts the files taken and indexes File in the order Next yields them.
        const QString file = QString::fromStdString(adding_->File(addNext_++));
        // A file gone since it was probed ends the whole adding instead of being skipped.
        if (!platform::FileExists(file.toStdString())) {
            noteSkipped(file, QStringLiteral("文件不存在"));
            finishAdding();
            return;
        }
        // The last file ends the adding here as well: with 3 files, addNext_ reaches 3 == Count
        // after the third.
        if (addFile(file, *probed) == asStopped || addNext_ >= adding_->Count()) {
            finishAdding();
            return;
        }
        // Shows the files taken so far, e.g. "正在添加文件 2/5…".
        addStatus_->setText(QStringLiteral("正在添加文件 %1/%2…").arg(addNext_).arg(adding_->Count()));
    }
}

void TMainWindow::cancelAdding()
{
    // Cancelling keeps every job already taken into the list.
    if (adding_)
        finishAdding();
}

void TMainWindow::finishAdding()
{
    // The pump stops first, so no slice runs against the prober that is reset next.
    addPump_->stop();
    const bool wasAdding = adding_ != nullptr;
    adding_.reset();
    addStatus_->hide();
    addCancel_->hide();
    // Only a real adding disabled the groups. Start is left to updateListCommands, because it
    // depends on whether a job is left to convert.
    if (wasAdding) {
        setGroupEnabled(cgAdd, true);
        updateListCommands();
        unlockSettings();
    }
    const bool added = jobModel_->rowCount() > addRowsBefore_;
    if (added)
        selectLastAndFocus();
    // Skipped files are told even after a cancel. The lead line goes only to a folder add that
    // added nothing.
    tellSkipped(addFolder_ && !added ? QStringLiteral("在该目录没有发现可以用的视频或音频文件！") : QString());
}

void TMainWindow::addOneFile()
{
    // The pickers go back to their defaults before each add, even one that is then cancelled.
    pickers_.ResetDefaults();
    if (!librariesReady())
        return;
    const QString file = dialogs_.OpenFile ? dialogs_.OpenFile(lastAddFolder(kAddFilesKey)) : QString();
    // A cancelled dialog (empty answer) or a file that no longer exists ends the command quietly.
    if (file.isEmpty() || !platform::FileExists(file.toStdString()))
        return;
    keepAddFolder(kAddFilesKey, QFileInfo(file).absolutePath());
    startAdding({file}, false);
}

void TMainWindow::addManyFiles()
{
    pickers_.ResetDefaults();
    if (!librariesReady())
        return;
    const QStringList files = dialogs_.OpenFiles ? dialogs_.OpenFiles(lastAddFolder(kAddFilesKey)) : QStringList();
    // Only the first file is checked here; pumpAdding checks each of the others as it reaches it.
    if (files.isEmpty() || !platform::FileExists(files.front().toStdString()))
        return;
    keepAddFolder(kAddFilesKey, QFileInfo(files.front()).absolutePath());
    // Taken from the last to the first.
    startAdding(QStringList(files.rbegin(), files.rend()), false);
}

namespace {

// The files of a folder itself (no sub-folders), in name order.
QStringList FolderFiles(const QString& folder)
{
    QStringList files;
    const QDir dir(folder);
    // Hidden and system files are listed too, with no filter on extensions; files that are no
    // media are skipped by the adder.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        files << dir.filePath(name);
    return files;
}

}  // namespace

void TMainWindow::addFolder()
{
    pickers_.ResetDefaults();
    if (!librariesReady())
        return;
    const QString folder = dialogs_.ChooseFolder ? dialogs_.ChooseFolder(lastAddFolder(kAddFolderKey)) : QString();
    if (folder.isEmpty() || !platform::DirectoryExists(folder.toStdString()))
        return;
    keepAddFolder(kAddFolderKey, folder);
    const QStringList files = FolderFiles(folder);
    // Reversed like the multiple-file add, so the folder's last file by name is taken first.
    startAdding(QStringList(files.rbegin(), files.rend()), true);
}

void TMainWindow::addPaths(const QStringList& paths)
{
    // Drops and command-line files are ignored while the add group is off, e.g. during a run or
    // another adding.
    if (paths.isEmpty() || !groupEnabled(cgAdd))
        return;
    pickers_.ResetDefaults();
    if (!librariesReady())
        return;
    QStringList files;
    for (const QString& path : paths) {
        // A folder gives only its own files; sub-folders are not searched.
        if (QFileInfo(path).isDir())
            files << FolderFiles(path);
        else
            files << path;
    }
    // The first is taken first, as the user lists them.
    startAdding(files, false);
}

void TMainWindow::openFiles(const QStringList& paths)
{
    QStringList absolute;
    // Relative names from the command line are made absolute against the process's current folder.
    for (const QString& path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    runGuarded([this, &absolute] { addPaths(absolute); });
}

// ---- Renaming.

void TMainWindow::startRename()
{
    const int row = selectedRow();
    if (row < 0) {
        message(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("请先选中您需要重命名的项目！"));
        return;
    }
    // A double click reaches here whatever the commands show.
    if (!NeedsRun(jobModel_->Job(row))) {
        message(QMessageBox::Information, QStringLiteral("提示"),
                QStringLiteral("该任务已转换完成，输出文件不能再重命名！"));
        return;
    }
    const QRect cell = jobView_->visualRect(jobModel_->index(row, jcOutputFile));
    // The editor covers the output cell, 2 pixels in from its left edge and as wide as the column.
    nameEditor_->setGeometry(cell.left() + 2, cell.top(), jobView_->columnWidth(jcOutputFile), cell.height());
    const QString name = QString::fromStdString(jobModel_->Cell(row, jcOutputFile));
    // The extension is cut off: "clip.mp4" shows as "clip". dot > 0 leaves a name such as ".mp4"
    // whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    nameEditor_->setText(dot > 0 ? name.left(dot) : name);
    // The row is kept on the editor, because the selection can change before finishRename reads
    // it.
    nameEditor_->setProperty("row", row);
    nameEditor_->show();
    nameEditor_->setFocus();
    nameEditor_->selectAll();
}

QString TMainWindow::renameRefusal(int row, const QString& base, const std::string& name) const
{
    // The checks run in order, and the first refusal found is the one shown.
    if (base.trimmed().isEmpty())
        return QStringLiteral("文件名不能为空！");
    if (base.contains(QLatin1Char('/')) || base.contains(QChar(0)))
        return QStringLiteral("文件名不能包含 \"/\" 或空字符！");
    if (base == QStringLiteral(".") || base == QStringLiteral(".."))
        return QStringLiteral("文件名无效！");
    // Two jobs writing one file would overwrite each other's work.
    for (int other = 0; other < jobModel_->rowCount(); ++other)
        if (other != row && jobModel_->Job(other).OutputName == name)
            return QStringLiteral("该文件名已被其他任务使用！");
    // Nor may an output replace a file a job converts, nor, unless
    // overwriting is chosen, any other file already there.
    const std::string path = OutputFolder() + "/" + name;
    if (listedInput(path))
        return QStringLiteral("不能用输入文件的文件名！");
    // The job's own current output file is excluded, so keeping the same name is not refused as an
    // existing file.
    if (!OverwriteOutput() && platform::FileId(path).Exists() &&
        !platform::SameFile(path, jobModel_->Job(row).OutputPath))
        return QStringLiteral("该文件已存在！");
    return {};
}

void TMainWindow::cancelRename()
{
    nameEditor_->hide();
    FocusJobList();
}

void TMainWindow::finishRename()
{
    // renaming_ stops a second finishRename while its own message box holds the focus.
    if (!nameEditor_->isVisible() || renaming_)
        return;
    const QString text = nameEditor_->text();
    const int row = nameEditor_->property("row").toInt();
    // The row is gone because the list changed during the edit: the editor just hides and nothing
    // is changed.
    if (row < 0 || row >= jobModel_->rowCount()) {
        nameEditor_->hide();
        return;
    }
    // The pickers' current output extension is added back, e.g. "clip" + ".mp4".
    const std::string name = text.toStdString() + pickers_.OutputExtension();
    // A refused name changes nothing; the editor stays for another try.
    if (const QString refusal = renameRefusal(row, text, name); !refusal.isEmpty()) {
        renaming_ = true;
        message(QMessageBox::Information, QStringLiteral("提示"), refusal);
        renaming_ = false;
        nameEditor_->setFocus();
        nameEditor_->selectAll();
        return;
    }
    nameEditor_->hide();
    // The name and path change in one edit, the path built from the current output folder.
    jobModel_->Edit(row, [&](TJob& job) {
        job.OutputName = name;
        job.OutputPath = OutputFolder() + "/" + name;
    });
    FocusJobList();
}

void TMainWindow::listClicked()
{
    // Only a click that leaves no row selected stops the preview, and only when a hook is set.
    if (selectedRow() < 0 && previewStop_)
        previewStop_();
}

}  // namespace vexa::app
