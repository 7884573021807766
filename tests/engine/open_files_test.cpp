// Opening inputs and outputs: the state they take over and their failures.
#include "engine_test_support.h"

#include "media/unicode_protocol.h"
#include "media_generator.h"
#include "platform/paths.h"

#include <filesystem>
#include <fstream>

using namespace vexa;
using namespace vexa::test;

namespace {

// The tests below check OpenInput's return value and LastErrMsg, and also how far the pending
// option state is consumed, cleared or carried over once an input has been opened.
class OpenInputTest : public EngineTest {};

TEST_F(OpenInputTest, InputSetsTheFrameAndSampleState)
{
    // Each test builds its own task, so no option or opened file carries over from another test.
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4"))) << t.LastErrMsg();
    EXPECT_EQ(t.nb_input_files(), 1);
    EXPECT_EQ(t.Options.frame_width, 320);
    EXPECT_EQ(t.Options.frame_height, 240);
    EXPECT_EQ(t.Options.frame_rate.num, 25);
    EXPECT_EQ(t.Options.frame_rate.den, 1);
    EXPECT_FLOAT_EQ(t.Options.frame_aspect_ratio, 4.0f / 3.0f);
    EXPECT_EQ(t.Options.frame_pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(t.Options.audio_sample_rate, 44100);
    EXPECT_EQ(t.Options.audio_channels, 2);
    // TotalOutputDuration is in microseconds, so the 2 s clip should give about 2,000,000, with
    // 100,000 (0.1 s) of slack for container rounding.
    EXPECT_NEAR(static_cast<double>(t.TotalOutputDuration()), 2e6, 1e5);
    EXPECT_TRUE(t.InputFile(0).codecs.at(0).dec_ctx != nullptr);
}

TEST_F(OpenInputTest, StartTimeAndOffsetApplyToOneInput)
{
    TCustomFFmpeg t;
    t.SetOption("ss", "0.5");
    t.SetOption("itsoffset", "2");
    t.SetOption("itsscale", "1:2.0");
    ASSERT_TRUE(t.OpenInput(Media("av.avi"))) << t.LastErrMsg();
    EXPECT_EQ(t.Options.start_time, 0);  // consumed
    // Both options are in microseconds: itsoffset 2 s gives 2,000,000, and the 0.5 s start time is
    // taken off it, giving 1,500,000.
    EXPECT_EQ(t.InputFile(0).ts_offset, 2000000 - 500000);
    EXPECT_EQ(t.InputFile(0).ts_scale[1], 2.0);
    // The start time was used up by the first input, but itsoffset is still pending, so the second
    // input should get the bare 2,000,000.
    t.SetOption("copyts", "");
    ASSERT_TRUE(t.OpenInput(Media("av.mkv"))) << t.LastErrMsg();
    EXPECT_EQ(t.InputFile(1).ts_offset, 2000000);
}

TEST_F(OpenInputTest, FailuresReportTheirReason)
{
    // One row per failing open. The options are set in order before OpenInput, and message must
    // match LastErrMsg exactly.
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        std::string file;
        std::string message;  // %s: the file name
    };
    const std::string missing = Media("no_such_file.avi");
    const std::vector<Case> cases = {
        {{}, missing, missing + ": No such file or directory"},
        {{}, Media("empty.mp4"), Media("empty.mp4") + ": Invalid data found when processing input"},
        {{{"vcodec", "nosuchcodec"}}, Media("av.mp4"), "Unknown decoder 'nosuchcodec'"},
        {{{"acodec", "h264"}}, Media("av.mp4"), "Invalid decoder type 'h264'"},
        {{{"programid", "77"}}, Media("av.mpg"), "Specified program id not found"},
    };
    for (const Case& c : cases) {
        TCustomFFmpeg t;
        for (const auto& [n, v] : c.options)
            t.SetOption(n, v);
        EXPECT_FALSE(t.OpenInput(c.file));
        EXPECT_EQ(t.LastErrMsg(), c.message);
        EXPECT_EQ(t.nb_input_files(), 0);
        EXPECT_TRUE(t.Options.video_codec_name.empty() && t.Options.audio_codec_name.empty());
    }
    TCustomFFmpeg t;
    t.SetOption("f", "nosuchformat");
    // An unknown input format is raised as an error caught by ErrorOf, rather than reported
    // through OpenInput's return value.
    EXPECT_EQ(ErrorOf([&] { t.OpenInput(Media("av.mp4")); }), "Unknown input format: \"nosuchformat\"");
}

TEST_F(OpenInputTest, UnreadableStreamInformation)
{
    // A raw stream of the wrong kind opens but tells nothing about itself.
    const std::string dir = ScratchDir("noinfo");
    const std::string file = dir + "/silence.h264";
    // 4096 zero bytes give the demuxer nothing it can read stream parameters from.
    std::ofstream(file, std::ios::binary) << std::string(4096, '\0');
    TCustomFFmpeg t;
    t.SetOption("f", "h264");
    const bool opened = t.OpenInput(file);
    // Whether the library gives up on this data depends on its version, so the test is skipped
    // instead of failing when the open succeeds.
    if (opened)
        GTEST_SKIP() << "the library reads this stream's information";
    EXPECT_EQ(t.LastErrMsg(), file + ": could not find codec parameters");
}

TEST_F(OpenInputTest, ProgramSelection)
{
    const std::string dir = ScratchDir("programs");
    testmedia::ClipSpec ts;
    ts.path = dir + "/prog.ts";
    ts.videoCodec = "mpeg2video";
    ts.audioCodec = "mp2";
    ts.seconds = 1.0;
    // The muxer writes a program numbered 7, so the programid option has a program to find.
    ts.muxerOptions = {{"mpegts_service_id", "7"}};
    testmedia::MakeClip(ts);
    TCustomFFmpeg t;
    t.SetOption("programid", "7");
    ASSERT_TRUE(t.OpenInput(ts.path)) << t.LastErrMsg();
    // After a successful open, programid is back at 0, so a later input is not limited to program
    // 7.
    EXPECT_EQ(t.Options.opt_programid, 0);  // used up
    TCustomFFmpeg other;
    other.SetOption("programid", "8");
    // A fresh task that asks for program 8 on the same file must fail, because only 7 exists.
    EXPECT_FALSE(other.OpenInput(ts.path));
    EXPECT_EQ(other.LastErrMsg(), "Specified program id not found");
}

TEST_F(OpenInputTest, FormatOptionsReachInputsAndOutputs)
{
    const std::string dir = ScratchDir("formatopts");
    TCustomFFmpeg t;
    t.SetOption("probesize", "65536");
    ASSERT_TRUE(t.OpenInput(Media("av.mpg"))) << t.LastErrMsg();
    // probesize is a format option, so it has to land on the input's AVFormatContext rather than
    // on a codec.
    EXPECT_EQ(t.InputFile(0).ctx->probesize, 65536);
    t.SetOption("packetsize", "2048");
    t.SetOption("muxrate", "10080000");
    ASSERT_EQ(t.OpenOutput(dir + "/out.vob", false), 1) << t.LastErrMsg();
    AVFormatContext* oc = t.OutputFile(0).ctx.get();
    EXPECT_EQ(oc->packet_size, 2048u);
    int64_t muxrate = 0;
    // muxrate is a private option of the MPEG-PS muxer, so the lookup needs AV_OPT_SEARCH_CHILDREN
    // to reach it.
    EXPECT_GE(AV.av_opt_get_int(oc, "muxrate", AV_OPT_SEARCH_CHILDREN, &muxrate), 0);
    EXPECT_EQ(muxrate, 10080000);
    int64_t preload = 0;
    AV.av_opt_get_int(oc, "preload", AV_OPT_SEARCH_CHILDREN, &preload);
    // No mux options were set, so these are the defaults converted to microseconds: mux_preload
    // 0.5 s gives 500,000 and mux_max_delay 0.7 s gives 700,000.
    EXPECT_EQ(preload, 500000);
    EXPECT_EQ(oc->max_delay, 700000);
}

TEST_F(OpenInputTest, NamesOutsideAsciiOpen)
{
    TCustomFFmpeg t;
    EXPECT_TRUE(t.OpenInput(Media("中文视频文件.mp4"))) << t.LastErrMsg();
}

class OpenOutputTest : public EngineTest {};

TEST_F(OpenOutputTest, OutputFormatChoice)
{
    const std::string dir = ScratchDir("formats");
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    // OpenOutput returns -1 when it fails. A .nosuchext name gives it no muxer to guess.
    EXPECT_EQ(t.OpenOutput(dir + "/out.nosuchext", false), -1);
    EXPECT_EQ(t.LastErrMsg(), "Unable to find a suitable output format for '" + dir + "/out.nosuchext'");
    t.SetOption("f", "nosuchmuxer");
    EXPECT_EQ(t.OpenOutput(dir + "/out.avi", false), -1);
    EXPECT_EQ(t.LastErrMsg(), "Requested output format 'nosuchmuxer' is not a suitable output format");
    // A rejected -f is cleared, so it cannot spoil the next output.
    EXPECT_TRUE(t.Options.last_asked_format.empty());
    t.SetOption("f", "matroska");
    // An explicit format wins over an extension that matches nothing. The return value 1 is the
    // number of output files.
    EXPECT_EQ(t.OpenOutput(dir + "/out.nosuchext", false), 1) << t.LastErrMsg();
    EXPECT_STREQ(t.OutputFile(0).ctx->oformat->name, "matroska");
    EXPECT_EQ(t.nb_output_files(), 1);
}

TEST_F(OpenOutputTest, StreamKindsFollowTheInputs)
{
    const std::string dir = ScratchDir("kinds");
    struct Case {
        const char* input;
        std::vector<std::pair<std::string, std::string>> options;
        const char* output;
        std::vector<AVMediaType> kinds;
    };
    // With no map options, the output gets one stream of each kind the input has and the container
    // can hold. Passing an empty string to "an" still disables audio.
    const std::vector<Case> cases = {
        {"av.mp4", {}, "a.avi", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}},
        {"audio.mp3", {}, "b.avi", {AVMEDIA_TYPE_AUDIO}},
        {"video.avi", {}, "c.mp4", {AVMEDIA_TYPE_VIDEO}},
        {"av.mp4", {{"vn", "1"}}, "d.avi", {AVMEDIA_TYPE_AUDIO}},
        {"av.mp4", {{"an", ""}}, "e.avi", {AVMEDIA_TYPE_VIDEO}},
        {"av.mp4", {}, "f.mp3", {AVMEDIA_TYPE_AUDIO}},
    };
    for (const Case& c : cases) {
        TCustomFFmpeg t;
        ASSERT_TRUE(t.OpenInput(Media(c.input)));
        for (const auto& [n, v] : c.options)
            t.SetOption(n, v);
        // The options are set after OpenInput, because stream-kind switches apply to the next
        // output, not to inputs.
        ASSERT_EQ(t.OpenOutput(dir + "/" + c.output, false), 1) << t.LastErrMsg();
        std::vector<AVMediaType> kinds;
        for (const auto& s : t.OutputFile(0).streams)
            kinds.push_back(s->type);
        EXPECT_EQ(kinds, c.kinds) << c.output;
    }
}

