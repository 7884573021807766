// Every format preset converts each of two short clips of different kinds
// into a file the probe reads back with the right container, streams,
// channels and length -- or fails with a message that expected_failures.tsv
// names for that clip and key, with the reason. Each clip's run writes
// conformance-<clip>.csv in the build folder. For a format of every kind,
// a conversion in stages gives what the one-stage loop gives.
#include "catalogue/catalogue.h"
#include "catalogue/job_defaults.h"
#include "catalogue/presets.h"
#include "job_conversion.h"
#include "media/av_probe.h"
#include "media/av_ptr.h"
#include "media_generator.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace vexa;

namespace {

// A clip every preset converts.
struct TSource {
    std::string name;  // in test names, folders and the expected-failure table
    std::string path;
    // The length the output must match within 0.5 s in ConvertWith.
    double seconds = 0;
};

// H.264 and stereo AAC at 44.1 kHz, 25 frames/s, made here; and the standard
// set's MPEG-4 with 5.1 AC-3 at 48 kHz, 30000/1001 frames/s, in Matroska.
TSource Source(const std::string& name)
{
    // The "stereo_pal" clip is made once in the build folder and reused for as long as the file
    // exists; any other name falls through to the surround file of the test media folder.
    if (name == "stereo_pal") {
        const fs::path path = fs::path(VEXA_TEST_BINARY_DIR) / "conformance" / "source.mp4";
        // Made only when absent, so a changed spec has no effect until the old file is deleted.
        if (!fs::exists(path)) {
            fs::create_directories(path.parent_path());
            testmedia::ClipSpec spec;
            spec.path = path.string();
            spec.videoCodec = "libx264";
            spec.videoOptions = {{"preset", "veryfast"}};
            spec.audioCodec = "aac";
            spec.width = 640;
            spec.height = 480;
            spec.seconds = 2.0;
            testmedia::MakeClip(spec);
        }
        // Matches spec.seconds above; the duration check compares against this figure, not against
        // a measured one.
        return {name, path.string(), 2.0};
    }
    // The length here is stated, not read from the file.
    return {name, std::string(VEXA_TEST_MEDIA_DIR) + "/surround.mkv", 1.0};
}

// One preset's verdict and one row of the CSV report; channels and sampleRate stay -1 unless the
// check got as far as the first audio stream.
struct TOutcome {
    int key = 0;
    std::string title;
    bool passed = false;
    std::string stage;  // "set-up", "run", "check" or "ok"
    double seconds = 0;
    std::string message;
    std::string container;  // what the probe read
    int channels = -1;      // of the first audio stream
    int sampleRate = -1;
};

// One row of expected_failures.tsv; message only has to be contained in the actual failure
// message.
struct TExpected {
    std::string message;  // a part of the failure message
    std::string reason;
};

// Containers the probe may name for an output extension.
const std::map<std::string, std::set<std::string>>& Containers()
{
    // Values are sets so that one extension could accept several names. The MP4 family is one
    // demuxer whose name the probe gives as the whole comma-joined string, so that string is a
    // single entry, not six.
    static const std::map<std::string, std::set<std::string>> table = {
        {".avi", {"avi"}},
        {".mp4", {"mov,mp4,m4a,3gp,3g2,mj2"}},
        {".m4v", {"mov,mp4,m4a,3gp,3g2,mj2"}},
        {".m4a", {"mov,mp4,m4a,3gp,3g2,mj2"}},
        {".mov", {"mov,mp4,m4a,3gp,3g2,mj2"}},
        {".3gp", {"mov,mp4,m4a,3gp,3g2,mj2"}},
        {".3g2", {"mov,mp4,m4a,3gp,3g2,mj2"}},
        {".mkv", {"matroska,webm"}},
        {".mpg", {"mpeg"}},
        {".mpeg", {"mpeg"}},
        {".vob", {"mpeg"}},
        {".dat", {"mpeg"}},
        {".ts", {"mpegts"}},
        {".wmv", {"asf"}},
        {".asf", {"asf"}},
        {".flv", {"flv"}},
        {".swf", {"swf"}},
        {".rm", {"rm"}},
        {".ra", {"rm"}},
        {".mp3", {"mp3"}},
        {".wav", {"wav"}},
        {".aac", {"aac"}},
        {".ac3", {"ac3"}},
        {".amr", {"amr"}},
        {".flac", {"flac"}},
        {".ogg", {"ogg"}},
        {".mp2", {"mp3"}},
        {".wma", {"asf"}},
        {".dv", {"dv"}},
        {".gif", {"gif"}},
        {".aiff", {"aiff"}},
        {".aif", {"aiff"}},
    };
    return table;
}

// Length from the packets themselves, for containers that store none.
double PacketSeconds(AVFormatContext* ctx)
{
    // Reads every packet left in the context and returns the latest end time over all streams, in
    // seconds, or -1 when no packet has a timestamp. Example: pts 90000, start 0, duration 3000,
    // time base 1/90000 gives (90000 + 3000) / 90000 = 1.033 s.
    PacketPtr pkt(AV.av_packet_alloc());
    double end = -1;
    while (AV.av_read_frame(ctx, pkt.get()) >= 0) {
        const AVStream* st = ctx->streams[pkt->stream_index];
        // pts when known, else dts; a packet with neither does not move the end.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            // The stream's start time is subtracted so that a stream which begins late is not
            // counted as longer.
            const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            end = std::max(end, static_cast<double>(ts - start + pkt->duration) * av_q2d(st->time_base));
        }
        // Each packet is unreferenced before the next read, so packet buffers do not pile up.
        AV.av_packet_unref(pkt.get());
    }
    return end;
}

