// A conversion as three stages on threads of their own: reading, decoding
// (with the hooks and filters), encoding (with writing and reporting). Small
// bounded queues join them, so the next pictures are decoded while the last
// ones are encoded. Each stage does what the one-stage loop does at the same
// point, in the same order, so both give the same output.
#include "engine/loop/stages.h"
#include "engine/custom_ffmpeg.h"

#include "platform/error.h"
#include "platform/main_thread.h"

#include <climits>
#include <exception>
#include <vector>

namespace vexa {

namespace {

// Runs one stage; whatever it throws ends the conversion with that error.
template <typename Body>
void Guarded(TStagePipeline& pipe, const Body& body)
{
    try {
        body();
    } catch (...) {
        pipe.Fail(CurrentExceptionText("Unknown error"));
    }
}

template <typename Queue>
struct TCloseAtEnd {
    Queue& queue;
    ~TCloseAtEnd() { queue.Close(); }
};

}  // namespace

bool TCustomFFmpeg::UseStages() const
{
    switch (FStageMode.load()) {
    case smOneStage:
        return false;
    case smStages:
        break;
    case smAuto: {
        // Sound and copied streams cost too little to gain from threads of
        // their own; pictures decoded and encoded again do.
        bool video = false;
        for (const auto& ost : ost_table)
            video = video || (ost->encoding_needed && ost->setup->type == AVMEDIA_TYPE_VIDEO);
        if (!video)
            return false;
        break;
    }
    }
    // What only one loop over every stream can decide: which of several
    // inputs to read next, where a join segment ends, when a frame or size
    // limit is reached.
    for (int limit = 0; limit < 4; ++limit)
        if (Options.max_frames[limit] != INT_MAX)
            return false;
    return nb_input_files() == 1 && !FJoinMode && !Options.limit_filesize;
}

void TCustomFFmpeg::RunStages()
{
    TStagePipeline pipe;
    // A stage held by a pause learns of another stage's failure too.
    pipe.onFail = [this] {
        {
            std::lock_guard<std::mutex> g(FStateLock);
        }
        FPauseChanged.notify_all();
    };
    BeginStages(&pipe, 3);
    const platform::TThreadPriority priority = platform::CurrentThreadPriority();
    platform::TKeptThreads& threads = platform::TKeptThreads::Shared();
    const bool onMain = platform::MainThread::IsMainThread();
    const auto run = [this, &pipe](void (TCustomFFmpeg::*stage)(TStagePipeline&)) {
        Guarded(pipe, [&] { (this->*stage)(pipe); });
    };
    std::vector<std::shared_ptr<const platform::TJobDone>> jobs;
    int started = 0;
    try {
        jobs.push_back(threads.Run([run] { run(&TCustomFFmpeg::ReadStage); }, priority));
        ++started;
        jobs.push_back(threads.Run([run] { run(&TCustomFFmpeg::DecodeStage); }, priority));
        ++started;
        // The main thread keeps serving hand-offs: a stage may wait for it.
        if (onMain) {
            jobs.push_back(threads.Run([run] { run(&TCustomFFmpeg::EncodeStage); }, priority));
            ++started;
        }
    } catch (...) {
        // The stages that did start end at once; those that did not never will.
        pipe.Fail(CurrentExceptionText("Unknown error"));
        for (int i = started; i < 3; ++i)
            StageEnded();
    }
    if (!onMain && started == 2)
        run(&TCustomFFmpeg::EncodeStage);
    for (const auto& done : jobs)
        done->Wait();
    BeginStages(nullptr, 0);
    if (pipe.failed.load())
        Raise(pipe.Error());
    DrainEncoders();
}

void TCustomFFmpeg::ReadStage(TStagePipeline& pipe)
{
    const TStageEnd end{this};
    const TCloseAtEnd<TStageQueue<TPacketItem>> close{pipe.packets};
    PacketPtr pkt(AV.av_packet_alloc());
    if (!pkt)
        Raise("Not enough memory");
    const auto attention = [this] { return FPaused.load() || FBroken.load(); };
    TAVInputFile& f = file_table[0];
    while (!FBroken.load() && !pipe.failed.load()) {
        HoldStage();
        if (FBroken.load() || f.eof_reached)
            break;
        bool wanted = false;
        for (const auto& ost : ost_table)
            wanted = wanted || !ist_table[static_cast<size_t>(ost->source_index)]->is_past_recording_time;
        if (!wanted)
            break;
        if (f.no_packet) {
            f.no_packet = false;
            AV.av_usleep(10000);
            continue;
        }
        const int ret = AV.av_read_frame(input_files[0].ctx.get(), pkt.get());
        if (ret == AVERROR(EAGAIN)) {
            f.no_packet = true;
            continue;
        }
        if (ret < 0) {
            f.eof_reached = true;
            NoteInputEnd(0);
            break;
        }
        TAVInputStream* ist = PreparePacket(pkt.get(), 0);
        if (!ist) {
            AV.av_packet_unref(pkt.get());
            continue;
        }
        TPacketItem item{f.ist_index + ist->index, PacketPtr(AV.av_packet_alloc())};
        if (!item.packet)
            Raise("Not enough memory");
        AV.av_packet_move_ref(item.packet.get(), pkt.get());
        TQueueWait r;
        while ((r = pipe.packets.Push(item, attention)) == TQueueWait::qwAttention && !FBroken.load())
            HoldStage();
        if (r != TQueueWait::qwDone)
            break;
    }
}

void TCustomFFmpeg::DecodeStage(TStagePipeline& pipe)
{
    const TStageEnd end{this};
    const TCloseAtEnd<TStageQueue<TFrameItem>> close{pipe.frames};
    // After a stop no packet is decoded any more, as in one stage.
    const auto attention = [this] { return FPaused.load() || FBroken.load(); };
    TPacketItem item;
    for (;;) {
        HoldStage();
        if (FBroken.load())
            break;
        const TQueueWait r = pipe.packets.Pop(item, attention);
        if (r == TQueueWait::qwAttention) {
            if (FBroken.load())
                break;
            HoldStage();
            continue;
        }
        if (r != TQueueWait::qwDone)
            break;
        DecodeAndDeliver(*ist_table[static_cast<size_t>(item.ist)], item.packet.get());
        item.packet.reset();
    }
    if (!pipe.failed.load())
        DrainDecoders();
}

void TCustomFFmpeg::EncodeStage(TStagePipeline& pipe)
{
    const TStageEnd end{this};
    // What was decoded before a stop is still taken (the pictures are left
    // out, the sound goes in), so that decoding can drain and end.
    const auto attention = [this] { return FPaused.load() && !FBroken.load(); };
    TFrameItem item;
    for (;;) {
        HoldStage();
        const TQueueWait r = pipe.frames.Pop(item, attention);
        if (r == TQueueWait::qwAttention) {
            HoldStage();
            continue;
        }
        if (r != TQueueWait::qwDone)
            break;
        HandleFrameItem(item);
        const int64_t now = AV.av_gettime_relative();
        if (!FBroken.load() && now - Flast_report_time > ReportInterval.load()) {
            Flast_report_time = now;
            PrintReport(false, ist_table[static_cast<size_t>(item.ist)]->file_index);
        }
    }
}

void TCustomFFmpeg::HandleFrameItem(TFrameItem& item)
{
    TAVInputStream& ist = *ist_table[static_cast<size_t>(item.ist)];
    switch (item.kind) {
    case TFrameItem::fkVideo:
        VideoToEncoders(ist, item.frame.get(), item.time, item.hookNumber);
        break;
    case TFrameItem::fkAudio:
        AudioToEncoders(ist, item.frame.get(), item.time, item.isStart);
        break;
    case TFrameItem::fkSubtitle:
        SubtitleToEncoders(ist, item.subtitle.get(), item.time);
        break;
    case TFrameItem::fkCopy:
        CopyPacket(ist, item.packet.get(), item.time);
        break;
    }
    item.frame.reset();
    item.packet.reset();
    item.subtitle.reset();
}

void TCustomFFmpeg::DeliverItem(TFrameItem& item)
{
    // Decoding goes on after a stop so that the decoders drain; a failed
    // conversion drops the item.
    const auto attention = [this] { return FPaused.load() && !FBroken.load(); };
    while (FStages->frames.Push(item, attention) == TQueueWait::qwAttention)
        HoldStage();
}

namespace {

TFrameItem ItemOf(TFrameItem::TKind kind, const std::vector<TAVInputFile>& files, const TAVInputStream& ist,
                  int64_t time)
{
    TFrameItem item;
    item.kind = kind;
    item.ist = files[static_cast<size_t>(ist.file_index)].ist_index + ist.index;
    item.time = time;
    return item;
}

FramePtr FrameRef(const AVFrame* frame)
{
    FramePtr ref(AV.av_frame_alloc());
    if (!ref || AV.av_frame_ref(ref.get(), frame) < 0)
        Raise("Not enough memory");
    return ref;
}

}  // namespace

void TCustomFFmpeg::DeliverVideo(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs)
{
    if (!FStages) {
        VideoToEncoders(ist, frame, frameTimeUs, FHookFrameNumber);
        return;
    }
    TFrameItem item = ItemOf(TFrameItem::fkVideo, file_table, ist, frameTimeUs);
    item.hookNumber = FHookFrameNumber;
    item.frame = FrameRef(frame);
    DeliverItem(item);
}

void TCustomFFmpeg::DeliverAudio(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs)
{
    if (!FStages) {
        AudioToEncoders(ist, frame, frameTimeUs, ist.is_start);
        return;
    }
    TFrameItem item = ItemOf(TFrameItem::fkAudio, file_table, ist, frameTimeUs);
    item.isStart = ist.is_start;
    item.frame = FrameRef(frame);
    DeliverItem(item);
}

void TCustomFFmpeg::DeliverSubtitle(TAVInputStream& ist, AVSubtitle& sub, int64_t pts)
{
    if (!FStages) {
        SubtitleToEncoders(ist, &sub, pts);
        return;
    }
    TFrameItem item = ItemOf(TFrameItem::fkSubtitle, file_table, ist, pts);
    item.subtitle.reset(new AVSubtitle(sub));
    sub = AVSubtitle{};  // the item owns the rectangles now
    DeliverItem(item);
}

void TCustomFFmpeg::DeliverCopy(TAVInputStream& ist, const AVPacket* pkt)
{
    bool copied = false;
    for (const auto& ost : ost_table)
        copied = copied || (!ost->encoding_needed && ist_table[static_cast<size_t>(ost->source_index)].get() == &ist);
    if (!copied)
        return;
    if (!FStages) {
        CopyPacket(ist, pkt, ist.pts);
        return;
    }
    TFrameItem item = ItemOf(TFrameItem::fkCopy, file_table, ist, ist.pts);
    item.packet.reset(AV.av_packet_alloc());
    if (!item.packet || AV.av_packet_ref(item.packet.get(), pkt) < 0)
        Raise("Not enough memory");
    DeliverItem(item);
}

// ---- pausing the stages ----

void TCustomFFmpeg::BeginStages(TStagePipeline* pipe, int count)
{
    std::lock_guard<std::mutex> g(FStateLock);
    FStages = pipe;
    FStagesRunning = count;
    FStagesHeld = 0;
}

void TCustomFFmpeg::StageEnded()
{
    std::lock_guard<std::mutex> g(FStateLock);
    --FStagesRunning;
    // The others may all be held already.
    if (FPaused.load() && FStagesRunning > 0 && FStagesHeld == FStagesRunning) {
        FPauseHeld.store(true);
        platform::MainThread::NotifyWaiters();
    }
}

void TCustomFFmpeg::HoldStage()
{
    if (!FPaused.load())
        return;
    std::unique_lock<std::mutex> g(FStateLock);
    if (++FStagesHeld == FStagesRunning) {
        FPauseHeld.store(true);
        platform::MainThread::NotifyWaiters();
    }
    FPauseChanged.wait(g, [this] { return !FPaused.load() || FBroken.load() || (FStages && FStages->failed.load()); });
    --FStagesHeld;
    FPauseHeld.store(false);
}

}  // namespace vexa
