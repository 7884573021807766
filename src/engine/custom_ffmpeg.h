#pragma once
// One conversion task. Three stages implement it, each in its own folder:
// options/ (the option state a sequence of named options builds), setup/
// (the inputs and outputs opened with that state; streams, codecs and
// filters when the conversion starts) and loop/ (the conversion on its
// worker). custom_ffmpeg.cpp holds its life: creation, reset, destruction.
#include "engine/options/library_options.h"
#include "engine/options/option_state.h"
#include "engine/setup/task_state.h"
#include "media/frame_hook.h"
#include "media/previewer.h"
#include "media/rgb_convert.h"
#include "platform/bitmap.h"
#include "platform/kept_threads.h"
#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

class TCustomFFmpeg;
struct TStagePipeline;
struct TFrameItem;
struct TBitmapShelf;

// What is done with each encoded picture besides writing it.
enum TPostHook : uint8_t { phPreview = 1, phBitmap = 2, phHBITMAP = 4 };
using TPostHooks = uint8_t;
// Guards the post-hook state of every task.
std::mutex& PostHookLock();

// How a task's output files come by their names.
enum TOutputNaming : uint8_t {
    onInPlace,       // written under the name given, from the first byte
    onRenameOver,    // written under a temporary name beside it and renamed
                     // over the name once the task finished; else deleted
    onRenameIfFree,  // the same, but a file that took the name meanwhile
                     // stays, and the task fails
};

// The cores this process may run on.
int MachineCores();
// One task's share of `cores` while `tasks` convert at once; at least one.
int ShareOfCores(int cores, int tasks);
// Tasks of this process converting now.
int ConvertingTasks();
// Threads an encoder gets from a task's share of the cores. An encoder that
// works on several pictures at once (x264) leaves its threads waiting on
// each other's rows, so a task that has more than one core to itself gives
// it more threads than cores; a task with one core leaves the waits to the
// other tasks' threads.
int EncoderThreads(const char* encoder, int share);
// x264's look-ahead threads for that many frame threads; 0 leaves them to
// x264. One look-ahead thread is what the frame threads wait for at the
// start and whenever the pictures are hard to decide on, so a task with
// raised frame threads gets two.
int X264LookaheadThreads(int share, int frameThreads);

using TCustomHookEvent = std::function<void(TCustomFFmpeg* Sender, platform::Bitmap* Bitmap, int FrameNumber,
                                            int64_t PTS, bool& Update, bool& StopHook)>;
// The picture is the task's to reuse once nobody else holds it: a receiver
// may keep the reference instead of copying the picture.
using TPreviewBitmapEvent = std::function<void(
    TCustomFFmpeg* Sender, const std::shared_ptr<const platform::Bitmap>& Bitmap, int FrameNumber, int64_t PTS)>;
using TProgressEvent =
    std::function<void(TCustomFFmpeg* Sender, int FileIndex, int FrameNumber, int FPS, float Quality, float BitRate,
                       int64_t CurrentSize, int64_t CurrentDuration, int64_t TotalDuration)>;
using TTerminateEvent = std::function<void(TCustomFFmpeg* Sender)>;

// How a conversion spreads over threads. Stages: reading, decoding (with
// hooks and filters) and encoding (with writing) each on a thread of its
// own, joined by small bounded queues; one stage: everything on the worker.
// Automatic takes stages where they pay: one input whose pictures are
// decoded and encoded again.
enum TStageMode : uint8_t { smAuto, smOneStage, smStages };

// The preview state of a task, guarded by PostHookLock() where shared.
struct TPostHookContext {
    TRGBConvertContext Context;
    std::unique_ptr<TPreviewer> Previewer;
    int64_t preview_last_time = 0;  // wall clock, microseconds
    int64_t preview_cur_time = 0;
};

class TCustomFFmpeg {
public:
    explicit TCustomFFmpeg(int maxFiles = 20);
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // Frees inputs, outputs and conversion state and returns every option
    // to its default.
    void Reset();

