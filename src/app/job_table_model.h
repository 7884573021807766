#pragma once
// The job list as a Qt table model: every change to the jobs goes through
// here so the view follows and listeners hear of it; the jobs themselves
// live in TJobList and are shown through their column texts.
#include "jobs/job_list.h"

#include <QAbstractTableModel>

#include <functional>

namespace vexa {
struct TProgressInfo;
}

namespace vexa::app {

class TJobTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TJobTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const TJobList& Jobs() const { return jobs_; }
    const TJob& Job(int row) const { return jobs_.Job(row); }
    std::string Cell(int row, int column) const { return jobs_.Cell(row, column); }

    // False, with nothing changed, when the list is full.
    bool Append(TJob job);
    void Remove(int row);
    void Clear();
    void Exchange(int a, int b);
    // Replaces every job (a list read back from a file).
    void Assign(std::vector<TJob> jobs);
    // Changes one job; raises outside the list, and an edit that raises
    // leaves the job as it was.
    void Edit(int row, const std::function<void(TJob&)>& edit);
    // The run's events: the row's progress columns change.
    void TakeProgress(int row, const TProgressInfo& info);
    void TakeEnd(int row, bool finished);
    void MarkFailed(int row);
    // The engine's check tasks are gone: no job names one any more.
    void ForgetCheckTasks();

    // Caption and width of a column; hidden columns have width 0.
    static QString ColumnCaption(int column);
    static int ColumnWidth(int column);

signals:
    // After every change of the list or of a job's settings, and when a job
    // finishes or fails; progress between does not count. A window keeps
    // its saved list current by this.
    void jobsChanged();

private:
    void RowChanged(int row, bool announce);

    TJobList jobs_;
};

}  // namespace vexa::app
