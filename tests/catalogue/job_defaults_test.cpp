// Job defaults: reset, loading a preset, the output path against the disk and
// the encoding a selected job receives.
#include "catalogue/job_defaults.h"
#include "catalogue/presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace vexa::catalogue;
namespace fs = std::filesystem;

namespace {

TJobDefaults Loaded(int key, const std::string& input = "/d/v/clip.mkv")
{
    TJobDefaults d;
    d.Video_AddFileName = input;
    EXPECT_TRUE(LoadPreset(d, key, "/nonexistent/out", false)) << key;
    return d;
}

// The encoding's values by name, numbers as decimals.
std::map<std::string, std::string> Fields(const TEncoding& e)
{
    return {
        {"VideoCodec", e.VideoCodec},
        {"AudioCodec", e.AudioCodec},
        {"AudioChannels", std::to_string(e.AudioChannels)},
        {"VideoTag", e.VideoTag},
        {"FileExt", e.FileExt},
        {"FrameSize", e.FrameSize},
        {"VideoBitrate", std::to_string(e.VideoBitrate)},
        {"FrameRate", e.FrameRate},
        {"AudioBitrate", std::to_string(e.AudioBitrate)},
        {"SampleRate", std::to_string(e.SampleRate)},
        {"Aspect", e.Aspect},
        {"DisableVideo", e.DisableVideo ? "True" : "False"},
        {"Target", std::string(DiscTargetText(e.Target))},
        {"Norm", std::string(DiscNormText(e.Norm))},
    };
}

class OutputFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(VEXA_TEST_BINARY_DIR) / "catalogue-out" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << ""; }
    std::string Folder() const { return folder_.string(); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    TJobDefaults Load(int key, const std::string& input, bool overwrite)
    {
        TJobDefaults d;
        d.Video_AddFileName = input;
        EXPECT_TRUE(LoadPreset(d, key, Folder(), overwrite));
        return d;
    }

    fs::path folder_;
};

}  // namespace

// ResetJobDefaults must undo both the loaded preset and hand edits, keeping only
// Video_AddFileName. The later checks pin the default values themselves (volume 256, both bit
// rates -1, video on), so the equality cannot pass merely because the defaults themselves drifted.
TEST(JobDefaults, ResetKeepsOnlyTheFileBeingAdded)
{
    TJobDefaults d = Loaded(300);
    d.Video_VideoFilters = "scale";
    d.Video_AudioVolume = 512;
    ResetJobDefaults(d);
    TJobDefaults expected;
    expected.Video_AddFileName = "/d/v/clip.mkv";
    EXPECT_EQ(d, expected);
    EXPECT_EQ(d.Video_AudioVolume, 256);
    EXPECT_EQ(d.Encoding.VideoBitrate, -1);
    EXPECT_EQ(d.Encoding.AudioBitrate, -1);
    EXPECT_FALSE(d.Encoding.DisableVideo);
}

// Entry 100 names no audio, so it receives the .avi container's audio: libmp3lame, 2 channels,
// 44100 Hz, 128000. Entry 700 receives AMR mono at 8000 Hz instead. Entries 101, 1101 and 400 show
// that an entry's own audio codec wins over the container's.
TEST(JobDefaults, VideoEntryTakesTheContainerAudioUnlessItNamesItsOwn)
{
    const TJobDefaults avi = Loaded(100);
    EXPECT_EQ(avi.Encoding.VideoCodec, "mpeg4");
    EXPECT_EQ(avi.Encoding.VideoTag, "XVID");
    EXPECT_EQ(avi.Encoding.FrameRate, "25");
    EXPECT_EQ(avi.Encoding.FrameSize, "");
    EXPECT_EQ(avi.Encoding.VideoBitrate, 816000);
    EXPECT_EQ(avi.Encoding.FileExt, ".avi");
    EXPECT_EQ(avi.Encoding.AudioCodec, "libmp3lame");
    EXPECT_EQ(avi.Encoding.AudioChannels, 2);
    EXPECT_EQ(avi.Encoding.SampleRate, 44100);
    EXPECT_EQ(avi.Encoding.AudioBitrate, 128000);

    const TJobDefaults threeGp = Loaded(700);
    EXPECT_EQ(threeGp.Encoding.AudioCodec, "libopencore_amrnb");
    EXPECT_EQ(threeGp.Encoding.AudioChannels, 1);
    EXPECT_EQ(threeGp.Encoding.SampleRate, 8000);
    EXPECT_EQ(threeGp.Encoding.AudioBitrate, 10200);

    const TJobDefaults mp4 = Loaded(101);  // its own audio over the .mp4 defaults
    EXPECT_EQ(mp4.Encoding.AudioCodec, "libmp3lame");
    EXPECT_EQ(mp4.Encoding.SampleRate, 44100);
    EXPECT_EQ(Loaded(1101).Encoding.AudioCodec, "libmp3lame");
    EXPECT_EQ(Loaded(400).Encoding.AudioCodec, "libfaac");
    EXPECT_EQ(Loaded(400).Encoding.SampleRate, 48000);
}

