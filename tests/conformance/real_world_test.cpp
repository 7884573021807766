// Files as phones, cameras, discs and music players make them, converted
// with presets of several categories at the pickers' defaults, and read back:
// pictures upright and never stretched, sizes the encoders take, the display
// aspect kept, the streams a user expects, the length and the sync kept, and
// no tag the input did not have.
#include "catalogue/option_lists.h"
#include "engine/component/engine.h"
#include "job_conversion.h"
#include "media/av_probe.h"
#include "media/av_ptr.h"
#include "media/codec_lock.h"
#include "media/stream_facts.h"
#include "platform/bitmap.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace vexa;

namespace {

std::string Clip(const std::string& name)
{
    return std::string(VEXA_TEST_MEDIA_DIR) + "/" + name;
}

enum TColour { cOther, cGray, cRed, cBlue, cBlack };

TColour ColourAt(const platform::Bitmap& b, int x, int y)
{
    uint8_t r = 0, g = 0, bl = 0;
    b.GetPixel(x, y, r, g, bl);
    if (r < 40 && g < 40 && bl < 40)
        return cBlack;
    if (r > 150 && g < 90 && bl < 90)
        return cRed;
    if (bl > 150 && r < 90 && g < 90)
        return cBlue;
    if (std::abs(r - 128) < 40 && std::abs(g - 128) < 40 && std::abs(bl - 128) < 40)
        return cGray;
    return cOther;
}

// Where the marked clips' red and blue boxes (top-left and top-right as
// stored) are seen after a clockwise turn: top-left, top-right, bottom-left,
// bottom-right.
std::array<TColour, 4> Corners(int turn)
{
    switch (turn) {
    case 90:
        return {cGray, cRed, cGray, cBlue};
    case 180:
        return {cGray, cGray, cBlue, cRed};
    case 270:
        return {cBlue, cGray, cRed, cGray};
    default:
        return {cRed, cBlue, cGray, cGray};
    }
}

// Decodes the stream of the kind a conversion would take, handing each frame
// on with its time in seconds from the file's start.
void DecodeEach(const std::string& path, AVMediaType type, const std::function<void(const AVFrame&, double)>& fn)
{
    AVFormatContext* raw = nullptr;
    ASSERT_GE(AV.avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0) << path;
    InputContextPtr ic(raw);
    ASSERT_GE(FindStreamInfo(raw, nullptr), 0);
    const int index = BestStreamIndex(raw, type);
    ASSERT_GE(index, 0);
    const AVStream* st = raw->streams[index];
    const AVCodec* codec = AV.avcodec_find_decoder(st->codecpar->codec_id);
    ASSERT_TRUE(codec);
    CodecContextPtr dec(AV.avcodec_alloc_context3(codec));
    AV.avcodec_parameters_to_context(dec.get(), st->codecpar);
    dec->pkt_timebase = st->time_base;
    ASSERT_GE(OpenCodec(dec.get(), codec, nullptr), 0);
    const int64_t start = raw->start_time != AV_NOPTS_VALUE ? raw->start_time : 0;
    PacketPtr pkt(AV.av_packet_alloc());
    FramePtr frame(AV.av_frame_alloc());
    auto drain = [&] {
        while (AV.avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            const double t = static_cast<double>(
                                 AV.av_rescale_q(frame->best_effort_timestamp, st->time_base, AV_TIME_BASE_Q) - start) /
                             1e6;
            fn(*frame, t);
            AV.av_frame_unref(frame.get());
        }
    };
    while (AV.av_read_frame(raw, pkt.get()) >= 0) {
        if (pkt->stream_index == index && AV.avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            drain();
        AV.av_packet_unref(pkt.get());
    }
    AV.avcodec_send_packet(dec.get(), nullptr);
    drain();
}

// The first channel's samples as numbers from -1 to 1, with the time of
// the first one.
std::vector<double> FirstChannel(const AVFrame& f)
{
    std::vector<double> out(static_cast<size_t>(f.nb_samples));
    const auto fmt = static_cast<AVSampleFormat>(f.format);
    const bool planar = AV.av_sample_fmt_is_planar(fmt) != 0;
    const int step = planar ? 1 : f.ch_layout.nb_channels;
    for (int i = 0; i < f.nb_samples; ++i) {
        const size_t k = static_cast<size_t>(i * step);
        switch (AV.av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16:
            out[static_cast<size_t>(i)] = reinterpret_cast<const int16_t*>(f.data[0])[k] / 32768.0;
            break;
        case AV_SAMPLE_FMT_S32:
            out[static_cast<size_t>(i)] = reinterpret_cast<const int32_t*>(f.data[0])[k] / 2147483648.0;
            break;
        case AV_SAMPLE_FMT_FLT:
            out[static_cast<size_t>(i)] = reinterpret_cast<const float*>(f.data[0])[k];
            break;
        case AV_SAMPLE_FMT_DBL:
            out[static_cast<size_t>(i)] = reinterpret_cast<const double*>(f.data[0])[k];
            break;
        default:
            ADD_FAILURE() << "sample format " << f.format;
            return {};
        }
    }
    return out;
}

// The pitch of a steady tone between two times, from its zero crossings.
double ToneFrequency(const std::string& path, double from, double to)
{
    int crossings = 0;
    double previous = 0;
    DecodeEach(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& f, double t) {
        const std::vector<double> samples = FirstChannel(f);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double at = t + static_cast<double>(i) / f.sample_rate;
            if (at >= from && at < to && ((previous < 0) != (samples[i] < 0)))
                ++crossings;
            previous = samples[i];
        }
    });
    return crossings / 2.0 / (to - from);
}

