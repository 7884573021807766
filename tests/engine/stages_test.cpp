// A conversion as stages on threads of their own: reading runs only a few
// packets ahead of a decoding that holds, a stop ends every stage within a
// second wherever they wait, a failing stage ends the task with its error,
// and the batch's next task starts while one writes its trailer.
#include "engine_run_support.h"

#include "media/av_ptr.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace vexa;
using namespace vexa::test;
using namespace std::chrono_literals;

namespace {

class StagesTest : public EngineRunTest {};

// An input in memory that counts the bytes read from it.
class CountingStream final : public TStream {
public:
    explicit CountingStream(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t n = inner_.Read(buffer, count);
        read_.fetch_add(std::max<int64_t>(n, 0));
        return n;
    }
    int64_t Write(const void*, int64_t) override { return -1; }
    int64_t Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }
    int64_t Size() override { return inner_.Size(); }
    int64_t BytesRead() const { return read_.load(); }

private:
    TMemoryStream inner_;
    std::atomic<int64_t> read_{0};
};

// Holds every picture in the decoding stage until released.
struct HeldPictures {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int seen = 0;
    void Connect(TCustomFFEngine& engine)
    {
        engine.OnCustomHook = [this](TCustomFFEngine*, THookInfo& info) {
            info.Update = false;
            std::unique_lock<std::mutex> g(lock);
            ++seen;
            platform::MainThread::NotifyWaiters();
            changed.wait(g, [this] { return released; });
        };
    }
    bool WaitForFirst()
    {
        return platform::MainThread::WaitServing(
            [this] {
                std::lock_guard<std::mutex> g(lock);
                return seen > 0;
            },
            60s);
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
        }
        changed.notify_all();
    }
};

TOutputOptions HookedAvi()
{
    TOutputOptions o = AviOptions();
    o.CustomHook = true;
    return o;
}

TEST_F(StagesTest, ReadingRunsOnlyAFewPacketsAheadOfDecoding)
{
    const std::string dir = ScratchDir("stages-ahead");
    CountingStream in(FileBytes(Media("long.avi")));
    const int64_t size = in.Size();
    EngineEvents events;
    HeldPictures held;
    TFFEngine engine;
    events.Attach(engine);
    held.Connect(engine);
    const int t = engine.AddTask(&in, "long.avi", nullptr);
    ASSERT_EQ(t, 0) << engine.LastErrMsg();
    const TOutputOptions o = HookedAvi();
    ASSERT_TRUE(engine.SetOutputFile(t, dir + "/held.avi", &o)) << engine.LastErrMsg();
    // Opening read the header and the index at the end.
    const int64_t opened = in.BytesRead();
    engine.Start(1);
    ASSERT_TRUE(held.WaitForFirst());
    // Decoding holds its first picture: reading fills its queue and waits.
    const auto readSince = [&] { return in.BytesRead() - opened; };
    EXPECT_FALSE(platform::MainThread::WaitServing([&] { return readSince() >= size / 2; }, 500ms))
        << readSince() << " of " << size << " bytes read";
    held.Release();
    ASSERT_TRUE(events.WaitForEnd());
    EXPECT_TRUE(engine.Task(0)->RanAsStages());
    ExpectClean(events.Terminates().at(0).info);
    EXPECT_GE(readSince(), size / 2);
    EXPECT_EQ(CountDecoded(dir + "/held.avi").videoFrames, CountDecoded(Media("long.avi")).videoFrames);
    engine.ClearTasks();
}

// Wherever the stages wait (held by a pause, by a slow decoding, by a slow
// encoding that fills the queues behind it), Stop(true) returns within a
// second, the task ends stopped and its output is whole.
TEST_F(StagesTest, StopEndsEveryStageWithinASecond)
{
    enum Holder { kPause, kSlowDecoding, kSlowEncoding };
    const std::pair<Holder, const char*> cases[] = {
        {kPause, "paused"}, {kSlowDecoding, "slow-decoding"}, {kSlowEncoding, "slow-encoding"}};
    for (const auto& [holder, name] : cases) {
        SCOPED_TRACE(name);
        const std::string dir = ScratchDir(std::string("stages-stop-") + name);
        EngineEvents events;
        TFFEngine engine;
        events.Attach(engine);
        std::atomic<int> pictures{0};
        engine.OnCustomHook = [&](TCustomFFEngine* e, THookInfo& info) {
            info.Update = false;
            if (++pictures == 5 && holder == kPause)
                e->Pause();
            if (holder == kSlowDecoding)
                std::this_thread::sleep_for(100ms);
            platform::MainThread::NotifyWaiters();
        };
        if (holder == kSlowEncoding) {
            // Reported on the encoding stage itself, which waits here.
            engine.SetTriggerEventInMainThread(false);
            engine.SetProgressInterval(100);
            engine.OnProgress = [](TCustomFFEngine*, TProgressInfo& info) {
                if (info.FileIndex >= 0)
                    std::this_thread::sleep_for(300ms);
            };
        }
        const int t = engine.AddTask(Media("long.avi"), static_cast<const TInputOptions*>(nullptr));
        const TOutputOptions o = HookedAvi();
        ASSERT_TRUE(engine.SetOutputFile(t, dir + "/stopped.avi", &o)) << engine.LastErrMsg();
        engine.Start(1);
        const auto underWay = [&] { return holder == kPause ? engine.Task(0)->PauseHeld() : pictures.load() >= 10; };
        ASSERT_TRUE(platform::MainThread::WaitServing(underWay, 60s));
        const auto start = std::chrono::steady_clock::now();
        engine.Stop(true);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, 1s) << std::chrono::duration<double>(took).count() << " s";
        ASSERT_TRUE(events.WaitForEnd());
        const TTerminateInfo end = events.Terminates().at(0).info;
        EXPECT_FALSE(end.Finished);
        EXPECT_FALSE(end.Exception) << end.ExceptionMsg;
        EXPECT_TRUE(engine.Task(0)->RanAsStages());
        const OutputFacts f = ReadOutput(dir + "/stopped.avi");
        EXPECT_TRUE(f.opened);
        EXPECT_LT(f.duration, 6000000);
        engine.ClearTasks();
    }
}