// Each case checks the file name built in the folder plus only the fields it lists. FileExt is
// what the engine is given, so it may be empty or differ from the name's extension, as with 206
// writing clip.ra while FileExt is ".rm".
TEST(JobDefaults, EncodingOfTelltalePresets)
{
    struct Case {
        int key;
        const char* outputName;
        // Compared as the text Fields produces, e.g. "-1000" or "True", so absent values (-1,
        // -1000, "") are checked like any other.
        std::map<std::string, std::string> fields;  // the values checked
    };
    const Case cases[] = {
        // DVD: no extension for the engine, the target decides the rates.
        {111,
         "clip.mpg",
         {{"FileExt", ""},
          {"Target", "dvd"},
          {"Norm", "PAL"},
          {"VideoBitrate", "-1000"},
          {"AudioBitrate", "-1000"},
          {"VideoCodec", ""},
          {"AudioCodec", ""},
          {"AudioChannels", "-1"},
          {"DisableVideo", "False"}}},
        {2501, "clip.mpg", {{"Target", "vcd"}, {"Norm", "NTSC"}, {"FileExt", ""}}},
        {2506, "clip.vob", {{"Target", "dvd"}, {"Norm", "PAL"}, {"FileExt", ""}}},
        // Audio only: no video values at all.
        {200,
         "clip.mp3",
         {{"DisableVideo", "True"},
          {"VideoBitrate", "-1"},
          {"VideoCodec", ""},
          {"FrameSize", ""},
          {"FrameRate", ""},
          {"Aspect", ""},
          {"AudioCodec", "libmp3lame"},
          {"AudioChannels", "2"},
          {"SampleRate", "48000"},
          {"AudioBitrate", "128000"},
          {"FileExt", ".mp3"}}},
        {212, "clip.amr", {{"AudioCodec", "libopencore_amrnb"}, {"AudioBitrate", "7400"}}},
        // Output name and engine extension apart.
        {206, "clip.ra", {{"FileExt", ".rm"}, {"DisableVideo", "True"}}},
        {306, "clip.wmv", {{"FileExt", ".asf"}, {"VideoCodec", "wmv2"}, {"AudioCodec", "wmav2"}}},
        {901, "clip.mpeg", {{"FileExt", ".mpeg"}, {"AudioCodec", "ac3"}, {"AudioBitrate", "192000"}}},
        {1202, "clip.flv", {{"FileExt", ""}, {"DisableVideo", "True"}, {"SampleRate", "22050"}}},
        // RealMedia: codec and size only.
        {114,
         "clip.rm",
         {{"VideoCodec", "rv20"},
          {"FrameSize", "320*240"},
          {"FileExt", ""},
          {"VideoBitrate", "-1"},
          {"AudioBitrate", "-1"},
          {"AudioCodec", ""},
          {"AudioChannels", "-1"},
          {"SampleRate", "-1"},
          {"FrameRate", ""},
          {"DisableVideo", "False"}}},
        {408, "clip.mp4", {{"VideoBitrate", "7680000"}, {"VideoCodec", "libxvid"}}},
        {409, "clip.mp4", {{"VideoCodec", "libx264"}, {"FrameSize", "640*480"}, {"VideoBitrate", "1200000"}}},
        {109, "clip.3gp", {{"Aspect", "4:3"}, {"AudioCodec", "libfaac"}, {"AudioBitrate", "12000"}}},
        {1100, "clip.mp4", {{"VideoTag", ""}, {"FrameSize", "320*240"}, {"VideoBitrate", "528000"}}},
        {1600, "clip.avi", {{"VideoTag", "DX50"}}},
        // Program streams carry AC-3 at the rates of the AAC they once named.
        {307, "clip.vob", {{"AudioCodec", "ac3"}, {"SampleRate", "48000"}, {"AudioBitrate", "128000"}}},
        {1404, "clip.mpg", {{"AudioCodec", "ac3"}, {"SampleRate", "48000"}, {"AudioBitrate", "128000"}}},
        // An encoder that still exists, in the container of the title.
        {909, "clip.avi", {{"VideoCodec", "msmpeg4v2"}, {"FileExt", ".avi"}}},
        {1305, "clip.mp4", {{"VideoTag", ""}, {"VideoCodec", "mpeg4"}}},
        {3202, "clip.mp4", {{"FrameRate", "25"}, {"FrameSize", "640*480"}}},
        {3302, "clip.mp4", {{"FrameRate", ""}, {"Aspect", "16:9"}}},
    };
    for (const Case& c : cases) {
        // Puts the key on every failure inside the loop, so a failing row of the table can be
        // found.
        SCOPED_TRACE(c.key);
        const TJobDefaults d = Loaded(c.key);
        // The name takes the title's extension even where FileExt is empty, e.g. key 111 gives
        // clip.mpg with FileExt "".
        EXPECT_EQ(d.Video_OutPutFileName, std::string("/nonexistent/out/") + c.outputName);
        const auto fields = Fields(d.Encoding);
        // fields.at throws on a name not in Fields, so a misspelt name in the table fails the test
        // instead of comparing against an empty string.
        for (const auto& [name, text] : c.fields)
            EXPECT_EQ(fields.at(name), text) << name;
    }
}

