// The probe's file facts: opening and closing, counts, stream records,
// reporting, and the description text.
#include "probe_test_util.h"

#include "media/ffmpeg_loader.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

namespace vexa {
namespace {

using probetest::Lines;
using probetest::LogCapture;
using probetest::Media;

// Fixture for the file-fact tests: it loads the libraries, opens raw contexts the way the player
// does so they can be attached, and gives paths for files a test writes itself.
class ProbeInfo : public ::testing::Test {
protected:
    // Runs before every test, because the probe and the direct AV calls used here, such as
    // AV.av_dict_set, need the libraries loaded; without them LoadFile throws, as
    // MissingLibrariesRaise shows.
    void SetUp() override { probetest::LoadProbeLibraries(); }

    // A context opened the way the player opens its own, for attaching.
    static InputContextPtr OpenRaw(const std::string& path)
    {
        // Starts null so a failed open leaves nothing to wrap and the function returns an empty
        // pointer, which callers then check with ASSERT_TRUE.
        AVFormatContext* ctx = nullptr;
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value; a failure is recorded and the test goes on with a null context.
        EXPECT_GE(OpenInputFile(&ctx, EncodeLibFileName(path), nullptr, nullptr), 0) << path;
        // The returned pointer owns the context; a probe given it through SetFileHandle only
        // borrows it, as AttachedContextIsReadButNeverClosed checks.
        InputContextPtr owned(ctx);
        if (ctx) {
            // Stream details are read only after a successful open, so the probe sees the same
            // stream records as after its own LoadFile.
            EXPECT_GE(FindStreamInfo(ctx, nullptr), 0);
        }
        return owned;
    }

    // Files a test writes are kept in the test binary directory, away from the shared media, and
    // each test removes its own.
    static std::string Scratch(const std::string& name) { return std::string(VEXA_TEST_BINARY_DIR) + "/" + name; }
};

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    // Matches a whole line exactly, so a line that only begins with the text does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    // rfind(prefix, 0) can only match at position 0, so it is a starts-with test that does not
    // search the rest of the line.
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST_F(ProbeInfo, QueriesOnAClosedProbeReportFileNotLoaded)
{
    LogCapture log;
    TAVProbe probe;
    // Each entry pairs a query name with a call that returns true when the result is the cleared
    // value the closed probe must give.
    const std::vector<std::pair<const char*, std::function<bool()>>> queries = {
        {"FileName", [&] { return probe.FileName().empty(); }},
        {"FormatName", [&] { return probe.FormatName().empty(); }},
        {"FormatLongName", [&] { return probe.FormatLongName().empty(); }},
        {"FileInfoText", [&] { return probe.FileInfoText().empty(); }},
        {"FileStreamInfo",
         [&] {
             // A closed probe's record uses -1 for every number and empty text for every string.
             const TFileStreamInfo i = probe.FileStreamInfo();
             return i.StartTime == -1 && i.Duration == -1 && i.BitRate == -1 && i.TimeStamp == -1 && i.Year == -1 &&
                    i.Track == -1 && i.Title.empty() && i.Genre.empty();
         }},
        {"FirstAudioStreamInfo", [&] { return probe.FirstAudioStreamInfo().SampleRate == -1; }},
        {"FirstVideoStreamInfo", [&] { return probe.FirstVideoStreamInfo().Width == -1; }},
        {"FirstSubtitleStreamInfo", [&] { return probe.FirstSubtitleStreamInfo().CodecName.empty(); }},
        {"IsAudioStream", [&] { return !probe.IsAudioStream(0); }},
        {"IsVideoStream", [&] { return !probe.IsVideoStream(0); }},
        {"IsSubtitleStream", [&] { return !probe.IsSubtitleStream(0); }},
        {"Seek", [&] { return !probe.Seek(0); }},
        {"Decode", [&] { return !probe.Decode(); }},
        {"DecodePreviousKeyFrame", [&] { return !probe.DecodePreviousKeyFrame(); }},
        {"Position", [&] { return probe.Position() == -1; }},
    };
    for (const auto& [name, query] : queries) {
        SCOPED_TRACE(name);
        // Clearing before each query keeps the posts checked below to the ones that query made.
        log.Clear();
        EXPECT_TRUE(query());
        EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
        const auto posts = log.From(&probe);
        ASSERT_FALSE(posts.empty());
        // Only the first post is checked; a query may post more than one, and the first must be
        // the warning.
        EXPECT_EQ(posts.front().Level, llWarning);
        EXPECT_EQ(posts.front().Msg, "file not loaded.");
    }
    // These three only give -1; they are not checked for a message or a log post.
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.FileSize(), -1);
    EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
}

TEST_F(ProbeInfo, BadFilesFailWithTheLibraryTextAndLeaveTheProbeClosed)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"missing.avi", "No such file or directory"},
        {"empty.mp4", "Invalid data found when processing input"},
        {"truncated.mp4", "Invalid data found when processing input"},
        {"random.avi", "Invalid data found when processing input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TAVProbe probe;
        // A good file is opened first, so the checks after the failed load show that the earlier
        // file was closed too.
        ASSERT_TRUE(probe.LoadFile(Media("av.mp4")));  // a failed load closes what was open
        const std::string path = Media(c.name);
        EXPECT_FALSE(probe.LoadFile(path));
        // The message is the path, a colon and the library's own text for the error.
        const std::string expected = path + ": " + c.text;
        EXPECT_EQ(probe.LastErrMsg(), expected);
        const auto posts = log.From(&probe);
        // Exactly one post, at error level, carrying the same text as LastErrMsg.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].Level, llError);
        EXPECT_EQ(posts[0].Msg, expected);
        EXPECT_EQ(probe.FileHandle(), nullptr);
        EXPECT_EQ(probe.StreamCount(), -1);
        EXPECT_EQ(probe.FileSize(), -1);
        EXPECT_FALSE(probe.Decode());
    }
}

