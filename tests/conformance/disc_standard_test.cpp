// Every format with a disc target makes what a player of that disc accepts,
// in the norm its title names, from a 25 and a 29.97 frames/s source, with
// the pickers left where the format puts them; and a size chosen over the
// disc's is written, with a warning that names it.
#include "catalogue/catalogue.h"
#include "catalogue/presets.h"
#include "engine/engine_test_support.h"
#include "job_conversion.h"
#include "media/av_probe.h"
#include "media_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace vexa;

namespace {

// What the probe must read back from an output for each disc target: codecs, frame size per norm,
// sample rate, bitrates the standard fixes, a channel limit, and whether 16:9 is allowed as well
// as 4:3.
struct TDisc {
    const char* video_codec;
    int pal_width, pal_height, ntsc_width, ntsc_height;
    const char* audio_codec;
    int sample_rate;
    int64_t video_bitrate, audio_bitrate;  // fixed by the standard; 0: free
    int max_channels;
    bool wide;  // 16:9 besides 4:3
};

const std::map<std::string, TDisc>& Discs()
{
    // Keyed by the preset's TargetType; Discs().at() throws on a target missing here, which fails
    // the test.
    static const std::map<std::string, TDisc> discs = {
        {"vcd", {"mpeg1video", 352, 288, 352, 240, "mp2", 44100, 1150000, 224000, 2, false}},
        {"svcd", {"mpeg2video", 480, 576, 480, 480, "mp2", 44100, 0, 0, 2, false}},
        {"dvd", {"mpeg2video", 720, 576, 720, 480, "ac3", 48000, 0, 0, 6, true}},
    };
    return discs;
}

// 25 frames/s stereo made here (4:3, and square as phones' social clips
// are), and the standard set's 5.1 AC-3 at 30000/1001.
std::string Source(const std::string& name)
{
    // "surround_ntsc" comes from the test media; any other name is generated.
    if (name == "surround_ntsc")
        return std::string(VEXA_TEST_MEDIA_DIR) + "/surround.mkv";
    const fs::path path = fs::path(VEXA_TEST_BINARY_DIR) / "disc-standard" / (name + ".mp4");
    // Generated once and reused. Size is left at the ClipSpec default except for "square_pal",
    // which is 240x240.
    if (!fs::exists(path)) {
        fs::create_directories(path.parent_path());
        testmedia::ClipSpec spec;
        spec.path = path.string();
        spec.videoCodec = "mpeg4";
        spec.audioCodec = "aac";
        spec.seconds = 1.0;
        if (name == "square_pal")
            spec.width = spec.height = 240;
        testmedia::MakeClip(spec);
    }
    return path.string();
}

// Keys of the presets whose kind is a disc target, in AllPresets order.
std::vector<int> DiscKeys()
{
    std::vector<int> keys;
    for (const catalogue::TPresetEntry& preset : catalogue::AllPresets())
        if (preset.Kind == catalogue::pkDiscTarget)
            keys.push_back(preset.Key);
    return keys;
}

// The stream of the given type with the lowest index, or nullptr when there is none.
const AVStream* FirstStream(AVFormatContext* ctx, AVMediaType type)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == type)
            return ctx->streams[i];
    return nullptr;
}

class DiscStandard : public ::testing::TestWithParam<std::string> {
protected:
    // The engine libraries are loaded once for the suite, before any conversion.
    static void SetUpTestSuite() { test::LoadEngineLibraries(); }
};

}  // namespace