// When the VFR clip's white flash is first seen and its beep first heard.
std::pair<double, double> FlashAndBeep(const std::string& path)
{
    double flash = -1, beep = -1;
    DecodeEach(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& f, double t) {
        const uint8_t luma = f.data[0][static_cast<size_t>(f.height / 2) * f.linesize[0] + f.width / 2];
        if (flash < 0 && luma > 200)
            flash = t;
    });
    DecodeEach(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& f, double t) {
        const std::vector<double> samples = FirstChannel(f);
        for (size_t i = 0; i < samples.size() && beep < 0; ++i)
            if (std::abs(samples[i]) > 0.1)
                beep = t + static_cast<double>(i) / f.sample_rate;
    });
    return {flash, beep};
}

bool IsDeliveryCodec(const std::string& codec)
{
    for (const char* name : {"h264", "hevc", "mpeg4", "mpeg1video", "mpeg2video", "vp8", "vp9", "av1", "h263"})
        if (codec == name)
            return true;
    return false;
}

struct TCase {
    const char* clip;
    int key;
    const char* size = nullptr;   // a frame size picked instead of the default, "1280*720"
    const char* extra = nullptr;  // option lines beside the preset, "autorotate=0"
    // What the output holds.
    bool video = true;
    int width = 0, height = 0;  // 0: not checked
    double pictureAspect = 0;   // display aspect of the picture (without bars); 0: not checked
    bool bars = false;          // a standard's frame around the picture
    int marked = -1;            // the marked clips: the turn their pictures are seen with
    int rotation = 0;           // the turn the output itself asks for
    double seconds = 0;         // length
    double tolerance = 0.15;
};

// The media kinds and facts of the output, as the probe reads them.
struct TOutput {
    int video = 0, audio = 0;
    TVideoStreamInfo v;
    double seconds = 0;
};