TEST_F(OpenOutputTest, StreamsTakeThePendingState)
{
    const std::string dir = ScratchDir("pending");
    LogCapture log;
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    // These options stay pending until OpenOutput, which gives each one to the matching new
    // stream. Several of the values are ones the encoders cannot take, to show the fallbacks.
    t.SetOption("vcodec", "mpeg1video");
    t.SetOption("r", "26");
    t.SetOption("pix_fmt", "yuv444p");
    t.SetOption("vtag", "ABCD");
    t.SetOption("vlang", "chi");
    t.SetOption("acodec", "mp2");
    // mp2 cannot encode at 45000 Hz, so the closest rate it supports, 44100, is used and a message
    // is logged.
    t.SetOption("ar", "45000");
    t.SetOption("g", "7");
    // "0:301" sets the container id of output stream 0 to 301.
    t.SetOption("streamid", "0:301");
    t.SetOption("metadata", "title=first");
    t.SetOption("metadata", "comment=second");
    ASSERT_EQ(t.OpenOutput(dir + "/out.mpg", false), 1) << t.LastErrMsg();
    const TOutputFile& of = t.OutputFile(0);
    const AVCodecContext* v = of.streams.at(0)->enc_ctx.get();
    EXPECT_EQ(v->time_base.num, 1);
    EXPECT_EQ(v->time_base.den, 25);            // nearest rate the encoder supports
    EXPECT_EQ(v->pix_fmt, AV_PIX_FMT_YUV420P);  // the encoder's first format
    EXPECT_EQ(v->codec_tag, MKTAG('A', 'B', 'C', 'D'));
    EXPECT_EQ(v->gop_size, 7);
    EXPECT_EQ(v->width, 320);
    // Output stream 0 is the video stream, given id 301 by the streamid option.
    EXPECT_EQ(of.streams.at(0)->st->id, 301);
    const AVDictionaryEntry* lang = AV.av_dict_get(of.streams.at(0)->st->metadata, "language", nullptr, 0);
    ASSERT_NE(lang, nullptr);
    EXPECT_STREQ(lang->value, "chi");
    const AVCodecContext* a = of.streams.at(1)->enc_ctx.get();
    EXPECT_EQ(a->sample_rate, 44100);
    EXPECT_EQ(a->time_base.den, 44100);
    EXPECT_EQ(a->ch_layout.nb_channels, 2);
    EXPECT_EQ(t.Options.audio_sample_fmt, AV_SAMPLE_FMT_FLTP);  // the input's
    EXPECT_EQ(a->sample_fmt, AV_SAMPLE_FMT_S16);                // the encoder's only one
    EXPECT_TRUE(log.Contains("Requested sampling rate unsupported using closest supported (44100)"));
    // Both metadata options are kept as two separate entries on the output's container.
    EXPECT_EQ(AV.av_dict_count(of.ctx->metadata), 2);
    // The pending kind state is used up.
    EXPECT_TRUE(t.Options.video_codec_name.empty());
    EXPECT_EQ(t.Options.frame_pix_fmt, AV_PIX_FMT_NONE);
    // Each streamid entry is cleared once it has been used, so a second output does not reuse id
    // 301.
    EXPECT_EQ(t.Options.streamid_map[0], 0);
    EXPECT_TRUE(t.Options.metadata.empty());
}