// A copy of `path` whose sound packets from the `first` on have no frame
// header: the decoder refuses them.
std::string WithoutSoundHeaders(const std::string& path, int first, const std::string& copy)
{
    std::vector<uint8_t> bytes = FileBytes(path);
    AVFormatContext* raw = nullptr;
    EXPECT_GE(OpenInputFile(&raw, EncodeLibFileName(path), nullptr, nullptr), 0);
    InputContextPtr ic(raw);
    PacketPtr pkt(AV.av_packet_alloc());
    int seen = 0;
    while (AV.av_read_frame(ic.get(), pkt.get()) >= 0) {
        const bool sound = ic->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (sound && seen++ >= first && pkt->pos >= 0 && pkt->size >= 16) {
            // The packet's bytes lie at or just after its position.
            const auto from = bytes.begin() + pkt->pos;
            const auto to = bytes.begin() + std::min<int64_t>(pkt->pos + 64 + 16, static_cast<int64_t>(bytes.size()));
            const auto at = std::search(from, to, pkt->data, pkt->data + 16);
            if (at != to)
                std::fill(at, at + 4, 0);
        }
        AV.av_packet_unref(pkt.get());
    }
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return copy;
}

// With "xerror" a decoding error is raised in the decoding stage while
// reading and encoding go on: the task ends with that error.
TEST_F(StagesTest, AFailingStageEndsTheTaskWithItsError)
{
    const std::string dir = ScratchDir("stages-fail");
    const std::string damaged = WithoutSoundHeaders(Media("long.avi"), 100, dir + "/damaged.avi");
    EngineEvents events;
    TFFEngine engine;
    events.Attach(engine);
    const int t = engine.AddTask(damaged, std::string("xerror=1"));
    ASSERT_EQ(t, 0) << engine.LastErrMsg();
    const TOutputOptions o = AviOptions();
    ASSERT_TRUE(engine.SetOutputFile(t, dir + "/failed.avi", &o)) << engine.LastErrMsg();
    engine.Start(1);
    ASSERT_TRUE(events.WaitForEnd());
    EXPECT_TRUE(engine.Task(0)->RanAsStages());
    const TTerminateInfo end = events.Terminates().at(0).info;
    EXPECT_TRUE(end.Exception);
    EXPECT_FALSE(end.Finished);
    EXPECT_EQ(end.ExceptionMsg, "Error while decoding stream #0.1 (Audio)");
    engine.ClearTasks();
}

// One task at a time: the second starts once the first has encoded
// everything, while the first still writes its trailer and reports last.
TEST_F(StagesTest, TheNextTaskStartsBeforeTheTrailer)
{
    const std::string dir = ScratchDir("stages-batch");
    EngineEvents events;
    TFFEngine engine;
    events.Attach(engine);
    engine.SetTriggerEventInMainThread(false);
    std::mutex lock;
    std::condition_variable changed;
    bool inLastReport = false, release = false;
    engine.OnProgress = [&](TCustomFFEngine*, TProgressInfo& info) {
        if (info.TaskIndex != 0 || info.FileIndex != -1)
            return;
        std::unique_lock<std::mutex> g(lock);
        inLastReport = true;
        platform::MainThread::NotifyWaiters();
        changed.wait(g, [&] { return release; });
    };
    for (int i = 0; i < 2; ++i) {
        const int t = engine.AddTask(Media("av.avi"), static_cast<const TInputOptions*>(nullptr));
        const TOutputOptions o = AviOptions();
        ASSERT_TRUE(engine.SetOutputFile(t, dir + "/o" + std::to_string(i) + ".avi", &o)) << engine.LastErrMsg();
    }
    engine.Start(1);
    ASSERT_TRUE(platform::MainThread::WaitServing(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return inLastReport;
        },
        60s));
    EXPECT_TRUE(engine.Task(1)->Converting() || engine.Task(1)->Terminated());
    EXPECT_FALSE(engine.Task(0)->Terminated());
    {
        std::lock_guard<std::mutex> g(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(events.WaitForEnd());
    for (const TerminateRecord& end : events.Terminates())
        ExpectClean(end.info);
    engine.ClearTasks();
}

}  // namespace