// Rows of expected_failures.tsv for one source, by key.
std::map<int, TExpected> LoadExpected(const std::string& sourceName)
{
    // Lines are source, key, message and reason, split by tabs; blank lines and lines starting
    // with # are skipped. A missing file yields an empty map, and every failure then counts as
    // unexpected.
    std::map<int, TExpected> expected;
    std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/tests/conformance/expected_failures.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string source, key, message, reason;
        std::getline(fields, source, '\t');
        std::getline(fields, key, '\t');
        std::getline(fields, message, '\t');
        // The reason takes the rest of the line, tabs included.
        std::getline(fields, reason);
        if (source == sourceName)
            expected[std::stoi(key)] = {message, reason};
    }
    return expected;
}

// Quotes a CSV field. Inner quotes are doubled and line breaks become spaces, so each outcome
// stays one row: a "x" b becomes "a ""x"" b".
std::string Csv(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c == '\n' || c == '\r' ? ' ' : c);
    return out + "\"";
}

// Converts one preset into its own folder under root, then checks in order: probe reads the
// output, container fits the extension, video present unless the preset is audio-only and absent
// if it is, audio present, channel count as the preset asks, length within 0.5 s. The first failed
// check sets the message and returns with stage "check".
TOutcome ConvertWith(int key, const TSource& source, const fs::path& root)
{
    TOutcome o;
    o.key = key;
    o.title = std::string(catalogue::FindFormat(key)->Title);
    const fs::path folder = root / std::to_string(key);
    // Cleared first, so that a file left by an earlier run cannot be probed as this run's output.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();

    const test::TJobConversion converted = test::ConvertAsAUser(key, source.path, folder.string());
    // The time covers the conversion alone, not the checks below.
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Failures before or during the run keep the stage that ConvertAsAUser reports.
    if (converted.stage != "ok") {
        o.stage = converted.stage;
        o.message = converted.message;
        return o;
    }

    // Read the result back.
    o.stage = "check";
    const std::string output = converted.output;
    TAVProbe probe;
    if (!probe.LoadFile(output)) {
        o.message = "output unreadable: " + probe.LastErrMsg();
        return o;
    }
    o.container = probe.FormatName();
    const std::string ext = platform::ExtractFileExt(output);
    const auto accepted = Containers().find(ext);
    // An extension missing from the table fails the same way as an unexpected container name.
    if (accepted == Containers().end() || !accepted->second.count(o.container)) {
        o.message = "container " + o.container + " for " + ext;
        return o;
    }
    const catalogue::TPresetEntry* preset = catalogue::FindPreset(key);
    const bool audioOnly = preset->Kind == catalogue::pkAudioOnly;
    if (!audioOnly && probe.VideoStreamCount() < 1) {
        o.message = "no video stream";
        return o;
    }
    if (audioOnly && probe.VideoStreamCount() > 0) {
        o.message = "a video stream in an audio-only output";
        return o;
    }
    if (probe.AudioStreamCount() < 1) {
        o.message = "no audio stream";
        return o;
    }
    const TAudioStreamInfo audio = probe.FirstAudioStreamInfo();
    o.channels = audio.Channels;
    o.sampleRate = audio.SampleRate;
    catalogue::TJobDefaults defaults;
    // The preset is loaded again only to learn the channel count it asks for; a count of 0 or less
    // leaves the channels free and skips the check.
    catalogue::LoadPreset(defaults, key, folder.string(), true);
    if (defaults.Encoding.AudioChannels > 0 && o.channels != defaults.Encoding.AudioChannels) {
        o.message = std::to_string(o.channels) + " audio channels where the preset asks for " +
                    std::to_string(defaults.Encoding.AudioChannels);
        return o;
    }
    double seconds = static_cast<double>(probe.GetFileStreamInfo().Duration) / 1e6;
    // A stored length of zero or less falls back to counting packets; if that also finds nothing
    // it returns -1, which the 0.5 s check then rejects.
    if (seconds <= 0)
        seconds = PacketSeconds(probe.FileHandle());
    // For the 2.0 s source, anything from 1.5 s to 2.5 s passes.
    if (std::abs(seconds - source.seconds) > 0.5) {
        o.message = "duration " + std::to_string(seconds);
        return o;
    }
    o.stage = "ok";
    o.passed = true;
    fs::remove_all(folder);  // keep only what failed, for a look
    return o;
}

}  // namespace

