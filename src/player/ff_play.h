#pragma once
// One playback: the playback state and the threads that share it.
//
// A reading thread demultiplexes the file into three packet queues; a video
// thread decodes pictures through a small filter graph into a picture queue
// sized by memory; a subtitle thread decodes into a queue of four; an audio
// thread decodes the sound into a ring that SDL's callback only copies from;
// the player's play thread owns the playback: it performs every request
// (pause, seek, step, stream switch, stop), runs the playback's own event
// queue and shows each picture when its time has come, sleeping until then.
// Audio is the master clock by default. No thread polls: each waits for what
// it needs (a packet, room, a picture's time, a request).
//
// Locking: each queue has its own lock; the picture lock is never held while
// calling out. Values that more than one thread reads are atomics, each
// written by one thread (docs/threads.md names it). The reading thread alone
// touches the format context once the playback runs.
#include "media/av_ptr.h"
#include "platform/thread.h"
#include "player/play_options.h"
#include "player/video_sink.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vexa {

class TCustomPlayer;
struct TPlayback;

// Constants of the pipeline.
inline constexpr int64_t kMaxQueueSize = 15 * 1024 * 1024;
inline constexpr int kMinAudioQueueSize = 327680;  // "enough" audio: more than this
inline constexpr int kMinFrames = 5;               // "enough" video/subtitle packets
// The picture queue holds decoded pictures up to this much memory, at least
// kMinPictures and at most kMaxPictures of them; the video thread fills it in
// bursts and sleeps until the display has taken half of it.
inline constexpr int64_t kPictureQueueMemory = 48 * 1024 * 1024;
inline constexpr int kMinPictures = 3;
inline constexpr int kMaxPictures = 24;
inline constexpr int kSubpictureQueueSize = 4;
inline constexpr int kSDLAudioBufferSize = 1024;  // samples
inline constexpr int kSilenceSize = 1024;         // bytes played on underrun
inline constexpr double kAVSyncThreshold = 0.01;
inline constexpr double kAVNoSyncThreshold = 10.0;
inline constexpr int kAudioDiffAvgNb = 20;
inline constexpr int kSampleCorrectionPercentMax = 10;
inline constexpr int kSampleArraySize = 2 * 65536;
inline constexpr int kAudioBufSize = 288000;  // bytes
inline constexpr int kNodeOverhead = 72;      // counted per queued packet

// Microsecond clock the schedule runs on, in seconds.
double PlayNow();

// Wakes the reading thread when it has nothing to do: a decoder took a
// packet, or the player asked for something (seek, stream switch, pause,
// the end). The reader takes a mark, says which takes concern it, checks
// its condition and then waits for a notification after the mark, so none
// is lost in between.
class TReadWakeup {
public:
    uint64_t Mark() const;
    // Until a notification after `mark`, or timeoutMs (below 0: no limit).
    void Wait(uint64_t mark, int timeoutMs = -1);
    void Notify();
    // Takes that leave at most `packets` in their queue wake the reader
    // (-1: none do).
    void WakeOnTake(int packets) { take_mark.store(packets); }
    void Taken(int left)
    {
        if (left <= take_mark.load())
            Notify();
    }

private:
    mutable std::mutex lock;
    std::condition_variable cond;
    uint64_t count = 0;
    std::atomic<int> take_mark{-1};
};

// A queue of packets between the reading thread and a decoder. A queue
// starts with the flush marker, which tells its decoder to forget what it
// holds (after a seek); an empty packet tells it to give out what it has.
class TPacketQueue {
public:
    explicit TPacketQueue(TReadWakeup* reader = nullptr) : reader_(reader) {}
    void Init();  // clears the abort flag, queues the flush marker
    int Put(PacketPtr pkt);
    void PutFlush();  // the marker begins a new serial
    // 1 with a packet (flush set for the marker), 0 empty (not blocking),
    // -1 aborted. serial: the serial the packet belongs to.
    int Get(PacketPtr& pkt, bool& flush, bool block, int* serial = nullptr);
    void Flush();
    void Abort();
    void End() { Flush(); }
    bool Aborted() const { return abort_request.load(); }
    int Count() const;
    int64_t Size() const;
    // The serial of the newest marker: packets of an older one are from
    // before the last seek.
    int Serial() const { return serial_.load(); }

private:
    struct Node {
        PacketPtr pkt;
        bool flush = false;
        int serial = 0;
    };
    TReadWakeup* reader_;
    mutable std::mutex mutex;
    std::condition_variable cond;
    std::deque<Node> nodes;
    int nb_packets = 0;
    int64_t size = 0;
    std::atomic<bool> abort_request{false};
    std::atomic<int> serial_{0};
};