TEST_F(ProbeInfo, UnknownForcedFormatOnlySetsLastErrMsg)
{
    LogCapture log;
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("av.mp4")));
    // An unknown forced format fails before any open is tried, yet the file already open is still
    // closed.
    EXPECT_FALSE(probe.LoadFile(Media("av.mp4"), "nosuchformat"));
    EXPECT_EQ(probe.LastErrMsg(), "Unknown input format: nosuchformat");
    // Unlike a bad file, this failure posts nothing and only sets LastErrMsg.
    EXPECT_TRUE(log.From(&probe).empty());
    EXPECT_EQ(probe.FileHandle(), nullptr);
    // The rejected format name is not kept.
    EXPECT_EQ(probe.ForceFormat(), "");
}

TEST_F(ProbeInfo, SizeLineThresholds)
{
    // Raw unsigned 8-bit samples open whatever their size, so the file size
    // is exactly what the test writes.
    struct Case {
        int64_t size;
        const char* line;
    };
    // A unit is used only above 1024 of the smaller one: 1024 stays in bytes, 1025 / 1024 = 1.0009
    // prints as 1.00 KB, and 1048576 is still 1024.00 KB.
    const Case cases[] = {
        {1024, "File Size: 1024 Byte"},  {1025, "File Size: 1.00 KB"},          {1048576, "File Size: 1024.00 KB"},
        {1048577, "File Size: 1.00 MB"}, {1073741824, "File Size: 1024.00 MB"}, {1073741825, "File Size: 1.00 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = Scratch("size-" + std::to_string(c.size) + ".u8");
        {
            // One sample byte is enough to start the file; the stream closes at the end of the
            // inner braces, before truncate changes the file.
            std::ofstream(path, std::ios::binary | std::ios::trunc).put('\x80');
        }
        // truncate grows the file to the exact size, so even the 1 GB case costs little disk
        // space.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);  // sparse beyond the first byte
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(path, "u8")) << probe.LastErrMsg();
        EXPECT_EQ(probe.ForceFormat(), "u8");
        EXPECT_EQ(probe.FormatName(), "u8");
        EXPECT_EQ(probe.FileSize(), c.size);
        // The size line is the fourth, after file name, format name and long format name.
        const auto lines = Lines(probe.FileInfoText());
        ASSERT_GT(lines.size(), 3u);
        EXPECT_EQ(lines[3], c.line);
        // Closing drops the forced format and the size along with the file.
        probe.CloseFile();
        EXPECT_EQ(probe.ForceFormat(), "");
        EXPECT_EQ(probe.FileSize(), -1);
        std::filesystem::remove(path);
    }
}

TEST_F(ProbeInfo, CountsAndFirstIndexes)
{
    struct Case {
        const char* name;
        int streams, programs;
        int audio, firstAudio, video, firstVideo, subtitle, firstSubtitle;
    };
    // Fields in order: streams, programs, then each kind's count and first index; a kind with no
    // streams has first index -1.
    const Case cases[] = {
        {"rich.mkv", 4, 0, 2, 1, 1, 0, 1, 3},          {"lang.ts", 2, 1, 1, 1, 1, 0, 0, -1},
        {"audio.mp3", 1, 0, 1, 0, 0, -1, 0, -1},       {"video.avi", 1, 0, 0, -1, 1, 0, 0, -1},
        {"中文视频文件.mp4", 2, 0, 1, 1, 1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(Media(c.name))) << probe.LastErrMsg();
        EXPECT_EQ(probe.FileName(), Media(c.name));
        // FileSize is the size on disk.
        EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(std::filesystem::file_size(Media(c.name))));
        EXPECT_EQ(probe.StreamCount(), c.streams);
        EXPECT_EQ(probe.ProgramCount(), c.programs);
        EXPECT_EQ(probe.AudioStreamCount(), c.audio);
        EXPECT_EQ(probe.FirstAudioStreamIndex(), c.firstAudio);
        EXPECT_EQ(probe.VideoStreamCount(), c.video);
        EXPECT_EQ(probe.FirstVideoStreamIndex(), c.firstVideo);
        EXPECT_EQ(probe.SubtitleStreamCount(), c.subtitle);
        EXPECT_EQ(probe.FirstSubtitleStreamIndex(), c.firstSubtitle);
    }
}

