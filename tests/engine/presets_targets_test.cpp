// Built-in presets, preset files and the DVD/VCD targets.
#include "engine_test_support.h"

#include "engine/options/builtin_presets.h"
#include "media_generator.h"

#include <fstream>
#include <set>
#include <utility>
#include <vector>

using namespace vexa;
using namespace vexa::test;

namespace {

class PresetTest : public EngineTest {};

// Reads an integer option from the video codec option set kept by LibraryOptions, which exists
// before any encoder does; 0 is returned if the lookup does not write v.
int64_t VideoInt(const TCustomFFmpeg& t, const char* name)
{
    int64_t v = 0;
    AV.av_opt_get_int(t.LibraryOptions()->CodecSet(AVMEDIA_TYPE_VIDEO), name, 0, &v);
    return v;
}

TEST_F(PresetTest, TableHas36DistinctEntriesFoundWithoutCase)
{
    const auto& table = BuiltinPresets();
    ASSERT_EQ(table.size(), 36u);
    std::set<std::string> names;
    for (const TOptionsPreset& p : table) {
        names.insert(p.Name);
        // FindBuiltinPreset returns a pointer into the table, so a lookup by an entry's own name
        // must give that entry's address.
        EXPECT_EQ(FindBuiltinPreset(p.Name), &p);
    }
    EXPECT_EQ(names.size(), 36u);
    // The lookup ignores case, but the entry found keeps its stored lower-case name.
    ASSERT_NE(FindBuiltinPreset("LIBX264-Fast"), nullptr);
    EXPECT_EQ(FindBuiltinPreset("LIBX264-Fast")->Name, "libx264-fast");
    EXPECT_EQ(FindBuiltinPreset("libx264-main")->Value, "flags2=-dct8x8\n");
    // A long entry, line for line.
    EXPECT_EQ(FindBuiltinPreset("libx264-lossless_ultrafast")->Value,
              "coder=0\nflags=+loop\ncmp=+chroma\npartitions=-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8\n"
              "me_method=dia\nsubq=0\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\n"
              "b_strategy=1\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\ndirectpred=1\nflags2=+fastpskip\ncqp=0\n");
    // The placebo_firstpass entry carries exactly the same text as placebo.
    EXPECT_EQ(FindBuiltinPreset("libx264-placebo_firstpass")->Value, FindBuiltinPreset("libx264-placebo")->Value);
}

TEST_F(PresetTest, VideoPresetTakesTheCodecPrefix)
{
    TCustomFFmpeg t;
    // vpre fast is looked up as libx264-fast, the prefix coming from vcodec.
    t.SetOption("vcodec", "libx264");
    t.SetOption("vpre", "fast");
    EXPECT_EQ(VideoInt(t, "g"), 250);
    EXPECT_EQ(VideoInt(t, "bf"), 3);
    std::string v;
    // CodecValue gives the string form of an option: b-pyramid is the named value normal, and
    // partitions lists the enabled flags.
    ASSERT_TRUE(t.LibraryOptions()->CodecValue(AVMEDIA_TYPE_VIDEO, "b-pyramid", v));
    EXPECT_EQ(v, "normal");
    ASSERT_TRUE(t.LibraryOptions()->CodecValue(AVMEDIA_TYPE_VIDEO, "partitions", v));
    EXPECT_EQ(v, "i8x8,i4x4,p8x8,b8x8");

    TCustomFFmpeg none;
    // With no codec named, the bare name is all there is, and no preset is called fast.
    EXPECT_EQ(ErrorOf([&] { none.SetOption("vpre", "fast"); }), "Preset \"fast\" not found");
    // Without a video codec the subtitle codec name is the prefix.
    none.SetOption("scodec", "libx264");
    // The subtitle codec now supplies the prefix, so libx264-fast is found.
    EXPECT_NO_THROW(none.SetOption("vpre", "fast"));
    // "fpre" only reads files.
    EXPECT_EQ(ErrorOf([&] { none.SetOption("fpre", "libx264-fast"); }), "Preset \"libx264-fast\" not found");
    // An empty apre is accepted without error.
    EXPECT_NO_THROW(none.SetOption("apre", ""));
}

TEST_F(PresetTest, PresetFiles)
{
    const std::string dir = ScratchDir("presets");
    // Binary mode keeps every \r exactly as written; the lambda returns the file's path.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    };
    TCustomFFmpeg t;
    // The text mixes CRLF, a lone CR and LF line ends, blank lines, padding spaces and an
    // upper-case key, and all four settings still take effect.
    t.SetOption("fpre", write("good.ffpreset", "\r\n  g=48 \r\n\r\nvcodec=mpeg4\rACODEC=mp2\nqmin = 3\n"));
    EXPECT_EQ(VideoInt(t, "g"), 48);
    EXPECT_EQ(VideoInt(t, "qmin"), 3);
    // The vcodec and acodec lines set the engine's codec names, not library codec options.
    EXPECT_EQ(t.Options.video_codec_name, "mpeg4");
    EXPECT_EQ(t.Options.audio_codec_name, "mp2");
    EXPECT_NO_THROW(t.SetOption("fpre", write("empty.ffpreset", "")));

    // The second line has nothing before '=', so the whole file is refused with that line quoted.
    const std::string bad = write("bad.ffpreset", "g=12\n=5\n");
    EXPECT_EQ(ErrorOf([&] { t.SetOption("fpre", bad); }), bad + ": Invalid syntax: \"=5\"");
    // The message shows the split keeping the spaces around '=', though qmin = 3 above was
    // accepted with them.
    const std::string unknown = write("unknown.ffpreset", "nosuch = 1\n");
    // With a codec named, messages carry the prefixed name even for a file.
    EXPECT_EQ(ErrorOf([&] { t.SetOption("vpre", unknown); }),
              "mpeg4-" + unknown + ": Invalid option or argument: \"nosuch = 1\", parsed as \"nosuch \" = \" 1\"");
    const std::string refused = write("refused.ffpreset", "qmin=lots\n");
    // qmin is known but lots is not a number, so the library refuses the value.
    EXPECT_EQ(ErrorOf([&] { t.SetOption("fpre", refused); }),
              refused + ": Invalid option or argument: \"qmin=lots\", parsed as \"qmin\" = \"lots\"");
}

// The suite generates a 30000/1001 clip once, for targets that must derive the norm from their
// input.
class TargetTest : public EngineTest {
protected:
    static void SetUpTestSuite()
    {
        // The base suite setup runs first, before the clip is generated.
        EngineTest::SetUpTestSuite();
        testmedia::ClipSpec ntsc;
        ntsc.path = NtscClip();
        ntsc.videoCodec = "mpeg4";
        ntsc.fpsNum = 30000;
        ntsc.fpsDen = 1001;
        ntsc.seconds = 1.0;
        testmedia::MakeClip(ntsc);
    }
    static std::string NtscClip() { return std::string(VEXA_TEST_BINARY_DIR) + "/ntsc_2997.avi"; }
};

TEST_F(TargetTest, DvdAfterAnNtscInput)
{
    LogCapture log;
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(NtscClip())) << t.LastErrMsg();
    // dvd names no norm, so the input's 29.97 rate decides NTSC, and the log says so.
    t.SetOption("target", "dvd");
    EXPECT_EQ(t.Options.frame_width, 720);
    EXPECT_EQ(t.Options.frame_height, 480);
    EXPECT_EQ(t.Options.frame_rate.num, 30000);
    EXPECT_EQ(t.Options.frame_rate.den, 1001);
    // NTSC DVD gives a GOP of 18, a 6000 kbit/s video rate with a 9000 kbit/s ceiling, and 448
    // kbit/s AC-3 audio at 48 kHz.
    EXPECT_EQ(VideoInt(t, "g"), 18);
    EXPECT_EQ(VideoInt(t, "b"), 6000000);
    EXPECT_EQ(VideoInt(t, "maxrate"), 9000000);
    EXPECT_EQ(t.Options.last_asked_format, "dvd");
    EXPECT_EQ(t.Options.video_codec_name, "mpeg2video");
    EXPECT_EQ(t.Options.audio_codec_name, "ac3");
    EXPECT_EQ(t.Options.audio_sample_rate, 48000);
    int64_t ab = 0;
    AV.av_opt_get_int(t.LibraryOptions()->CodecSet(AVMEDIA_TYPE_AUDIO), "b", 0, &ab);
    EXPECT_EQ(ab, 448000);
    std::string muxrate;
    EXPECT_TRUE(t.LibraryOptions()->FormatValue("muxrate", muxrate));
    EXPECT_EQ(muxrate, "10080000");
    // The DVD sets a mux rate and a 2048-byte packet size in the format option set.
    EXPECT_EQ(t.LibraryOptions()->FormatSet()->packet_size, 2048u);
    EXPECT_TRUE(log.Contains("Assuming NTSC for target."));
}