struct TVideoPicture {
    double pts = 0;           // seconds
    double target_clock = 0;  // when it is due, on PlayNow()'s scale
    int64_t pos = -1;
    FramePtr frame;
    int width = 0;
    int height = 0;
    // Shown while paused: the first picture of a file opened paused
    // (stillOpen, which reports psPause once shown) or after a seek.
    bool still = false;
    bool stillOpen = false;
};

struct TSubPicture {
    double pts = 0;
    AVSubtitle sub{};
    bool valid = false;
};

// The playback's own event queue (never SDL's: that one is process-wide,
// and events of one playback must not reach the next). Besides the display's
// own events it carries the requests of the player's operations: the play
// thread alone performs them, in the order they came.
enum class TPlayEventKind {
    Refresh,
    Quit,
    ResetMode,
    Opened,  // the reading thread has an outcome of the open
    Go,      // the file-open step ran: the playback may start
    Pause,
    Resume,
    TogglePause,
    Step,
    SeekTo,  // a: microseconds (a byte position with sfByte), flags
    SeekBy,  // seconds: the delta, flags
    Switch,  // a: the stream kind, b: the new index
    AudioDisplay,
    HostMoved,
};

struct TPlayRequest {
    TPlayEventKind kind = TPlayEventKind::Refresh;
    int64_t a = 0;
    int64_t b = 0;
    double seconds = 0;
    int flags = 0;
    uint64_t serial = 0;  // given by Push; the requests of the player's operations are acknowledged by it
};

class TPlayEventQueue {
public:
    // Queues an event; returns its serial.
    uint64_t Push(TPlayRequest request);
    uint64_t Push(TPlayEventKind kind) { return Push(TPlayRequest{kind}); }
    // Waits until an event comes or the time `until` (on PlayNow()'s scale)
    // has come; false when nothing came.
    bool WaitUntil(TPlayRequest& request, double until);

private:
    std::mutex lock;
    std::condition_variable cond;
    std::deque<TPlayRequest> events;
    uint64_t serial = 0;
};

// Decoded sound between the audio thread and SDL's callback: a ring of
// chunks, each the sound of one decoded frame as signed 16-bit at the
// device's rate and channels, with the time it begins at and the serial of
// the packet queue it came from. One writer and one reader: a chunk belongs
// to the writer until it is counted in and to the reader until it is counted
// out, so neither copies sound under a lock. The writer fills the ring in
// bursts: once it is full it sleeps until the reader has emptied half of it.
struct TSoundChunk {
    std::vector<uint8_t> data;
    int size = 0;     // bytes of data in use
    double pts = 0;   // seconds: the time of its first sample
    double span = 0;  // seconds of the stream it plays
    int serial = 0;
};

class TSoundRing {
public:
    static constexpr int kChunks = 16;
    // Writer: the chunk to fill next (the ring has room).
    TSoundChunk& WriteSlot() { return chunks_[windex_]; }
    // Writer: counts the filled chunk in.
    void Commit();
    // Writer: waits until the ring has room, the burst's half is played, or
    // stop() says so.
    template <typename Stop>
    void WaitForRoom(Stop stop)
    {
        std::unique_lock<std::mutex> g(lock_);
        if (count_.load() < kChunks)
            return;
        cond_.wait(g, [&] { return count_.load() <= kChunks / 2 || stop(); });
    }
    // Reader: the oldest chunk, or null when the ring is empty.
    TSoundChunk* ReadSlot() { return count_.load() > 0 ? &chunks_[rindex_] : nullptr; }
    // Reader: counts the oldest chunk out.
    void Release();
    // Wakes a waiting writer (the playback or the stream closes).
    void Wake();
    int Count() const { return count_.load(); }

private:
    TSoundChunk chunks_[kChunks];
    int windex_ = 0;  // writer only
    int rindex_ = 0;  // reader only
    std::atomic<int> count_{0};
    std::mutex lock_;
    std::condition_variable cond_;
};