// How pictures are to be shown, from a display matrix (MP4, QuickTime) or a
// "rotate" tag (Matroska), in the record and in the stream's line; and the
// stream a conversion takes, which for video is never a cover picture.
TEST_F(ProbeInfo, RotationAndTheStreamAConversionTakes)
{
    struct Case {
        const char* clip;
        int rotation;
        int bestVideo, bestAudio;
    };
    // For cover_art.mp3 the best video stream is -1 and audio is stream 0.
    const Case cases[] = {
        {"phone_portrait.mp4", 90, 0, 1}, {"phone_270.mov", 270, 0, 1},
        {"rotate_tag.mkv", 180, 0, 1},    {"av.mp4", 0, 0, 1},
        {"cover_art.mp3", 0, -1, 0},      {"two_tracks.mkv", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(Media(c.clip)));
        EXPECT_EQ(probe.BestStreamIndex(AVMEDIA_TYPE_VIDEO), c.bestVideo);
        EXPECT_EQ(probe.BestStreamIndex(AVMEDIA_TYPE_AUDIO), c.bestAudio);
        // Clips without a video stream skip the rotation checks.
        if (probe.VideoStreamCount() == 0)
            continue;
        EXPECT_EQ(probe.FirstVideoStreamInfo().Rotation, c.rotation);
        const std::string text = probe.FileInfoText();
        const std::string shown = ", Rotation: " + std::to_string(c.rotation);
        // A nonzero rotation appears as ", Rotation: N"; a zero rotation leaves out the whole
        // part.
        if (c.rotation)
            EXPECT_NE(text.find(shown), std::string::npos) << text;
        else
            EXPECT_EQ(text.find(", Rotation: "), std::string::npos) << text;
    }
}

TEST_F(ProbeInfo, StreamRecordsOfAClipWithEveryKind)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("rich.mkv")));

    const TVideoStreamInfo v = probe.FirstVideoStreamInfo();
    EXPECT_EQ(v.CodecName, "mpeg4(MPEG-4 part 2)");
    EXPECT_EQ(v.Width, 320);
    EXPECT_EQ(v.Height, 240);
    EXPECT_NEAR(v.AspectRatio, 4.0 / 3.0, 1e-6);
    EXPECT_EQ(v.PixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v.FrameRate.num, 25);
    EXPECT_EQ(v.FrameRate.den, 1);
    EXPECT_EQ(v.Language, "");
    // Matroska counts in milliseconds; every stamp was shifted by 1.5 s.
    EXPECT_GE(v.StartTime, 1500);
    // The scaled value is the same time in microseconds: 1520 ms gives 1520000.
    EXPECT_EQ(v.StartTimeScaled, v.StartTime * 1000);
    // An unknown duration stays -1 in both forms rather than being rescaled.
    EXPECT_EQ(v.Duration, -1);
    EXPECT_EQ(v.DurationScaled, -1);

    // -1 asks for the first audio stream and 2 names the second; both audio streams of this clip
    // carry the same values.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        const TAudioStreamInfo a = probe.AudioStreamInfo(index);
        EXPECT_EQ(a.Language, "eng");
        EXPECT_EQ(a.CodecName, "vorbis(Vorbis)");
        EXPECT_EQ(a.Channels, 2);
        EXPECT_EQ(a.SampleRate, 44100);
        EXPECT_EQ(a.SampleFormat, AV_SAMPLE_FMT_FLTP);
    }

    const TSubtitleStreamInfo s = probe.FirstSubtitleStreamInfo();
    EXPECT_EQ(s.Language, "chi");
    EXPECT_EQ(s.CodecName, "srt(SubRip subtitle)");

    EXPECT_TRUE(probe.IsVideoStream(0));
    EXPECT_TRUE(probe.IsAudioStream(1));
    EXPECT_TRUE(probe.IsAudioStream(2));
    EXPECT_TRUE(probe.IsSubtitleStream(3));
    EXPECT_FALSE(probe.IsVideoStream(1));
    EXPECT_FALSE(probe.IsSubtitleStream(0));

    // Known durations are rescaled to microseconds.
    ASSERT_TRUE(probe.LoadFile(Media("av.mp4")));
    const TAudioStreamInfo aac = probe.FirstAudioStreamInfo();
    EXPECT_EQ(aac.CodecName, "aac(AAC (Advanced Audio Coding))");
    EXPECT_GT(aac.Duration, 0);
    // The AAC stream's time base is 1/44100, so 88200 units would give 2000000 µs; integer
    // division drops any fraction.
    EXPECT_EQ(aac.DurationScaled, aac.Duration * 1000000 / 44100);
}

