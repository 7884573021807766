// Setting up a conversion: mapping, stream copy rules, encoders, filters,
// two-pass files, and the codec lists closed after errors.
#include "engine_test_support.h"

#include "engine/options/builtin_presets.h"
#include "media_generator.h"
#include "platform/paths.h"

#include <fstream>

using namespace vexa;
using namespace vexa::test;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Fixture with two helpers: Task builds a task with one input, options and one output, and Prepare
// runs PrepareTranscode, returns its error text and checks that CloseCodecs leaves no encoder or
// decoder open.
class PrepareTest : public EngineTest {
protected:
    // One input, options, one output; returns the task ready for PrepareTranscode.
    std::unique_ptr<TCustomFFmpeg> Task(const std::string& input, const Options& before, const std::string& output,
                                        const Options& after = {})
    {
        // Options in before are set between OpenInput and OpenOutput, so the output streams are
        // built with them; options in after come once the output exists, which is where the map
        // cases put their maps.
        auto t = std::make_unique<TCustomFFmpeg>();
        EXPECT_TRUE(t->OpenInput(Media(input))) << t->LastErrMsg();
        for (const auto& [n, v] : before)
            t->SetOption(n, v);
        // OpenOutput returns a positive count (the join test gets 2 for two inputs), so any value
        // from 1 up passes here.
        EXPECT_GE(t->OpenOutput(output, false), 1) << t->LastErrMsg();
        for (const auto& [n, v] : after)
            t->SetOption(n, v);
        return t;
    }
    std::string Prepare(TCustomFFmpeg& t)
    {
        // ErrorOf yields the thrown message, or "<no error>" when PrepareTranscode returns
        // normally, which is what the passing cases compare against.
        const std::string err = ErrorOf([&] { t.PrepareTranscode(); });
        // CloseCodecs runs whether or not PrepareTranscode threw, so every failing case also
        // proves that nothing opened before the failure stays open.
        t.CloseCodecs();
        EXPECT_TRUE(t.open_encoders.empty());
        EXPECT_TRUE(t.open_decoders.empty());
        return err;
    }
};

TEST_F(PrepareTest, ReencodeOpensEveryCodecAndWritesTheHeader)
{
    const std::string dir = ScratchDir("reencode");
    // The capture collects log lines while it lives, so the stream mapping printout of
    // PrepareTranscode can be searched.
    LogCapture log;
    auto t = Task("av.mp4", {{"vcodec", "mpeg4"}, {"vtag", "XVID"}, {"acodec", "libmp3lame"}, {"ab", "128000"}},
                  dir + "/out.avi");
    // Called directly rather than through Prepare, so the open codecs and the written header can
    // be inspected before anything is closed.
    t->PrepareTranscode();
    // Both streams are re-encoded, so there is one encoder and one decoder per stream: two of
    // each.
    EXPECT_EQ(t->open_encoders.size(), 2u);
    EXPECT_EQ(t->open_decoders.size(), 2u);
    ASSERT_EQ(t->ost_table.size(), 2u);
    EXPECT_EQ(t->ost_table[0]->source_index, 0);
    EXPECT_EQ(t->ost_table[1]->source_index, 1);
    EXPECT_TRUE(t->ost_table[0]->show_fps);
    // No size, crop or pad option is given, so the video needs no resampling.
    EXPECT_FALSE(t->ost_table[0]->video_resample);
    EXPECT_TRUE(t->ost_table[1]->fifo != nullptr);
    EXPECT_FALSE(t->Fbit_buffer);  // only subtitle encoding needs it
    EXPECT_TRUE(t->ist_table[0]->decoding_needed);
    // MKTAG packs the four characters into the integer codec tag, so vtag XVID must appear in the
    // stream's codecpar.
    EXPECT_EQ(t->OutputFile(0).streams[0]->st->codecpar->codec_tag, MKTAG('X', 'V', 'I', 'D'));
    EXPECT_EQ(t->OutputFile(0).streams[1]->st->codecpar->bit_rate, 128000);
    EXPECT_TRUE(log.Contains("Stream mapping:"));
    EXPECT_TRUE(log.Contains("  Stream #0.0 -> #0.0 (Video)"));
    // A position past zero in the output IO context means bytes were already written, and before
    // any packet that can only be the container header.
    EXPECT_GT(AV.avio_seek(t->OutputFile(0).ctx->pb, 0, SEEK_CUR), 0);  // the header
    t->CloseCodecs();
    EXPECT_TRUE(t->open_encoders.empty());
}