void ExpectNoInventedTags(const std::string& input, const std::string& output)
{
    TAVProbe in, out;
    ASSERT_TRUE(in.LoadFile(input));
    ASSERT_TRUE(out.LoadFile(output));
    auto value = [](const AVDictionary* d, const char* key) {
        const AVDictionaryEntry* e = d ? AV.av_dict_get(d, key, nullptr, 0) : nullptr;
        return std::string(e && e->value ? e->value : "");
    };
    for (const char* key : {"title", "artist", "album", "comment", "genre", "copyright", "author", "language"}) {
        const std::string was = value(in.FileHandle()->metadata, key);
        const std::string now = value(out.FileHandle()->metadata, key);
        EXPECT_TRUE(now.empty() || now == was) << "file tag " << key << "=" << now << " (input: '" << was << "')";
    }
    const AVFormatContext* oc = out.FileHandle();
    for (unsigned i = 0; i < oc->nb_streams; ++i) {
        const AVStream* st = oc->streams[i];
        const int source = in.BestStreamIndex(st->codecpar->codec_type);
        const AVDictionary* was = source >= 0 ? in.FileHandle()->streams[source]->metadata : nullptr;
        for (const char* key : {"language", "title", "handler_name"}) {
            const std::string now = value(st->metadata, key);
            // What a muxer writes when it is told nothing.
            const bool blank = now.empty() || now == "und" || now == "VideoHandler" || now == "SoundHandler";
            EXPECT_TRUE(blank || now == value(was, key))
                << "stream " << i << " tag " << key << "=" << now << " (input: '" << value(was, key) << "')";
        }
    }
}

// The extent of what is not black along the middle row.
std::pair<int, int> PictureColumns(const platform::Bitmap& b)
{
    const int y = b.Height() / 2;
    int left = 0, right = b.Width() - 1;
    while (left < right && ColourAt(b, left, y) == cBlack)
        ++left;
    while (right > left && ColourAt(b, right, y) == cBlack)
        --right;
    return {left, right + 1};
}

// The extent of what is not black along the middle column.
std::pair<int, int> PictureRows(const platform::Bitmap& b)
{
    const int x = b.Width() / 2;
    int top = 0, bottom = b.Height() - 1;
    while (top < bottom && ColourAt(b, x, top) == cBlack)
        ++top;
    while (bottom > top && ColourAt(b, x, bottom) == cBlack)
        --bottom;
    return {top, bottom + 1};
}

// The first picture: bars or none, the picture's shown aspect and, for the
// marked clips, where their boxes are seen.
void CheckPicture(const TCase& c, const std::string& output, const TVideoStreamInfo& v)
{
    const double sar = v.AspectRatio > 0 ? v.AspectRatio * v.Height / v.Width : 1.0;
    if (c.marked < 0) {
        // Other pictures have dark parts of their own: the stream's aspect tells.
        if (c.pictureAspect > 0) {
            EXPECT_NEAR(v.Width * sar / v.Height / c.pictureAspect, 1.0, 0.02)
                << "shown at " << v.Width * sar / v.Height;
        }
        return;
    }
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output));
    ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
    platform::Bitmap b;
    ASSERT_TRUE(probe.CopyToBitmap(b));
    const auto [left, right] = PictureColumns(b);
    const auto [top, bottom] = PictureRows(b);
    const bool pillars = left > 0 && right < b.Width();
    const bool letterbox = top > 0 && bottom < b.Height();
    if (c.bars) {
        EXPECT_TRUE(pillars || letterbox) << "no bars";
    } else {
        EXPECT_LE(left, 1) << "bars where the picture should fill the frame";
        EXPECT_GE(right, b.Width() - 1) << "bars where the picture should fill the frame";
        EXPECT_LE(top, 1) << "bars where the picture should fill the frame";
        EXPECT_GE(bottom, b.Height() - 1) << "bars where the picture should fill the frame";
    }
    if (c.pictureAspect > 0) {
        const double shown = (right - left) * sar / (bottom - top);
        EXPECT_NEAR(shown / c.pictureAspect, 1.0, 0.04) << "picture shown at " << shown;
    }
    const std::array<TColour, 4> want = Corners(c.marked);
    const int w = right - left, h = bottom - top;
    const std::array<TColour, 4> seen = {
        ColourAt(b, left + w / 8, top + h / 8), ColourAt(b, left + w * 7 / 8, top + h / 8),
        ColourAt(b, left + w / 8, top + h * 7 / 8), ColourAt(b, left + w * 7 / 8, top + h * 7 / 8)};
    EXPECT_EQ(seen, want) << "corners as seen: top-left, top-right, bottom-left, bottom-right";
}

