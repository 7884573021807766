/*
 * Routes the media libraries' log output and the program's own messages to one handler held by a
 * single process-wide TFFLogger. Once installed, AVLogCallback joins each thread's fragments into
 * whole lines in a per-thread TLogItem and hands every complete line to the current instance; a
 * TLibraryErrorCapture on the same thread also keeps the first error line. Fire either calls the
 * handler at once, or, when triggerInMain_ is set, runs it on the main thread: other threads queue
 * lines in the shared TRelay and post a single drain. The level set here is mirrored into the
 * libraries' own level, which is held at error or above while the callback is installed.
 */
#include "media/ffmpeg_logger.h"

#include "media/av_entries.h"
#include "platform/error.h"
#include "platform/main_thread.h"
#include "platform/thread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

namespace vexa {

// Outlives the logger when a drain is still queued on the main thread: that
// drain then finds no handler and drops what is left.
struct TFFLogger::TRelay {
    std::mutex lock;  // everything below
    TLogEvent handler;
    std::deque<TLogInfo> lines;
    bool drainQueued = false;  // a drain is posted and has not found the queue empty yet

    // Main thread. One line at a time, so a drain that a handler starts
    // (by serving hand-offs) keeps the order.
    void Drain()
    {
        // The handler runs outside the lock, so a handler that logs again or calls SetOnLog does
        // not block on it; a line queued meanwhile is taken by the next pass.
        for (;;) {
            TLogInfo info;
            TLogEvent h;
            {
                std::lock_guard<std::mutex> g(lock);
                if (lines.empty())
                    return;
                info = std::move(lines.front());
                lines.pop_front();
                // The handler is copied for each line, so a handler replaced or cleared while
                // draining takes effect from the next line on.
                h = handler;
            }
            if (h)
                h(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
        }
    }

    // The task that Fire posts. drainQueued is cleared only under the lock with the queue seen
    // empty, so a line Fire pushed after Drain returned (without posting, since drainQueued was
    // still true) is drained by the next pass.
    void PostedDrain()
    {
        for (;;) {
            Drain();
            std::lock_guard<std::mutex> g(lock);
            if (lines.empty()) {
                drainQueued = false;
                return;
            }
        }
    }
};

namespace {

// The last level handed to the libraries, in their units, read by the callback on any thread;
// LogLevelFromLib(32) gives 32/8+1 = 5, the level LogLevelName calls "info".
std::atomic<int> g_cachedLibLevel{32};
// While true, ApplyLibLevel holds the library level at AV_LOG_ERROR or above.
std::atomic<bool> g_callbackInstalled{false};
// Set by a TLibraryErrorCapture for its lifetime, on the thread that made it.
thread_local TLibraryErrorCapture* t_capture = nullptr;

// The libraries drop a message above their own level before our callback
// sees it: errors always come through, for a capture to see them.
void ApplyLibLevel(int level)
{
    // The cache keeps the requested level, not the raised one, so the callback still drops lines
    // the user did not ask for after a capture has seen the errors.
    g_cachedLibLevel.store(level);
    if (AV.av_log_set_level)
        AV.av_log_set_level(g_callbackInstalled.load() ? std::max(level, AV_LOG_ERROR) : level);
}

// Guards g_instance only, and is never held while a handler runs.
std::mutex g_instanceLock;
TFFLogger* g_instance = nullptr;
std::unique_ptr<TFFLogger> g_ownedInstance;  // one made on demand, freed at exit

// Unfinished library lines, one per thread that ever logged. Items are never
// removed, so a pointer to one stays valid; each item's text is touched only
// by its own thread.
struct TLogItem {
    uint32_t ThreadID;
    std::string LogMsg;
    TLogItem* Next;
};

struct TLogList {
    std::mutex FLock;
    TLogItem* FHeader = nullptr;
    ~TLogList()
    {
        while (FHeader) {
            TLogItem* n = FHeader->Next;
            delete FHeader;
            FHeader = n;
        }
    }
    // Linear search under the lock; a thread seen for the first time gets a new item at the head
    // of the list.
    TLogItem* ItemFor(uint32_t tid)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (TLogItem* i = FHeader; i; i = i->Next)
            if (i->ThreadID == tid)
                return i;
        FHeader = new TLogItem{tid, {}, FHeader};
        return FHeader;
    }
};

TLogList& LogList()
{
    // Made on first use and destroyed at exit, deleting every item.
    static TLogList list;
    return list;
}

void AVLogCallback(void* avcl, int level, const char* fmt, va_list vl)
{
    // A capture sees error lines even when the level filter below would drop them; it formats from
    // its own copy because vl is read again below.
    if (t_capture && level <= AV_LOG_ERROR) {
        char text[1024];
        va_list copy;
        va_copy(copy, vl);
        (AV.vsnprintf ? AV.vsnprintf : &std::vsnprintf)(text, sizeof text, fmt, copy);
        va_end(copy);
        t_capture->Take(text);
    }
    if (level > g_cachedLibLevel.load(std::memory_order_relaxed))
        return;
    const uint32_t tid = platform::CurrentThreadId();
    // The item is this thread's own, so its text is changed below without a lock.
    TLogItem* item = LogList().ItemFor(tid);

    char buf[2048];
    buf[0] = '\0';
    size_t used = 0;
    auto snprintf_ = AV.snprintf ? AV.snprintf : &std::snprintf;
    auto vsnprintf_ = AV.vsnprintf ? AV.vsnprintf : &std::vsnprintf;
    // The "[name @ address]" prefix goes only at the start of a line, when nothing of this
    // thread's line is pending, so a line built from several calls carries it once.
    if (avcl && item->LogMsg.empty()) {
        const AVClass* avc = *static_cast<AVClass**>(avcl);
        if (avc) {
            const char* name = avc->item_name ? avc->item_name(avcl) : avc->class_name;
            const int n = snprintf_(buf, sizeof buf, "[%s @ %p]", name ? name : "", avcl);
            // snprintf returns the length it wanted, not what it wrote: a 3000-character prefix
            // gives n = 3000, capped to used = 2047, which leaves one byte for the terminator at
            // buf + used.
            used = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buf - 1);
        }
    }
    va_list copy;
    va_copy(copy, vl);
    vsnprintf_(buf + used, sizeof buf - used, fmt, copy);
    va_end(copy);
    item->LogMsg += buf;