TEST_F(ProbeInfo, StreamLookupsReportWhatIsWrong)
{
    LogCapture log;
    TAVProbe rich;
    ASSERT_TRUE(rich.LoadFile(Media("rich.mkv")));
    TAVProbe audioOnly;
    ASSERT_TRUE(audioOnly.LoadFile(Media("audio.mp3")));

    struct Case {
        const char* what;
        TCustomAVProbe* probe;
        // TAVProbe records are passed as TCustomAVProbe pointers, so the lookups are checked
        // through the base type.
        std::function<bool(TCustomAVProbe&)> cleared;  // the call, true when its result is the cleared one
        const char* message;
    };
    const Case cases[] = {
        {"no video", &audioOnly,
         [](TCustomAVProbe& p) {
             const TVideoStreamInfo v = p.FirstVideoStreamInfo();
             return v.Width == -1 && v.Height == -1 && v.CodecName.empty() && v.StartTime == -1 &&
                    v.AspectRatio == -1 && v.PixFmt == AV_PIX_FMT_NONE;
         },
         "no video stream."},
        {"no subtitle", &audioOnly, [](TCustomAVProbe& p) { return p.FirstSubtitleStreamInfo().CodecName.empty(); },
         "no subtitle stream."},
        {"index too large", &rich, [](TCustomAVProbe& p) { return p.AudioStreamInfo(4).SampleRate == -1; },
         "stream index #4 is invalid."},
        {"negative index", &rich, [](TCustomAVProbe& p) { return !p.IsAudioStream(-1); },
         "stream index #-1 is invalid."},
        {"audio as video", &rich, [](TCustomAVProbe& p) { return p.VideoStreamInfo(1).Width == -1; },
         "stream #1 is not video stream."},
        {"subtitle as audio", &rich, [](TCustomAVProbe& p) { return p.AudioStreamInfo(3).Channels == -1; },
         "stream #3 is not audio stream."},
        {"video as subtitle", &rich, [](TCustomAVProbe& p) { return p.SubtitleStreamInfo(0).Language.empty(); },
         "stream #0 is not subtitle stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        // Each failing lookup returns the cleared record, sets the message and posts it once at
        // error level.
        EXPECT_TRUE(c.cleared(*c.probe));
        EXPECT_EQ(c.probe->LastErrMsg(), c.message);
        const auto posts = log.From(c.probe);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].Level, llError);
        EXPECT_EQ(posts[0].Msg, c.message);
    }
}

TEST_F(ProbeInfo, FileStreamInfoReadsTheContainer)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Media("rich.mkv")));
    const TFileStreamInfo info = probe.FileStreamInfo();
    EXPECT_EQ(info.Title, "Vexa rich clip");
    EXPECT_EQ(info.Comment, "generated");  // a Matroska tag, stored as COMMENT
    EXPECT_EQ(info.Genre, "Test");
    EXPECT_EQ(info.Author, "");
    EXPECT_EQ(info.Album, "");
    EXPECT_EQ(info.TimeStamp, 1272717296);  // 2010-05-01 12:34:56 UTC
    // In microseconds, between 1.4 s and 1.5 s; the raw context gives 1497000.
    EXPECT_GE(info.StartTime, 1400000);
    EXPECT_LE(info.StartTime, 1500000);
    EXPECT_GT(info.Duration, 3000000);
    EXPECT_GT(info.BitRate, 0);
    // Without date or track tags the record gives 0, not the -1 of a closed probe.
    EXPECT_EQ(info.Year, 0);
    EXPECT_EQ(info.Track, 0);

    ASSERT_TRUE(probe.LoadFile(Media("audio.wav")));
    const TFileStreamInfo wav = probe.FileStreamInfo();
    // WAV has no start time, so -1; its duration is exactly 2 s.
    EXPECT_EQ(wav.StartTime, -1);
    EXPECT_EQ(wav.Duration, 2000000);
    // No creation tag gives a zero stamp.
    EXPECT_EQ(wav.TimeStamp, 0);
    EXPECT_EQ(wav.Title, "");

    // Year and track come from their tags; texts keep their characters
    // whatever the locale.
    InputContextPtr ctx = OpenRaw(Media("audio.mp3"));
    AV.av_dict_set(&ctx->metadata, "date", "2009-03-01", 0);
    AV.av_dict_set(&ctx->metadata, "track", "7/12", 0);
    AV.av_dict_set(&ctx->metadata, "album", "专辑", 0);
    TAVProbe attached;
    attached.SetFileHandle(ctx.get());
    const TFileStreamInfo tagged = attached.FileStreamInfo();
    // "2009-03-01" gives the year 2009.
    EXPECT_EQ(tagged.Year, 2009);
    // "7/12" gives the track 7, the number before the slash.
    EXPECT_EQ(tagged.Track, 7);
    EXPECT_EQ(tagged.Album, "专辑");
}