    // Options (names in lower case); errors raise vexa::Error.
    void SetOption(const std::string& name, const std::string& value);
    bool SetLibraryOption(const std::string& name, const std::string& value);
    bool SetIntLibraryOption(const std::string& name, int64_t value);
    void AddMetadata(const std::string& key, const std::string& value);
    // "apre", "vpre", "spre" or "fpre" with a preset name or file.
    void ApplyPreset(const std::string& option, const std::string& value);
    // type "vcd", "svcd", "dvd", "dv", "dv50"; norm "pal", "ntsc", "film" or
    // anything else to derive it; defaultNorm decides when nothing does.
    void ApplyTarget(const std::string& type, const std::string& norm, const std::string& defaultNorm);

    // Direct setters for values the engine component holds as numbers; the
    // same checks as the options. Unset values (kNoTimestamp, negative or
    // zero as noted) leave the state alone.
    void SetFileFormat(const std::string& format);            // "f"
    void SetStartTime(int64_t us);                            // "ss"; kNoTimestamp: unset
    void SetRecordingTime(int64_t us);                        // "t"; kNoTimestamp: unset
    void SetProgramID(int id);                                // ignored when negative
    void SetSampleRate(int rate);                             // ignored unless above 0
    void SetChannels(int channels);                           // ignored unless above 0
    void SetAudioVolume(int volume);                          // ignored when negative
    void SetMuxDelay(float seconds);                          // ignored unless above 0
    void SetMuxPreload(float seconds);                        // ignored unless above 0
    void SetCrops(int top, int bottom, int left, int right);  // each ignored unless above 0
    void SetSyncMethods(int audio, int video);

    // Set-up.
    // With a stream the input is read from it, or the output written into
    // it; `fileName` then only names it.
    bool OpenInput(const std::string& fileName, TStream* stream = nullptr);
    int OpenOutput(const std::string& fileName, bool join, TStream* stream = nullptr);
    void NewVideoStream(TOutputFile& of);
    void NewAudioStream(TOutputFile& of);
    void NewSubtitleStream(TOutputFile& of);
    void PrepareTranscode();
    void CloseCodecs();
    // Frees what PrepareTranscode created (the conversion records).
    void FreeConversionState();

    // Conversion. StartConvert returns true when a worker thread was
    // started; without a thread the conversion has run when it returns.
    bool StartConvert(bool AUseThread, platform::TThreadPriority APriority = platform::TThreadPriority::tpNormal);
    // Asks a converting task to stop before its next packet (and waits for
    // its worker when asked, serving main-thread hand-offs meanwhile); ends a
    // task that never started on a short-lived thread of its own.
    void Stop(bool AWaitFor);
    // Holds the worker at the top of its packet loop, where it owns no lock.
    void Pause();
    void Resume();
    bool Paused() const { return FPaused.load(); }
    // How many tasks the host converts at once, so that the first tasks of a
    // run share the cores before the others have started.
    void SetTasksAtOnce(int n) { FTasksAtOnce.store(n > 1 ? n : 1); }
    // Threads of the encoders of the conversion: "threads" when set (0: the
    // libraries decide), else the share taken when it started, which
    // EncoderThreads may raise for the encoder given.
    int CodecThreads() const;
    int CodecThreads(const AVCodec* encoder) const;
    // x264's look-ahead threads when the share chose its threads, else 0.
    int LookaheadThreads(const AVCodec* encoder) const;
    // Threads of every decoder: the same, but one less (at least one) when
    // the conversion runs in stages.
    int DecoderThreads() const;
    // The worker waits at the top of its loop (waiters are notified).
    bool PauseHeld() const { return FPauseHeld.load(); }
    void SetStageMode(TStageMode mode) { FStageMode.store(mode); }
    TStageMode StageMode() const { return FStageMode.load(); }
    // Whether the last conversion ran as stages.
    bool RanAsStages() const { return FRanAsStages.load(); }
    bool Converting() const { return FConverting.load(); }
    bool Terminated() const { return FTerminated.load(); }
    bool Finished() const { return FFinished.load(); }
    bool FatalException() const { return FFatalException.load(); }
    std::string FatalMessage() const;
    // When the last conversion found an input ending clearly (more than a
    // second) before the length its header declares, as a cut-off download
    // does: how far it got and what was declared, microseconds; else -1.
    int64_t InputReached() const { return FInputReached.load(); }
    int64_t InputDeclared() const { return FInputDeclared.load(); }
    // Microseconds between progress reports and between previews.
    std::atomic<int64_t> ReportInterval{500000};
    int64_t PreviewInterval = 100000;