// Parameterised by the source name that Source() understands.
class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, EveryPresetConvertsOrFailsAsExpected)
{
    const TSource source = Source(GetParam());
    const fs::path root = fs::path(VEXA_TEST_BINARY_DIR) / "conformance" / source.name;
    fs::create_directories(root);
    ASSERT_TRUE(fs::exists(source.path)) << source.path;
    std::vector<int> keys;
    for (const catalogue::TFormatItem& f : catalogue::AllFormats())
        keys.push_back(f.Key);
    // The count is fixed, so a format added to or removed from the catalogue fails here until the
    // number is changed.
    ASSERT_EQ(keys.size(), 308u);

    // Two converters side by side, one per core, each taking the next key.
    std::vector<TOutcome> outcomes(keys.size());
    // Each worker writes only the outcomes[i] it took from next, so the vector needs no lock, and
    // the report keeps catalogue order whichever thread ran which key.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // next++ is atomic, so no index is taken twice; a thread stops at the first index past the
        // end.
        for (size_t i; (i = next++) < keys.size();)
            outcomes[i] = ConvertWith(keys[i], source, root);
    };
    std::thread a(worker), b(worker);
    // Both joins come before outcomes is read.
    a.join();
    b.join();

    const fs::path report = fs::path(VEXA_TEST_BINARY_DIR) / "conformance" / ("conformance-" + source.name + ".csv");
    std::ofstream csv(report);
    csv << "key,title,outcome,seconds,channels,sample rate,message\n";
    // Only rows for this source apply; the other source has its own.
    const std::map<int, TExpected> expected = LoadExpected(source.name);
    int passed = 0;
    double total = 0;
    for (const TOutcome& o : outcomes) {
        total += o.seconds;
        const auto e = expected.find(o.key);
        std::string outcome = o.passed ? "pass" : "fail (" + o.stage + ")";
        // A listed failure is reported as expected, whatever its stage.
        if (!o.passed && e != expected.end())
            outcome = "expected failure (" + o.stage + ")";
        csv << o.key << "," << Csv(o.title) << "," << Csv(outcome) << "," << o.seconds << "," << o.channels << ","
            << o.sampleRate << ","
            << Csv(o.passed ? o.container : o.message + (e != expected.end() ? " -- " + e->second.reason : "")) << "\n";
        if (o.passed) {
            ++passed;
            // A listed key that now passes still fails the test until its row is removed.
            EXPECT_TRUE(e == expected.end()) << o.key << " passes now: take it out of expected_failures.tsv";
        } else if (e == expected.end()) {
            ADD_FAILURE() << o.key << " " << o.title << " failed at " << o.stage << ": " << o.message;
        } else {
            // A listed failure must still fail for the listed reason: its message has to contain
            // the table's text.
            EXPECT_NE(o.message.find(e->second.message), std::string::npos)
                << o.key << " failed for another reason: " << o.message;
        }
    }
    // total adds each preset's conversion time over both threads, so it can exceed the wall-clock
    // time.
    std::printf("conformance %s: %d of %zu presets pass in %.0f s of conversion; report in %s\n", source.name.c_str(),
                passed, keys.size(), total, report.c_str());
}

