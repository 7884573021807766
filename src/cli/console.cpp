/*
 * Turns the converter's and play's events into output in one of three forms: plain lines, a live
 * terminal block, or one compact JSON object per line. On a terminal, TConsole keeps one live line
 * per task in live_ and counts the lines on screen in drawn_. Every other print first erases that
 * block with cursor-up and erase-line escapes, then writes, then redraws the block, so the block
 * stays below the permanent lines. End events are collected by QueueEnd and printed by FlushEnds,
 * which finds each job through taskToState. Text bound for JSON passes through ValidUtf8 and Dump.
 */
#include "cli/console.h"

#include "platform/paths.h"
#include "platform/utf8.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace vexa::cli {

// Both jsSkipped and jsPresent read "skipped". A finished job whose input ended early gets the
// longer text. A value outside the enum yields an empty string.
const char* StateText(const TJobState& j)
{
    switch (j.state) {
    case TJobState::jsWaiting:
        return "waiting";
    case TJobState::jsRunning:
        return "running";
    case TJobState::jsFinished:
        return j.inputEndedEarly ? "finished, input ended early" : "finished";
    case TJobState::jsFailed:
        return "failed";
    case TJobState::jsStopped:
        return "stopped";
    case TJobState::jsSkipped:
    case TJobState::jsPresent:
        return "skipped";
    }
    return "";
}