TEST_P(DiscStandard, EveryDiscFormatWritesWhatItsStandardAndNormRequire)
{
    const std::string source = Source(GetParam());
    const std::vector<int> keys = DiscKeys();
    // The count is fixed, so a disc format added or removed fails here first.
    ASSERT_EQ(keys.size(), 22u);
    for (int key : keys) {
        SCOPED_TRACE(key);
        const catalogue::TPresetEntry& preset = *catalogue::FindPreset(key);
        const TDisc& disc = Discs().at(std::string(preset.TargetType));
        // Any NormType other than "PAL" is checked against the NTSC figures.
        const bool pal = preset.NormType == "PAL";
        const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "disc-standard" / GetParam() / std::to_string(key);
        fs::remove_all(folder);
        fs::create_directories(folder);

        // The capture starts before the conversion, so the engine's lines from the run are seen
        // below.
        test::LogCapture log;
        const test::TJobConversion converted = test::ConvertAsAUser(key, source, folder.string());
        ASSERT_EQ(converted.stage, "ok") << converted.message;
        // Nothing of the standard is broken, and the muxer knows the decoder
        // buffer the disc announces.
        for (const std::string& line : log.Lines()) {
            EXPECT_EQ(line.find("does not conform"), std::string::npos) << line;
            EXPECT_EQ(line.find("VBV buffer size not set"), std::string::npos) << line;
        }

        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(converted.output)) << probe.LastErrMsg();
        EXPECT_EQ(probe.FormatName(), "mpeg");
        AVFormatContext* ctx = probe.FileHandle();
        const AVStream* video = FirstStream(ctx, AVMEDIA_TYPE_VIDEO);
        const AVStream* audio = FirstStream(ctx, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);

        const AVCodecParameters* v = video->codecpar;
        EXPECT_STREQ(AV.avcodec_get_name(v->codec_id), disc.video_codec);
        EXPECT_EQ(v->width, pal ? disc.pal_width : disc.ntsc_width);
        EXPECT_EQ(v->height, pal ? disc.pal_height : disc.ntsc_height);
        // Shown at an aspect the disc allows, whatever the source's shape.
        const AVRational sar = video->sample_aspect_ratio.num ? video->sample_aspect_ratio : v->sample_aspect_ratio;
        // Display aspect = pixel aspect × width / height, with a 0 numerator taken as square.
        // Example: PAL DVD 720x576 at 16:15 gives 1.0667 × 1.25 = 1.333 (4:3); at 64:45 it gives
        // 1.4222 × 1.25 = 1.778 (16:9).
        const double shown = (sar.num ? av_q2d(sar) : 1.0) * v->width / v->height;
        const bool allowed =
            std::fabs(shown - 4.0 / 3.0) < 0.02 || (disc.wide && std::fabs(shown - 16.0 / 9.0) < 0.02);
        EXPECT_TRUE(allowed) << "shown at " << shown;
        // The average rate is preferred; the base rate is used when the average is unknown.
        const AVRational rate = video->avg_frame_rate.num ? video->avg_frame_rate : video->r_frame_rate;
        EXPECT_NEAR(av_q2d(rate), pal ? 25.0 : 30000.0 / 1001.0, 0.01);
        // A bitrate of 0 in the table means the standard leaves it free, so nothing is compared.
        if (disc.video_bitrate) {
            EXPECT_EQ(v->bit_rate, disc.video_bitrate);
        }

        const AVCodecParameters* a = audio->codecpar;
        EXPECT_STREQ(AV.avcodec_get_name(a->codec_id), disc.audio_codec);
        EXPECT_EQ(a->sample_rate, disc.sample_rate);
        EXPECT_GE(a->ch_layout.nb_channels, 1);
        // Between 1 and the disc's limit; the 5.1 source must come down to 2 channels for VCD and
        // SVCD.
        EXPECT_LE(a->ch_layout.nb_channels, disc.max_channels);
        if (disc.audio_bitrate) {
            EXPECT_EQ(a->bit_rate, disc.audio_bitrate);
        }
        // Reached only when no ASSERT above ended the test, so the folder of a conversion or probe
        // that stopped short is kept.
        fs::remove_all(folder);
    }
}

// Both 25 frames/s sources, 4:3 and square, plus the 29.97 frames/s surround clip.
INSTANTIATE_TEST_SUITE_P(Sources, DiscStandard, ::testing::Values("stereo_pal", "square_pal", "surround_ntsc"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// One fixed disc format, converted from the stereo_pal clip with one picker moved off the disc's
// value per case.
TEST(DiscStandardChoice, AValueChosenOverTheDiscsIsWrittenAndNamedInAWarning)
{
    test::LoadEngineLibraries();
    struct TChoice {
        catalogue::TOptionKind picker;
        const char* item;
        const char* warning;
        int width, height;
        double shown;  // display aspect of the frame
    } const choices[] = {
        {catalogue::okFrameSize, "640*480", "Frame size 640x480 does not conform to the DVD standard (PAL: ", 640, 480,
         4.0 / 3.0},
        // Written as chosen, as near as MPEG-2 can tell it (2.21:1 is its
        // widest), the picture fitted into it.
        {catalogue::okAspect, "宽屏视频47:20模式", "Aspect ratio 2.35 does not conform to the DVD standard (PAL: ",
         720, 576, 2.21},
    };
    // Each case reuses one folder and clears it first.
    for (const TChoice& c : choices) {
        SCOPED_TRACE(c.item);
        const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "disc-standard" / "chosen";
        fs::remove_all(folder);
        fs::create_directories(folder);
        test::LogCapture log;
        test::TUserChoices user;
        // Runs after the format's defaults are in the pickers and before the file is added; the
        // entry is found by its exact text among the picker's items.
        user.pickers = [&c](catalogue::TPresetPickers& pickers) {
            const auto& items = pickers.Picker(c.picker).Items();
            const auto it = std::find(items.begin(), items.end(), c.item);
            ASSERT_NE(it, items.end());
            pickers.SelectOption(c.picker, static_cast<int>(it - items.begin()));
        };
        // The format key is the same for every case; only the picker choice differs.
        const test::TJobConversion converted = test::ConvertAsAUser(2504, Source("stereo_pal"), folder.string(), user);
        ASSERT_EQ(converted.stage, "ok") << converted.message;
        // The warning is matched by its start, up to the norm figures that follow.
        EXPECT_TRUE(log.Contains(c.warning));
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(converted.output)) << probe.LastErrMsg();
        const AVStream* video = FirstStream(probe.FileHandle(), AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        const AVCodecParameters* v = video->codecpar;
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        const AVRational sar = video->sample_aspect_ratio.num ? video->sample_aspect_ratio : v->sample_aspect_ratio;
        // The display aspect is computed as in the standard test, within the same 0.02 margin.
        EXPECT_NEAR((sar.num ? av_q2d(sar) : 1.0) * v->width / v->height, c.shown, 0.02);
    }
}