// Each instance is named after its source, so its results show up as e.g.
// Sources/Conformance.EveryPresetConvertsOrFailsAsExpected/stereo_pal.
INSTANTIATE_TEST_SUITE_P(Sources, Conformance, ::testing::Values("stereo_pal", "surround_ntsc"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

namespace {

// What a file holds, as far as a conversion decides it: its streams (kind,
// codec, picture size or sound format), how many packets each carries and
// how long each lasts.
struct TLayout {
    // The probe's name for the format, empty when the file could not be opened.
    std::string container;
    std::vector<std::string> streams;
    // Counted per stream, indexed as the file numbers its streams.
    std::vector<int64_t> packets;
    // The largest pts or dts plus duration seen in each stream.
    std::vector<double> seconds;
};

// Opens and probes the file, describes each stream, then reads every packet to count them and find
// each stream's end. When opening or probing fails, the layout comes back empty.
TLayout LayoutOf(const std::string& path)
{
    TLayout l;
    AVFormatContext* raw = nullptr;
    if (OpenInputFile(&raw, EncodeLibFileName(path), nullptr, nullptr) < 0)
        return l;
    InputContextPtr ic(raw);
    if (FindStreamInfo(ic.get(), nullptr) < 0)
        return l;
    l.container = ic->iformat->name;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        std::ostringstream s;
        // The media type is printed as its enum number, the codec by name.
        s << static_cast<int>(par->codec_type) << " " << AV.avcodec_get_name(par->codec_id) << " ";
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            s << par->width << "x" << par->height;
        else
            s << par->sample_rate << " Hz " << par->ch_layout.nb_channels << " ch";
        l.streams.push_back(s.str());
    }
    // Sized before the packet loop, which indexes them by stream_index.
    l.packets.assign(ic->nb_streams, 0);
    l.seconds.assign(ic->nb_streams, 0);
    PacketPtr pkt(AV.av_packet_alloc());
    while (AV.av_read_frame(ic.get(), pkt.get()) >= 0) {
        const size_t k = static_cast<size_t>(pkt->stream_index);
        const AVStream* st = ic->streams[pkt->stream_index];
        ++l.packets[k];
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE)
            l.seconds[k] = std::max(l.seconds[k], static_cast<double>(ts + pkt->duration) * av_q2d(st->time_base));
        AV.av_packet_unref(pkt.get());
    }
    return l;
}

// Formats of every kind of container and video codec the presets use.
constexpr int kComparedKeys[] = {100, 101, 107, 110, 302, 1201, 1409, 1504, 1702, 2002, 2100};

}  // namespace

// Parameterised by source name, as Conformance is.
class StagesMatchOneStage : public ::testing::TestWithParam<std::string> {};

// The stages of a conversion give what the one-stage loop gives: the same
// streams, as many frames in each, as long.
TEST_P(StagesMatchOneStage, ForEveryKindOfOutput)
{
    const TSource source = Source(GetParam());
    ASSERT_TRUE(fs::exists(source.path)) << source.path;
    const fs::path root = fs::path(VEXA_TEST_BINARY_DIR) / "stages" / source.name;
    for (const int key : kComparedKeys) {
        SCOPED_TRACE(key);
        TLayout layouts[2];
        for (const TStageMode mode : {smOneStage, smStages}) {
            // Separate subfolders, so the second conversion cannot overwrite the first one's
            // output.
            const fs::path folder = root / std::to_string(key) / (mode == smStages ? "stages" : "one");
            fs::remove_all(folder);
            fs::create_directories(folder);
            test::TUserChoices choices;
            choices.stages = mode;
            const test::TJobConversion converted = test::ConvertAsAUser(key, source.path, folder.string(), choices);
            ASSERT_EQ(converted.stage, "ok") << converted.message;
            // Without this check, an engine that ran the stages request as one loop would make the
            // comparison pass trivially.
            EXPECT_EQ(converted.ranAsStages, mode == smStages);
            // Slot 0 holds the one-stage result and slot 1 the staged one, whatever order the
            // modes run in.
            layouts[mode == smStages ? 1 : 0] = LayoutOf(converted.output);
        }
        const TLayout& one = layouts[0];
        const TLayout& stages = layouts[1];
        // An empty layout means the one-stage output could not be read; two empty layouts would
        // otherwise compare equal.
        ASSERT_FALSE(one.streams.empty());
        EXPECT_EQ(stages.container, one.container);
        EXPECT_EQ(stages.streams, one.streams);
        EXPECT_EQ(stages.packets, one.packets);
        ASSERT_EQ(stages.seconds.size(), one.seconds.size());
        for (size_t k = 0; k < one.seconds.size(); ++k)
            EXPECT_NEAR(stages.seconds[k], one.seconds[k], 0.001) << "stream " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, StagesMatchOneStage, ::testing::Values("stereo_pal", "surround_ntsc"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
