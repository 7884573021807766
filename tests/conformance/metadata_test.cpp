// Tags of the outputs, read back: the input's stream languages where the
// container stores them, the user's language for the sound, and nothing
// that neither the input nor the user gave.
#include "engine/component/engine.h"
#include "engine/engine_test_support.h"
#include "engine/setup/stream_tags.h"
#include "job_conversion.h"
#include "media/av_probe.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace vexa;

namespace {

using TTags = std::map<std::string, std::string>;

// Keys in capitals: Matroska writes them so whatever they were.
TTags Tags(const AVDictionary* dict)
{
    TTags tags;
    const AVDictionaryEntry* e = nullptr;
    while ((e = AV.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        std::string key = e->key;
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        tags[key] = e->value;
    }
    return tags;
}

// Tags of each stream kind's first stream, and of the file.
struct TFileTags {
    TTags file, video, audio;
};

TFileTags ReadTags(const std::string& path)
{
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    TFileTags tags;
    AVFormatContext* ctx = probe.FileHandle();
    if (!ctx)
        return tags;
    tags.file = Tags(ctx->metadata);
    bool video = false, audio = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video) {
            tags.video = Tags(st->metadata);
            video = true;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !audio) {
            tags.audio = Tags(st->metadata);
            audio = true;
        }
    }
    return tags;
}

// What the containers say of every file whatever it holds: the library that
// wrote it, Matroska's own length of each track, the brands of an MP4, a
// zero vendor field, and "und", their spelling of "no language".
bool ContainersOwn(const std::string& key, const std::string& value)
{
    static const std::set<std::string> own = {"ENCODER",     "SOFTWARE",      "DURATION",
                                              "MAJOR_BRAND", "MINOR_VERSION", "COMPATIBLE_BRANDS"};
    return own.count(key) || (key == "LANGUAGE" && value == "und") || (key == "VENDOR_ID" && value == "[0][0][0][0]");
}

void ExpectNothingMadeUp(const TTags& output, const TTags& given, const char* where)
{
    for (const auto& [key, value] : output) {
        const auto it = given.find(key);
        EXPECT_TRUE(ContainersOwn(key, value) || (it != given.end() && it->second == value))
            << where << " tag " << key << "=" << value << " was not given";
    }
}

std::string Language(const TTags& tags)
{
    const auto it = tags.find("LANGUAGE");
    return it == tags.end() || it->second == "und" ? "" : it->second;
}

}  // namespace

TEST(OutputTags, InputStreamTagsThatWouldBeFalseOfTheOutputStay)
{
    struct Case {
        const char* key;
        bool encoded, copied;  // kept when the stream is encoded, when copied
    };
    const Case cases[] = {
        {"language", true, true},
        {"title", true, true},
        {"handler_name", true, true},
        {"encoder", false, true},
        {"ENCODER", false, true},
        {"vendor_id", false, true},
        {"BPS", false, false},
        {"BPS-eng", false, false},
        {"NUMBER_OF_FRAMES", false, false},
        {"duration", false, false},
        {"_STATISTICS_TAGS", false, false},
        {"BPSX", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepsInputStreamTag(c.key, false), c.encoded) << c.key;
        EXPECT_EQ(KeepsInputStreamTag(c.key, true), c.copied) << c.key;
    }
}

TEST(OutputTags, OnlyWhatTheInputGave)
{
    test::LoadEngineLibraries();
    struct Case {
        int key;
        const char* input;     // of the standard set
        const char* options;   // the user's lines
        const char* language;  // of the output's first audio stream; "" none
        // A language was refused with a warning; a job's own settings never
        // give one.
        bool refused = false;
    };
    const Case cases[] = {
        {105, "rich.mkv", "", "eng"},             // Matroska keeps the input's language
        {1700, "rich.mkv", "", "eng"},            // Matroska too
        {1100, "rich.mkv", "", "eng"},            // so does MP4
        {1100, "av.avi", "", ""},                 // nothing given: no language, no track names
        {105, "av.mp4", "", ""},                  // the input's track names go on
        {1000, "rich.mkv", "", ""},               // AVI stores no language
        {105, "av.avi", "alang=Full", "", true},  // no language code: not written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " from " << c.input << " with '" << c.options << "'");
        const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "tags" / std::to_string(c.key);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string input = std::string(VEXA_TEST_MEDIA_DIR) + "/" + c.input;
        test::TUserChoices choices;
        choices.options = c.options;
        test::LogCapture log;
        const test::TJobConversion converted = test::ConvertAsAUser(c.key, input, folder.string(), choices);
        ASSERT_EQ(converted.stage, "ok") << converted.message;
        EXPECT_EQ(log.Contains("is no language code"), c.refused);

        const TFileTags in = ReadTags(input);
        const TFileTags out = ReadTags(converted.output);
        // The file's own tags (a title, a date) stay with the input: nothing
        // asks for them to be carried over.
        ExpectNothingMadeUp(out.file, {}, "file");
        ExpectNothingMadeUp(out.video, in.video, "video");
        ExpectNothingMadeUp(out.audio, in.audio, "audio");
        EXPECT_EQ(Language(out.audio), c.language);
        fs::remove_all(folder);
    }
}

TEST(OutputTags, TheUsersLanguageNamesTheSound)
{
    test::LoadEngineLibraries();
    for (const char* name : {"fre.mkv", "fre.mp4"}) {
        SCOPED_TRACE(name);
        const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "tags" / "user";
        fs::create_directories(folder);
        const std::string output = (folder / name).string();
        TFFEngine engine;
        engine.SetTriggerEventInMainThread(false);
        const TInputOptions input;
        const int task = engine.AddTask(std::string(VEXA_TEST_MEDIA_DIR) + "/rich.mkv", &input);
        ASSERT_GE(task, 0) << engine.LastErrMsg();
        TOutputOptions options;
        InitOutputOptions(options);
        options.AudioLanguage = "fre";
        options.DisableSubtitle = true;
        ASSERT_TRUE(engine.SetOutputFile(task, output, &options)) << engine.LastErrMsg();
        TTerminateInfo end;
        engine.OnTerminate = [&](TCustomFFEngine*, const TTerminateInfo& info) {
            if (info.TaskIndex == 0)
                end = info;
        };
        engine.Start(0);
        ASSERT_TRUE(end.Finished) << end.ExceptionMsg;
        const TFileTags out = ReadTags(output);
        EXPECT_EQ(Language(out.audio), "fre");
        EXPECT_EQ(Language(out.video), "");
        ExpectNothingMadeUp(out.audio, {{"LANGUAGE", "fre"}}, "audio");
    }
}