TEST_F(PrepareTest, StreamCopyRules)
{
    const std::string dir = ScratchDir("copy");
    // Each case holds the options, an optional step run on the task after OpenOutput, and the
    // message expected from Prepare.
    struct Case {
        Options options;
        std::function<void(TCustomFFmpeg&)> arrange;
        std::string message;
    };
    // The first four cases pair copy with something that needs decoded frames (volume, post hooks,
    // a custom hook, a vhook) and each is refused; copying both streams alone succeeds.
    const std::vector<Case> cases = {
        {{{"acodec", "copy"}, {"vol", "512"}},
         nullptr,
         "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {{{"vcodec", "copy"}},
         [](TCustomFFmpeg& t) { t.SetPostHooks(phPreview); },
         "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
        {{{"vcodec", "copy"}},
         [](TCustomFFmpeg& t) {
             // An empty hook is enough: having FOnCustomHook assigned at all is what makes the
             // copy fail.
             t.FOnCustomHook = [](TCustomFFmpeg*, platform::Bitmap*, int, int64_t, bool&, bool&) {};
         },
         "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
        {{{"vcodec", "copy"}, {"vhook", VEXA_HOOK_INVERT}},
         nullptr,
         "-vcodec copy and -vhook are incompatible (frames are not decoded)"},
        {{{"vcodec", "copy"}, {"acodec", "copy"}}, nullptr, "<no error>"},
    };
    // n numbers the output files, so each case writes its own file.
    int n = 0;
    for (const Case& c : cases) {
        auto t = Task("av.mp4", c.options, dir + "/out" + std::to_string(n++) + ".mkv");
        if (c.arrange)
            c.arrange(*t);
        EXPECT_EQ(Prepare(*t), c.message);
    }
    // A copied stream keeps the input's parameters.
    auto t = Task("av.mp4", {{"vcodec", "copy"}, {"acodec", "copy"}}, dir + "/copied.mkv");
    t->PrepareTranscode();
    // The test clip's video is H.264 at 320 pixels wide; codec, size and extradata reach the
    // output untouched, and no codec is opened because nothing is decoded or encoded.
    const AVCodecParameters* par = t->OutputFile(0).streams[0]->st->codecpar;
    EXPECT_EQ(par->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(par->width, 320);
    EXPECT_GT(par->extradata_size, 0);
    EXPECT_TRUE(t->open_encoders.empty());
    EXPECT_TRUE(t->open_decoders.empty());
}

TEST_F(PrepareTest, BitstreamFiltersTakeTheStream)
{
    const std::string dir = ScratchDir("bsf");
    // an removes the audio, so the copied video is output stream 0 and the only one.
    auto t = Task("av.mp4", {{"vcodec", "copy"}, {"vbsf", "h264_mp4toannexb"}, {"an", ""}}, dir + "/out.ts");
    EXPECT_TRUE(t->Options.video_bitstream_filters.empty());  // moved to the stream
    t->PrepareTranscode();
    const TOutputStreamSetup& s = *t->OutputFile(0).streams.at(0);
    ASSERT_EQ(s.bsfs.size(), 1u);
    // h264_mp4toannexb changes the packet format, not the codec, so the filter's output parameters
    // still say H.264.
    EXPECT_EQ(s.bsfs[0]->par_out->codec_id, AV_CODEC_ID_H264);
    t->CloseCodecs();

    // aac_adtstoasc does not accept a video stream, so its initialization fails and the message
    // names the filter and the stream.
    auto wrong = Task("av.mp4", {{"vcodec", "copy"}, {"vbsf", "aac_adtstoasc"}, {"an", ""}}, dir + "/wrong.ts");
    EXPECT_EQ(Prepare(*wrong), "Error initializing bitstream filter aac_adtstoasc for output stream #0.0 (Video)");
}

TEST_F(PrepareTest, SubtitlesAreEncodedOrCopied)
{
    const std::string dir = ScratchDir("subtitles");
    // The generated clip has mpeg4 video and a subtitle track, one second long.
    testmedia::ClipSpec clip;
    clip.path = dir + "/subs.mkv";
    clip.videoCodec = "mpeg4";
    clip.subtitle = true;
    clip.seconds = 1.0;
    testmedia::MakeClip(clip);
    // An empty scodec leaves the subtitle codec unset, so the subtitle stream is re-encoded;
    // "copy" copies it.
    for (const char* scodec : {"", "copy"}) {
        TCustomFFmpeg t;
        ASSERT_TRUE(t.OpenInput(clip.path)) << t.LastErrMsg();
        t.SetOption("vcodec", "mpeg4");
        t.SetOption("scodec", scodec);
        // Two output streams, video and subtitle; the file name gets the scodec value, out.mkv or
        // outcopy.mkv.
        ASSERT_EQ(t.OpenOutput(dir + "/out" + scodec + ".mkv", false), 1) << t.LastErrMsg();
        ASSERT_EQ(t.OutputFile(0).streams.size(), 2u);
        EXPECT_EQ(Prepare(t), "<no error>") << scodec;
        // Subtitle encoding writes into a buffer of ours; copying does not.
        EXPECT_EQ(t.Fbit_buffer != nullptr, *scodec == '\0') << scodec;
    }
}

TEST_F(PrepareTest, MappingErrors)
{
    const std::string dir = ScratchDir("maps");
    struct Case {
        Options maps;
        std::string message;
    };
    // Cases: one map for two output streams, an input stream #0.5 that does not exist, a sync
    // stream in input file 1 that was never opened, audio mapped onto the video output, and a
    // correct mapping.
    const std::vector<Case> cases = {
        {{{"map", "0.0"}}, "Number of stream maps must match number of output streams"},
        {{{"map", "0.5"}, {"map", "0.1"}}, "Could not find input stream #0.5"},
        {{{"map", "0.0:1.0"}, {"map", "0.1"}}, "Could not find sync stream #1.0"},
        {{{"map", "0.1"}, {"map", "0.0"}}, "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"},
        {{{"map", "0.0"}, {"map", "0.1"}}, "<no error>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Maps go in the after options, so they are set once the output streams exist.
        auto t =
            Task("av.mp4", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, dir + "/o" + std::to_string(n++) + ".avi", c.maps);
        EXPECT_EQ(Prepare(*t), c.message);
    }
    // Without maps an output stream needs an input stream of its kind.
    auto t = Task("audio.mp3", {}, dir + "/audio.mkv", {{"vcodec", "mpeg4"}, {"newvideo", ""}});
    // audio.mp3 has no video, and newvideo adds output stream #0.1 that no input stream can feed.
    EXPECT_EQ(Prepare(*t), "Could not find input stream matching output stream #0.1 (Video)");
    // An output without streams.
    TCustomFFmpeg empty;
    // The input is audio only and an removes its audio, so no output stream is created; the
    // message gives the input's lack of picture as the reason.
    ASSERT_TRUE(empty.OpenInput(Media("audio.mp3")));
    empty.SetOption("an", "");
    ASSERT_EQ(empty.OpenOutput(dir + "/nothing.avi", false), 1);
    EXPECT_EQ(Prepare(empty), "Output file #0 does not contain any stream (the input has no picture)");
    // A sound format of a clip without sound says why.
    TCustomFFmpeg silent;
    // gop10.mp4 gives no audio stream for the mp3 output, and the message gives the missing sound
    // as the reason.
    ASSERT_TRUE(silent.OpenInput(Media("gop10.mp4")));
    ASSERT_EQ(silent.OpenOutput(dir + "/silent.mp3", false), 1);
    EXPECT_EQ(Prepare(silent), "Output file #0 does not contain any stream (the input has no sound)");
}

TEST_F(PrepareTest, EncoderOpenFailureClosesWhatWasOpened)
{
    const std::string dir = ScratchDir("openfail");
    LogCapture log;
    // The video encoder opens; the audio encoder refuses a bit rate MPEG
    // audio does not have, and the message says so in the library's words.
    auto t = Task("av.mp4", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"ab", "1000"}}, dir + "/out.mkv");
    // ErrorOf rather than Prepare, so open_encoders can be counted before CloseCodecs runs.
    const std::string err = ErrorOf([&] { t->PrepareTranscode(); });
    // The library reports the rate in kbit/s, so the ab of 1000 bit/s appears as bitrate 1.
    EXPECT_EQ(err,
              "Error while opening encoder for output stream #0.1 (Audio) - maybe incorrect parameters such as "
              "bit_rate, rate, width or height. Please check error log message to find out more detail information. "
              "Reason: bitrate 1 is not allowed in mp2");
    EXPECT_TRUE(log.Contains("Stream mapping:"));
    // The video encoder, opened before the audio one failed, is still open until CloseCodecs
    // closes it.
    EXPECT_EQ(t->open_encoders.size(), 1u);
    t->CloseCodecs();
    EXPECT_TRUE(t->open_encoders.empty());
}

// The reason comes with the message whatever the log shows.
TEST_F(PrepareTest, EncoderOpenFailureGivesTheReasonWithTheLogQuiet)
{
    const std::string dir = ScratchDir("openfailquiet");
    TFFLogger& logger = TFFLogger::Instance();
    const TLogLevel was = logger.LogLevel();
    // With the log quiet, the reason can only reach the caller through the exception message.
    logger.SetLogLevel(llQuiet);
    // vn removes the video, so the mp2 encoder is the only one to open.
    auto t = Task("av.mp4", {{"vn", ""}, {"acodec", "mp2"}, {"ab", "1000"}}, dir + "/out.mkv");
    const std::string err = ErrorOf([&] { t->PrepareTranscode(); });
    // Restored before the assertion, so a failure does not leave the shared logger quiet for later
    // tests.
    logger.SetLogLevel(was);
    EXPECT_NE(err.find("information. Reason: bitrate 1 is not allowed in mp2"), std::string::npos) << err;
}

TEST_F(PrepareTest, CropScaleAndFilterGraph)
{
    const std::string dir = ScratchDir("filters");
    // Crop 16 lines from the top and 8 columns from the left, then scale to 160x120 and mirror
    // with hflip.
    auto t =
        Task("av.mp4", {{"vcodec", "mpeg4"}, {"croptop", "16"}, {"cropleft", "8"}, {"s", "160x120"}, {"vf", "hflip"}},
             dir + "/out.avi");
    t->PrepareTranscode();
    const TAVOutputStream& ost = *t->ost_table[0];
    EXPECT_TRUE(ost.video_crop);
    EXPECT_EQ(ost.topBand, 16);
    EXPECT_EQ(ost.leftBand, 8);
    EXPECT_TRUE(ost.video_resample);
    // The filter graph crops and scales: no scaler of our own beside it.
    EXPECT_TRUE(ost.img_resample_ctx == nullptr);
    EXPECT_TRUE(ost.pict_tmp == nullptr);
    const TAVInputStream& ist = *t->ist_table[0];
    ASSERT_TRUE(ist.filter_graph != nullptr);
    // The graph's buffer sink delivers the requested 160x120, and the encoder is opened with that
    // same width.
    EXPECT_EQ(AV.av_buffersink_get_w(ist.out_video_filter), 160);
    EXPECT_EQ(AV.av_buffersink_get_h(ist.out_video_filter), 120);
    EXPECT_EQ(t->OutputFile(0).streams[0]->enc_ctx->width, 160);
    t->CloseCodecs();

    auto bad = Task("av.mp4", {{"vcodec", "mpeg4"}, {"vf", "nosuchfilter"}}, dir + "/bad.avi");
    const std::string err = Prepare(*bad);
    // Only the start of the message is fixed; rfind from position 0 checks the prefix.
    EXPECT_EQ(err.rfind("Error opening filters: ", 0), 0u) << err;
}

TEST_F(PrepareTest, TwoPassLogFiles)
{
    const std::string dir = ScratchDir("twopass");
    const std::string prefix = dir + "/stats";
    auto first =
        Task("av.mp4", {{"vcodec", "mpeg4"}, {"pass", "1"}, {"passlogfile", prefix}, {"an", ""}}, dir + "/p1.avi");
    EXPECT_EQ(Prepare(*first), "<no error>");
    // Pass 1 creates its log as the passlogfile prefix followed by -0.log.
    EXPECT_TRUE(platform::FileExists(prefix + "-0.log"));

    // Pass 2 reads its log, and no file exists under this prefix.
    auto second = Task("av.mp4", {{"vcodec", "mpeg4"}, {"pass", "2"}, {"passlogfile", dir + "/none"}, {"an", ""}},
                       dir + "/p2.avi");
    EXPECT_EQ(Prepare(*second),
              "Cannot read file: Error reading log file \"" + dir + "/none-0.log\" for pass-2 encoding");

    // The directory in the prefix does not exist, so pass 1 cannot create its log.
    auto missingDir =
        Task("av.mp4", {{"vcodec", "mpeg4"}, {"pass", "1"}, {"passlogfile", dir + "/no/dir/x"}, {"an", ""}},
             dir + "/p3.avi");
    EXPECT_EQ(Prepare(*missingDir), "Cannot write log file " + dir + "/no/dir/x-0.log for pass-1 encoding");
}

TEST_F(PrepareTest, MetadataMapsAndErrors)
{
    const std::string dir = ScratchDir("metamaps");
    // map_meta_data 0:0 copies the global metadata of input file 0 to output file 0, so the test
    // clip's title appears in the output.
    auto t = Task("av.mp4", {{"map_meta_data", "0:0"}}, dir + "/out.mkv");
    EXPECT_EQ(ErrorOf([&] { t->PrepareTranscode(); }), "<no error>");
    const AVDictionaryEntry* title = AV.av_dict_get(t->OutputFile(0).ctx->metadata, "title", nullptr, 0);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->value, "Vexa test clip");
    t->CloseCodecs();

    auto badIn = Task("av.mp4", {{"map_meta_data", "0:3"}}, dir + "/in.mkv");
    // The value reads output:input, so 0:3 names input file 3, which does not exist.
    EXPECT_EQ(Prepare(*badIn), "Invalid input file index 3 map_meta_data(0,3)");
    auto badOut = Task("av.mp4", {{"map_meta_data", "2:0"}}, dir + "/out2.mkv");
    EXPECT_EQ(Prepare(*badOut), "Invalid output file index 2 map_meta_data(2,0)");
}

TEST_F(PrepareTest, JoinOpensTheFirstSegmentsEncoders)
{
    const std::string dir = ScratchDir("joinprep");
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    ASSERT_TRUE(t.OpenInput(Media("av.avi")));
    t.SetOption("vcodec", "mpeg4");
    t.SetOption("acodec", "mp2");
    // true asks for a join; with two inputs OpenOutput reports 2, one segment per input.
    ASSERT_EQ(t.OpenOutput(dir + "/joined.avi", true), 2);
    t.PrepareTranscode();
    // Four entries: the video and audio stream of each of the two segments.
    ASSERT_EQ(t.ost_table.size(), 4u);
    // Segment k reads input k.
    EXPECT_EQ(t.ist_table[static_cast<size_t>(t.ost_table[2]->source_index)]->file_index, 1);
    // The segments share one setup object, so the second segment reuses the first one's stream
    // settings.
    EXPECT_EQ(t.ost_table[0]->setup, t.ost_table[2]->setup);
    // Only the first segment's two encoders are opened, but all four input streams get decoders.
    EXPECT_EQ(t.open_encoders.size(), 2u);
    EXPECT_EQ(t.open_decoders.size(), 4u);
    t.CloseCodecs();
}

// Every built-in x264 preset applies to a libx264 output and the encoder opens with it.
class BuiltinPresetTest : public EngineTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(BuiltinPresetTest, AppliesToLibx264)
{
    // The test parameter is an index into the built-in preset table.
    const TOptionsPreset& p = BuiltinPresets()[GetParam()];
    const std::string dir = ScratchDir("preset" + std::to_string(GetParam()));
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("av.mp4")));
    t.SetOption("vcodec", "libx264");
    // vpre takes the name without its libx264- prefix; the video codec name supplies the prefix
    // again.
    ASSERT_NO_THROW(t.SetOption("vpre", p.Name.substr(std::string("libx264-").size()))) << p.Name;
    t.SetOption("an", "");
    ASSERT_EQ(t.OpenOutput(dir + "/out.mkv", false), 1) << t.LastErrMsg();
    EXPECT_EQ(ErrorOf([&] { t.PrepareTranscode(); }), "<no error>") << p.Name;
    t.CloseCodecs();
}

