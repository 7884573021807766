#pragma once
// What the converter shows while it runs: one live line per converting job
// on a terminal, plain lines otherwise, or one JSON object per event.
// Everything is printed from the main thread.
#include "cli/batch.h"
#include "engine/records.h"

#include <map>
#include <string>
#include <vector>

namespace vexa::cli {

struct TJobState {
    int number = 0;  // from 1, in the run's list
    std::string input;
    std::string output;
    // jsPresent: not converted, its output exists (a run resumed).
    enum TState { jsWaiting, jsRunning, jsFinished, jsFailed, jsStopped, jsSkipped, jsPresent } state = jsWaiting;
    std::string message;
    TProgressInfo progress;
    bool inputEndedEarly = false;  // finished, but the input was shorter than it declared
};

const char* StateText(const TJobState& job);

// Columns are padded by display width: a Chinese character takes two cells.
int DisplayWidth(const std::string& utf8);

class TConsole {
public:
    explicit TConsole(bool json);

    // A one-line message on standard error.
    void Error(const std::string& text);
    // Main thread: a progress event of a run task.
    void Progress(int task, const TJobState& job, const std::string& line);
    // Any thread (under the caller's lock): an end event to show later.
    void QueueEnd(const TTerminateInfo& info);
    // Main thread, under the caller's lock: shows the queued end events.
    void FlushEnds(const std::vector<TJobState>& states, const std::vector<int>& taskToState);
    // The table of every job and how it ended.
    void Summary(const std::vector<TJobState>& states);

    // Which machine and share of a batch the events come from.
    void SetOrigin(std::string host, std::string shard);
    // Main thread: a job left alone because its output exists.
    void Present(const TJobState& job);
    // The run's last line, for a scheduler's log: "vexa-cli summary ..." or
    // the "summary" event.
    void Totals(const TRunTotals& totals);

private:
    void ClearLive();
    void DrawLive();

    bool json_;
    bool tty_;
    std::map<int, std::string> live_;  // task -> its live line
    int drawn_ = 0;                    // live lines on screen
    std::vector<TTerminateInfo> ends_;
    std::string host_, shard_ = "1/1";
};

// A JSON string of any bytes: each byte that is not part of well-formed
// UTF-8 reads \ufffd, control characters are escaped.
std::string JsonString(const std::string& text);

// The JSON event lines of play, one object a line; times in seconds.
void PrintPlayOpen(const std::string& file, double duration);
void PrintPlayState(const char* state);
void PrintPlayPosition(double position, double duration);

}  // namespace vexa::cli
