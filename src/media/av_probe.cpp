// The probe's file facts: opening or attaching a file, its size, streams,
// stream records and tags.
#include "media/av_probe.h"
#include "media/av_probe_shared.h"

#include "media/ffmpeg_loader.h"
#include "media/lib_error_text.h"
#include "media/stream_facts.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vexa {

using probe_detail::DictValue;
using probe_detail::kNotLoaded;
using probe_detail::ToMicroseconds;

namespace {

// The libraries every probe operation that opens or attaches needs, in the
// order their absence is reported.
constexpr TLibraries kCheckedLibraries{avCodec, avFormat, avUtil, swScale};

// Strips spaces, tabs and line ends from both sides; null or all-blank text gives an empty string.
std::string Trim(const char* text)
{
    if (!text)
        return "";
    std::string s(text);
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Saturates rather than wraps: a 64-bit bit rate above the int32 range becomes INT32_MAX.
int32_t ClampInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Leading decimal number of a tag such as "2010-05-01" or "3/12"; 0 when none.
int32_t LeadingNumber(const std::string& text)
{
    if (text.empty())
        return 0;
    return ClampInt32(std::strtoll(text.c_str(), nullptr, 10));
}

// A zero denominator becomes the numerator, or 1 when that is 0 too, so 1/0 turns into 1/1 and 0/0
// into 0/1 before stream times are scaled by it.
void RepairTimeBase(AVStream* st)
{
    if (st->time_base.den == 0)
        st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
}

}  // namespace

TCustomAVProbe::TCustomAVProbe() : TLibrarySetUser(kProbeLibraries) {}

TCustomAVProbe::~TCustomAVProbe() = default;

// Every reported message is also kept as the last error; LoadFile sets that text directly, without
// logging, for an unknown format or missing codec parameters.
void TCustomAVProbe::Report(TLogLevel ALevel, const std::string& AMsg)
{
    FLastErrMsg = AMsg;
    LogMessage(this, ALevel, AMsg);
}

// Every query passes through here first: without a context it logs a warning and the caller
// returns its empty result.
bool TCustomAVProbe::CheckLoaded()
{
    if (FFileHandle)
        return true;
    Report(llWarning, kNotLoaded);
    return false;
}

bool TCustomAVProbe::CheckStreamIndex(int AStreamIndex)
{
    // FStreamCount is -1 while no file is open, so then every index fails.
    if (AStreamIndex >= 0 && AStreamIndex < FStreamCount)
        return true;
    Report(llError, Format("stream index #%d is invalid.", AStreamIndex));
    return false;
}

bool TCustomAVProbe::LoadFile(const std::string& AFileName, const std::string& AFormatName)
{
    CheckAVLibSet(kCheckedLibraries);
    // The previous file is closed first, so a failed load leaves the probe with no file at all.
    CloseFile();

    const AVInputFormat* format = nullptr;
    if (!AFormatName.empty()) {
        format = AV.av_find_input_format(AFormatName.c_str());
        // An unknown format name is stored as the last error without a log entry, and nothing is
        // opened.
        if (!format) {
            FLastErrMsg = Format("Unknown input format: %s", AFormatName.c_str());
            return false;
        }
    }

    AVFormatContext* ctx = AV.avformat_alloc_context();
    if (!ctx) {
        Report(llError, AFileName + ": " + LibErrorText(AVERROR(ENOMEM)));
        return false;
    }
    // The context is prepared here rather than by the open, so that the
    // non-blocking flag is in place before the first read.
    ctx->flags |= AVFMT_FLAG_NONBLOCK;
    // On failure the error is logged with the file name and the probe is closed again, leaving its
    // facts at -1.
    const int r = OpenInputFile(&ctx, EncodeLibFileName(AFileName), format, nullptr);
    if (r < 0) {
        Report(llError, AFileName + ": " + LibErrorText(r));
        CloseFile();
        return false;
    }
    // FOwned takes the context so CloseFile frees it; FFileHandle is the pointer every query
    // reads, owned or attached.
    FOwned.reset(ctx);
    FFileHandle = ctx;

    // Without codec parameters the file is closed again, so a file LoadFile keeps has had its
    // stream info found.
    if (FindStreamInfo(ctx, nullptr) < 0) {
        FLastErrMsg = Format("%s: could not find codec parameters", AFileName.c_str());
        CloseFile();
        return false;
    }
    DoFileOpened();
    // Set only once loading succeeded; CloseFile, which every load starts with, clears it.
    FForceFormat = AFormatName;
    return true;
}

// Attaches a context opened elsewhere without taking it. FOwned stays empty, so CloseFile later
// drops the pointer but leaves freeing to its owner; a null Value just closes.
void TCustomAVProbe::SetFileHandle(AVFormatContext* Value)
{
    CheckAVLibSet(kCheckedLibraries);
    CloseFile();
    FFileHandle = Value;
    DoFileOpened();
}

void TCustomAVProbe::CloseFile()
{
    FForceFormat.clear();
    FOwned.reset();  // only a context LoadFile opened; an attached one is its owner's
    FFileHandle = nullptr;
    // With the handle gone, DoFileOpened puts every fact back to -1.
    DoFileOpened();
}

void TCustomAVProbe::DoFileOpened()
{
    // -1 marks each fact unknown while no file is open; with a file, the counts start at 0.
    FFileSize = -1;
    FStreamCount = FProgramCount = -1;
    FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
    FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
    if (!FFileHandle)
        return;

    // Contexts without a byte stream (image sequences, devices) or with one
    // that cannot tell its size fall back to the file's directory entry.
    int64_t size = FFileHandle->pb ? AV.avio_size(FFileHandle->pb) : 0;
    // An error from avio_size counts as no size, so the directory entry is asked.
    if (size < 0)
        size = 0;
    if (size <= 0) {
        const std::string name = DecodeLibFileName(FFileHandle->url ? FFileHandle->url : "");
        struct stat st {};
        // A blank or missing name leaves size 0; one that exists but cannot be stat'ed gives -1.
        if (!name.empty() && ::access(name.c_str(), F_OK) == 0)
            size = ::stat(name.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    FFileSize = size;

    FStreamCount = static_cast<int>(FFileHandle->nb_streams);
    FProgramCount = static_cast<int>(FFileHandle->nb_programs);
    FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
    // A type's first index is taken when its count goes from 0 to 1: streams video, audio, audio
    // give video first 0, audio first 1 and an audio count of 2.
    for (int i = 0; i < FStreamCount; ++i) {
        switch (FFileHandle->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (FVideoStreamCount++ == 0)
                FFirstVideoStreamIndex = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (FAudioStreamCount++ == 0)
                FFirstAudioStreamIndex = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (FSubtitleStreamCount++ == 0)
                FFirstSubtitleStreamIndex = i;
            break;
        default:
            break;
        }
    }
}

int TCustomAVProbe::BestStreamIndex(AVMediaType AType) const
{
    // Gives -1 without a file; otherwise the choice is left to the free BestStreamIndex.
    return FFileHandle ? vexa::BestStreamIndex(FFileHandle, AType) : -1;
}

std::string TCustomAVProbe::FileName()
{
    if (!CheckLoaded())
        return "";
    return DecodeLibFileName(FFileHandle->url ? FFileHandle->url : "");
}

std::string TCustomAVProbe::FormatName()
{
    if (!CheckLoaded())
        return "";
    // A missing input format or name gives an empty string rather than a null.
    return FFileHandle->iformat && FFileHandle->iformat->name ? FFileHandle->iformat->name : "";
}

std::string TCustomAVProbe::FormatLongName()
{
    if (!CheckLoaded())
        return "";
    return FFileHandle->iformat && FFileHandle->iformat->long_name ? FFileHandle->iformat->long_name : "";
}

TFileStreamInfo TCustomAVProbe::GetFileStreamInfo()
{
    TFileStreamInfo info;
    if (!CheckLoaded())
        return info;
    const AVFormatContext* ctx = FFileHandle;
    // AV_NOPTS_VALUE, the library's unknown time, becomes -1.
    info.StartTime = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : -1;
    info.Duration = ctx->duration != AV_NOPTS_VALUE ? ctx->duration : -1;
    info.BitRate = ClampInt32(ctx->bit_rate);
    // The container's creation time, year and track live in its metadata in
    // this library generation.
    info.TimeStamp = 0;
    const std::string created = DictValue(ctx->metadata, "creation_time");
    int64_t when = 0;
    // av_parse_time with its duration flag 0 reads a date into microseconds since the epoch, kept
    // here as seconds. Text it cannot parse, or a time at or before the epoch, leaves 0.
    if (!created.empty() && AV.av_parse_time(&when, created.c_str(), 0) == 0 && when > 0)
        info.TimeStamp = when / 1000000;
    std::string year = DictValue(ctx->metadata, "year");
    // With no year tag the date tag is read instead.
    if (year.empty())
        year = DictValue(ctx->metadata, "date");
    info.Year = LeadingNumber(year);
    info.Track = LeadingNumber(DictValue(ctx->metadata, "track"));
    info.Title = DictValue(ctx->metadata, "title");
    info.Author = DictValue(ctx->metadata, "author");
    info.Copyright = DictValue(ctx->metadata, "copyright");
    info.Comment = DictValue(ctx->metadata, "comment");
    info.Album = DictValue(ctx->metadata, "album");
    info.Genre = DictValue(ctx->metadata, "genre");
    return info;
}

std::string TCustomAVProbe::CodecDisplayName(const AVCodecParameters* par)
{
    if (!par)
        return "";
    // Tried in order: first the decoder's name with its trimmed long name in parentheses, or the
    // bare name when the long one is blank. Then a fixed name for MPEG-2 TS, then the descriptor's
    // name, and last the codec tag.
    if (const AVCodec* dec = AV.avcodec_find_decoder(par->codec_id)) {
        const std::string longName = Trim(dec->long_name);
        return longName.empty() ? std::string(dec->name) : Format("%s(%s)", dec->name, longName.c_str());
    }
    if (par->codec_id == AV_CODEC_ID_MPEG2TS)
        return "mpeg2ts";
    // Without a decoder the codec's registered name is the closest thing to
    // a name the context carries.
    if (const AVCodecDescriptor* d = AV.avcodec_descriptor_get(par->codec_id)) {
        const std::string name = Trim(d->name);
        if (!name.empty())
            return name;
    }
    const uint32_t tag = par->codec_tag;
    // The tag's bytes are taken low byte first. When all four are printable ASCII (32 to 126),
    // they are shown as characters before the hex value; otherwise only the hex value is shown.
    const unsigned char c[4] = {static_cast<unsigned char>(tag & 0xFF), static_cast<unsigned char>(tag >> 8 & 0xFF),
                                static_cast<unsigned char>(tag >> 16 & 0xFF),
                                static_cast<unsigned char>(tag >> 24 & 0xFF)};
    bool printable = true;
    for (unsigned char ch : c)
        printable = printable && ch >= 32 && ch <= 126;
    if (printable)
        return Format("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], tag);
    return Format("0x%04x", tag);
}

int TCustomAVProbe::LookupStream(int AStreamIndex, AVMediaType AType, const char* AKind)
{
    if (!CheckLoaded())
        return -1;
    // -1 asks for the first stream of the type, with an error reported when there is none. Any
    // type but audio or video looks up the subtitle one.
    if (AStreamIndex == -1) {
        const int first = AType == AVMEDIA_TYPE_AUDIO   ? FFirstAudioStreamIndex
                          : AType == AVMEDIA_TYPE_VIDEO ? FFirstVideoStreamIndex
                                                        : FFirstSubtitleStreamIndex;
        if (first < 0)
            Report(llError, Format("no %s stream.", AKind));
        return first;
    }
    if (!CheckStreamIndex(AStreamIndex))
        return -1;
    // An explicit index must be both in range and of the asked type.
    if (FFileHandle->streams[AStreamIndex]->codecpar->codec_type != AType) {
        Report(llError, Format("stream #%d is not %s stream.", AStreamIndex, AKind));
        return -1;
    }
    return AStreamIndex;
}

AVStream* TCustomAVProbe::TimedStream(int AStreamIndex, AVMediaType AType, const char* AKind, TTimedStreamInfo& ARecord)
{
    // Fills the fields every timed stream shares. Start and duration are written only when known,
    // so unknown ones keep the record's defaults, and each is also scaled to microseconds by the
    // stream's time base.
    const int i = LookupStream(AStreamIndex, AType, AKind);
    if (i < 0)
        return nullptr;
    AVStream* st = FFileHandle->streams[i];
    ARecord.Language = DictValue(st->metadata, "language");
    ARecord.CodecName = CodecDisplayName(st->codecpar);
    // Repaired before scaling so the time base has no zero denominator.
    RepairTimeBase(st);
    if (st->start_time != AV_NOPTS_VALUE) {
        ARecord.StartTime = st->start_time;
        ARecord.StartTimeScaled = ToMicroseconds(st->start_time, st->time_base);
    }
    if (st->duration != AV_NOPTS_VALUE) {
        ARecord.Duration = st->duration;
        ARecord.DurationScaled = ToMicroseconds(st->duration, st->time_base);
    }
    ARecord.BitRate = ClampInt32(st->codecpar->bit_rate);
    return st;
}

TAudioStreamInfo TCustomAVProbe::AudioStreamInfo(int AStreamIndex)
{
    TAudioStreamInfo r;
    if (const AVStream* st = TimedStream(AStreamIndex, AVMEDIA_TYPE_AUDIO, "audio", r)) {
        const AVCodecParameters* par = st->codecpar;
        r.Channels = par->ch_layout.nb_channels;
        r.SampleRate = par->sample_rate;
        r.SampleFormat = static_cast<AVSampleFormat>(par->format);
    }
    return r;
}

TVideoStreamInfo TCustomAVProbe::VideoStreamInfo(int AStreamIndex)
{
    TVideoStreamInfo r;
    if (const AVStream* st = TimedStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, "video", r)) {
        const AVCodecParameters* par = st->codecpar;
        r.Height = par->height;
        r.Width = par->width;
        const AVRational sar = par->sample_aspect_ratio;
        // The display aspect is width times the sample aspect over height: 720x576 with 16/15
        // gives 768/576, about 1.333. An unset sample aspect or zero height gives 0.
        r.AspectRatio = sar.num != 0 && sar.den != 0 && par->height != 0
                            ? static_cast<float>(par->width * (static_cast<double>(sar.num) / sar.den) / par->height)
                            : 0.0f;
        r.PixFmt = static_cast<AVPixelFormat>(par->format);
        r.FrameRate = st->r_frame_rate;
        r.Rotation = StreamRotation(st);
    }
    return r;
}

TSubtitleStreamInfo TCustomAVProbe::SubtitleStreamInfo(int AStreamIndex)
{
    TSubtitleStreamInfo r;
    // Subtitle records carry no timing, so only language and codec name are filled.
    const int i = LookupStream(AStreamIndex, AVMEDIA_TYPE_SUBTITLE, "subtitle");
    if (i < 0)
        return r;
    const AVStream* st = FFileHandle->streams[i];
    r.Language = DictValue(st->metadata, "language");
    r.CodecName = CodecDisplayName(st->codecpar);
    return r;
}

bool TCustomAVProbe::IsStreamOfType(int AStreamIndex, AVMediaType AType)
{
    // A missing file or bad index answers false with a report, while a mere type mismatch answers
    // false silently.
    if (!CheckLoaded() || !CheckStreamIndex(AStreamIndex))
        return false;
    return FFileHandle->streams[AStreamIndex]->codecpar->codec_type == AType;
}

bool TCustomAVProbe::IsAudioStream(int AStreamIndex)
{
    return IsStreamOfType(AStreamIndex, AVMEDIA_TYPE_AUDIO);
}

bool TCustomAVProbe::IsVideoStream(int AStreamIndex)
{
    return IsStreamOfType(AStreamIndex, AVMEDIA_TYPE_VIDEO);
}

bool TCustomAVProbe::IsSubtitleStream(int AStreamIndex)
{
    return IsStreamOfType(AStreamIndex, AVMEDIA_TYPE_SUBTITLE);
}

}  // namespace vexa