    // State.
    const std::string& LastErrMsg() const { return FLastErrMsg; }
    int nb_input_files() const { return static_cast<int>(input_files.size()); }
    int nb_output_files() const { return static_cast<int>(output_files.size()); }
    int MaxFiles() const { return nb_max_files; }
    int64_t TotalOutputDuration() const { return FTotalOutputDuration; }
    bool JoinMode() const { return FJoinMode; }
    int Verbose() const { return Options.verbose; }
    void SetVerbose(int v) { Options.verbose = v; }
    // Before the outputs are opened; a reset keeps it.
    void SetOutputNaming(TOutputNaming naming) { FOutputNaming = naming; }
    TFFOptions* LibraryOptions() const { return opts_.get(); }
    TPostHooks PostHooks() const;
    void SetPostHooks(TPostHooks hooks);
    // Adds and removes post-hooks in one step under the post-hook lock.
    void ChangePostHooks(TPostHooks add, TPostHooks remove);

    TInputFile& InputFile(int i) { return input_files[i]; }
    TOutputFile& OutputFile(int slot) { return *output_files[slot]; }

    // Callbacks the engine component connects.
    TCustomHookEvent FOnCustomHook;
    TPreviewBitmapEvent FOnPreviewBitmap;
    TProgressEvent FOnProgress;
    TTerminateEvent FOnTerminate;
    // Encoding is over and only the trailers, the closing and the clean-up
    // remain: a host running tasks in turn may start the next one now. Not
    // called when the conversion fails before.
    TTerminateEvent FOnEncoded;

    // Option state (options/): what the options set and opening inputs and
    // outputs uses up.
    TOptionState Options;

    // ---- set-up state (setup/) ----
    int nb_max_files = 20;
    std::vector<TInputFile> input_files;
    std::vector<std::unique_ptr<TOutputFile>> output_owned;  // one per output file
    std::vector<TOutputFile*> output_files;                  // one per slot (join repeats one)
    int64_t FTotalOutputDuration = -1;
    std::string FLastErrMsg;
    bool FJoinMode = false;
    bool enable_filter = false;
    std::list<TCodecItem> open_encoders, open_decoders;
    int64_t video_size = 0, audio_size = 0, extra_size = 0;

    // ---- conversion records (setup/'s PrepareTranscode to the end of a conversion) ----
    std::vector<TAVInputFile> file_table;
    std::vector<std::unique_ptr<TAVInputStream>> ist_table;
    std::vector<std::unique_ptr<TAVOutputStream>> ost_table;
    AVMemPtr<uint8_t> Fbit_buffer;
    int Fbit_buffer_size = 0;

protected:
    // ---- options/: the vocabulary and its steps ----
    bool ApplyGeneralOption(const std::string& name, const std::string& value);
    bool ApplyVideoOption(const std::string& name, const std::string& value);
    void WarnOfLowBitrate(AVMediaType type);
    bool ApplyAudioSubtitleOption(const std::string& name, const std::string& value);
    void SetCodecTag(uint32_t& tag, const std::string& value, const char* kind);
    void AddBitstreamFilter(std::vector<BsfPtr>& chain, const std::string& value);
    void ParseMatrix(std::vector<uint16_t>& matrix, const std::string& value);
    void SetCrop(int& band, const std::string& value, bool vertical);
    void ListPixelFormats();
    void ListSampleFormats();
    void ApplyPresetText(const std::string& presetName, const std::string& text);
    // Warns of every value the last disc target's standard does not allow;
    // lets the target's rate bounds follow a bit rate chosen over it.
    void CheckDiscStandard();
    const std::string* CodecNames(std::string (&names)[kCodecSetCount]) const;
    TOutputFile& LastOutput();
    void CreateOptionContexts();