TOutput ReadBack(const std::string& output)
{
    TOutput o;
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
    o.video = probe.VideoStreamCount();
    o.audio = probe.AudioStreamCount();
    if (o.video > 0)
        o.v = probe.FirstVideoStreamInfo();
    o.seconds = static_cast<double>(probe.GetFileStreamInfo().Duration) / 1e6;
    return o;
}

// Converts with the preset as a user gets it: the format's picker defaults,
// then the picked size, then option lines of the test's own.
std::string Convert(const TCase& c, const fs::path& folder)
{
    test::TUserChoices choices;
    if (c.size)
        choices.pickers = [&c](catalogue::TPresetPickers& pickers) {
            const auto& items = pickers.Picker(catalogue::okFrameSize).Items();
            const auto it = std::find(items.begin(), items.end(), c.size);
            ASSERT_NE(it, items.end()) << c.size << " is not on offer";
            pickers.SelectOption(catalogue::okFrameSize, static_cast<int>(it - items.begin()));
        };
    if (c.extra)
        choices.options = c.extra;
    const test::TJobConversion converted = test::ConvertAsAUser(c.key, Clip(c.clip), folder.string(), choices);
    EXPECT_EQ(converted.stage, "ok") << converted.message;
    return converted.output;
}

class RealWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string err;
        ASSERT_TRUE(LoadAVLibSet(kEngineLibraries, platform::LibraryFolder(), err)) << err;
    }
    fs::path Folder(const std::string& name)
    {
        const fs::path f = fs::path(VEXA_TEST_BINARY_DIR) / "realworld" / name;
        fs::remove_all(f);
        fs::create_directories(f);
        return f;
    }
    // The outputs, in the order of the cases.
    std::vector<std::string> Run(const std::vector<TCase>& cases, const std::string& folderName)
    {
        const fs::path folder = Folder(folderName);
        std::vector<std::string> outputs;
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.clip) + " with " + std::to_string(c.key) +
                         (c.size ? std::string(" at ") + c.size : "") +
                         (c.extra ? std::string(" and ") + c.extra : ""));
            EXPECT_TRUE(fs::exists(Clip(c.clip)));
            const std::string output = Convert(c, folder);
            outputs.push_back(output);
            if (HasFailure())
                return outputs;
            const TOutput o = ReadBack(output);
            EXPECT_EQ(o.video, c.video ? 1 : 0);
            EXPECT_GE(o.audio, 0);
            EXPECT_NEAR(o.seconds, c.seconds, c.tolerance);
            ExpectNoInventedTags(Clip(c.clip), output);
            if (!c.video || o.video == 0)
                continue;
            if (c.width) {
                EXPECT_EQ(o.v.Width, c.width);
                EXPECT_EQ(o.v.Height, c.height);
            }
            EXPECT_EQ(o.v.Rotation, c.rotation);
            const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(o.v.PixFmt);
            EXPECT_TRUE(desc && desc->comp[0].depth <= 8) << "samples deeper than the formats' players take";
            // Phones, tablets, TVs and consoles decode these codecs' 4:2:0
            // profiles only; a pixel format asked for is the user's.
            const std::string codec = o.v.CodecName.substr(0, o.v.CodecName.find('('));
            const bool asked = c.extra && std::string(c.extra).find("pix_fmt=") != std::string::npos;
            if (!asked && IsDeliveryCodec(codec)) {
                EXPECT_EQ(o.v.PixFmt, AV_PIX_FMT_YUV420P)
                    << codec << " in " << (desc ? desc->name : "?") << ", which players of the format cannot decode";
            }
            CheckPicture(c, output, o.v);
        }
        return outputs;
    }
};