// The range ends before 36, the table size that the table test checks.
INSTANTIATE_TEST_SUITE_P(All36, BuiltinPresetTest, ::testing::Range<size_t>(0, 36), [](const auto& info) {
    // substr(8) drops the eight characters of "libx264-", and every other character that is not a
    // letter or digit becomes '_' because test names may only hold those and underscores.
    std::string n = BuiltinPresets()[info.param].Name.substr(8);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
});

TEST_F(PrepareTest, PresetOptionsTakeEffectInTheEncoder)
{
    const std::string dir = ScratchDir("preseteffect");
    auto t = Task("av.mp4", {{"vcodec", "libx264"}, {"vpre", "fast"}, {"an", ""}}, dir + "/out.mkv");
    // The encoder context exists after OpenOutput, before PrepareTranscode, so the preset's values
    // can be read before the encoder opens.
    AVCodecContext* enc = t->OutputFile(0).streams[0]->enc_ctx.get();
    auto intOf = [enc](const char* n) {
        // -100 is returned if the lookup does not write v, and it matches none of the expected
        // values.
        int64_t v = -100;
        // AV_OPT_SEARCH_CHILDREN lets the lookup reach the libx264 private options as well as the
        // generic ones.
        AV.av_opt_get_int(enc, n, AV_OPT_SEARCH_CHILDREN, &v);
        return v;
    };
    EXPECT_EQ(intOf("weightb"), 1);
    EXPECT_EQ(intOf("mixed-refs"), 1);
    EXPECT_EQ(intOf("8x8dct"), 1);
    EXPECT_EQ(intOf("fast-pskip"), 1);
    EXPECT_EQ(intOf("b-pyramid"), 2);
    EXPECT_EQ(intOf("direct-pred"), 1);
    EXPECT_EQ(intOf("me_method"), 1);  // hex
    EXPECT_EQ(enc->gop_size, 250);
    EXPECT_EQ(enc->max_b_frames, 3);
    EXPECT_EQ(enc->refs, 2);
    EXPECT_EQ(enc->flags & AV_CODEC_FLAG_LOOP_FILTER, AV_CODEC_FLAG_LOOP_FILTER);
    // Prepare then opens libx264 with these settings and must succeed.
    EXPECT_EQ(Prepare(*t), "<no error>");
}

}  // namespace