// Owning handle of an SDL audio device (an integer id, hence the pointer
// wrapper that unique_ptr needs).
struct AudioDeviceDeleter {
    struct pointer {
        SDL_AudioDeviceID id = 0;
        pointer() = default;
        pointer(std::nullptr_t) {}
        explicit pointer(SDL_AudioDeviceID v) : id(v) {}
        explicit operator bool() const { return id != 0; }
        bool operator==(const pointer& o) const { return id == o.id; }
        bool operator!=(const pointer& o) const { return id != o.id; }
    };
    void operator()(pointer p) const { AV.SDL_CloseAudioDevice(p.id); }
};
using AudioDevicePtr = std::unique_ptr<void, AudioDeviceDeleter>;

// A format context that holds facts only (no demuxer state, no I/O).
using FactsContextPtr = std::unique_ptr<AVFormatContext, FreeByValue<&TAVEntries::avformat_free_context>>;

struct TVideoState {
    TCustomPlayer* Owner = nullptr;
    TPlayback* playback = nullptr;  // the playback this state belongs to
    std::string filename;
    TPlayOptions opt;  // the player's settings when the file opened
    IVideoSink* sink = nullptr;

    platform::TThread parse_tid, video_tid, subtitle_tid, audio_tid;
    TPlayEventQueue events;
    TReadWakeup read_wakeup;

    std::atomic<int> abort_request{0};
    // Play thread (and the opener before the threads start); read anywhere.
    std::atomic<int> paused{0};
    int last_paused = 0;  // reading thread only
    std::atomic<int> read_pause_return{0};
    std::atomic<bool> step{false};  // play thread: pause again after the next picture
    // The play thread performs the requests of the player's operations in
    // order; the serial of the last one performed.
    std::atomic<uint64_t> done_serial{0};
    // Play thread: the playback runs (the file-open step ran); requests wait
    // until then.
    std::atomic<bool> running{false};

    // Pending seek. The play thread raises seek_req after filling the
    // request; the reading thread performs it and clears it, both under
    // seek_lock. seek_ticket is the serial of the newest request the pending
    // seek answers (a request that came while one was pending is answered by
    // it); once performed it becomes seek_done_ticket, and the first picture
    // after it (or the end) makes it picture_ticket.
    std::atomic<int> seek_req{0};
    int seek_flags = 0;
    int64_t seek_pos = 0;
    int64_t seek_rel = 0;
    uint64_t seek_ticket = 0;
    std::atomic<uint64_t> seek_done_ticket{0};
    std::atomic<uint64_t> picture_ticket{0};

    InputContextPtr ic;  // reading thread only, once Opened is 1
    // The facts of the file as they stood when it opened, for the player's
    // probe: a copy, so that asking them never races the reading thread.
    FactsContextPtr facts;

    std::atomic<int> audio_stream{-1};
    std::atomic<int> video_stream{-1};
    std::atomic<int> subtitle_stream{-1};
    std::atomic<AVStream*> audio_st{nullptr};
    std::atomic<AVStream*> video_st{nullptr};
    std::atomic<AVStream*> subtitle_st{nullptr};
    TPacketQueue audioq{&read_wakeup}, videoq{&read_wakeup}, subtitleq{&read_wakeup};
    CodecContextPtr audio_dec, video_dec, subtitle_dec;

    Tav_sync_type av_sync_type = AV_SYNC_AUDIO_MASTER;
    std::atomic<double> external_clock{0};
    std::atomic<int64_t> external_clock_time{0};

    // Sound. The device's parameters change with a stream switch (the
    // reading thread) while the clocks read them.
    AudioDevicePtr audio_dev;
    std::atomic<int> audio_hw_buf_size{0};
    std::atomic<int> audio_rate{0};
    std::atomic<int> audio_channels{0};
    TSoundRing sound;
    // Audio thread.
    double audio_clock = 0;  // end of the sound decoded so far
    int audio_pkt_serial = 0;
    double audio_diff_cum = 0;
    double audio_diff_avg_coef = 0;
    double audio_diff_threshold = 0;
    int audio_diff_avg_count = 0;
    FramePtr audio_frame;
    SwrPtr swr;
    AVSampleFormat audio_src_fmt = AV_SAMPLE_FMT_S16;
    int audio_src_rate = 0;
    AVChannelLayout audio_src_layout{};
    // Sound callback.
    int audio_buf_index = 0;      // read position in the oldest chunk
    double audio_played_end = 0;  // the time at the end of the sound handed to the device
    int audio_played_serial = 0;  // ... and its queue serial, 0 before any
    // Published by the callback: the sound at the device's output at
    // audio_clock_time, and the serial it came from (behind audioq's until
    // the sound from after a seek is out).
    std::atomic<double> audio_clock_pts{0};
    std::atomic<double> audio_clock_time{0};
    std::atomic<int> audio_clock_serial{0};
    double audio_clock_resume = std::nan("");  // where a switched-to sound stream's clock begins (reading thread)