constexpr double kTall = 9.0 / 16.0;

}  // namespace

TEST_F(RealWorld, PicturesOfPhonesComeOutUpright)
{
    Run(
        {
            // Kept size: the portrait frame itself.
            {"phone_portrait.mp4", 1104, nullptr, nullptr, true, 720, 1280, kTall, false, 90, 0, 1.0},
            // A landscape size bounds the upright picture.
            {"phone_portrait.mp4", 302, "1280*720", nullptr, true, 406, 720, kTall, false, 90, 0, 1.0},
            // H.263 has fixed frames: bars.
            {"phone_portrait.mp4", 701, nullptr, nullptr, true, 176, 144, kTall, true, 90, 0, 1.0, 0.2},
            // Kept as stored when asked, the turn travelling with the stream.
            {"phone_portrait.mp4", 1104, nullptr, "autorotate=0", true, 1280, 720, 16.0 / 9.0, false, 0, 90, 1.0},
            {"phone_portrait.mp4", 1104, nullptr, "vcodec=copy\nacodec=copy", true, 1280, 720, 16.0 / 9.0, false, 0, 90,
             1.0},
            {"phone_portrait.mp4", 200, nullptr, nullptr, false, 0, 0, 0, false, -1, 0, 1.0},
            {"phone_270.mov", 101, nullptr, nullptr, true, 180, 320, kTall, false, 270, 0, 1.0},
            {"phone_270.mov", 1700, nullptr, nullptr, true, 180, 320, kTall, false, 270, 0, 1.0},
            {"rotate_tag.mkv", 105, nullptr, nullptr, true, 320, 180, 16.0 / 9.0, false, 180, 0, 1.0},
            {"rotate_tag.mkv", 101, nullptr, nullptr, true, 320, 180, 16.0 / 9.0, false, 180, 0, 1.0},
        },
        "orientation");
}

TEST_F(RealWorld, SizesAndAspectsTheEncodersTake)
{
    const double odd = 853.0 / 479.0;
    Run(
        {
            {"odd_853x479.avi", 110, nullptr, nullptr, true, 854, 480, odd, false, -1, 0, 1.0},
            {"odd_853x479.avi", 1104, nullptr, nullptr, true, 854, 480, odd, false, -1, 0, 1.0},
            {"odd_853x479.avi", 103, nullptr, nullptr, true, 854, 480, odd, false, -1, 0, 1.0},
            {"odd_853x479.avi", 1800, nullptr, nullptr, true, 854, 480, odd, false, -1, 0, 1.0},
            {"odd_853x479.avi", 701, nullptr, nullptr, true, 176, 144, 0, false, -1, 0, 1.0, 0.2},
            // Anamorphic: the same frame shown at 4:3, or a scaled one at 4:3.
            {"dvd_anamorphic.vob", 1700, nullptr, nullptr, true, 720, 576, 4.0 / 3.0, false, -1, 0, 1.0},
            {"dvd_anamorphic.vob", 101, nullptr, nullptr, true, 720, 576, 4.0 / 3.0, false, -1, 0, 1.0},
            {"dvd_anamorphic.vob", 302, nullptr, nullptr, true, 1280, 720, 4.0 / 3.0, false, -1, 0, 1.0},
            // FLV's Sorenson pictures cannot tell their pixel shape: square pixels.
            {"dvd_anamorphic.vob", 1200, nullptr, nullptr, true, 768, 576, 4.0 / 3.0, false, -1, 0, 1.0},
            // One picture: converted as it is.
            {"one_picture.png", 101, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, 0, 0, 0.04, 0.1},
            {"one_picture.png", 1104, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, 0, 0, 0.04, 0.1},
            {"one_frame.mp4", 110, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, 0, 0, 0.04, 0.1},
        },
        "sizes");
}

