#pragma once
// What the stages of a conversion hand each other: packets from reading to
// decoding, frames (and packets to copy, subtitles) from decoding to
// encoding. Every item owns what it carries, by reference where the
// libraries count references, so nothing is copied on the way.
#include "engine/loop/stage_queue.h"
#include "media/av_ptr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vexa {

struct TSubtitleDeleter {
    void operator()(AVSubtitle* s) const
    {
        AV.avsubtitle_free(s);
        delete s;
    }
};
using SubtitlePtr = std::unique_ptr<AVSubtitle, TSubtitleDeleter>;

struct TPacketItem {
    int ist = -1;  // input stream table index
    PacketPtr packet;
};

struct TFrameItem {
    enum TKind : uint8_t { fkVideo, fkAudio, fkSubtitle, fkCopy };
    TKind kind = fkVideo;
    int ist = -1;
    int64_t time = 0;      // of the frame or subtitle; for a copy, the stream's time
    int hookNumber = 0;    // video: the hooks' number of the picture
    bool isStart = false;  // audio: the stream's first block
    FramePtr frame;
    PacketPtr packet;
    SubtitlePtr subtitle;
};

// A few packets of read-ahead and a few pictures between decoding and
// encoding: enough for either side to keep going while the other takes
// longer over one item, little enough to keep memory near one stage's.
constexpr size_t kPacketQueueLength = 32;
constexpr size_t kFrameQueueLength = 8;

struct TStagePipeline {
    TStageQueue<TPacketItem> packets{kPacketQueueLength};
    TStageQueue<TFrameItem> frames{kFrameQueueLength};
    std::atomic<bool> failed{false};
    std::function<void()> onFail;  // after the queues were aborted

    // The first error of any stage ends the conversion with its message;
    // the queues are aborted so that every stage ends at once.
    void Fail(const std::string& message)
    {
        {
            std::lock_guard<std::mutex> g(errorLock_);
            if (!failed.load()) {
                error_ = message;
                failed.store(true);
            }
        }
        packets.Abort();
        frames.Abort();
        if (onFail)
            onFail();
    }
    std::string Error() const
    {
        std::lock_guard<std::mutex> g(errorLock_);
        return error_;
    }
    void Wake()
    {
        packets.Wake();
        frames.Wake();
    }

private:
    mutable std::mutex errorLock_;
    std::string error_;
};

}  // namespace vexa
