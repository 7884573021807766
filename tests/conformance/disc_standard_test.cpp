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

struct TDisc {
    const char* video_codec;
    int pal_width, pal_height, ntsc_width, ntsc_height;
    const char* audio_codec;
    int sample_rate;
    int64_t video_bitrate, audio_bitrate;  // fixed by the standard; 0: free
    int max_channels;
};

const std::map<std::string, TDisc>& Discs()
{
    static const std::map<std::string, TDisc> discs = {
        {"vcd", {"mpeg1video", 352, 288, 352, 240, "mp2", 44100, 1150000, 224000, 2}},
        {"svcd", {"mpeg2video", 480, 576, 480, 480, "mp2", 44100, 0, 0, 2}},
        {"dvd", {"mpeg2video", 720, 576, 720, 480, "ac3", 48000, 0, 0, 6}},
    };
    return discs;
}

// 25 frames/s stereo made here, and the standard set's 5.1 AC-3 at 30000/1001.
std::string Source(const std::string& name)
{
    if (name == "surround_ntsc")
        return std::string(VEXA_TEST_MEDIA_DIR) + "/surround.mkv";
    const fs::path path = fs::path(VEXA_TEST_BINARY_DIR) / "disc-standard" / "stereo_pal.mp4";
    if (!fs::exists(path)) {
        fs::create_directories(path.parent_path());
        testmedia::ClipSpec spec;
        spec.path = path.string();
        spec.videoCodec = "mpeg4";
        spec.audioCodec = "aac";
        spec.seconds = 1.0;
        testmedia::MakeClip(spec);
    }
    return path.string();
}

std::vector<int> DiscKeys()
{
    std::vector<int> keys;
    for (const catalogue::TPresetEntry& preset : catalogue::AllPresets())
        if (preset.Kind == catalogue::pkDiscTarget)
            keys.push_back(preset.Key);
    return keys;
}

const AVStream* FirstStream(AVFormatContext* ctx, AVMediaType type)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == type)
            return ctx->streams[i];
    return nullptr;
}

class DiscStandard : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { test::LoadEngineLibraries(); }
};

}  // namespace

TEST_P(DiscStandard, EveryDiscFormatWritesWhatItsStandardAndNormRequire)
{
    const std::string source = Source(GetParam());
    const std::vector<int> keys = DiscKeys();
    ASSERT_EQ(keys.size(), 22u);
    for (int key : keys) {
        SCOPED_TRACE(key);
        const catalogue::TPresetEntry& preset = *catalogue::FindPreset(key);
        const TDisc& disc = Discs().at(std::string(preset.TargetType));
        const bool pal = preset.NormType == "PAL";
        const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "disc-standard" / GetParam() / std::to_string(key);
        fs::remove_all(folder);
        fs::create_directories(folder);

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
        const AVRational rate = video->avg_frame_rate.num ? video->avg_frame_rate : video->r_frame_rate;
        EXPECT_NEAR(av_q2d(rate), pal ? 25.0 : 30000.0 / 1001.0, 0.01);
        if (disc.video_bitrate) {
            EXPECT_EQ(v->bit_rate, disc.video_bitrate);
        }

        const AVCodecParameters* a = audio->codecpar;
        EXPECT_STREQ(AV.avcodec_get_name(a->codec_id), disc.audio_codec);
        EXPECT_EQ(a->sample_rate, disc.sample_rate);
        EXPECT_GE(a->ch_layout.nb_channels, 1);
        EXPECT_LE(a->ch_layout.nb_channels, disc.max_channels);
        if (disc.audio_bitrate) {
            EXPECT_EQ(a->bit_rate, disc.audio_bitrate);
        }
        fs::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, DiscStandard, ::testing::Values("stereo_pal", "surround_ntsc"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(DiscStandardChoice, ASizeChosenOverTheDiscsIsWrittenAndNamedInAWarning)
{
    test::LoadEngineLibraries();
    const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "disc-standard" / "chosen";
    fs::remove_all(folder);
    fs::create_directories(folder);
    test::LogCapture log;
    test::TUserChoices choices;
    choices.pickers = [](catalogue::TPresetPickers& pickers) {
        const auto& sizes = pickers.Picker(catalogue::okFrameSize).Items();
        const auto vga = std::find(sizes.begin(), sizes.end(), "640*480");
        ASSERT_NE(vga, sizes.end());
        pickers.SelectOption(catalogue::okFrameSize, static_cast<int>(vga - sizes.begin()));
    };
    const test::TJobConversion converted = test::ConvertAsAUser(2504, Source("stereo_pal"), folder.string(), choices);
    ASSERT_EQ(converted.stage, "ok") << converted.message;
    EXPECT_TRUE(log.Contains("Frame size 640x480 does not conform to the DVD standard (PAL: "));
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(converted.output)) << probe.LastErrMsg();
    const AVStream* video = FirstStream(probe.FileHandle(), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecpar->width, 640);
    EXPECT_EQ(video->codecpar->height, 480);
}