    size_t eol;
    // Each complete line is cut off and delivered; text after the last newline waits in the item
    // for this thread's next call.
    while ((eol = item->LogMsg.find('\n')) != std::string::npos) {
        std::string line = item->LogMsg.substr(0, eol);
        item->LogMsg.erase(0, eol + 1);
        // The instance is read under the lock, but the lock is released before delivery, so the
        // handler runs without g_instanceLock.
        std::unique_lock<std::mutex> g(g_instanceLock);
        TFFLogger* logger = g_instance;
        g.unlock();
        if (logger)
            logger->DeliverLibraryLine(tid, LogLevelFromLib(level), line);
    }
}

}  // namespace

void TLibraryErrorCapture::Take(const char* text)
{
    // Keeps only the first complete line, with trailing spaces and carriage returns removed; later
    // lines are consumed and dropped, and text without a newline waits in partial_.
    partial_ += text;
    size_t eol;
    while ((eol = partial_.find('\n')) != std::string::npos) {
        std::string line = partial_.substr(0, eol);
        partial_.erase(0, eol + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line_.empty())
            line_ = std::move(line);
    }
}

TLibraryErrorCapture::TLibraryErrorCapture()
{
    // The capture made last on a thread replaces whatever t_capture held.
    t_capture = this;
}

TLibraryErrorCapture::~TLibraryErrorCapture()
{
    t_capture = nullptr;
}