TEST_F(TargetTest, NormsAndTypes)
{
    struct Case {
        const char* input;  // empty: none
        const char* target;
        int w, h, rateNum, rateDen, gop;
        AVPixelFormat pix;  // AV_PIX_FMT_NONE: unchanged
    };
    // Only the first case opens an input, and the bare vcd takes the PAL values from it; the
    // others name their norm, and DV sets a pixel format but no GOP.
    const Case cases[] = {
        {"av.mp4", "vcd", 352, 288, 25, 1, 15, AV_PIX_FMT_NONE},
        {"", "pal-vcd", 352, 288, 25, 1, 15, AV_PIX_FMT_NONE},
        {"", "ntsc-svcd", 480, 480, 30000, 1001, 18, AV_PIX_FMT_NONE},
        {"", "film-dvd", 720, 480, 24000, 1001, 18, AV_PIX_FMT_NONE},
        {"", "pal-dv", 720, 576, 25, 1, 0, AV_PIX_FMT_YUV420P},
        {"", "ntsc-dv", 720, 480, 30000, 1001, 0, AV_PIX_FMT_YUV411P},
        {"", "pal-dv50", 720, 576, 25, 1, 0, AV_PIX_FMT_YUV422P},
    };
    for (const Case& c : cases) {
        TCustomFFmpeg t;
        if (*c.input) {
            ASSERT_TRUE(t.OpenInput(Media(c.input))) << t.LastErrMsg();
        }
        // The default pixel format is recorded, so targets that set none can be checked as leaving
        // it unchanged.
        const AVPixelFormat before = t.Options.frame_pix_fmt;
        ASSERT_NO_THROW(t.SetOption("target", c.target)) << c.target;
        EXPECT_EQ(t.Options.frame_width, c.w) << c.target;
        EXPECT_EQ(t.Options.frame_height, c.h) << c.target;
        EXPECT_EQ(t.Options.frame_rate.num, c.rateNum) << c.target;
        EXPECT_EQ(t.Options.frame_rate.den, c.rateDen) << c.target;
        // A gop of 0 means the target sets none, so g is not checked.
        if (c.gop) {
            EXPECT_EQ(VideoInt(t, "g"), c.gop) << c.target;
        }
        EXPECT_EQ(t.Options.frame_pix_fmt, c.pix == AV_PIX_FMT_NONE ? before : c.pix) << c.target;
    }
}