TEST_F(ProbeInfo, CodecDisplayNameWithoutADecoder)
{
    CodecParametersPtr par(AV.avcodec_parameters_alloc());
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_NONE;
    // MKTAG stores 'A' in the lowest byte, so the value is 0x44434241; a printable tag shows as
    // its four characters, then the hex value.
    par->codec_tag = MKTAG('A', 'B', 'C', 'D');
    EXPECT_EQ(TCustomAVProbe::CodecDisplayName(par.get()), "ABCD / 0x44434241");
    // A tag with unprintable bytes prints only as hex, padded to at least four digits.
    par->codec_tag = 0x0001;
    EXPECT_EQ(TCustomAVProbe::CodecDisplayName(par.get()), "0x0001");
    par->codec_tag = MKTAG('A', 'B', 'C', 0x7F);
    // One unprintable byte, here 0x7F, is enough to drop the character form; the hex is lowercase.
    EXPECT_EQ(TCustomAVProbe::CodecDisplayName(par.get()), "0x7f434241");
    // Once a codec id is set, the name comes from the id and the tag is ignored.
    par->codec_id = AV_CODEC_ID_MPEG2TS;
    EXPECT_EQ(TCustomAVProbe::CodecDisplayName(par.get()), "mpeg2ts");
    par->codec_id = AV_CODEC_ID_TTF;  // registered, but nothing decodes it
    EXPECT_EQ(TCustomAVProbe::CodecDisplayName(par.get()), "ttf");
}

TEST_F(ProbeInfo, AttachedContextIsReadButNeverClosed)
{
    InputContextPtr ctx = OpenRaw(Media("rich.mkv"));
    ASSERT_TRUE(ctx);
    {
        LogCapture log;
        TAVProbe probe;
        probe.SetFileHandle(ctx.get());
        EXPECT_EQ(probe.FileHandle(), ctx.get());
        EXPECT_EQ(probe.StreamCount(), 4);
        EXPECT_EQ(probe.FileName(), Media("rich.mkv"));
        EXPECT_EQ(probe.FirstSubtitleStreamInfo().Language, "chi");
        // An attached context never has a forced format.
        EXPECT_EQ(probe.ForceFormat(), "");
        // Seeking would move its owner's read position.
        EXPECT_THROW(
            try { probe.Seek(0); } catch (const Error& e) {
                // Seeking on an attached context throws an Error with this text, and also sets
                // LastErrMsg and posts a warning.
                EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.");
                // Rethrowing lets EXPECT_THROW count the throw after the text has been checked.
                throw;
            },
            Error);
        EXPECT_EQ(probe.LastErrMsg(), "file cannot be seeked, handle is readonly.");
        ASSERT_EQ(log.From(&probe).size(), 1u);
        EXPECT_EQ(log.From(&probe)[0].Level, llWarning);

        probe.SetFileHandle(nullptr);  // detach
        EXPECT_EQ(probe.FileHandle(), nullptr);
        // After detaching, the counts fall back to the closed values.
        EXPECT_EQ(probe.StreamCount(), -1);
        // Attached again so the probe is destroyed while holding the context.
        probe.SetFileHandle(ctx.get());
    }  // destroyed while attached
    PacketPtr pkt(AV.av_packet_alloc());
    // Reading a packet after the probe is gone shows that its destructor did not close the
    // borrowed context.
    EXPECT_GE(AV.av_read_frame(ctx.get(), pkt.get()), 0);  // still open and readable
}

TEST_F(ProbeInfo, MissingLibrariesRaise)
{
    TAVProbe probe;
    // With the libraries unloaded, the probe's calls throw instead of returning false.
    probe.UnloadAVLib();
    EXPECT_FALSE(probe.AVLibLoaded());
    try {
        probe.LoadFile(Media("av.mp4"));
        // Reached only if LoadFile returned instead of throwing.
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "LibAVCodec not loaded.");
    }
    // SetFileHandle throws too, even when given null.
    EXPECT_THROW(probe.SetFileHandle(nullptr), Error);
    // Loading the libraries again from the platform folder makes LoadFile work once more.
    ASSERT_TRUE(probe.LoadAVLib(platform::LibraryFolder())) << probe.LastErrMsg();
    EXPECT_TRUE(probe.LoadFile(Media("av.mp4")));
}

// --- The description text ---------------------------------------------------

// Lines of the text of a context changed to show one rule.
class ProbeInfoLines : public ProbeInfo {
protected:
    // Each call opens a fresh context, so a change never carries over to the next case; the probe
    // is declared after the context, so it is destroyed first and the context is never freed while
    // attached.
    std::vector<std::string> LinesOf(const std::function<void(AVFormatContext*)>& change)
    {
        InputContextPtr ctx = OpenRaw(Media("gop10.mp4"));
        change(ctx.get());
        TAVProbe probe;
        probe.SetFileHandle(ctx.get());
        return Lines(probe.FileInfoText());
    }
    static std::string StreamLine(const std::vector<std::string>& lines)
    {
        for (const std::string& l : lines)
            if (l.rfind("Stream #0", 0) == 0)
                return l;
        return "";
    }
};