int LibLogLevel(TLogLevel level)
{
    // 8 * level - 8: level 0 ("quiet") gives -8 and level 4 ("warning") gives 24.
    return 8 * static_cast<int>(level) - 8;
}

// Integer division makes each band of 8 one level: 24 to 31 give 4, 32 gives 5; below -8 is quiet,
// and 48 or more clamps to llDebug.
TLogLevel LogLevelFromLib(int v)
{
    if (v < -8)
        return llQuiet;
    const int n = v / 8 + 1;
    if (n >= static_cast<int>(llDebug))
        return llDebug;
    return static_cast<TLogLevel>(n);
}

const char* LogLevelName(TLogLevel level)
{
    static const char* const names[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
    return names[level];
}

// A second instance throws while the first lives. The level starts from the cache, so the level
// the libraries already have stays in force.
TFFLogger::TFFLogger() : relay_(std::make_shared<TRelay>())
{
    std::lock_guard<std::mutex> g(g_instanceLock);
    if (g_instance)
        throw Error("Allow creating only one instance of TFFLogger.");
    logLevel_.store(LogLevelFromLib(g_cachedLibLevel.load()));
    g_instance = this;
}

TFFLogger::~TFFLogger()
{
    {
        std::lock_guard<std::mutex> g(g_instanceLock);
        // Only the registered instance clears g_instance.
        if (g_instance == this)
            g_instance = nullptr;
    }
    // A drain still queued on the main thread drops the rest.
    std::lock_guard<std::mutex> g(relay_->lock);
    relay_->handler = nullptr;
    relay_->lines.clear();
}

TFFLogger& TFFLogger::Instance()
{
    static std::mutex createLock;  // makes check-and-create one step
    std::lock_guard<std::mutex> c(createLock);
    {
        std::lock_guard<std::mutex> g(g_instanceLock);
        if (g_instance)
            return *g_instance;
    }
    // The new logger's constructor takes g_instanceLock itself, which is why that lock was
    // released above; createLock alone keeps two callers from both creating.
    g_ownedInstance = std::make_unique<TFFLogger>();
    return *g_ownedInstance;
}

bool TFFLogger::Exists()
{
    std::lock_guard<std::mutex> g(g_instanceLock);
    return g_instance != nullptr;
}

void TFFLogger::InstallAVLogCallback()
{
    // With the utility library unbound there is nothing to install into.
    if (!AV.av_log_set_callback)
        return;
    AV.av_log_set_callback(&AVLogCallback);
    // Set before the level is applied, so ApplyLibLevel raises it to error from the start.
    g_callbackInstalled.store(true);
    // Apply the level unconditionally: the library starts at its own default.
    ApplyLibLevel(LibLogLevel(logLevel_.load()));
}

void TFFLogger::UninstallAVLogCallback()
{
    if (AV.av_log_set_callback && AV.av_log_default_callback) {
        // The default callback is put back and the cached level reapplied as requested, without
        // the raise to error.
        AV.av_log_set_callback(AV.av_log_default_callback);
        g_callbackInstalled.store(false);
        ApplyLibLevel(g_cachedLibLevel.load());
    }
}

void TFFLogger::SetLogLevel(TLogLevel level)
{
    // exchange turns an unchanged level into a no-op, leaving the library level untouched.
    if (logLevel_.exchange(level) == level)
        return;
    if (AV.av_log_set_level)
        ApplyLibLevel(LibLogLevel(level));
}

void TFFLogger::OptLogLevel(const std::string& text)
{
    // Accepts a level name in any case or a decimal integer in the libraries' units: "Warning"
    // matches index 4 and sets LogLevelFromLib(24) = 4; "40" sets LogLevelFromLib(40) = 6.
    static const char* const names[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
    for (int i = 0; i < 8; ++i) {
        if (text.size() == std::strlen(names[i])) {
            bool same = true;
            for (size_t k = 0; k < text.size() && same; ++k)
                same = std::tolower(static_cast<unsigned char>(text[k])) == names[i][k];
            if (same) {
                SetLogLevel(LogLevelFromLib(8 * i - 8));
                return;
            }
        }
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Rejects empty text, trailing characters, values outside int and leading white space, which
    // strtol would skip: " 5" and "5x" both throw.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX ||
        std::isspace(static_cast<unsigned char>(text[0])))
        throw Error(Format("'%s' is not a valid integer value", text.c_str()));
    SetLogLevel(LogLevelFromLib(static_cast<int>(v)));
}

void TFFLogger::SetOnLog(TLogEvent handler)
{
    std::lock_guard<std::mutex> g(relay_->lock);
    relay_->handler = std::move(handler);
}

bool TFFLogger::HasOnLog() const
{
    std::lock_guard<std::mutex> g(relay_->lock);
    return static_cast<bool>(relay_->handler);
}

void TFFLogger::DeliverQueued()
{
    if (platform::MainThread::IsMainThread())
        relay_->Drain();
}

void TFFLogger::Fire(TLogInfo info)
{
    // Without triggerInMain_ the handler runs on the calling thread; fireLock_ keeps calls from
    // several threads from overlapping.
    if (!triggerInMain_.load()) {
        TLogEvent handler;
        {
            std::lock_guard<std::mutex> g(relay_->lock);
            handler = relay_->handler;
        }
        if (!handler)
            return;
        std::lock_guard<std::mutex> g(fireLock_);
        handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
        return;
    }
    if (platform::MainThread::IsMainThread()) {
        // What other threads logged earlier goes first.
        relay_->Drain();
        TLogEvent handler;
        {
            std::lock_guard<std::mutex> g(relay_->lock);
            handler = relay_->handler;
        }
        if (handler)
            handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
        return;
    }
    // Never wait for the main thread here: the caller may hold the codec
    // lock, and the main thread may be waiting for it.
    bool post = false;
    {
        std::lock_guard<std::mutex> g(relay_->lock);
        if (!relay_->handler)
            return;
        relay_->lines.push_back(std::move(info));
        // Only the first line after a finished drain posts a task; later lines are taken by that
        // drain.
        post = !relay_->drainQueued;
        relay_->drainQueued = true;
    }
    if (post)
        platform::MainThread::Post([relay = relay_] { relay->PostedDrain(); });
}

void TFFLogger::DeliverLibraryLine(uint32_t threadId, TLogLevel level, const std::string& line)
{
    // Library lines skip the level test in Log: the callback already filtered them by the cached
    // library level.
    if (!HasOnLog())
        return;
    Fire(TLogInfo{this, threadId, level, line});
}

void TFFLogger::Log(void* Sender, TLogLevel ALogLevel, const std::string& ALogMsg)
{
    if (!HasOnLog())
        return;
    const TLogLevel current = logLevel_.load();
    // Verbose messages pass at every level but quiet, even when the current level is stricter than
    // verbose.
    if (ALogLevel <= current || (ALogLevel == llVerbose && current != llQuiet))
        Fire(TLogInfo{Sender, platform::CurrentThreadId(), ALogLevel, ALogMsg});
}

void TFFLogger::LogV(void* Sender, TLogLevel ALogLevel, const char* fmt, va_list args)
{
    Log(Sender, ALogLevel, FormatV(fmt, args));
}

void TFFLogger::LogFmt(void* Sender, TLogLevel ALogLevel, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogV(Sender, ALogLevel, fmt, args);
    va_end(args);
}

int TFFLogger::CachedLibLevel()
{
    return g_cachedLibLevel.load();
}

void LogMessage(void* Sender, TLogLevel level, const std::string& message)
{
    // Instance makes the process-wide logger here if none exists yet.
    TFFLogger::Instance().Log(Sender, level, message);
}

void LogMessageFmt(void* Sender, TLogLevel level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    TFFLogger::Instance().LogV(Sender, level, fmt, args);
    va_end(args);
}

}  // namespace vexa
