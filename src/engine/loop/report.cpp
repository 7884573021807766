// What a conversion reports: the progress line and event, and the video
// statistics file.
#include "engine/custom_ffmpeg.h"

#include "engine/loop/progress.h"
#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexa {

// Opens the statistics file on the first call and keeps it open for later calls, raising if it
// cannot be created. Each call then writes one line for the frame just encoded.
void TCustomFFmpeg::DoVideoStats(TAVOutputStream& ost, int frameSize)
{
    if (!Fvstats_file) {
        Fvstats_file.reset(std::fopen(Options.vstats_filename.c_str(), "w"));
        if (!Fvstats_file)
            Raise("fopen fail: " + Options.vstats_filename);
    }
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    std::FILE* f = Fvstats_file.get();
    std::fprintf(f, "frame= %5d q= %2.1f ", static_cast<int>(ost.frame_number),
                 static_cast<double>(ost.quality) / FF_QP2LAMBDA);
    // PSNR of the first plane alone, from its summed squared error over width×height×255²; an
    // error of one thousandth of that gives 30 dB.
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(f, "PSNR= %6.2f ",
                     -10.0 * std::log10(static_cast<double>(ost.error[0]) /
                                        (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0)));
    std::fprintf(f, "f_size= %6d ", frameSize);
    // The stream time comes from the frames fed to the encoder, in its time base. The floor of
    // 0.01 s keeps the average bitrate from dividing by zero.
    double ti1 = static_cast<double>(ost.sync_opts) * av_q2d(enc->time_base);
    if (ti1 < 0.01)
        ti1 = 0.01;
    // This takes one frame per time-base tick: 5000 bytes at 1/25 gives 5000×8×25/1000 = 1000
    // kbit/s.
    const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
    const double avg = static_cast<double>(video_size) * 8 / ti1 / 1000.0;
    std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 static_cast<double>(video_size) / 1024, ti1, bitrate, avg);
    std::fprintf(f, "type= %c\n", AV.av_get_picture_type_char(static_cast<AVPictureType>(ost.pict_type)));
}