// Decodes the UTF-8 lead byte by hand without checking the continuation bytes. A stray
// continuation byte counts as one cell. Only the listed ranges count as two cells; everything else
// counts as one. For example, "中a" gives E4 B8 AD → 0x4E2D, which lies in 0x2E80–0xA4CF, so the
// width is 2 + 1 = 3.
int DisplayWidth(const std::string& s)
{
    int width = 0;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            len = 2;
        }
        // A sequence cut off at the end of the string uses only the bytes present. i may then pass
        // size(), which ends the loop.
        for (size_t k = 1; k < len && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

namespace {

using platform::Utf8SequenceAt;
using Json = nlohmann::ordered_json;

// A file name is bytes; JSON text is Unicode. Each byte that is not part of
// well-formed UTF-8 becomes the replacement character, one per byte.
std::string ValidUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // A length of 0 from Utf8SequenceAt means no valid sequence starts at i. For example, "a\xFFb"
    // becomes "a", U+FFFD, "b".
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceAt(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

// The library escapes quotes, backslashes and the control characters below
// U+0020. The replacement character is written as an escape too, so a byte
// that was replaced reads as such on any terminal, and so is DEL, which a
// terminal would act on.
std::string Dump(const Json& value)
{
    // The indent of -1 gives a single line, and ensure_ascii false keeps UTF-8 as raw bytes. The
    // replace handler covers strings that did not pass through ValidUtf8.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping two bytes here, plus the loop's ++i, passes the whole three-byte sequence. A
        // U+FFFD that was already in the input is escaped the same way.
        if (text.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            out += "\\ufffd";
            i += 2;
        } else if (text[i] == '\x7F') {
            out += "\\u007f";
        } else {
            out += text[i];
        }
    }
    return out;
}

void PrintJson(const Json& value)
{
    std::printf("%s\n", Dump(value).c_str());
}

// Numbers keep the precision the events have always had.
double Rounded(double x, int decimals)
{
    // For example, Rounded(12.34567, 3) rounds 12345.67 to 12346, then divides by 1000 to give
    // 12.346.
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

}  // namespace

std::string JsonString(const std::string& text)
{
    // The result includes the surrounding quotes.
    return Dump(Json(ValidUtf8(text)));
}

void PrintPlayOpen(const std::string& file, double duration)
{
    PrintJson(Json{{"event", "open"}, {"file", ValidUtf8(file)}, {"duration", Rounded(duration, 3)}});
}

void PrintPlayState(const char* state)
{
    PrintJson(Json{{"event", "state"}, {"state", state}});
}

void PrintPlayPosition(double position, double duration)
{
    PrintJson(Json{{"event", "position"}, {"position", Rounded(position, 3)}, {"duration", Rounded(duration, 3)}});
}

// Live lines are only drawn when not in JSON mode and stdout is a terminal. JSON output never
// contains escapes, even on a terminal.
TConsole::TConsole(bool json) : json_(json), tty_(!json && ::isatty(STDOUT_FILENO)) {}

void TConsole::ClearLive()
{
    // Each pass moves the cursor up one line and erases it. drawn_ ends at 0, so a second call
    // does nothing.
    for (; drawn_ > 0; --drawn_)
        std::fputs("\033[1A\033[2K", stdout);
}

void TConsole::DrawLive()
{
    // The std::map keeps the lines in ascending task order.
    for (const auto& [task, line] : live_)
        std::printf("%s\n", line.c_str());
    // drawn_ matches exactly the lines just printed, which is what the next ClearLive erases.
    drawn_ = static_cast<int>(live_.size());
    std::fflush(stdout);
}

void TConsole::Error(const std::string& text)
{
    // stdout is flushed before stderr is written, so the erase escapes reach the terminal before
    // the message does.
    if (tty_) {
        ClearLive();
        std::fflush(stdout);
    }
    std::fprintf(stderr, "vexa-cli: %s\n", text.c_str());
    if (tty_)
        DrawLive();
}

void TConsole::Progress(int task, const TJobState& job, const std::string& line)
{
    const TProgressInfo& p = job.progress;
    // Sizes and times go out unrounded. Only quality, to 2 decimals, and bitrate, to 1, are
    // rounded.
    if (json_) {
        PrintJson(Json{{"event", "progress"},
                       {"task", task},
                       {"job", job.number},
                       {"host", ValidUtf8(host_)},
                       {"shard", shard_},
                       {"input", ValidUtf8(job.input)},
                       {"output", ValidUtf8(job.output)},
                       {"frame", p.FrameNumber},
                       {"fps", p.FPS},
                       {"quality", Rounded(p.Quality, 2)},
                       {"bitrate_kbps", Rounded(p.BitRate, 1)},
                       {"size", p.CurrentSize},
                       {"time_us", p.CurrentDuration},
                       {"total_us", p.TotalDuration}});
        std::fflush(stdout);
        return;
    }
    if (!tty_) {
        std::printf("[%d] %s\n", job.number, line.c_str());
        std::fflush(stdout);
        return;
    }
    // This task's line is replaced and the whole block is redrawn.
    ClearLive();
    live_[task] = "[" + std::to_string(job.number) + "] " + line;
    DrawLive();
}

void TConsole::QueueEnd(const TTerminateInfo& info)
{
    // Only stores the event. Nothing is printed until FlushEnds runs on the main thread.
    ends_.push_back(info);
}

void TConsole::FlushEnds(const std::vector<TJobState>& states, const std::vector<int>& taskToState)
{
    if (ends_.empty())
        return;
    if (tty_)
        ClearLive();
    for (const TTerminateInfo& e : ends_) {
        // A TaskIndex outside taskToState leaves job null. JSON still prints the event with zero
        // and empty fields, while text mode skips it.
        const TJobState* job = e.TaskIndex >= 0 && e.TaskIndex < static_cast<int>(taskToState.size())
                                   ? &states[static_cast<size_t>(taskToState[static_cast<size_t>(e.TaskIndex)])]
                                   : nullptr;
        if (json_) {
            PrintJson(Json{{"event", "end"},
                           {"task", e.TaskIndex},
                           {"job", job ? job->number : 0},
                           {"host", ValidUtf8(host_)},
                           {"shard", shard_},
                           {"input", ValidUtf8(job ? job->input : "")},
                           {"output", ValidUtf8(job ? job->output : "")},
                           {"finished", e.Finished},
                           {"exception", e.Exception},
                           {"input_ended_early", job && job->inputEndedEarly},
                           {"message", ValidUtf8(e.ExceptionMsg.empty() && job ? job->message : e.ExceptionMsg)}});
            continue;
        }
        // The ended task's live line is removed so the redraw below leaves it out.
        live_.erase(e.TaskIndex);
        if (!job)
            continue;
        std::printf("[%d] %s: %s%s%s\n", job->number, platform::ExtractFileName(job->input).c_str(), StateText(*job),
                    e.ExceptionMsg.empty() ? "" : ": ", e.ExceptionMsg.c_str());
    }
    // Clearing ends_ makes each queued end print exactly once.
    ends_.clear();
    if (tty_)
        DrawLive();
    std::fflush(stdout);
}

void TConsole::Summary(const std::vector<TJobState>& states)
{
    // In JSON mode the table goes to stderr, so stdout holds only JSON lines.
    FILE* out = json_ ? stderr : stdout;
    if (tty_)
        ClearLive();
    const char* heads[] = {"input", "output", "status", "message"};
    // Only three widths are kept: the message column is last and is not padded.
    int widths[3] = {DisplayWidth(heads[0]), DisplayWidth(heads[1]), DisplayWidth(heads[2])};
    for (const TJobState& s : states) {
        widths[0] = std::max(widths[0], DisplayWidth(s.input));
        widths[1] = std::max(widths[1], DisplayWidth(s.output));
        widths[2] = std::max(widths[2], DisplayWidth(StateText(s)));
    }
    // Pads by display width and then adds two spaces. With width 6, "ab" is followed by 4 pad
    // spaces and then 2 more.
    auto cell = [&](const std::string& text, int width) {
        std::fputs(text.c_str(), out);
        for (int pad = width - DisplayWidth(text); pad > 0; --pad)
            std::fputc(' ', out);
        std::fputs("  ", out);
    };
    std::fputc('\n', out);
    cell(heads[0], widths[0]);
    cell(heads[1], widths[1]);
    cell(heads[2], widths[2]);
    std::fprintf(out, "%s\n", heads[3]);
    for (const TJobState& s : states) {
        cell(s.input, widths[0]);
        cell(s.output, widths[1]);
        cell(StateText(s), widths[2]);
        std::fprintf(out, "%s\n", s.message.c_str());
    }
    std::fflush(out);
}

void TConsole::SetOrigin(std::string host, std::string shard)
{
    host_ = std::move(host);
    // Until this is called, host_ is empty and shard_ is "1/1".
    shard_ = std::move(shard);
}

void TConsole::Present(const TJobState& job)
{
    if (json_) {
        PrintJson(Json{{"event", "skipped"},
                       {"job", job.number},
                       {"host", ValidUtf8(host_)},
                       {"shard", shard_},
                       {"input", ValidUtf8(job.input)},
                       {"output", ValidUtf8(job.output)},
                       {"message", job.message}});
    } else {
        // Same clear, print, redraw order as Error, which keeps the live block at the bottom.
        if (tty_)
            ClearLive();
        std::printf("[%d] %s: skipped: %s\n", job.number, platform::ExtractFileName(job.input).c_str(),
                    job.message.c_str());
        if (tty_)
            DrawLive();
    }
    std::fflush(stdout);
}

void TConsole::Totals(const TRunTotals& t)
{
    if (json_) {
        PrintJson(Json{{"event", "summary"},
                       {"host", ValidUtf8(host_)},
                       {"shard", shard_},
                       {"jobs", t.jobs},
                       {"finished", t.finished},
                       {"present", t.present},
                       {"failed", t.failed},
                       {"stopped", t.stopped},
                       {"skipped", t.skipped},
                       {"input_bytes", t.inputBytes},
                       {"output_bytes", t.outputBytes},
                       {"wall_s", Rounded(t.wallSeconds, 3)},
                       {"cpu_s", Rounded(t.cpuSeconds, 3)}});
    } else {
        // The byte counts are cast to long long to match %lld.
        std::printf("vexa-cli summary host=%s shard=%s jobs=%d finished=%d present=%d failed=%d stopped=%d skipped=%d "
                    "input_bytes=%lld output_bytes=%lld wall_s=%.3f cpu_s=%.3f\n",
                    host_.c_str(), shard_.c_str(), t.jobs, t.finished, t.present, t.failed, t.stopped, t.skipped,
                    static_cast<long long>(t.inputBytes), static_cast<long long>(t.outputBytes), t.wallSeconds,
                    t.cpuSeconds);
    }
    std::fflush(stdout);
}

}  // namespace vexa::cli
