#pragma once
// The job store: typed jobs in run order, at most kSlotCount of them. A slot
// is a place in the list: slot i is in use exactly while job i exists.
#include "jobs/job.h"

#include <string>
#include <vector>

namespace vexa::app {

inline constexpr int kSlotCount = 501;

class TJobList {
public:
    int Count() const { return static_cast<int>(jobs_.size()); }
    // No slot is free: a further job must be refused.
    bool IsFull() const { return Count() >= kSlotCount; }
    bool SlotUsed(int slot) const { return slot >= 0 && slot < Count(); }
    // -1 when none is free.
    int FirstFreeSlot() const { return IsFull() ? -1 : Count(); }

    // Access raises vexa::Error outside the list.
    const TJob& Job(int row) const;
    TJob& Job(int row);
    const std::vector<TJob>& Jobs() const { return jobs_; }
    // The text a column shows for a job.
    std::string Cell(int row, int column) const;

    // False, with nothing changed, when every slot is in use.
    bool Append(TJob job);
    // Check-task numbers above the removed job's drop by one, as the engine's
    // task list closes the gap.
    void Remove(int row);
    void Clear();
    void Exchange(int a, int b);
    // Replaces the whole list (a list read back from a file); raises
    // vexa::Error, changing nothing, for more jobs than slots.
    void Assign(std::vector<TJob> jobs);

private:
    void CheckRow(int row) const;

    std::vector<TJob> jobs_;
};

}  // namespace vexa::app