    // ---- setup/: opening inputs and outputs ----
    // Checks a codec name for an input or output: "Unknown ...", "Invalid
    // ... type ...", experimental codecs. Returns null with FLastErrMsg set.
    const AVCodec* FindCodec(const std::string& name, AVMediaType type, bool encoder);
    // What the three kinds share when a stream is added to an output: the
    // stream with its bitstream filters, the encoder (the named one, else
    // the format's own; none for stream copy) and its context; the end adds
    // the language and uses up the kind's options.
    TOutputStreamSetup& BeginOutputStream(TOutputFile& of, AVMediaType type);
    void EndOutputStream(TOutputStreamSetup& s);
    void ParseRcOverride(AVCodecContext* enc);
    // The encoder's pixel format: the option state's when the encoder takes
    // it, else the first the encoder lists; 8 bits a sample unless one
    // deeper was asked for.
    AVPixelFormat EncoderPixelFormat(const AVCodec* codec, const AVCodecContext* enc) const;
    // The encoder's frame size and sample aspect, the turn and the picture
    // size of a new video stream, from the option state and the input.
    void PlanVideoFrame(const TOutputFile& of, TOutputStreamSetup& s);
    void FreeFiles();

    // ---- setup/: PrepareTranscode's steps ----
    void CreateInputStreams();
    void MapOutputStreams();
    void SetupOutputCodecs();
    int ScalerFlags() const;
    // The scaler from input pictures of this size and format (cropped
    // already) to the encoder's, and the picture it scales into.
    void OpenScaler(TAVOutputStream& ost, int width, int height, AVPixelFormat format);
    void ConfigureFilters(TAVInputStream& ist, TAVOutputStream& ost);
    // Turns and bars need the filter graph even without a "vf" chain.
    static bool NeedsFilterGraph(const TOutputStreamSetup& s);
    std::string PassLogPrefix() const;
    void SetupPassLog(TAVOutputStream& ost, int index);
    // Deletes the statistics a finished second pass has used.
    void RemovePassLogs();
    void OpenEncodersAndDecoders();
    void OpenDecoder(TAVInputStream& ist);
    void TakeSubtitleHeader(TAVInputStream& ist, AVCodecContext& enc);
    void CopyMetadataAndChapters();
    void WriteHeaders();
    void DumpStreamMapping();
    void FailAfterDump(const std::string& message);

    // ---- loop/: the conversion of one task, start to end, on the calling thread ----
    void Run();
    void Transcode();
    void EndTask();
    // Closes everything a task holds (deleting outputs left at 0 bytes).
    void CleanUp();
    // Called before the inputs close, so that users of them can let go.
    virtual void BeforeCloseInputs() {}
    void Fatal(const std::string& message);
    // Stops a converting task, waiting for it, and joins every thread the
    // task started; derived destructors call it before they free anything.
    void StopAndJoin();

