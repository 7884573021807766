#pragma once
// The settings a playback takes when a file opens, with their defaults.
//
// The player keeps one set: its properties (DisableAudio, FrameWidth, ...)
// and its expert settings (start_time, framedrop, ...) read and write it.
// Open hands the playback a copy, which stays as it is while it runs.
// Settings that act on a running playback (volume, mute, aspect, hook, play
// range) are the player's own and are read live.
#include "media/av_entries.h"

#include <cstdint>
#include <string>

namespace vexa {

enum TAudioDriver { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };
enum Tav_sync_type { AV_SYNC_AUDIO_MASTER, AV_SYNC_VIDEO_MASTER, AV_SYNC_EXTERNAL_CLOCK };

struct TPlayOptions {
    TAudioDriver AudioDriver = adDefault;
    TVideoDriver VideoDriver = vdDefault;
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;  // implies DisableVideo
    int FrameWidth = 0;           // picture size for raw inputs
    int FrameHeight = 0;
    int ScreenWidth = 0;  // the video area; 0: the sink's own size
    int ScreenHeight = 0;
    bool FullScreen = false;
    std::string VideoFilters;
    std::string Format;  // forced input format; empty: detect

    // Expert: stream choice, seeking, clocks and decoder tuning.
    int wanted_audio_stream = -1;  // n-th stream of the kind, -1 the best
    int wanted_video_stream = -1;
    int wanted_subtitle_stream = -1;
    int seek_by_bytes = -1;  // -1 automatic
    int64_t start_time = AV_NOPTS_VALUE;
    Tav_sync_type av_sync_type = AV_SYNC_AUDIO_MASTER;
    int workaround_bugs = 1;
    int debug_mv = 0;
    bool fast = false;
    bool genpts = false;
    int decoder_reorder_pts = -1;
    bool framedrop = true;
    int rdftspeed = 20;  // ms between pictures of the visualisation
    int lowres = 0;
    int idct_algo = 0;
    int error_recognition = 1;
    int error_concealment = 3;

    // The wanted index for a stream kind (AVMEDIA_TYPE_...), -1 for the best.
    int WantedStream(int type) const
    {
        switch (type) {
        case AVMEDIA_TYPE_AUDIO:
            return wanted_audio_stream;
        case AVMEDIA_TYPE_VIDEO:
            return wanted_video_stream;
        case AVMEDIA_TYPE_SUBTITLE:
            return wanted_subtitle_stream;
        default:
            return -1;
        }
    }
};

}  // namespace vexa
