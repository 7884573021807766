// Packet queues, the playback's event queue, the sound ring, the picture
// queue's size and the clocks.
#include "player/ff_play.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <pthread.h>

namespace vexa {

namespace {

// Each thread records the playback it works for; SetCurrentThreadPlayback sets it and
// CurrentThreadPlayback reads it, with no locking because every thread sees only its own copy.
thread_local TVideoState* tPlayback = nullptr;
// True only on the thread that registered itself as the play thread of the playback in tPlayback.
thread_local bool tPlayThread = false;

}  // namespace

void NameThread(const char* name)
{
    // On Linux a thread name is limited to 15 characters plus the terminator, and a longer name
    // makes the call fail, so names like "vx-read" stay short.
    pthread_setname_np(pthread_self(), name);
}

TVideoState* CurrentThreadPlayback()
{
    return tPlayback;
}

bool OnPlayThread(const TVideoState* is)
{
    // A null playback never matches, and a thread bound to the playback without the play flag does
    // not count either.
    return is && tPlayback == is && tPlayThread;
}

void SetCurrentThreadPlayback(TVideoState* is, bool playThread)
{
    tPlayback = is;
    // The flag is dropped together with the playback, so a thread that clears its binding can
    // never pass as a play thread.
    tPlayThread = is && playThread;
}

int PictureQueueSize(int width, int height)
{
    // A picture is reckoned at 1.5 bytes per pixel, a full luma plane plus two quarter-size chroma
    // planes: 1920x1080 gives 3110400 bytes. The 64-bit product avoids overflow, and the floor of
    // 1 avoids a division by zero for a size of 0.
    const int64_t picture = std::max<int64_t>(int64_t{width} * height * 3 / 2, 1);
    // The memory budget divided by one picture's size, kept between kMinPictures and kMaxPictures,
    // so large pictures get fewer queue slots.
    return static_cast<int>(std::clamp<int64_t>(kPictureQueueMemory / picture, kMinPictures, kMaxPictures));
}

int VideoDecoderThreads(int width, int height)
{
    // Up to 720p one core decodes several times faster than the pictures
    // are shown, and threads would only add their own cost; above it a slow
    // or busy core may fall behind, so the decoder spreads over the cores.
    if (int64_t{width} * height <= 1280 * 720)
        return 1;
    // hardware_concurrency returns 0 when the count is unknown, so the clamp gives at least 1
    // thread and at most 4: eight cores give 4.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

double PlayNow()
{
    // Microseconds from a monotonic clock, turned into seconds; every deadline and clock in the
    // player is in this unit.
    return static_cast<double>(AV.av_gettime_relative()) / 1000000.0;
}

uint64_t TReadWakeup::Mark() const
{
    // Waiters take the mark before looking at any state, so a Notify that comes after it always
    // ends the following Wait.
    std::lock_guard<std::mutex> g(lock);
    return count;
}

void TReadWakeup::Wait(uint64_t mark, int timeoutMs)
{
    std::unique_lock<std::mutex> g(lock);
    // A negative timeout waits without limit; the predicate also covers a Notify that came before
    // the wait began and spurious wake-ups.
    if (timeoutMs < 0)
        cond.wait(g, [&] { return count != mark; });
    else
        cond.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return count != mark; });
}

void TReadWakeup::Notify()
{
    {
        std::lock_guard<std::mutex> g(lock);
        // The count goes up under the lock, so a waiter cannot miss the change between checking
        // its predicate and going to sleep.
        count++;
    }
    cond.notify_all();
}

void TPacketQueue::Init()
{
    // Leaves the queue empty, not aborted, and holding one flush marker, so the decoder starts on
    // a new serial.
    Flush();
    abort_request.store(false);
    PutFlush();
}

int TPacketQueue::Put(PacketPtr pkt)
{
    // Packet data not owned by a buffer is copied into a refcounted one so the queue owns it; if
    // that fails nothing is queued. An empty packet, such as the end packet, is queued as it is.
    if (pkt->data && !pkt->buf && AV.av_packet_make_refcounted(pkt.get()) < 0)
        return -1;
    std::lock_guard<std::mutex> g(mutex);
    // Every node adds a fixed overhead on top of its payload, so even empty packets and flush
    // markers count toward the size limits.
    size += pkt->size + kNodeOverhead;
    nb_packets++;
    // The packet carries the current serial, so every packet put after a PutFlush carries that
    // flush's new serial.
    nodes.push_back(Node{std::move(pkt), false, serial_.load()});
    cond.notify_one();
    return 0;
}

void TPacketQueue::PutFlush()
{
    std::lock_guard<std::mutex> g(mutex);
    // fetch_add returns the old value; adding 1 gives the marker the new serial, the same one the
    // packets queued after it will carry.
    nodes.push_back(Node{nullptr, true, serial_.fetch_add(1) + 1});
    nb_packets++;
    size += kNodeOverhead;
    cond.notify_one();
}

int TPacketQueue::Get(PacketPtr& pkt, bool& flush, bool block, int* serial)
{
    std::unique_lock<std::mutex> g(mutex);
    for (;;) {
        // Abort is checked before the nodes, so an aborted queue returns -1 even while it still
        // holds packets.
        if (abort_request.load())
            return -1;
        if (!nodes.empty()) {
            Node n = std::move(nodes.front());
            nodes.pop_front();
            nb_packets--;
            // A flush marker has no packet, so only its overhead is taken off.
            size -= (n.pkt ? n.pkt->size : 0) + kNodeOverhead;
            const int left = nb_packets;
            // The count is read under the lock, and the lock is released before the reader is
            // told, so Taken never runs while the queue mutex is held.
            g.unlock();
            flush = n.flush;
            pkt = std::move(n.pkt);
            if (serial)
                *serial = n.serial;
            if (reader_)
                reader_->Taken(left);
            return 1;
        }
        // A non-blocking call returns 0 on an empty queue, -1 on abort and 1 with a node.
        if (!block)
            return 0;
        // No predicate here: the loop itself checks abort and the nodes again after every wake-up.
        cond.wait(g);
    }
}