TEST_F(TargetTest, AspectDefaultsAndChannels)
{
    LogCapture log;
    TCustomFFmpeg vcd;
    vcd.SetOption("target", "pal-vcd");
    // pal-vcd with no aspect given assumes 4:3, logs the assumption and sets a 0.44 mux preload.
    EXPECT_FLOAT_EQ(vcd.Options.frame_aspect_ratio, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(vcd.Options.mux_preload, 0.44f);
    EXPECT_TRUE(log.Contains("Assuming 4:3 for aspect ratio"));

    TCustomFFmpeg dvd;
    // One channel is not kept for the DVD, which ends up with 2; the SVCD below keeps 6.
    dvd.SetOption("ac", "1");
    dvd.SetOption("aspect", "4:3");
    dvd.SetOption("target", "pal-dvd");
    EXPECT_FLOAT_EQ(dvd.Options.frame_aspect_ratio, 4.0f / 3.0f);  // kept
    EXPECT_EQ(dvd.Options.audio_channels, 2);

    TCustomFFmpeg svcd;
    svcd.SetOption("ac", "6");
    svcd.SetOption("target", "pal-svcd");
    EXPECT_EQ(svcd.Options.audio_channels, 6);
    std::string scan;
    // Only the presence of scan_offset in the video set is checked, not its value.
    EXPECT_TRUE(svcd.LibraryOptions()->CodecValue(AVMEDIA_TYPE_VIDEO, "scan_offset", scan));
}

TEST_F(TargetTest, ValuesChosenOverTheStandardAreKeptAndNamedInAWarning)
{
    struct Case {
        const char* target;
        std::vector<std::pair<std::string, std::string>> options;
        const char* warning;  // nullptr: the standard holds
    };
    // The first three targets use only their own values and give no warning; the ntsc-dvd case
    // picks values that the standard allows, and every later case breaks exactly one rule and
    // expects exactly one warning naming it.
    const Case cases[] = {
        {"pal-dvd", {}, nullptr},
        {"ntsc-svcd", {}, nullptr},
        {"pal-vcd", {}, nullptr},
        {"ntsc-dvd", {{"s", "352x240"}, {"r", "29.97"}, {"aspect", "4:3"}, {"vb", "8000k"}}, nullptr},
        {"pal-dvd",
         {{"s", "640x480"}},
         "Frame size 640x480 does not conform to the DVD standard (PAL: 720x576, 704x576, 352x576 or 352x288)"},
        {"pal-dvd", {{"r", "29.97"}}, "Frame rate 29.97 does not conform to the DVD standard (PAL: 25.00)"},
        {"pal-dvd", {{"vcodec", "mpeg4"}}, "Video codec mpeg4 does not conform to the DVD standard (PAL: mpeg2video)"},
        {"pal-vcd", {{"ar", "48000"}}, "Sample rate 48000 Hz does not conform to the VCD standard (PAL: 44100 Hz)"},
        {"ntsc-vcd",
         {{"ab", "128000"}},
         "Audio bit rate 128 kbit/s does not conform to the VCD standard (NTSC: 224 kbit/s)"},
        {"pal-vcd", {{"aspect", "16:9"}}, "Aspect ratio 1.78 does not conform to the VCD standard (PAL: 4:3)"},
        {"pal-svcd",
         {{"aspect", "37:20"}},
         "Aspect ratio 1.85 does not conform to the SVCD standard (PAL: 4:3 or 16:9)"},
        {"pal-svcd",
         {{"vb", "3000000"}},
         "Video bit rate 3000 kbit/s does not conform to the SVCD standard (PAL: at most 2516 kbit/s)"},
        {"pal-dvd",
         {{"acodec", "libmp3lame"}},
         "Audio codec libmp3lame does not conform to the DVD standard (PAL: ac3 or mp2)"},
    };
    const std::string dir = ScratchDir("disc-choices");
    for (const Case& c : cases) {
        // The trace names the target and the first option, so a failing case can be told apart.
        SCOPED_TRACE(c.target + std::string(" ") + (c.options.empty() ? "" : c.options[0].first));
        LogCapture log;
        TCustomFFmpeg t;
        // The target goes first, so the options that follow replace its values.
        t.SetOption("target", c.target);
        for (const auto& [name, value] : c.options)
            t.SetOption(name, value);
        // The conformance check runs in OpenOutput, so the warnings are collected only afterwards.
        ASSERT_GE(t.OpenOutput(dir + "/out.mpg", false), 1) << t.LastErrMsg();
        std::vector<std::string> warnings;
        for (const std::string& line : log.Lines())
            if (line.find("does not conform") != std::string::npos)
                warnings.push_back(line);
        // The list must match exactly: one warning when one is expected, and none otherwise.
        EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(TargetTest, RateBoundsFollowAVideoBitRateChosenOverTheDiscs)
{
    // The encoder refuses a rate outside its bounds; a VCD's are both 1150 kbit/s.
    struct Case {
        const char* target;  // "": none, the bounds set by hand
        const char* bitrate;
        int64_t minrate, maxrate;
    };
    // A rate below 1150 kbit/s lowers minrate to it and keeps maxrate; a rate above raises maxrate
    // to it and keeps minrate.
    const Case cases[] = {
        {"pal-vcd", "528000", 528000, 1150000},
        {"pal-vcd", "2000000", 1150000, 2000000},
        {"", "528000", 1150000, 1150000},  // without a target nothing is checked or moved
    };
    const std::string dir = ScratchDir("disc-rates");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.bitrate);
        TCustomFFmpeg t;
        if (*c.target) {
            t.SetOption("target", c.target);
        } else {
            // Without a target the same 1150 kbit/s bounds are set by hand and stay as they are.
            t.SetOption("minrate", "1150000");
            t.SetOption("maxrate", "1150000");
        }
        t.SetOption("vb", c.bitrate);
        ASSERT_GE(t.OpenOutput(dir + "/out.mpg", false), 1) << t.LastErrMsg();
        EXPECT_EQ(VideoInt(t, "minrate"), c.minrate);
        EXPECT_EQ(VideoInt(t, "maxrate"), c.maxrate);
    }
}

TEST_F(TargetTest, NormCannotBeDerivedWithoutVideo)
{
    TCustomFFmpeg t;
    ASSERT_TRUE(t.OpenInput(Media("audio.mp3"))) << t.LastErrMsg();
    // An audio-only input gives no frame rate, so a bare vcd cannot choose a norm.
    EXPECT_EQ(ErrorOf([&] { t.SetOption("target", "vcd"); }), "frame_rate is invalid.");
    // Naming the norm needs no frame rate from the input.
    EXPECT_NO_THROW(t.SetOption("target", "pal-vcd"));
    EXPECT_EQ(ErrorOf([&] { t.SetOption("target", "pal-bluray"); }), "Unknown target type");
    // The engine's own default norm decides when the inputs cannot.
    TCustomFFmpeg d;
    // 15 fps matches neither norm, so the third argument of ApplyTarget decides: pal gives 576
    // lines, ntsc gives 480.
    d.Options.frame_rate = AVRational{15, 1};
    d.ApplyTarget("dvd", "auto", "pal");
    EXPECT_EQ(d.Options.frame_height, 576);
    d.Options.frame_rate = AVRational{15, 1};
    d.ApplyTarget("dvd", "auto", "ntsc");
    EXPECT_EQ(d.Options.frame_height, 480);
}

}  // namespace