TEST_F(OpenOutputTest, EncoderParametersFromOptions)
{
    const std::string dir = ScratchDir("encparams");
    std::string matrix;
    // Builds the 64 coefficients 16 to 79, so the last one, matrix[63], should read 16 + 63 = 79.
    for (int i = 0; i < 64; ++i)
        matrix += (i ? "," : "") + std::to_string(16 + i);
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    t.SetOption("vcodec", "mpeg4");
    t.SetOption("qscale", "3");
    t.SetOption("intra", "");
    t.SetOption("psnr", "");
    t.SetOption("pass", "1");
    t.SetOption("inter_matrix", matrix);
    // Overrides are separated by '/', each as start frame, end frame, quality.
    t.SetOption("rc_override", "0,10,3/20,30,-50");
    ASSERT_EQ(t.OpenOutput(dir + "/out.avi", false), 1) << t.LastErrMsg();
    const AVCodecContext* v = t.OutputFile(0).streams.at(0)->enc_ctx.get();
    EXPECT_TRUE(v->flags & AV_CODEC_FLAG_QSCALE);
    // qscale is stored as a lambda value: 3 × FF_QP2LAMBDA.
    EXPECT_EQ(v->global_quality, 3 * FF_QP2LAMBDA);
    // intra sets gop_size to 0, so every frame is a key frame.
    EXPECT_EQ(v->gop_size, 0);
    EXPECT_TRUE(v->flags & AV_CODEC_FLAG_PSNR);
    EXPECT_TRUE(v->flags & AV_CODEC_FLAG_PASS1);
    ASSERT_NE(v->inter_matrix, nullptr);
    EXPECT_EQ(v->inter_matrix[63], 16 + 63);
    ASSERT_EQ(v->rc_override_count, 2);
    EXPECT_EQ(v->rc_override[0].qscale, 3);
    EXPECT_EQ(v->rc_override[1].end_frame, 30);
    // A negative quality, -50, gives qscale 0 and a quality factor of 50/100 = 0.5.
    EXPECT_EQ(v->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(v->rc_override[1].quality_factor, 0.5f);

    TCustomFFmpeg bad;
    ASSERT_TRUE(bad.OpenInput(Media("av.mp4")));
    // "0,10" has no third field, so building the video stream fails.
    bad.SetOption("rc_override", "0,10");
    EXPECT_EQ(bad.OpenOutput(dir + "/bad.avi", false), -1);
    EXPECT_EQ(bad.LastErrMsg(), "new_video_stream fail: error parsing rc_override");
}

TEST_F(OpenOutputTest, UnusableEncodersFailTheOutput)
{
    const std::string dir = ScratchDir("encoders");
    struct Case {
        const char* option;
        const char* value;
        std::string message;
    };
    // The message is prefixed with the stream builder that failed. The vorbis message is matched
    // with its "\r\n" line breaks.
    const std::vector<Case> cases = {
        {"vcodec", "msmpeg4v1", "new_video_stream fail: Unknown encoder 'msmpeg4v1'"},
        {"vcodec", "mp2", "new_video_stream fail: Invalid encoder type 'mp2'"},
        {"acodec", "vorbis",
         "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad results.\r\n"
         "Add '-strict experimental' if you want to use it.\r\nOr use the non experimental encoder 'libvorbis'."},
    };
    for (const Case& c : cases) {
        TCustomFFmpeg t;
        ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
        t.SetOption(c.option, c.value);
        EXPECT_EQ(t.OpenOutput(dir + "/out.mkv", false), -1);
        EXPECT_EQ(t.LastErrMsg(), c.message);
        EXPECT_EQ(t.nb_output_files(), 0);
        // A failed OpenOutput must leave no file on disk and no output in the task.
        EXPECT_FALSE(platform::FileExists(dir + "/out.mkv"));
    }
    // With the strictness lowered the experimental encoder is accepted.
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    // strict has to be set before OpenOutput, because the experimental check happens when the
    // audio stream is built.
    t.SetOption("strict", "experimental");
    t.SetOption("acodec", "vorbis");
    EXPECT_EQ(t.OpenOutput(dir + "/ok.mkv", false), 1) << t.LastErrMsg();
}

TEST_F(OpenOutputTest, ExistingFilesAreReplacedAndLongNamesKept)
{
    const std::string dir = ScratchDir("replace");
    const std::string file = dir + "/out.avi";
    // Writes some content first, so the zero size checked below shows that opening the output
    // truncated the file.
    std::ofstream(file) << "old contents";
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    ASSERT_EQ(t.OpenOutput(file, false), 1) << t.LastErrMsg();
    EXPECT_EQ(platform::FileSize(file), 0);

    // A name longer than 1023 bytes is written where it says.
    std::string deep = dir;
    // Adds 200-character folders until the path is at least 1100 bytes. Each segment stays short
    // enough to be a valid folder name.
    while (deep.size() < 1100)
        deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    const std::string longName = deep + "/out.mkv";
    // The return value counts the outputs, so this second output gives 2.
    ASSERT_EQ(t.OpenOutput(longName, false), 2) << t.LastErrMsg();
    EXPECT_TRUE(platform::FileExists(longName));
    EXPECT_EQ(DecodeLibFileName(t.OutputFile(1).ctx->url), longName);  // the whole name, behind "file:"
    // Outputs nothing was written to are removed with the task.
    t.Reset();
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_FALSE(platform::FileExists(longName));
}

TEST_F(OpenOutputTest, UnwritableOutput)
{
    const std::string dir = ScratchDir("unwritable");
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    const std::string missingDir = dir + "/no/such/folder/out.avi";
    // The parent folders are not created, so the open fails with the system's error text for the
    // path.
    EXPECT_EQ(t.OpenOutput(missingDir, false), -1);
    EXPECT_EQ(t.LastErrMsg(), missingDir + ": No such file or directory");
    EXPECT_EQ(t.nb_output_files(), 0);
}

TEST_F(OpenOutputTest, JoinRepeatsTheOutputPerInput)
{
    const std::string dir = ScratchDir("join");
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    ASSERT_TRUE(t.OpenInput(Media("av.avi")));
    ASSERT_TRUE(t.OpenInput(Media("av.mkv")));
    int64_t sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += t.InputFile(i).ctx->duration;
    // With three inputs and join, the return value is 3 and the output is counted once per input.
    // TotalOutputDuration becomes the sum of the input durations.
    EXPECT_EQ(t.OpenOutput(dir + "/joined.avi", true), 3) << t.LastErrMsg();
    EXPECT_TRUE(t.JoinMode());
    EXPECT_EQ(t.TotalOutputDuration(), sum);
    // The repeated entries are one object, so index 0 and index 2 share an address.
    EXPECT_EQ(&t.OutputFile(0), &t.OutputFile(2));
    // Only one joined output is allowed, and the refused one is never created on disk.
    EXPECT_EQ(t.OpenOutput(dir + "/second.avi", true), -1);
    EXPECT_EQ(t.LastErrMsg(), "Cannot join more than one output file.");
    EXPECT_FALSE(platform::FileExists(dir + "/second.avi"));
    // With one input the join flag changes nothing.
    TCustomFFmpeg single;
    ASSERT_TRUE(single.OpenInput(Media("av.mp4")));
    // With one input there is nothing to join, so 1 is returned and JoinMode stays off.
    EXPECT_EQ(single.OpenOutput(dir + "/single.avi", true), 1);
    EXPECT_FALSE(single.JoinMode());
}

TEST_F(OpenOutputTest, NewStreamOptionsAddToTheLastOutput)
{
    const std::string dir = ScratchDir("newstreams");
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    ASSERT_EQ(t.OpenOutput(dir + "/out.mkv", false), 1);
    t.SetOption("acodec", "mp2");
    // newaudio appends a stream to the output opened last, using the pending codec settings.
    // newvideo does the same with copy.
    t.SetOption("newaudio", "");
    t.SetOption("vcodec", "copy");
    t.SetOption("newvideo", "");
    const auto& streams = t.OutputFile(0).streams;
    // The two original streams plus the two added ones make four.
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_STREQ(streams[2]->enc->name, "mp2");
    EXPECT_TRUE(streams[3]->stream_copy);
    // video_stream_copy is cleared once newvideo has used it.
    EXPECT_EQ(t.Options.video_stream_copy, 0);
}

}  // namespace
