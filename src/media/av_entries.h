#pragma once
// The table of every media-library entry point the application calls.
//
// Nothing links FFmpeg, SDL or the C runtime's formatting through the
// linker: the loader binds each name below with dlsym into the global `AV`
// table, and code calls `AV.avcodec_open2(...)`. The types come from the
// libraries' own headers (decltype), so a signature can never drift.
//
// To use a new entry point, add its name to the list of its library; the
// binding test proves it is exported by the installed library.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/avfft.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/timestamp.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
// libavdevice is never loaded by the application, so its headers are not
// installed; its one entry point is declared here as the library exports it.
void avdevice_register_all(void);
}
#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
// avutil
#define VEXA_AVUTIL_ENTRIES(F) \
    F(av_log) F(av_log_set_callback) F(av_log_set_level) F(av_log_default_callback) F(av_malloc) \
    F(av_mallocz) F(av_realloc) F(av_free) F(av_freep) F(av_strdup) F(av_strcasecmp) F(av_dict_get) \
    F(av_dict_set) F(av_dict_free) F(av_dict_copy) F(av_dict_count) F(av_dict_parse_string) \
    F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_frame_ref) F(av_frame_clone) \
    F(av_frame_move_ref) F(av_frame_get_buffer) F(av_frame_make_writable) F(av_frame_copy) \
    F(av_frame_copy_props) F(av_frame_is_writable) F(av_image_copy) F(av_image_fill_arrays) \
    F(av_image_get_buffer_size) F(av_image_check_size) F(av_pix_fmt_desc_get) \
    F(av_pix_fmt_desc_next) F(av_get_pix_fmt) F(av_get_pix_fmt_name) F(av_get_bits_per_pixel) \
    F(av_pix_fmt_count_planes) F(av_get_sample_fmt) F(av_get_sample_fmt_name) \
    F(av_get_bytes_per_sample) F(av_sample_fmt_is_planar) F(av_get_packed_sample_fmt) \
    F(av_samples_set_silence) F(av_audio_fifo_alloc) F(av_audio_fifo_free) F(av_audio_fifo_write) \
    F(av_audio_fifo_read) F(av_audio_fifo_size) F(av_channel_layout_default) \
    F(av_channel_layout_uninit) F(av_channel_layout_copy) F(av_channel_layout_describe) \
    F(av_channel_layout_compare) F(av_channel_layout_from_mask) F(av_compare_ts) F(av_rescale_q) \
    F(av_reduce) F(av_gcd) F(av_d2q) F(av_find_nearest_q_idx) F(av_parse_video_size) \
    F(av_parse_video_rate) F(av_parse_time) F(av_gettime) F(av_gettime_relative) F(av_usleep) \
    F(av_opt_set) F(av_opt_set_int) F(av_opt_set_double) F(av_opt_set_bin) F(av_opt_set_dict2) \
    F(av_opt_get) F(av_opt_get_int) F(av_opt_find) F(av_get_picture_type_char) F(av_cpu_count) \
    F(av_buffer_pool_init) F(av_buffer_pool_get) F(av_buffer_pool_uninit) F(av_display_rotation_get) \
    F(av_display_rotation_set) F(av_strerror)

// swscale
#define VEXA_SWSCALE_ENTRIES(F) \
    F(sws_getContext) F(sws_getCachedContext) F(sws_freeContext) F(sws_scale)

// swresample
#define VEXA_SWRESAMPLE_ENTRIES(F) \
    F(swr_alloc_set_opts2) F(swr_init) F(swr_free) F(swr_convert) F(swr_get_delay) \
    F(swr_get_out_samples) F(swr_set_compensation) F(swr_inject_silence)

// avcodec
#define VEXA_AVCODEC_ENTRIES(F) \
    F(avcodec_find_decoder) F(avcodec_find_decoder_by_name) F(avcodec_find_encoder) \
    F(avcodec_find_encoder_by_name) F(av_codec_iterate) F(avcodec_alloc_context3) \
    F(avcodec_free_context) F(avcodec_open2) F(avcodec_parameters_alloc) F(avcodec_parameters_free) \
    F(avcodec_parameters_copy) F(avcodec_parameters_to_context) F(avcodec_parameters_from_context) \
    F(avcodec_send_packet) F(avcodec_receive_frame) F(avcodec_send_frame) F(avcodec_receive_packet) \
    F(avcodec_flush_buffers) F(avcodec_decode_subtitle2) F(avcodec_encode_subtitle) \
    F(avsubtitle_free) F(avcodec_get_name) F(avcodec_descriptor_get) F(avcodec_string) \
    F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(av_packet_ref) F(av_packet_move_ref) \
    F(av_packet_rescale_ts) F(av_new_packet) F(av_packet_make_refcounted) F(av_packet_get_side_data) \
    F(av_bsf_get_by_name) F(av_bsf_alloc) F(av_bsf_init) F(av_bsf_send_packet) \
    F(av_bsf_receive_packet) F(av_bsf_free) F(av_rdft_init) F(av_rdft_calc) F(av_rdft_end) \
    F(avcodec_version) F(avcodec_find_best_pix_fmt_of_list)