TEST(JobDefaults, EveryPresetNamesWhatItsContainerAndCodecTake)
{
    // What the muxers and encoders of the installed libraries refuse, found
    // here before a conversion runs into it.
    const std::set<std::string> programStream = {".mpg", ".mpeg", ".vob"};
    const std::set<std::string> programStreamAudio = {"", "mp2", "libmp3lame", "ac3"};
    const std::set<int> ac3Rates = {32000, 44100, 48000};
    const std::set<int> ac3Kbps = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
    const std::set<std::string> goneEncoders = {"msmpeg4v1"};
    for (const TPresetEntry& preset : AllPresets()) {
        SCOPED_TRACE(preset.Key);
        const TJobDefaults d = Loaded(preset.Key);
        // The extension the file really gets: FileExt if set, else the entry's OutputExt. For 206
        // that is ".rm", not the title's extension.
        const std::string ext = d.Encoding.FileExt.empty() ? std::string(preset.OutputExt) : d.Encoding.FileExt;
        // Program streams without a disc target must carry one of the listed audio codecs. Disc
        // targets are skipped because their codec stays empty and the target decides.
        if (programStream.count(ext) && d.Encoding.Target == dtNone) {
            EXPECT_TRUE(programStreamAudio.count(d.Encoding.AudioCodec)) << d.Encoding.AudioCodec;
        }
        // MP4 family containers must not be given a video tag.
        if (ext == ".mp4" || ext == ".m4v" || ext == ".3gp" || ext == ".3g2") {
            EXPECT_EQ(d.Encoding.VideoTag, "");
        }
        // AC-3 needs one of three sample rates and a whole kbps from the list, e.g. 192000 passes
        // as 192, while 7400 would fail the %1000 check.
        if (d.Encoding.AudioCodec == "ac3") {
            EXPECT_TRUE(ac3Rates.count(d.Encoding.SampleRate)) << d.Encoding.SampleRate;
            EXPECT_TRUE(d.Encoding.AudioBitrate % 1000 == 0 && ac3Kbps.count(d.Encoding.AudioBitrate / 1000))
                << d.Encoding.AudioBitrate;
        }
        EXPECT_FALSE(goneEncoders.count(d.Encoding.VideoCodec)) << d.Encoding.VideoCodec;
    }
}

