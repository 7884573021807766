#pragma once
// The option state of a task: what a sequence of options builds up and
// opening an input or an output consumes, each field with its default.
// Resetting a task assigns a fresh one. Field names are those of the
// command-line tools.
#include "media/av_ptr.h"
#include "media/frame_hook.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

inline constexpr int kMaxStreams = 20;  // per file: time-stamp scales, stream ids

// Codec threads: the task's share of the machine unless "threads" said.
inline constexpr int kThreadsChosen = -1;

struct TStreamMap {
    int file_index = 0;
    int stream_index = 0;
    int sync_file_index = 0;
    int sync_stream_index = 0;
};

struct TMetaDataMap {
    int out_file = 0;
    int in_file = 0;
};

struct TOptionState {
    std::string last_asked_format;
    bool pgmyuv_compatibility_hack = false;
    int frame_width = 0, frame_height = 0;
    float frame_aspect_ratio = 0;
    AVPixelFormat frame_pix_fmt = AV_PIX_FMT_NONE;
    // Whether the frame's size, aspect and pixel format were given for the
    // output, or are still those of the input that set them.
    bool frame_size_asked = false, frame_aspect_asked = false, frame_pix_fmt_asked = false;
    // The display aspect of the frame a format makes by default, into which
    // the picture is fitted with bars; an asked aspect overrides it. 0: none.
    float frame_shape = 0;
    // The input's video as stored: its display aspect and the clockwise
    // turn that shows it upright; "autorotate" applies that turn.
    float input_aspect_ratio = 0;
    int input_rotation = 0;
    bool autorotate = true;
    AVSampleFormat audio_sample_fmt = AV_SAMPLE_FMT_NONE;
    int frame_topBand = 0, frame_bottomBand = 0, frame_leftBand = 0, frame_rightBand = 0;
    int max_frames[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};  // video, audio, data, subtitle
    AVRational frame_rate{0, 0};
    float video_qscale = 0;
    std::vector<uint16_t> intra_matrix, inter_matrix;  // empty: none, else 64 entries
    std::string video_rc_override_string;
    bool video_disable = false, audio_disable = false, subtitle_disable = false;
    int video_discard = 0;
    std::string video_codec_name, audio_codec_name, subtitle_codec_name;
    uint32_t video_codec_tag = 0, audio_codec_tag = 0, subtitle_codec_tag = 0;
    std::string video_language, audio_language, subtitle_language;
    bool same_quality = false, do_deinterlace = false;
    int top_field_first = -1;
    int me_threshold = 0;
    int intra_dc_precision = 8;
    bool loop_input = false;
    int loop_output = -1;
    bool qp_hist = false;
    std::string vfilters;
    bool intra_only = false;
    int audio_sample_rate = 44100;
    int64_t channel_layout = 0;
    float audio_qscale = -99999.0f;
    int audio_channels = 2;
    float mux_preload = 0.5f, mux_max_delay = 0.7f;
    int64_t recording_time = INT64_MAX;
    int64_t start_time = 0, recording_timestamp = 0, input_ts_offset = 0;
    std::vector<std::pair<std::string, std::string>> metadata;
    bool do_hex_dump = false, do_pkt_dump = false, do_psnr = false;
    int do_pass = 0;
    std::string pass_logfilename_prefix;
    int audio_stream_copy = 0, video_stream_copy = 0, subtitle_stream_copy = 0;
    int video_sync_method = -1, audio_sync_method = 0;
    float audio_drift_threshold = 0.1f;
    bool copy_ts = false, opt_shortest = false;
    int video_global_header = 0;
    std::string vstats_filename;
    int opt_programid = 0;
    int copy_initial_nonkeyframes = 0;
    bool rate_emu = false;
    int video_channel = 0;
    std::string video_standard;
    int audio_volume = 256;
    bool exit_on_error = false;
    int verbose = 1;
    int thread_count = kThreadsChosen;
    int64_t limit_filesize = 0;
    bool force_fps = false;
    bool input_sync = false;
    float dts_delta_threshold = 10.0f;
    int sws_flags = SWS_BICUBIC;
    int streamid_map[kMaxStreams] = {};
    std::vector<TStreamMap> stream_maps;
    std::vector<TMetaDataMap> meta_data_maps;
    // The disc standard the last "target" chose ("vcd", "svcd", "dvd") and
    // its norm (TNorm), held against the options when the output opens.
    std::string disc_type;
    int disc_norm = 0;
    // Per input slot, grown as "itsscale" reaches it; a slot beyond it has no scales.
    std::vector<std::array<double, kMaxStreams>> input_files_ts_scale;
    std::vector<BsfPtr> video_bitstream_filters, audio_bitstream_filters, subtitle_bitstream_filters;
    // Held by pointer so that a fresh state can be assigned; the old list
    // releases its modules as it goes.
    std::unique_ptr<TFrameHookList> frame_hooks = std::make_unique<TFrameHookList>();
};

}  // namespace vexa
