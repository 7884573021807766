/*
 * Keeps the jobs in a vector in run order. Methods taking a row go through CheckRow, which raises
 * outside the list. Append (by refusing) and Assign (by raising) cap the size at kSlotCount.
 */
#include "jobs/job_list.h"

#include "jobs/job_columns.h"
#include "platform/error.h"

#include <utility>

namespace vexa::app {

void TJobList::CheckRow(int row) const
{
    // Count bounds the check, so with three jobs row 3 raises.
    if (row < 0 || row >= Count())
        RaiseFmt("List index out of bounds (%d)", row);
}

const TJob& TJobList::Job(int row) const
{
    CheckRow(row);
    return jobs_[static_cast<size_t>(row)];
}

TJob& TJobList::Job(int row)
{
    CheckRow(row);
    return jobs_[static_cast<size_t>(row)];
}

std::string TJobList::Cell(int row, int column) const
{
    const TJob& job = Job(row);
    if (column < 0 || column >= kJobColumnCount)
        RaiseFmt("Column %d out of bounds", column);
    return JobColumnText(job, column);
}

bool TJobList::Append(TJob job)
{
    if (IsFull())
        return false;
    jobs_.push_back(std::move(job));
    return true;
}

void TJobList::Remove(int row)
{
    CheckRow(row);
    // The number is read before the erase. A negative number leaves the other jobs alone;
    // otherwise removing number 2 turns 3 and 5 into 2 and 4 and keeps 1.
    const int removed = jobs_[static_cast<size_t>(row)].CheckTask;
    jobs_.erase(jobs_.begin() + row);
    if (removed < 0)
        return;
    for (TJob& job : jobs_)
        if (job.CheckTask > removed)
            --job.CheckTask;
}

void TJobList::Clear()
{
    jobs_.clear();
}

void TJobList::Exchange(int a, int b)
{
    CheckRow(a);
    CheckRow(b);
    std::swap(jobs_[static_cast<size_t>(a)], jobs_[static_cast<size_t>(b)]);
}

void TJobList::Assign(std::vector<TJob> jobs)
{
    if (static_cast<int>(jobs.size()) > kSlotCount)
        RaiseFmt("%zu jobs are more than the list holds (%d)", jobs.size(), kSlotCount);
    jobs_ = std::move(jobs);
}

}  // namespace vexa::app
