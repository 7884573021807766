// The window side of the category, format and option pickers: user choices
// go to the picker model, and the widgets are redrawn from it afterwards.
#include "app/main_window.h"

#include "app/icons.h"
#include "app/office_combo_box.h"
#include "app/options_dialog.h"
#include "app/preview_panel.h"
#include "jobs/job_records.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>

namespace vexa::app {

using namespace catalogue;

namespace {

QString Text(std::string_view text)
{
    // A string_view need not end in a null, so its length is passed explicitly; the bytes are read
    // as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TMainWindow::refillFormats()
{
    // Every picker call goes through runPickerCall, so the widgets are redrawn from the model
    // whether the call succeeds or throws.
    runPickerCall([this] { pickers_.RefillFormats(); });
}

void TMainWindow::chooseCategory(int category)
{
    runPickerCall([this, category] { pickers_.SetCategoryIndex(category); });
}

void TMainWindow::chooseFormat(int format)
{
    runPickerCall([this, format] { pickers_.SetFormatIndex(format); });
}

void TMainWindow::chooseOption(TOptionKind kind, int index)
{
    runPickerCall([this, kind, index] { pickers_.SelectOption(kind, index); });
}

void TMainWindow::runPickerCall(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        // On an Error the widgets are synced before the message, so they show the model's state
        // after the failed call rather than the rejected choice.
        syncPickers();
        message(QMessageBox::Critical, QString::fromUtf8(kAppTitle), QString::fromStdString(e.what()));
        return;
    }
    syncPickers();
}

void TMainWindow::syncPickers()
{
    // The blockers keep clear and setCurrentIndex from firing the window's choose handlers, which
    // would call back into the model in the middle of the sync.
    const QSignalBlocker categoryBlock(category_);
    const QSignalBlocker formatBlock(format_);
    category_->setCurrentIndex(pickers_.CategoryIndex());

    const std::span<const TFormatItem> formats = pickers_.FormatItems();
    // The format list is rebuilt only when the model hands out a different span (other pointer or
    // size) or the combo count disagrees; otherwise only the current index moves.
    if (formats.data() != shownFormats_.data() || formats.size() != shownFormats_.size() ||
        format_->count() != static_cast<int>(formats.size())) {
        format_->clear();
        for (const TFormatItem& item : formats)
            format_->addOfficeItem(FormatIcon(item.ImageIndex), Text(item.Title), Text(item.Caption));
        // Only the span is kept, for the pointer and size comparison on the next sync.
        shownFormats_ = formats;
    }
    format_->setCurrentIndex(pickers_.FormatIndex());

    for (int k = 0; k < kOptionKindCount; ++k) {
        const auto kind = static_cast<TOptionKind>(k);
        QComboBox* combo = optionPickers_[kind];
        const TOptionPicker& picker = pickers_.Picker(kind);
        const QSignalBlocker block(combo);
        // Option combos are compared item by item by text; the same count with one differing
        // caption still triggers a rebuild.
        bool same = combo->count() == static_cast<int>(picker.Items().size());
        for (int i = 0; same && i < combo->count(); ++i)
            same = combo->itemText(i) == Text(picker.Items()[static_cast<size_t>(i)]);
        if (!same) {
            combo->clear();
            for (std::string_view item : picker.Items())
                combo->addItem(Text(item));
        }
        // Set after any rebuild, because clear resets the current index.
        combo->setCurrentIndex(picker.ItemIndex());
    }
    // Enabling is redone last, since a new format can switch a picker's own Enabled.
    syncPickerEnabled();
}

void TMainWindow::syncPickerEnabled()
{
    // A video picker of an audio-only format stays off even when the
    // settings come back on after a run.
    for (int k = 0; k < kOptionKindCount; ++k) {
        const auto kind = static_cast<TOptionKind>(k);
        optionPickers_[kind]->setEnabled(settingsEnabled_ && pickers_.Picker(kind).Enabled());
    }
}

void TMainWindow::jobSelectionChanged()
{
    // Run first, because the rename command depends on the selection even when nothing is
    // selected.
    updateListCommands();
    const int row = selectedRow();
    if (row < 0)
        return;
    // A job that cannot be shown again leaves the pickers where they are.
    const TJob job = jobModel_->Job(row);
    try {
        // An Error here is swallowed. The sync below then redraws whatever the model holds, and
        // the preview still opens the job's file.
        pickers_.RestoreSelection(job.PresetKey, job.Options);
    } catch (const Error&) {
    }
    syncPickers();
    preview_->seekSlider()->setValue(0);
    // The preview opens the selected job's input file.
    playerFileName_ = QString::fromStdString(job.InputFile);
    openPreview();
}

// ---- TPickerHost.

bool TMainWindow::HasSelectedRow() const
{
    return selectedRow() >= 0;
}

TSelectedJob TMainWindow::SelectedJob() const
{
    // selectedRow() is -1 without a selection, so this relies on HasSelectedRow having been true;
    // the same holds for SetSelectedJob.
    return PickerView(jobModel_->Job(selectedRow()));
}

void TMainWindow::SetSelectedJob(const TSelectedJob& selected)
{
    jobModel_->Edit(selectedRow(), [&selected](TJob& job) { TakePickerView(job, selected); });
}

std::string TMainWindow::OutputFolder() const
{
    // Reads the box text directly rather than fileOutPutPath_.
    return folderBox_->text().toStdString();
}

bool TMainWindow::OverwriteOutput() const
{
    // False until optionsDialog_ exists.
    return optionsDialog_ && optionsDialog_->overwriteOutput();
}

bool TMainWindow::listedInput(const std::string& path) const
{
    // Inputs are compared by file identity, so two spellings of the same file match; a path that
    // does not exist is never counted as listed.
    const platform::TFileId id = platform::FileId(path);
    if (!id.Exists())
        return false;
    for (int row = 0; row < jobModel_->rowCount(); ++row)
        if (platform::FileId(jobModel_->Job(row).InputFile) == id)
            return true;
    return false;
}

// Overwriting replaces files on disk, never another job's output or an
// input a job has yet to read.
bool TMainWindow::NameReserved(const std::string& path) const
{
    // Outputs match only by exact path string, while inputs match by identity through listedInput.
    for (int row = 0; row < jobModel_->rowCount(); ++row)
        if (jobModel_->Job(row).OutputPath == path)
            return true;
    return listedInput(path);
}

void TMainWindow::FocusJobList()
{
    jobView_->setFocus();
}

}  // namespace vexa::app