    // ---- loop/: the packet loop, one stage or three ----
    bool UseStages() const;
    // Everything on this thread: reading, decoding, encoding.
    void RunOneStage();
    // Reading and decoding on kept threads, encoding here (or, on the main
    // thread, on a kept thread too, while this one serves hand-offs).
    void RunStages();
    void ReadStage(TStagePipeline& pipe);
    void DecodeStage(TStagePipeline& pipe);
    void EncodeStage(TStagePipeline& pipe);
    void HandleFrameItem(TFrameItem& item);
    // What the decoders hold, then what the encoders and bitstream filters hold.
    void DrainDecoders();
    void DrainEncoders();
    // Trailers, the last report, the files closed; raises what failed.
    void FinishOutputs();
    // Holds a stage while the task is paused; counts it as held meanwhile.
    void HoldStage();
    // The stages about to run (and their queues, for Pause and Stop to wake);
    // each stage tells its end.
    void BeginStages(TStagePipeline* pipe, int count);
    void StageEnded();
    struct TStageEnd {
        TCustomFFmpeg* task;
        ~TStageEnd() { task->StageEnded(); }
    };
    // Out of ConvertingTasks(); with `encoded`, FOnEncoded is told too.
    void ReleaseSlot(bool encoded);

    // ---- loop/: packets, decoding, encoding, writing ----
    int ChooseInput(int joinIndex, bool& stop);
    // The reading stage's part of a packet: the input's time-stamp offset and
    // scale, discontinuities, the recording time. The stream the packet goes
    // to, or null when it goes nowhere.
    TAVInputStream* PreparePacket(AVPacket* pkt, int fileIndex);
    // The decoding stage's part.
    void DecodeAndDeliver(TAVInputStream& ist, const AVPacket* pkt);
    void HandlePacket(AVPacket* pkt, int fileIndex);
    // Decodes and writes one packet, or flushes the decoder without one;
    // false when decoding failed.
    bool OutputPacket(TAVInputStream& ist, const AVPacket* pkt);
    // Decodes one packet (null: the end of the stream) and hands each frame
    // on with its time; the stream's pts and next_pts follow the frames.
    // 0, or the decoder's error.
    int DecodePacket(TAVInputStream& ist, const AVPacket* pkt,
                     const std::function<void(AVFrame* frame, int64_t timeUs)>& out);
    int DecodeVideo(TAVInputStream& ist, const AVPacket* pkt);
    int DecodeAudio(TAVInputStream& ist, const AVPacket* pkt);
    int DecodeSubtitle(TAVInputStream& ist, const AVPacket* pkt);
    // What decoding gives goes to the encoders: at once in one stage, else
    // through the queue to the encoding stage, by reference.
    void DeliverVideo(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs);
    void DeliverAudio(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs);
    void DeliverSubtitle(TAVInputStream& ist, AVSubtitle& sub, int64_t pts);
    void DeliverCopy(TAVInputStream& ist, const AVPacket* pkt);
    void DeliverItem(TFrameItem& item);
    // The encoding stage's side of each.
    void VideoToEncoders(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs, int hookNumber);
    void AudioToEncoders(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs, bool isStart);
    void SubtitleToEncoders(TAVInputStream& ist, AVSubtitle* sub, int64_t pts);
    // `istPts`: the stream's time when the packet was decoded.
    void CopyPacket(TAVInputStream& ist, const AVPacket* pkt, int64_t istPts);
    void VideoFrameOut(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs);
    void PullFilteredFrames(TAVInputStream& ist, int64_t frameTimeUs);
    void EndVideoFilters(TAVInputStream& ist);
    void DoVideoOut(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* in, int64_t frameTimeUs);
    AVFrame* ScaleForEncoder(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* in);
    void EncodeVideoFrame(TAVOutputStream& ost, AVFrame* picture);
    void DoAudioOut(TAVOutputStream& ost, bool isStart, AVFrame* frame, int64_t frameTimeUs);
    void SetupAudioConversion(TAVOutputStream& ost, const AVFrame* frame);
    void EncodeAudioFifo(TAVOutputStream& ost, bool flush);
    void DrainResampler(TAVOutputStream& ost);
    // Silence into the sample FIFO up to `endSeconds` of output time.
    void PadAudioTo(TAVOutputStream& ost, double endSeconds);
    void DoSubtitleOut(TAVOutputStream& ost, TAVInputStream& ist, AVSubtitle* sub, int64_t pts);
    // Hands a frame (null: the end) to the encoder; raises `failure`.
    void SendFrame(TAVOutputStream& ost, const AVFrame* frame, const char* failure);
    int ReceivePackets(TAVOutputStream& ost, const char* failure);
    void WritePacket(TAVOutputStream& ost, AVPacket* pkt);
    void FilterAndWrite(TAVOutputStream& ost, size_t k, AVPacket* pkt);
    void EndBitstreamFilters(TAVOutputStream& ost);
    void WriteOnePacket(TAVOutputStream& ost, AVPacket* pkt);
    void FlushEncoders();
    void NoteInputEnd(int fileIndex);
    void EndJoinSegment(int& joinIndex, bool& stop);
    AVFrame* PreHooks(TAVInputStream& ist, AVFrame* frame);
    void PostHooks(const AVFrame* picture, int64_t ptsUs);
    std::shared_ptr<const platform::Bitmap> PreviewPicture(const AVFrame* picture);
    void DoVideoStats(TAVOutputStream& ost, int frameSize);
    void PrintReport(bool isLastReport, int fileIndex);