    std::atomic<int> show_audio{0};
    std::mutex sample_lock;
    std::vector<int16_t> sample_array;
    int sample_array_index = 0;
    int xpos = 0;  // spectrum column (play thread)
    RDFTPtr rdft;  // the spectrum's real transform, rdft_bits in size (play thread)
    int rdft_bits = 0;
    AVMemPtr<float> rdft_data;  // the library's allocation: its transforms need their alignment

    // Subtitles.
    std::atomic<int> subtitle_stream_changed{0};
    TSubPicture subpq[kSubpictureQueueSize];
    int subpq_size = 0, subpq_rindex = 0, subpq_windex = 0;
    std::mutex subpq_mutex;
    std::condition_variable subpq_cond;

    // The picture schedule.
    std::atomic<double> frame_timer{0};
    double frame_last_pts = 0;    // video thread
    double frame_last_delay = 0;  // video thread
    std::atomic<double> video_clock{0};
    double frame_duration = 0.04;
    std::atomic<double> video_current_pts{0};
    std::atomic<double> video_current_pts_drift{0};
    std::atomic<int64_t> video_current_pos{-1};

    // The picture queue: how many of the slots it uses is fixed when the
    // first video stream opens (it never changes while pictures may be queued).
    TVideoPicture pictq[kMaxPictures];
    std::atomic<int> pictq_cap{kMinPictures};
    bool video_st_opened = false;                            // reading thread
    int pictq_size = 0, pictq_rindex = 0, pictq_windex = 0;  // under pictq_mutex
    int pictq_wake_at = -1;  // under pictq_mutex: the video thread waits until the queue is this short
    std::mutex pictq_mutex;
    std::condition_variable pictq_cond;
    std::atomic<int> pictq_count{0};  // pictq_size, readable without the lock
    int pictq_capacity() const { return pictq_cap.load(); }

    int width = 0, height = 0;                      // the video area (play thread)
    int fs_screen_width = 0, fs_screen_height = 0;  // the display, for full screen (0: not known)
    int64_t faulty_pts = 0, faulty_dts = 0, last_dts_for_fault_detection = AV_NOPTS_VALUE,
            last_pts_for_fault_detection = AV_NOPTS_VALUE;
    std::atomic<float> skip_frames{1};
    float skip_frames_index = 0;
    std::atomic<int> refresh{0};             // a refresh event is pending
    double last_refresh = 0;                 // play thread: the last refresh of the visualisation
    int64_t last_reported = AV_NOPTS_VALUE;  // play thread: the last position reported

    // The picture on screen (for CurrentFrame).
    std::mutex current_lock;
    FramePtr current_frame;
    double current_pts = 0;

    std::atomic<int> Opened{0};
    int64_t StartTime = 0;
    int64_t Duration = -1;
    std::atomic<int64_t> AudioDuration{-1};
    int64_t BitRate = 0;
    std::atomic<int64_t> read_pos{0};  // byte position of the input
    bool IsImage2 = false;
    bool IsDevice = false;
    std::atomic<int> ErrorEOF{0};
    std::atomic<int> EventEOF{0};
    std::atomic<int> ReachEOF{0};
    std::atomic<int> Reading{0};
    std::atomic<int> open_paused{0};
    std::atomic<int> seek_paused{0};
    std::atomic<int> seek_done{0};
    std::atomic<int> seek_flushed{0};
    // Seconds: what the last time seek's keyframe brings before this is
    // decoded but neither shown nor heard, so that the seek lands where it
    // was asked rather than on the keyframe before. Written by the reader
    // before it queues the flush, read by each decoder at that flush;
    // negative for a seek by bytes or frames.
    std::atomic<double> seek_show_from{-1};
    // Held by the reader while it flushes for a seek, by the play thread
    // while it asks for one and by the video thread while it decides whether
    // a picture ends a seek: a picture decoded before the flush must never
    // end a seek's wait.
    std::mutex seek_lock;
    std::atomic<bool> display_started{false};
    std::string LastErrMsg;            // written by the reading thread before Opened changes
    std::vector<int> stream_types;     // codec kind per stream, fixed at open
    std::vector<int> stream_audio_ok;  // audio streams with a rate and channels

