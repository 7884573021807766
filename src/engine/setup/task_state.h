#pragma once
// Per-file and per-stream state of a task: what opening inputs and outputs
// sets up, and what a conversion keeps while it runs.
#include "engine/options/option_state.h"
#include "engine/setup/stream_io.h"
#include "media/av_ptr.h"
#include "media/picture_pool.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// The decoder chosen for one input stream, with its context (parameters of
// the stream plus the remembered decoding options), opened at conversion start.
struct TInputCodec {
    const AVCodec* dec = nullptr;
    CodecContextPtr dec_ctx;
    bool opened = false;
};

struct TInputFile {
    StreamIOPtr io;  // a host stream's I/O, when the input is one; outlives ctx
    InputContextPtr ctx;
    std::string file_name;                       // as the host gave it
    int64_t ts_offset = 0;                       // microseconds
    std::array<double, kMaxStreams> ts_scale{};  // 0: none
    std::vector<TInputCodec> codecs;             // one per stream
};

// One output stream as created when the output opens. In join mode every
// segment's output stream refers to the same one.
struct TOutputStreamSetup {
    AVStream* st = nullptr;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    bool stream_copy = false;
    const AVCodec* enc = nullptr;
    AVMemPtr<char> stats_in;         // pass-2 statistics; outlives enc_ctx
    CodecContextPtr enc_ctx;         // encoder parameters, opened at conversion start
    std::vector<BsfPtr> bsfs;        // bitstream filter chain, in order
    std::vector<PacketPtr> bsf_out;  // what each filter gives, reused packet to packet
    // Video: the clockwise turn the pictures get, and the size they are
    // scaled to inside the encoder's frame (smaller where bars fill it).
    int rotation = 0;
    int picture_width = 0, picture_height = 0;
    // What the muxer was given so far; join segments share it.
    double out_time = 0;                // end of the last packet written, seconds
    int64_t last_dts = AV_NOPTS_VALUE;  // in the stream's time base
    bool drained = false;               // the encoder gave its delayed packets
    bool bsfs_ended = false;            // the bitstream filters gave what they held
    int64_t packets = 0;                // given to the muxer
};

struct TOutputFile {
    ~TOutputFile()
    {
        // The context must not close a host stream's I/O as if it were its own.
        if (io && ctx)
            ctx->pb = nullptr;
    }
    // Hands the last bytes on and closes what the context writes to: 0, or
    // the library error code of a failed last write or close.
    int CloseIO();

    StreamIOPtr io;  // a host stream's I/O, when the output is one; outlives ctx
    OutputContextPtr ctx;
    std::string file_name;  // as the host gave it
    // Where the bytes go until the task finished, when not into file_name.
    std::string temp_name;
    std::vector<std::unique_ptr<TOutputStreamSetup>> streams;
    bool header_written = false;
    bool has_file = false;  // this task created the file on disk
    bool discard = false;   // the conversion failed to put anything in it: delete it
};

// One opened codec, so that every codec opened can be closed after an error.
struct TCodecItem {
    CodecContextPtr* ctx = nullptr;   // the owner; closing resets it
    AVMemPtr<char>* stats = nullptr;  // pass-2 statistics released with an encoder
};

// Created when a conversion starts, freed when it ends.
struct TAVInputFile {
    bool eof_reached = false;
    int ist_index = 0;  // index of the file's first stream in the input stream table
    int nb_streams = 0;
    bool no_packet = false;  // the last read asked to be tried again later
    int64_t reached = -1;    // end of the last packet read, microseconds of the file's own time
};

struct TAVInputStream {
    int file_index = 0;
    int index = 0;
    AVStream* st = nullptr;
    TInputCodec* codec = nullptr;
    bool mapped = false;  // an output stream takes its packets
    bool decoding_needed = false;
    int64_t start = 0;  // wall-clock start for rate emulation, microseconds
    int64_t next_pts = AV_NOPTS_VALUE;
    int64_t pts = 0;
    // The decode time of the last packet read and the one expected next,
    // microseconds: the reading stage's view of the stream.
    int64_t read_dts = 0;
    int64_t read_next_dts = AV_NOPTS_VALUE;
    bool is_start = true;
    bool showed_multi_packet_warning = false;
    bool is_past_recording_time = false;
    bool decoder_flushed = false;
    // The video filter graph of this stream, when a filter chain is in use.
    FilterGraphPtr filter_graph;
    AVFilterContext* out_video_filter = nullptr;
    AVFilterContext* input_video_filter = nullptr;
    bool filter_ended = false;  // the graph was told that no more pictures come
};

struct TAVOutputStream {
    int file_index = 0;    // output slot
    int index = 0;         // stream index in the output
    int source_index = 0;  // input stream table index
    AVStream* st = nullptr;
    TOutputStreamSetup* setup = nullptr;
    bool encoding_needed = false;
    int64_t frame_number = 0;
    TAVInputStream* sync_ist = nullptr;
    int64_t sync_opts = 0;  // output time in encoder time base units
    // video
    bool video_resample = false;
    FramePtr pict_tmp;
    TPicturePool pict_pool;  // a fresh buffer for every scaled picture
    SwsPtr img_resample_ctx;
    int resample_height = 0;
    int resample_width = 0;
    int resample_pix_fmt = AV_PIX_FMT_NONE;
    int original_height = 0;
    int original_width = 0;
    bool video_crop = false;
    int topBand = 0, bottomBand = 0, leftBand = 0, rightBand = 0;
    int original_topBand = 0, original_bottomBand = 0, original_leftBand = 0, original_rightBand = 0;
    // audio
    SwrPtr resample;
    AudioFifoPtr fifo;
    FilePtr logfile;  // pass-1 statistics
    bool show_fps = true;
    // Work pictures and sample blocks, allocated once and reused.
    FramePtr crop_frame;    // the decoded picture seen through the crop bands
    FramePtr conv_frame;    // samples in the encoder's format, before the FIFO
    FramePtr enc_frame;     // one encoder frame cut from the FIFO
    FramePtr last_picture;  // the picture encoded last, shown on while a later one is late
    int conv_capacity = 0;  // samples conv_frame holds
    int enc_capacity = 0;
    int swr_in_rate = 0;  // what the resampler was made for
    int swr_in_fmt = -1;
    int swr_in_channels = 0;
    // From the encoder's last packet.
    int quality = 0;  // lambda units
    int64_t error[4] = {0, 0, 0, 0};
    int pict_type = 0;
};

}  // namespace vexa