// Loading over used defaults must equal loading into fresh ones. After HD 300, audio-only 212
// clears size, rate and codec. After 212, RealMedia 114 turns video back on and clears the audio
// codec.
TEST(JobDefaults, NothingOfThePreviousPresetLeaksIntoTheNext)
{
    TJobDefaults d = Loaded(300);  // HD: codec, size, rate, bit rate
    ASSERT_EQ(d.Encoding.FrameSize, "1280*720");
    ASSERT_TRUE(LoadPreset(d, 212, "/nonexistent/out", false));  // AMR audio only
    EXPECT_EQ(d, Loaded(212));
    EXPECT_EQ(d.Encoding.FrameSize, "");
    EXPECT_EQ(d.Encoding.FrameRate, "");
    EXPECT_EQ(d.Encoding.VideoCodec, "");
    EXPECT_EQ(d.Encoding.VideoBitrate, -1);
    EXPECT_TRUE(d.Encoding.DisableVideo);

    ASSERT_TRUE(LoadPreset(d, 114, "/nonexistent/out", false));  // RM after audio only
    EXPECT_EQ(d, Loaded(114));
    EXPECT_FALSE(d.Encoding.DisableVideo);
    EXPECT_EQ(d.Encoding.AudioCodec, "");
}

// Key 3600 is outside the catalogue. The load reports false and still resets, keeping only the
// input name, so no output path is left.
TEST(JobDefaults, UnknownKeyLeavesResetDefaultsAndNoPath)
{
    TJobDefaults d = Loaded(300);
    EXPECT_FALSE(LoadPreset(d, 3600, "/out", false));
    TJobDefaults expected;
    expected.Video_AddFileName = "/d/v/clip.mkv";
    EXPECT_EQ(d, expected);
}

// The first free name is taken: clip.avi, then clip_1.avi, then clip_2.avi as each one is created.
// With overwrite the plain name comes back even though it exists.
TEST_F(OutputFolder, NumberedUntilFreeUnlessOverwriting)
{
    EXPECT_EQ(Load(100, "/d/v/clip.mkv", false).Video_OutPutFileName, Path("clip.avi"));
    Touch("clip.avi");
    EXPECT_EQ(Load(100, "/d/v/clip.mkv", false).Video_OutPutFileName, Path("clip_1.avi"));
    Touch("clip_1.avi");
    EXPECT_EQ(Load(100, "/d/v/clip.mkv", false).Video_OutPutFileName, Path("clip_2.avi"));
    EXPECT_EQ(Load(100, "/d/v/clip.mkv", true).Video_OutPutFileName, Path("clip.avi"));
    // Another extension is another name.
    EXPECT_EQ(Load(200, "/d/v/clip.mkv", false).Video_OutPutFileName, Path("clip.mp3"));
}

// Any existing entry counts as taken, a directory included, so numbering starts.
TEST_F(OutputFolder, AFolderOfThatNameIsTakenToo)
{
    fs::create_directory(folder_ / "clip.avi");
    EXPECT_EQ(Load(100, "/d/v/clip.mkv", false).Video_OutPutFileName, Path("clip_1.avi"));
}

// Only the file name's last dot marks its extension: dots in the folder ("v.x") and earlier ones
// in the name stay. A name without a dot just gets ".avi". The number goes before the extension,
// e.g. 视频.片段_1.avi.
TEST_F(OutputFolder, NamesWithoutOrWithSeveralDots)
{
    EXPECT_EQ(Load(100, "/d/v/clip", false).Video_OutPutFileName, Path("clip.avi"));
    EXPECT_EQ(Load(100, "/d/v.x/视频.片段.mkv", false).Video_OutPutFileName, Path("视频.片段.avi"));
    Touch("视频.片段.avi");
    EXPECT_EQ(Load(100, "/d/v.x/视频.片段.mkv", false).Video_OutPutFileName, Path("视频.片段_1.avi"));
    // Nothing added yet: the name is only the extension.
    EXPECT_EQ(Load(100, "", false).Video_OutPutFileName, Path(".avi"));
}

// With a missing folder the plain name is returned. An empty folder still joins with "/", giving
// "/clip.avi".
TEST(OutputFileName, MissingOrEmptyFolder)
{
    EXPECT_EQ(UniqueOutputFileName("/no/such/folder/clip.avi", "/no/such/folder", false), "/no/such/folder/clip.avi");
    EXPECT_EQ(OutputFileName("", "/d/clip.mkv", ".avi"), "/clip.avi");
}