// avformat
#define VEXA_AVFORMAT_ENTRIES(F) \
    F(avformat_alloc_context) F(avformat_free_context) F(avformat_open_input) \
    F(avformat_close_input) F(avformat_find_stream_info) F(avformat_alloc_output_context2) \
    F(avformat_new_stream) F(avformat_write_header) F(av_write_trailer) \
    F(av_interleaved_write_frame) F(av_read_frame) F(av_read_play) F(av_read_pause) F(av_seek_frame) \
    F(avformat_seek_file) F(av_find_input_format) F(av_guess_format) F(av_guess_codec) \
    F(av_guess_frame_rate) F(av_find_best_stream) F(av_dump_format) F(av_demuxer_iterate) \
    F(av_muxer_iterate) F(av_codec_get_id) F(av_codec_get_tag) F(avio_alloc_context) \
    F(avio_context_free) F(avio_open2) F(avio_closep) F(avio_close) F(avio_size) F(avio_seek) \
    F(avio_flush) F(avio_feof) F(avio_write) F(av_filename_number_test) F(av_sdp_create) \
    F(av_pkt_dump_log2) F(av_stream_get_side_data) F(av_stream_new_side_data)

// avfilter
#define VEXA_AVFILTER_ENTRIES(F) \
    F(avfilter_get_by_name) F(avfilter_graph_alloc) F(avfilter_graph_free) \
    F(avfilter_graph_create_filter) F(avfilter_graph_alloc_filter) F(avfilter_graph_config) \
    F(avfilter_graph_parse_ptr) F(avfilter_init_str) F(avfilter_link) F(avfilter_inout_alloc) \
    F(avfilter_inout_free) F(av_buffersrc_add_frame_flags) F(av_buffersink_get_frame) \
    F(av_buffersink_set_frame_size) F(av_buffersink_get_time_base) F(av_buffersink_get_w) \
    F(av_buffersink_get_h)

// avdevice: bound for completeness of the table, never loaded by the application.
#define VEXA_AVDEVICE_ENTRIES(F) F(avdevice_register_all)

// The C runtime: the formatting the log relay uses.
#define VEXA_MYUTIL_ENTRIES(F) F(snprintf) F(vsnprintf)

// SDL2: sound output, the completion sound, events and the standalone video window.
#define VEXA_SDL_ENTRIES(F) \
    F(SDL_InitSubSystem) F(SDL_QuitSubSystem) F(SDL_WasInit) F(SDL_GetError) F(SDL_SetHint) \
    F(SDL_Delay) F(SDL_OpenAudioDevice) F(SDL_PauseAudioDevice) F(SDL_CloseAudioDevice) \
    F(SDL_MixAudioFormat) F(SDL_QueueAudio) F(SDL_GetQueuedAudioSize) F(SDL_LoadWAV_RW) \
    F(SDL_RWFromFile) F(SDL_FreeWAV) F(SDL_PollEvent) F(SDL_PushEvent) F(SDL_CreateWindow) \
    F(SDL_DestroyWindow) F(SDL_SetWindowSize) F(SDL_GetWindowSize) F(SDL_GetWindowID) \
    F(SDL_GetCurrentDisplayMode) F(SDL_CreateRenderer) F(SDL_DestroyRenderer) F(SDL_CreateTexture) \
    F(SDL_DestroyTexture) F(SDL_UpdateYUVTexture) F(SDL_RenderClear) F(SDL_RenderCopy) \
    F(SDL_RenderPresent) F(SDL_SetRenderDrawColor) F(SDL_TLSCleanup)
// clang-format on

namespace vexa {

struct TAVEntries {
#define VEXA_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
    VEXA_AVCODEC_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_AVDEVICE_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_AVFILTER_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_AVFORMAT_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_AVUTIL_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_SWSCALE_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_MYUTIL_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_SDL_ENTRIES(VEXA_DECLARE_ENTRY)
    VEXA_SWRESAMPLE_ENTRIES(VEXA_DECLARE_ENTRY)
#undef VEXA_DECLARE_ENTRY
};

// Process-wide table; an entry is null while its library is not bound.
extern TAVEntries AV;

}  // namespace vexa