    // A thread of the playback failed: the playback ends and the player
    // reports why (written once, before abort_request is raised).
    std::mutex fail_lock;
    std::string failure;

    // Stream switches asked by the play thread, performed by the reading
    // thread (which alone touches the format context) in order; the serial of
    // the last one performed.
    struct TSwitch {
        int type = 0;
        int index = -1;
        uint64_t serial = 0;
    };
    std::mutex switch_lock;
    std::deque<TSwitch> switches;
    std::atomic<uint64_t> switch_done{0};
};

// The playback a thread serves (set by each of the playback's threads), and
// whether the calling thread is that playback's play thread.
TVideoState* CurrentThreadPlayback();
bool OnPlayThread(const TVideoState* is);
void SetCurrentThreadPlayback(TVideoState* is, bool playThread = false);

// Ends the playback because one of its threads cannot go on: the message
// goes to the log and to the player's LastErrMsg, the playback stops.
void FailPlayback(TVideoState* is, const std::string& message);

// Names the calling thread for debuggers and profilers ("vx-read", ...).
void NameThread(const char* name);

// The clocks, in seconds.
double GetAudioClock(TVideoState* is);
double GetVideoClock(TVideoState* is);
double GetExternalClock(TVideoState* is);
double GetMasterClock(TVideoState* is);

// Playback operations used by the player.
bool StreamOpen(TVideoState* is);   // starts the reading thread; Opened tells the outcome
void StreamClose(TVideoState* is);  // ends every thread but the play thread (the play thread's end)
// Wakes the video and subtitle threads waiting while paused (after the
// pause, a seek or the end changed what they wait for).
void WakePausedDecoders(TVideoState* is);
// The play thread's loop; returns when the playback ends.
void EventLoop(TVideoState* is, std::mutex& dataLock);

// The play thread's side of the player's requests (ff_play_control.cpp).
// PerformRequest acts on its own thread's behalf (the play thread calling an
// operation); PerformQueued also acknowledges a queued request.
void PerformRequest(TVideoState* is, const TPlayRequest& request);
void PerformQueued(TVideoState* is, const TPlayRequest& request);
void StreamTogglePause(TVideoState* is);
// Asks the reading thread for a seek unless one is pending (which then
// answers this request too).
void StreamSeek(TVideoState* is, int64_t pos, int64_t rel, int flags, uint64_t ticket = 0);
// After a picture was shown: a step pauses again.
void PictureShown(TVideoState* is);

// Internal to the pipeline's files.
void ReadThread(TVideoState* is);
void VideoThread(TVideoState* is);
void SubtitleThread(TVideoState* is);
void AudioThread(TVideoState* is);
int StreamComponentOpen(TVideoState* is, int stream_index);
void StreamComponentClose(TVideoState* is, int stream_index);
void SDLAudioCallback(void* opaque, Uint8* stream, int len);
void VideoDisplay(TVideoState* is);
void DrawVisualisation(TVideoState* is);
void FreeSubPicture(TSubPicture& sp);
// Moves the picture schedule on by the picture at `pts` (seconds) and
// returns when that picture is due; the video thread, under the picture lock.
double ComputeTargetClock(TVideoState* is, double pts);
void BlendSubtitle(AVFrame* frame, const AVSubtitle& sub);
// A copy of the facts of an opened file (format, streams, programs,
// metadata) without its demuxer state, or null when memory runs out.
FactsContextPtr CopyFileFacts(const AVFormatContext* ic);
// How many pictures of width x height the picture queue holds.
int PictureQueueSize(int width, int height);
// Decoder threads for a video stream of width x height: several where one
// core may not keep up with the pictures, one otherwise.
int VideoDecoderThreads(int width, int height);

}  // namespace vexa