    // ---- conversion control and loop state (loop/) ----
    std::shared_ptr<const platform::TJobDone> FWorkerDone;
    std::shared_ptr<const platform::TJobDone> FTermDone;
    platform::TEvent FStopEvent{true};
    platform::TEvent FTermEvent{true};
    std::atomic<bool> FConverting{false};
    std::atomic<bool> FBroken{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFatalException{false};
    std::atomic<bool> FTerminating{false};  // a terminate thread was started
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FPauseHeld{false};
    std::atomic<bool> FSynchronous{false};  // converting on the caller's thread
    std::atomic<int> FTasksAtOnce{1};
    std::atomic<TStageMode> FStageMode{smAuto};
    std::atomic<bool> FRanAsStages{false};
    std::atomic<bool> FCounted{false};  // among ConvertingTasks()
    // The stages of the running conversion, for Pause and Stop to wake them;
    // set and cleared under FStateLock while no stage runs.
    TStagePipeline* FStages = nullptr;
    int FStagesRunning = 0;  // under FStateLock
    int FStagesHeld = 0;
    std::atomic<int> FCoreShare{1};  // decided when the conversion starts
    std::atomic<int64_t> FInputReached{-1};
    std::atomic<int64_t> FInputDeclared{-1};
    mutable std::mutex FStateLock;  // FFatalMessage, pause wake-up
    std::condition_variable FPauseChanged;
    std::string FFatalMessage;

    TPostHookContext FPostContext;
    std::shared_ptr<TBitmapShelf> FPreviewShelf;  // preview bitmaps, reused once receivers let go
    TRGBConvertContext FHookContext;
    bool FHooksStopped = false;
    int FHookFrameNumber = 0;
    int FPostFrameNumber = 0;  // the hooks' number of the picture being encoded
    FramePtr FHookFrame;
    TPicturePool FHookPool;
    FramePtr FDecoded;
    FramePtr FFiltered;
    PacketPtr FEncPacket;
    int64_t Ftimer_start = 0;
    int64_t Flast_report_time = 0;
    int64_t Freached_us = -1;  // output time the last progress report gave; -1 none yet
    int nb_frames_dup = 0, nb_frames_drop = 0;
    bool Fdup_drop_since_report = false;
    FilePtr Fvstats_file;
    int qp_histogram[52] = {};
    int FJoinSegment = 0;
    std::vector<std::string> FPassLogs;  // statistics a second pass reads

private:
    TOutputNaming FOutputNaming = onInPlace;
    // A finished output's temporary file takes its name; false with the
    // reason as the task's fatal message.
    bool PlaceFinishedOutput(const TOutputFile& of);
    std::unique_ptr<TFFOptions> opts_;
    std::atomic<TPostHooks> FPostHooks{0};  // changed under PostHookLock(), read without it
};

}  // namespace vexa
