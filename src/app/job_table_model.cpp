/*
 * Exposes the job list to Qt views as a flat table, bracketing every change with the begin/end or
 * dataChanged notices that Qt needs. Every cell's text comes from JobColumnText. Run events update
 * rows in place. Only changes the list should keep emit jobsChanged, so progress ticks never cause
 * a save.
 */
#include "app/job_table_model.h"

#include "jobs/job_columns.h"
#include "jobs/job_records.h"

namespace vexa::app {

TJobTableModel::TJobTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QString TJobTableModel::ColumnCaption(int column)
{
    const std::string_view caption = JobColumnCaption(column);
    return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

int TJobTableModel::ColumnWidth(int column)
{
    return JobColumnWidth(column);
}

int TJobTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so only the invisible root has rows, as Qt expects of a table model.
    return parent.isValid() ? 0 : jobs_.Count();
}

int TJobTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kJobColumnCount;
}

QVariant TJobTableModel::data(const QModelIndex& index, int role) const
{
    // Tooltips carry the same text as the cell, so a clipped cell can be read in full. Any other
    // role, or a row past the end, gives an empty value.
    if (!index.isValid() || index.row() >= jobs_.Count() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return QString::fromStdString(JobColumnText(jobs_.Job(index.row()), index.column()));
}

QVariant TJobTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return ColumnCaption(section);
}

Qt::ItemFlags TJobTableModel::flags(const QModelIndex& index) const
{
    // There is no ItemIsEditable flag: renaming goes through the window's own line editor, not the
    // view's.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool TJobTableModel::Append(TJob job)
{
    if (jobs_.IsFull())
        return false;
    // First and last are both Count(), so exactly one new row is announced at the end. The full
    // check comes first so that no notice is sent for a row that is never added.
    beginInsertRows({}, jobs_.Count(), jobs_.Count());
    jobs_.Append(std::move(job));
    endInsertRows();
    emit jobsChanged();
    return true;
}

void TJobTableModel::Remove(int row)
{
    jobs_.Job(row);  // raises outside the list before the view is told anything
    // For example, removing row 1 of four leaves three rows, and the task-number column of rows 0
    // to 2 is refreshed.
    beginRemoveRows({}, row, row);
    jobs_.Remove(row);
    endRemoveRows();
    // Check-task numbers of later rows changed.
    if (jobs_.Count() > 0)
        emit dataChanged(index(0, jcTaskNumber), index(jobs_.Count() - 1, jcTaskNumber));
    emit jobsChanged();
}

void TJobTableModel::Clear()
{
    beginResetModel();
    jobs_.Clear();
    endResetModel();
    emit jobsChanged();
}

void TJobTableModel::Assign(std::vector<TJob> jobs)
{
    beginResetModel();
    // beginResetModel must be paired with endResetModel even when Assign throws, or attached views
    // stay in the reset state. jobsChanged is sent only on success.
    try {
        jobs_.Assign(std::move(jobs));
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
    emit jobsChanged();
}

void TJobTableModel::Exchange(int a, int b)
{
    // The rows keep their places in the view, so both are refreshed whole rather than announced as
    // moved.
    jobs_.Exchange(a, b);
    emit dataChanged(index(a, 0), index(a, kJobColumnCount - 1));
    emit dataChanged(index(b, 0), index(b, kJobColumnCount - 1));
    emit jobsChanged();
}

void TJobTableModel::RowChanged(int row, bool announce)
{
    emit dataChanged(index(row, 0), index(row, kJobColumnCount - 1));
    if (announce)
        emit jobsChanged();
}

void TJobTableModel::Edit(int row, const std::function<void(TJob&)>& edit)
{
    // The edit works on a copy, so an edit that throws leaves the stored job as it was. An edit
    // that changes nothing sends no signal and therefore no save.
    TJob job = jobs_.Job(row);
    edit(job);
    if (job == jobs_.Job(row))
        return;
    jobs_.Job(row) = std::move(job);
    RowChanged(row, true);
}

void TJobTableModel::TakeProgress(int row, const TProgressInfo& info)
{
    app::TakeProgress(jobs_.Job(row), info);
    // Progress refreshes the row without announcing, so the frequent ticks do not set off a save.
    RowChanged(row, false);
}

void TJobTableModel::TakeEnd(int row, bool finished)
{
    app::TakeEnd(jobs_.Job(row), finished);
    // Only a finished job announces. One that ended otherwise just refreshes its row.
    RowChanged(row, finished);
}

void TJobTableModel::MarkFailed(int row)
{
    jobs_.Job(row).Progress.State = rsFailed;
    RowChanged(row, true);
}

void TJobTableModel::ForgetCheckTasks()
{
    bool changed = false;
    for (int row = 0; row < jobs_.Count(); ++row) {
        TJob& job = jobs_.Job(row);
        // The column is refreshed only if at least one job named a task before the reset.
        changed = changed || job.CheckTask >= 0;
        job.CheckTask = -1;
    }
    if (changed && jobs_.Count() > 0)
        emit dataChanged(index(0, jcTaskNumber), index(jobs_.Count() - 1, jcTaskNumber));
}

}  // namespace vexa::app