TEST_F(RealWorld, DevicePresetsWriteTheChromaTheirPlayersDecode)
{
    std::vector<TCase> cases;
    for (const int key : {400, 800, 1301, 900, 302, 103})
        cases.push_back({"screen444.mp4", key, nullptr, nullptr, true, 0, 0, 16.0 / 9.0, false, 0, 0, 1.0});
    for (const int key : {400, 302, 103, 1301})
        cases.push_back({"camera_mjpeg.avi", key, nullptr, nullptr, true, 0, 0, 4.0 / 3.0, false, 0, 0, 1.0});
    if (fs::exists(Clip("prores422.mov")))
        for (const int key : {800, 900, 302})
            cases.push_back({"prores422.mov", key, nullptr, nullptr, true, 0, 0, 4.0 / 3.0, false, 0, 0, 1.0});
    // A pixel format asked for is written as asked.
    cases.push_back({"screen444.mp4", 302, nullptr, "pix_fmt=yuv444p", true, 1280, 720, 16.0 / 9.0, false, 0, 0, 1.0});
    const std::vector<std::string> outputs = Run(cases, "chroma");
    ASSERT_EQ(outputs.size(), cases.size());
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(outputs.back()));
    EXPECT_EQ(probe.FirstVideoStreamInfo().PixFmt, AV_PIX_FMT_YUV444P);
}

TEST_F(RealWorld, DiscsAndSixteenByNineFormatsFitEveryShapeWithBars)
{
    const double wide = 16.0 / 9.0;
    Run(
        {
            // DVD: 4:3 for the square picture, 16:9 for the wide ones, bars
            // beside or above and below.
            {"square.mp4", 111, nullptr, nullptr, true, 720, 576, 1.0, true, 0, 0, 1.0, 0.2},
            {"film_240.mp4", 2504, nullptr, nullptr, true, 720, 576, 2.4, true, 0, 0, 1.0, 0.2},
            {"strip.mp4", 2505, nullptr, nullptr, true, 720, 480, 9.6, true, 0, 0, 1.0, 0.2},
            {"phone_portrait.mp4", 111, nullptr, nullptr, true, 720, 576, kTall, true, 90, 0, 1.0, 0.2},
            // A 16:9 picture fills a 16:9 DVD frame.
            {"rotate_tag.mkv", 2504, nullptr, nullptr, true, 720, 576, wide, false, 180, 0, 1.0, 0.2},
            // VCD and SVCD: 4:3 only.
            {"square.mp4", 113, nullptr, nullptr, true, 352, 288, 1.0, true, 0, 0, 1.0, 0.2},
            {"film_240.mp4", 113, nullptr, nullptr, true, 352, 288, 2.4, true, 0, 0, 1.0, 0.2},
            {"square.mp4", 112, nullptr, nullptr, true, 480, 576, 1.0, true, 0, 0, 1.0, 0.2},
            // The formats whose aspect picker starts on 16:9 make a 16:9
            // frame, and the picture keeps its shape inside.
            {"phone_portrait.mp4", 3500, nullptr, nullptr, true, 1280, 720, kTall, true, 90, 0, 1.0},
            {"phone_portrait.mp4", 3302, nullptr, nullptr, true, 1280, 720, kTall, true, 90, 0, 1.0},
            {"phone_270.mov", 411, nullptr, nullptr, true, 640, 272, kTall, true, 270, 0, 1.0},
            {"square.mp4", 502, nullptr, nullptr, true, 720, 406, 1.0, true, 0, 0, 1.0},
            {"one_frame.mp4", 3307, nullptr, nullptr, true, 426, 240, 4.0 / 3.0, true, 0, 0, 0.04, 0.1},
            {"rotate_tag.mkv", 3500, nullptr, nullptr, true, 1280, 720, wide, false, 180, 0, 1.0},
        },
        "shapes");
}