void TCustomFFmpeg::PrintReport(bool isLastReport, int fileIndex)
{
    int64_t totalSize = 0;
    // Only the first output file is measured. When its size is unknown, the current write position
    // stands in, and a negative result counts as 0.
    if (!output_files.empty() && output_files[0]->ctx) {
        AVIOContext* pb = output_files[0]->ctx->pb;
        if (pb) {
            totalSize = AV.avio_size(pb);
            if (totalSize <= 0)
                totalSize = AV.avio_seek(pb, 0, SEEK_CUR);
            if (totalSize < 0)
                totalSize = 0;
        }
    }
    int frameNumber = -1, fps = -1;
    float q = -1.0f;
    const TAVOutputStream* video = nullptr;
    // Frame count, fps and q come from the first video stream that shows fps. Without one, they
    // stay -1.
    for (const auto& ost : ost_table)
        if (ost->setup->type == AVMEDIA_TYPE_VIDEO && ost->show_fps) {
            video = ost.get();
            break;
        }
    if (video) {
        frameNumber = static_cast<int>(video->frame_number);
        // A report before the first picture is skipped whole, so `Freached_us` and the dup/drop
        // flag stay as they were.
        if (frameNumber < 1)
            return;
        const double t = static_cast<double>(AV.av_gettime_relative() - Ftimer_start) / 1000000.0;
        // Rounded to the nearest whole number, and 0 during the first second. For example, 90
        // frames in 2.5 s gives 36.
        fps = t > 1 ? static_cast<int>(frameNumber / t + 0.5) : 0;
        q = video->encoding_needed ? static_cast<float>(video->quality) / FF_QP2LAMBDA : -1.0f;
    }
    // A stream's clock is what its encoder was fed, not what came out of it:
    // an encoder that holds pictures back (x264 looks ahead by dozens) would
    // otherwise show nothing at first and then a time far behind the others.
    std::vector<TStreamClock> clocks;
    clocks.reserve(ost_table.size());
    for (const auto& ost : ost_table) {
        const TOutputStreamSetup& s = *ost->setup;
        double fed = 0;
        if (ost->encoding_needed && s.enc_ctx)
            fed = static_cast<double>(ost->sync_opts) * av_q2d(s.enc_ctx->time_base);
        clocks.push_back({s.type == AVMEDIA_TYPE_AUDIO || s.type == AVMEDIA_TYPE_VIDEO, std::max(fed, s.out_time)});
    }
    // `Freached_us` is carried over from one report to the next, so the time shown never goes
    // back.
    Freached_us = ReachedOutputTime(clocks, Freached_us);
    // A time of 0 means nothing is known yet and prints as N/A. Any known time counts as at least
    // 0.01 s.
    const double ti1 = Freached_us < 0 ? 0 : std::max(static_cast<double>(Freached_us) / 1e6, 0.01);
    const double bitrate = ti1 > 0 ? static_cast<double>(totalSize) * 8 / ti1 / 1000.0 : 0;

    const bool haveCallback = static_cast<bool>(FOnProgress);
    std::string line;
    // The text is built only when someone will read it: a callback, verbose logging or the last
    // report.
    if (haveCallback || Options.verbose > 0 || isLastReport) {
        if (video) {
            line = Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, static_cast<double>(q));
            if (isLastReport)
                line += "L";
            if (Options.qp_hist) {
                line += "qphist";
                // Each histogram bucket becomes one hex digit, log2(h+1) rounded; a count of 255
                // shows as 8.
                for (int h : qp_histogram)
                    line += Format("%X", static_cast<int>(std::lrint(std::log2(h + 1))));
                line += " ";
            }
            if (video->encoding_needed && (video->setup->enc_ctx->flags & AV_CODEC_FLAG_PSNR)) {
                const AVCodecContext* enc = video->setup->enc_ctx.get();
                const double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
                const char planes[3] = {'Y', 'U', 'V'};
                double errSum = 0, scaleSum = 0;
                line += "PSNR=";
                for (int j = 0; j < 3; ++j) {
                    // The two later planes are weighted at a quarter of the picture's area. The
                    // combined figure uses the summed errors and sizes, and a zero error prints as
                    // 99.99.
                    const double s = j ? scale / 4 : scale;
                    const double e = static_cast<double>(video->error[j]);
                    line += Format("%c:%2.2f ", planes[j], e > 0 ? -10.0 * std::log10(e / s) : 99.99);
                    errSum += e;
                    scaleSum += s;
                }
                line += Format("*:%2.2f ", errSum > 0 ? -10.0 * std::log10(errSum / scaleSum) : 99.99);
            }
        }
        line += Format("size=%8.0fkB ", static_cast<double>(totalSize) / 1024);
        line += ti1 > 0 ? Format("time=%0.2f bitrate=%6.1fkbits/s", ti1, bitrate) : "time=N/A bitrate=N/A";
        if (nb_frames_dup || nb_frames_drop)
            line += Format(" dup=%d drop=%d", nb_frames_dup, nb_frames_drop);
    }
    // With a callback, the line is logged only when dup/drop was noted since the last report. The
    // flag is cleared after every report either way.
    if (haveCallback) {
        FOnProgress(this, fileIndex, frameNumber, fps, q, static_cast<float>(bitrate), totalSize, Freached_us,
                    FTotalOutputDuration);
        if (Fdup_drop_since_report && Options.verbose >= 0)
            LogMessage(this, llVerbose, line);
    } else if (Options.verbose >= 0) {
        LogMessage(this, llVerbose, line);
    }
    Fdup_drop_since_report = false;

    if (isLastReport && Options.verbose >= 0) {
        const double sum = static_cast<double>(video_size + audio_size + extra_size);
        // Muxing overhead is the file size beyond the stream payloads, as a percentage of them:
        // 1,050,000 bytes over 1,000,000 gives 5%. It is 0 when there was no payload.
        const double overhead = sum > 0 ? (static_cast<double>(totalSize) - sum) * 100.0 / sum : 0.0;
        LogMessageFmt(this, llVerbose, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                      static_cast<double>(video_size) / 1024.0, static_cast<double>(audio_size) / 1024.0,
                      static_cast<double>(extra_size) / 1024.0, overhead);
    }
}

}  // namespace vexa