TEST_F(ProbeInfoLines, DurationStartTimeAndBitRateLines)
{
    struct Case {
        const char* what;
        std::function<void(AVFormatContext*)> change;
        const char* line;     // expected among the lines
        const char* missing;  // a line prefix that must not appear
    };
    // 3723456000 µs is 1 h 2 min 3.456 s; 360000000000 µs is 100 h, so hours do not wrap; 999
    // bit/s rounds down to 0 kb/s, while a zero rate prints N/A; an unknown start removes the
    // StartTime line altogether.
    const Case cases[] = {
        {"h:m:s.ms", [](AVFormatContext* c) { c->duration = 3723456000LL; }, "Duration: 01:02:03.456", nullptr},
        {"100 hours", [](AVFormatContext* c) { c->duration = 360000000000LL; }, "Duration: 100:00:00.000", nullptr},
        {"unknown duration", [](AVFormatContext* c) { c->duration = AV_NOPTS_VALUE; }, "Duration: N/A", nullptr},
        {"999 bit/s", [](AVFormatContext* c) { c->bit_rate = 999; }, "Bit Rate: 0 kb/s", nullptr},
        {"no bit rate", [](AVFormatContext* c) { c->bit_rate = 0; }, "Bit Rate: N/A", nullptr},
        {"start 1.5 s", [](AVFormatContext* c) { c->start_time = 1500000; }, "StartTime: 1.500000", nullptr},
        {"unknown start", [](AVFormatContext* c) { c->start_time = AV_NOPTS_VALUE; }, nullptr, "StartTime:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = LinesOf(c.change);
        if (c.line) {
            EXPECT_TRUE(HasLine(lines, c.line)) << ::testing::PrintToString(lines);
        }
        if (c.missing) {
            EXPECT_FALSE(HasLineStarting(lines, c.missing)) << ::testing::PrintToString(lines);
        }
    }
}

TEST_F(ProbeInfoLines, RatesPrintWholeDecimalOrInThousands)
{
    struct Case {
        const char* what;
        std::function<void(AVStream*)> change;
        const char* part;
    };
    // Whole rates print as integers and others with two decimals (30000/1001 gives 29.97); a time
    // base rate that is a multiple of 1000 prints in thousands (90000 gives 90k, 1000 gives 1k),
    // while 12800 prints whole.
    const Case cases[] = {
        {"25",
         [](AVStream* s) {
             s->avg_frame_rate = {25, 1};
         },
         ", 25 fps, 25 tbr, "},
        {"29.97",
         [](AVStream* s) {
             s->avg_frame_rate = {30000, 1001};
             // Both rates are set, so fps and tbr both read 29.97.
             s->r_frame_rate = {30000, 1001};
         },
         ", 29.97 fps, 29.97 tbr, "},
        {"90k",
         [](AVStream* s) {
             s->time_base = {1, 90000};
         },
         ", 90k tbn"},
        {"1k",
         [](AVStream* s) {
             s->time_base = {1, 1000};
         },
         ", 1k tbn"},
        {"12800",
         [](AVStream* s) {
             s->time_base = {1, 12800};
         },
         ", 12800 tbn"},
        {"unknown average",
         [](AVStream* s) {
             // An average rate of 0/0 is unknown, so the line must hold no fps part; ": Video: "
             // only shows that the line is there.
             s->avg_frame_rate = {0, 0};
         },
         ": Video: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change is applied to the first stream of the fresh context before the probe attaches
        // it.
        const std::string line = StreamLine(LinesOf([&](AVFormatContext* ctx) { c.change(ctx->streams[0]); }));
        EXPECT_NE(line.find(c.part), std::string::npos) << line;
        // Only the unknown-average case also checks that fps is missing.
        if (std::string(c.what) == "unknown average") {
            EXPECT_EQ(line.find(" fps"), std::string::npos) << line;
        }
    }
}

TEST_F(ProbeInfo, RatesOfRealClips)
{
    struct Case {
        const char* file;
        const char* part;
    };
    // Matroska and FLV use a 1/1000 time base and MPEG program streams 1/90000, which print as 1k
    // and 90k.
    const Case cases[] = {
        {"ntsc.mkv", ", 29.97 fps, 29.97 tbr, 1k tbn, "},
        {"av.flv", ", 25 fps, 25 tbr, 1k tbn, "},
        {"av.mpg", ", 25 fps, 25 tbr, 90k tbn, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(Media(c.file)));
        EXPECT_NE(probe.FileInfoText().find(c.part), std::string::npos) << probe.FileInfoText();
    }
}

// Sound that starts before zero (the encoder's priming samples) prints its
// sign once, in front.
TEST_F(ProbeInfoLines, NegativeStreamStartPrintsItsSign)
{
    // At 1/48000, -1024 is -0.021333 s and -72000 is -1.5 s; the minus sign comes once, before the
    // whole value.
    const std::pair<int64_t, const char*> cases[] = {
        {-1024, ", StartTime: -0.021333, "}, {-72000, ", StartTime: -1.500000, "}, {1024, ", StartTime: 0.021333, "}};
    for (const auto& [start, part] : cases) {
        const std::string line = StreamLine(LinesOf([start = start](AVFormatContext* c) {
            // The time base is set together with the start, since the seconds are derived from
            // both.
            c->streams[0]->time_base = {1, 48000};
            c->streams[0]->start_time = start;
        }));
        EXPECT_NE(line.find(part), std::string::npos) << line;
    }
}

TEST_F(ProbeInfoLines, StreamAspectDifferingFromTheCodecShowsParAndDar)
{
    // With the stream aspect left unset, the line shows no PAR part.
    const std::string plain = StreamLine(LinesOf([](AVFormatContext*) {}));
    EXPECT_EQ(plain.find("PAR"), std::string::npos) << plain;
    const std::string line = StreamLine(LinesOf([](AVFormatContext* c) {
        c->streams[0]->sample_aspect_ratio = {4, 3};
    }));
    // 320 x 4 : 240 x 3 reduces to 16:9; the rates follow the aspect.
    EXPECT_NE(line.find(", PAR 4:3 DAR 16:9, 25 fps"), std::string::npos) << line;
}

TEST_F(ProbeInfoLines, MetadataBlocks)
{
    const auto lines = LinesOf([](AVFormatContext* c) {
        // The container's tags are freed first, so only the entries set here can appear.
        AV.av_dict_free(&c->metadata);
        // The TIT2 key is listed as "title"; the container's language entry is left out of the
        // block, since title and my key follow each other directly.
        AV.av_dict_set(&c->metadata, "TIT2", "A title", 0);
        AV.av_dict_set(&c->metadata, "language", "ger", 0);
        // Keys are padded to sixteen columns before the colon, and non-ASCII values are printed
        // unchanged.
        AV.av_dict_set(&c->metadata, "my key", "中文标题", 0);
        AVStream* s = c->streams[0];
        AV.av_dict_free(&s->metadata);
        // The stream keeps only its language, which moves into the stream line as "(fre)".
        AV.av_dict_set(&s->metadata, "language", "fre", 0);
    });
    const std::vector<std::string> expectedMetadata = {"Metadata:", "  title           : A title",
                                                       "  my key          : 中文标题"};
    auto at = std::find(lines.begin(), lines.end(), "Metadata:");
    ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
    // The header and the two entries come in this order, with nothing between them.
    EXPECT_EQ(std::vector<std::string>(at, at + 3), expectedMetadata);
    // A stream whose only entry is its language shows it in the stream line
    // and has no block.
    ASSERT_EQ(lines.back().rfind("Stream #0[0x1](fre), 1/12800: Video: ", 0), 0u) << lines.back();
}

TEST_F(ProbeInfoLines, TimeStampUsesTheZonesStandardTime)
{
    // TZ is saved so it can be restored, or unset, after the cases.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // CST-8 is eight hours east, so 12:34:56 UTC shows as 20:34:56; EST5EDT is in daylight time in
    // May, yet the line uses the standard offset of -5 h, giving 07:34:56 rather than 08:34:56.
    struct Case {
        const char* tz;
        const char* line;
    };
    // 1272717296 s: 2010-05-01 12:34:56 UTC; the summer zone keeps its
    // standard offset.
    const Case cases[] = {
        {"UTC", "Time Stamp: 2010-05-01 12:34:56"},
        {"CST-8", "Time Stamp: 2010-05-01 20:34:56"},
        {"EST5EDT", "Time Stamp: 2010-05-01 07:34:56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        const auto lines = LinesOf([](AVFormatContext* ctx) {
            // The creation_time tag supplies the stamp that the Time Stamp line formats.
            AV.av_dict_set(&ctx->metadata, "creation_time", "2010-05-01T12:34:56.000000Z", 0);
        });
        EXPECT_TRUE(HasLine(lines, c.line)) << ::testing::PrintToString(lines);
    }
    // Restores the saved zone, or unsets it if none was set; tzset makes the C library read it
    // again.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// What the library says of a stream, read independently of the probe.
std::string CodecText(AVStream* st)
{
    // The context is built from the stream's parameters without opening a decoder, which is enough
    // for avcodec_string.
    CodecContextPtr dec(AV.avcodec_alloc_context3(nullptr));
    AV.avcodec_parameters_to_context(dec.get(), st->codecpar);
    char buf[256] = {0};
    // The codec part of each expected stream line comes from the library itself, so the tests do
    // not depend on its exact wording.
    AV.avcodec_string(buf, sizeof buf, dec.get(), 0);
    return buf;
}

TEST_F(ProbeInfo, WholeTextOfAClipWithEveryKindOfStream)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string path = Media("rich.mkv");
    InputContextPtr raw = OpenRaw(path);
    ASSERT_TRUE(raw);
    // The raw facts are checked first, so a clip generated differently fails here rather than in
    // the full comparison.
    ASSERT_EQ(raw->duration, 3520000);
    ASSERT_EQ(raw->start_time, 1497000);
    // The encoder tag is read from the file, since its text depends on the tool that wrote the
    // clip.
    const AVDictionaryEntry* encoder = AV.av_dict_get(raw->metadata, "ENCODER", nullptr, AV_DICT_MATCH_CASE);
    ASSERT_NE(encoder, nullptr);
    // The size has to fall between 1 and 1024 KB so that the line uses KB with two decimals,
    // computed here the same way.
    const double kb = static_cast<double>(std::filesystem::file_size(path)) / 1024;
    ASSERT_GT(kb, 1.0);
    ASSERT_LT(kb, 1024.0);

    char size[64];
    std::snprintf(size, sizeof size, "File Size: %.2f KB", kb);
    // Expected order: file facts, the container's metadata block (creation_time also feeds the
    // Time Stamp line), then each stream line followed by its own block; stream 0 has no language,
    // so it has no "(…)" part.
    const std::vector<std::string> expected = {
        "File Name: " + path,
        "Format Name: matroska,webm",
        "Format Long Name: Matroska / WebM",
        size,
        "Duration: 00:00:03.520",
        "StartTime: 1.497000",
        "Bit Rate: " + std::to_string(raw->bit_rate / 1000) + " kb/s",
        "Time Stamp: 2010-05-01 12:34:56",
        "Metadata:",
        "  title           : Vexa rich clip",
        "  GENRE           : Test",
        "  creation_time   : 2010-05-01T12:34:56.000000Z",
        "  COMMENT         : generated",
        std::string("  ENCODER         : ") + encoder->value,
        "Stream #0, 1/1000: " + CodecText(raw->streams[0]) +
            ", 25 fps, 25 tbr, 1k tbn, StartTime: 1.520000, Duration: N/A",
        "  Metadata:",
        "    DURATION        : 00:00:03.520000000",
        "Stream #1(eng), 1/1000: " + CodecText(raw->streams[1]) + ", StartTime: 1.497000, Duration: N/A",
        "  Metadata:",
        "    DURATION        : 00:00:03.500000000",
        "Stream #2(eng), 1/1000: " + CodecText(raw->streams[2]) + ", StartTime: 1.497000, Duration: N/A",
        "  Metadata:",
        "    DURATION        : 00:00:03.500000000",
        "Stream #3(chi), 1/1000: " + CodecText(raw->streams[3]) + ", StartTime: 1.500000, Duration: N/A",
        "  Metadata:",
        "    DURATION        : 00:00:03.300000000",
    };
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(path));
    EXPECT_EQ(Lines(probe.FileInfoText()), expected);
}

TEST_F(ProbeInfo, WholeTextOfATransportStreamWithAProgram)
{
    const std::string path = Media("lang.ts");
    InputContextPtr raw = OpenRaw(path);
    ASSERT_TRUE(raw);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(path));
    const auto lines = Lines(probe.FileInfoText());
    // Thirteen lines: seven file lines, the program line with its block of two entries, and two
    // stream lines.
    ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "Format Name: mpegts");
    // The duration is formatted by ProbeDurationText from the raw value rather than written out.
    EXPECT_EQ(lines[4], "Duration: " + ProbeDurationText(raw->duration));
    // Only the start of the StartTime line is fixed, since the exact start is taken from the file.
    EXPECT_EQ(lines[5].rfind("StartTime: 0.", 0), 0u) << lines[5];
    // The program line joins the provider and the service name with "@", and its metadata block
    // follows.
    EXPECT_EQ(lines[7], "Program 1 FFmpeg@Service01");
    EXPECT_EQ(lines[8], "  Metadata:");
    EXPECT_EQ(lines[9], "    service_name    : Service01");
    EXPECT_EQ(lines[10], "    service_provider: FFmpeg");
    // Stream identifiers in brackets, the 90 kHz time base in thousands, and
    // an audio stream whose only metadata is its language: no block follows.
    EXPECT_EQ(lines[11].rfind("Stream #0[0x100], 1/90000: " + CodecText(raw->streams[0]) +
                                  ", 25 fps, 25 tbr, 90k tbn, StartTime: 0.",
                              0),
              0u)
        << lines[11];
    // The audio stream's only entry is its language, so no block follows and it is the last line.
    EXPECT_EQ(lines[12].rfind("Stream #1[0x101](eng), 1/90000: " + CodecText(raw->streams[1]) + ", StartTime: 0.", 0),
              0u)
        << lines[12];
}

}  // namespace
}  // namespace vexa