TEST_F(RealWorld, ASongWithItsCoverStaysASong)
{
    Run(
        {
            // A cover picture is no video, whatever the preset.
            {"cover_art.mp3", 200, nullptr, nullptr, false, 0, 0, 0, false, -1, 0, 2.0},
            {"cover_art.mp3", 204, nullptr, nullptr, false, 0, 0, 0, false, -1, 0, 2.0},
            {"cover_art.mp3", 101, nullptr, nullptr, false, 0, 0, 0, false, -1, 0, 2.0},
            {"cover_art.mp3", 1700, nullptr, nullptr, false, 0, 0, 0, false, -1, 0, 2.0},
        },
        "songs");
}

TEST_F(RealWorld, OfTwoSoundTracksTheDefaultOneIsConverted)
{
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Clip("two_tracks.mkv")));
    const int best = probe.BestStreamIndex(AVMEDIA_TYPE_AUDIO);
    ASSERT_GE(best, 0);
    EXPECT_EQ(probe.AudioStreamInfo(best).Language, "chi");
    EXPECT_NE(best, probe.FirstAudioStreamIndex()) << "the clip should tell first and best apart";

    const std::vector<std::string> outputs = Run(
        {
            // Matroska keeps the subtitles, which end at 1.8 s.
            {"two_tracks.mkv", 1700, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 1.8},
            {"two_tracks.mkv", 101, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 1.5},
            {"two_tracks.mkv", 200, nullptr, nullptr, false, 0, 0, 0, false, -1, 0, 1.5},
        },
        "tracks");
    const bool keepsLanguage[] = {true, true, false};
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i]);
        EXPECT_NEAR(ToneFrequency(outputs[i], 0.3, 1.2), 880, 30);
        TAVProbe out;
        ASSERT_TRUE(out.LoadFile(outputs[i]));
        EXPECT_EQ(out.AudioStreamCount(), 1);
        if (keepsLanguage[i]) {
            EXPECT_EQ(out.FirstAudioStreamInfo().Language, "chi");
        }
    }
}

TEST_F(RealWorld, VariableFrameRateKeepsLengthAndSync)
{
    const std::vector<std::string> outputs = Run(
        {
            {"vfr.mp4", 101, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 2.0, 0.1},
            {"vfr.mp4", 1104, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 2.0, 0.1},
            {"vfr.mp4", 110, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 2.0, 0.1},
            {"vfr.mp4", 1700, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 2.0, 0.1},
        },
        "vfr");
    const auto [sourceFlash, sourceBeep] = FlashAndBeep(Clip("vfr.mp4"));
    ASSERT_NEAR(sourceFlash, 1.2, 0.02);
    ASSERT_NEAR(sourceBeep, 1.2, 0.02);
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const auto [flash, beep] = FlashAndBeep(output);
        EXPECT_NEAR(flash, 1.2, 0.1);
        EXPECT_NEAR(flash - beep, 0.0, 0.1);
    }
}

TEST_F(RealWorld, TenBitVideoConvertsWithEightBitPresets)
{
    if (!fs::exists(Clip("hevc10.mp4")))
        GTEST_SKIP() << "this libavcodec has no libx265 encoder to make the 10-bit clip with";
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Clip("hevc10.mp4")));
    ASSERT_EQ(probe.FirstVideoStreamInfo().PixFmt, AV_PIX_FMT_YUV420P10LE);
    Run(
        {
            {"hevc10.mp4", 1104, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 1.0},
            {"hevc10.mp4", 101, nullptr, nullptr, true, 320, 240, 4.0 / 3.0, false, -1, 0, 1.0},
            {"hevc10.mp4", 302, nullptr, nullptr, true, 1280, 720, 4.0 / 3.0, false, -1, 0, 1.0},
        },
        "hevc10");
}