void TPacketQueue::Flush()
{
    std::deque<Node> old;
    {
        std::lock_guard<std::mutex> g(mutex);
        // The old nodes are swapped out and freed only when `old` goes out of scope, after the
        // lock is released. The serial does not change; callers queue PutFlush afterwards for
        // that.
        old.swap(nodes);
        nb_packets = 0;
        size = 0;
    }
    // Packets are freed outside the lock.
}

void TPacketQueue::Abort()
{
    std::lock_guard<std::mutex> g(mutex);
    // Set under the mutex so a Get between its abort check and its wait cannot miss it; every
    // blocked getter wakes and returns -1.
    abort_request.store(true);
    cond.notify_all();
}

int TPacketQueue::Count() const
{
    std::lock_guard<std::mutex> g(mutex);
    return nb_packets;
}

int64_t TPacketQueue::Size() const
{
    std::lock_guard<std::mutex> g(mutex);
    return size;
}

uint64_t TPlayEventQueue::Push(TPlayRequest request)
{
    uint64_t n;
    {
        std::lock_guard<std::mutex> g(lock);
        // The serial is raised before use, so the first request gets 1; it is returned so the
        // caller can tell when its own request has been handled.
        n = ++serial;
        request.serial = n;
        events.push_back(request);
    }
    cond.notify_one();
    return n;
}

bool TPlayEventQueue::WaitUntil(TPlayRequest& request, double until)
{
    std::unique_lock<std::mutex> g(lock);
    // If the time has already passed or an event is waiting, there is no wait. False means the
    // time ran out with no event.
    const double wait = until - PlayNow();
    if (events.empty() && wait > 0)
        cond.wait_for(g, std::chrono::duration<double>(wait), [this] { return !events.empty(); });
    if (events.empty())
        return false;
    request = events.front();
    events.pop_front();
    return true;
}

void TSoundRing::Commit()
{
    // The writer fills the slot before Commit, so the reader sees a slot in the count only when it
    // is complete.
    windex_ = (windex_ + 1) % kChunks;
    count_.fetch_add(1);
}

void TSoundRing::Release()
{
    rindex_ = (rindex_ + 1) % kChunks;
    // fetch_sub returns the old count, so subtracting 1 gives the new one. Only the release that
    // brings the count to exactly half wakes the writer: with a kChunks of 8, the one that leaves
    // 4.
    if (count_.fetch_sub(1) - 1 == kChunks / 2) {
        // Taken and dropped at once: the writer rechecks under the lock, so
        // the wake-up cannot fall between its check and its wait.
        {
            std::lock_guard<std::mutex> g(lock_);
        }
        cond_.notify_one();
    }
}

void TSoundRing::Wake()
{
    {
        // The empty lock works as in Release, so a writer that is about to wait cannot miss this
        // wake-up; every waiter is woken.
        std::lock_guard<std::mutex> g(lock_);
    }
    cond_.notify_all();
}

double GetAudioClock(TVideoState* is)
{
    // The sound that leaves the device now: the callback published what was
    // at the output when it ran; time has passed since, by at most one
    // device buffer.
    double pts = is->audio_clock_pts.load();
    const int rate = is->audio_rate.load();
    const int channels = is->audio_channels.load();
    // While paused, or before a rate and channel count are known, the clock stays at the published
    // value.
    if (!is->paused.load() && rate > 0 && channels > 0) {
        // The length of one device buffer in seconds, at 2 bytes per 16-bit sample: 4096 bytes of
        // stereo at 44100 Hz is 4096 / 176400 ≈ 0.023 s.
        const double buffer = static_cast<double>(is->audio_hw_buf_size.load()) / (2.0 * channels * rate);
        const double since = PlayNow() - is->audio_clock_time.load();
        // Clamped to [0, buffer], so the clock never goes backward and never runs more than one
        // buffer past what the callback published.
        pts += std::clamp(since, 0.0, buffer);
    }
    return pts;
}

double GetVideoClock(TVideoState* is)
{
    // While paused the clock is the timestamp of the picture last taken from the queue.
    if (is->paused.load())
        return is->video_current_pts.load();
    const double drift = is->video_current_pts_drift.load();
    // The drift is pts minus the time it was shown, so adding the current time makes the clock
    // advance in real time. A drift of 0 falls back to the file's start in seconds.
    if (drift != 0)
        return drift + PlayNow();
    return static_cast<double>(is->StartTime) / 1000000.0;
}

double GetExternalClock(TVideoState* is)
{
    const double now = static_cast<double>(AV.av_gettime_relative());
    // The stored clock plus the microseconds since it was set, converted to seconds.
    return is->external_clock.load() + (now - static_cast<double>(is->external_clock_time.load())) * 1e-6;
}

double GetMasterClock(TVideoState* is)
{
    switch (is->av_sync_type) {
    case AV_SYNC_VIDEO_MASTER:
        // Each master clock falls back to the other when its own stream is missing; any sync type
        // other than these two uses the external clock.
        return is->video_st ? GetVideoClock(is) : GetAudioClock(is);
    case AV_SYNC_AUDIO_MASTER:
        return is->audio_st ? GetAudioClock(is) : GetVideoClock(is);
    default:
        return GetExternalClock(is);
    }
}

}  // namespace vexa
