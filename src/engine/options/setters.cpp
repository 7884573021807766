// Direct setters (what the engine component passes as numbers, checked as
// the corresponding options check their texts) and the steps several
// options share: library options, tags, matrices, crops, bitstream filters.
#include "engine/custom_ffmpeg.h"

#include "engine/options/option_values.h"
#include "engine/records.h"
#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <cstdlib>
#include <cstring>

namespace vexa {

namespace {

// Values the component holds as numbers mark "unset" by lying at or below a floor.
template <typename T>
void SetAbove(T& field, T value, T floor)
{
    // A value counts only when strictly above the floor. SetStartTime(kNoTimestamp) leaves
    // start_time as it was, while SetProgramID(0) sets the program, since that floor is -1.
    if (value > floor)
        field = value;
}

}  // namespace

// Goes through SetOption, so the -f handling, pgmyuv included, applies.
void TCustomFFmpeg::SetFileFormat(const std::string& format)
{
    SetOption("f", format);
}

void TCustomFFmpeg::SetStartTime(int64_t us)
{
    SetAbove(Options.start_time, us, kNoTimestamp);
}

void TCustomFFmpeg::SetRecordingTime(int64_t us)
{
    SetAbove(Options.recording_time, us, kNoTimestamp);
    // The total output duration follows the recording time, as it does with the -t option.
    SetAbove(FTotalOutputDuration, us, kNoTimestamp);
}

void TCustomFFmpeg::SetProgramID(int id)
{
    SetAbove(Options.opt_programid, id, -1);
}
void TCustomFFmpeg::SetSampleRate(int rate)
{
    SetAbove(Options.audio_sample_rate, rate, 0);
}
void TCustomFFmpeg::SetChannels(int channels)
{
    SetAbove(Options.audio_channels, channels, 0);
}
void TCustomFFmpeg::SetAudioVolume(int volume)
{
    SetAbove(Options.audio_volume, volume, -1);
}
void TCustomFFmpeg::SetMuxDelay(float seconds)
{
    SetAbove(Options.mux_max_delay, seconds, 0.0f);
}
void TCustomFFmpeg::SetMuxPreload(float seconds)
{
    SetAbove(Options.mux_preload, seconds, 0.0f);
}

// Only positive values are passed, as text through SetOption. Each is range-checked by SetCrop
// against the frame size already reduced by the crops before it, in the order top, bottom, left,
// right.
void TCustomFFmpeg::SetCrops(int top, int bottom, int left, int right)
{
    const std::pair<const char*, int> crops[] = {
        {"croptop", top}, {"cropbottom", bottom}, {"cropleft", left}, {"cropright", right}};
    for (const auto& [name, value] : crops)
        if (value > 0)
            SetOption(name, std::to_string(value));
}

void TCustomFFmpeg::SetSyncMethods(int audio, int video)
{
    Options.audio_sync_method = audio;
    Options.video_sync_method = video;
}

// Fills the caller's array by media type and returns its first element. kCodecSetCount must
// therefore exceed AVMEDIA_TYPE_SUBTITLE, and the pointer lives only as long as that array.
const std::string* TCustomFFmpeg::CodecNames(std::string (&names)[kCodecSetCount]) const
{
    names[AVMEDIA_TYPE_VIDEO] = Options.video_codec_name;
    names[AVMEDIA_TYPE_AUDIO] = Options.audio_codec_name;
    names[AVMEDIA_TYPE_SUBTITLE] = Options.subtitle_codec_name;
    return names;
}

// False when no option set exists or opts_->Set returns false. The codec names are rebuilt on
// every call, so they reflect the latest codec choices.
bool TCustomFFmpeg::SetLibraryOption(const std::string& name, const std::string& value)
{
    if (!opts_)
        return false;
    std::string names[kCodecSetCount];
    return opts_->Set(name, value, CodecNames(names));
}

bool TCustomFFmpeg::SetIntLibraryOption(const std::string& name, int64_t value)
{
    return SetLibraryOption(name, std::to_string(value));
}

void TCustomFFmpeg::AddMetadata(const std::string& key, const std::string& value)
{
    Options.metadata.emplace_back(key, value);
}

// Options that add a stream need an output file given before them; without one, this raises.
TOutputFile& TCustomFFmpeg::LastOutput()
{
    if (output_files.empty())
        Raise("At least one output file must be specified");
    return *output_files.back();
}

void TCustomFFmpeg::SetCodecTag(uint32_t& tag, const std::string& value, const char* kind)
{
    if (value.size() != 4)
        RaiseFmt("%s tag parameter must be 4 chars", kind);
    tag = FourCC(value);
}

// A value starting with '=' names no filter and is skipped. Example: name=k1=v1:k2=v2 looks up the
// filter "name" and sets k1 and k2 on its private options. BsfPtr owns the context from allocation
// on, and filters are appended in the order the options arrive.
void TCustomFFmpeg::AddBitstreamFilter(std::vector<BsfPtr>& chain, const std::string& value)
{
    if (!value.empty() && value[0] == '=')
        return;
    const size_t eq = value.find('=');
    const std::string name = eq == std::string::npos ? value : value.substr(0, eq);
    const AVBitStreamFilter* f = AV.av_bsf_get_by_name(name.c_str());
    AVBSFContext* ctx = nullptr;
    if (!f || AV.av_bsf_alloc(f, &ctx) < 0)
        RaiseFmt("Unknown bitstream filter %s", TrimText(value).c_str());
    BsfPtr owned(ctx);
    // Arguments after "=" are the filter's options, "key=value:key=value".
    if (eq != std::string::npos && owned->priv_data) {
        AVDictionary* raw = nullptr;
        AV.av_dict_parse_string(&raw, value.substr(eq + 1).c_str(), "=", ":", 0);
        AV.av_opt_set_dict2(owned->priv_data, &raw, 0);
        // Entries the filter did not take stay in the dictionary and are freed with it here.
        DictPtr unused(raw);
    }
    chain.push_back(std::move(owned));
}

// Reads up to 64 comma-separated coefficients and ignores any more. With exactly 64, the loop
// breaks at i = 63 and passes; with 63, it breaks at i = 62 and raises. Text that strtol cannot
// read counts as 0 and raises as a coefficient.
void TCustomFFmpeg::ParseMatrix(std::vector<uint16_t>& matrix, const std::string& value)
{
    matrix.assign(64, 0);
    const char* p = value.c_str();
    int i = 0;
    for (; i < 64; ++i) {
        // Encoders divide by every coefficient: 0 and values past 8 bits are refused.
        const long v = std::strtol(p, nullptr, 10);
        if (v < 1 || v > 255)
            RaiseFmt("Invalid coefficient %ld in matrix \"%s\" at coeff %d: it must be from 1 to 255", v, value.c_str(),
                     i);
        matrix[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
        p = std::strchr(p, ',');
        if (!p)
            break;
        ++p;
    }
    if (i < 63)
        RaiseFmt("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i);
}

// Non-positive values are ignored. The crop must be smaller than the current frame dimension and
// is subtracted from it: height 480 with croptop 100 leaves 380, and a following cropbottom of 380
// raises.
void TCustomFFmpeg::SetCrop(int& band, const std::string& value, bool vertical)
{
    const int v = StrToIntStrict(value);
    if (v <= 0)
        return;
    int& size = vertical ? Options.frame_height : Options.frame_width;
    if (v >= size)
        Raise(vertical ? "Vertical crop dimensions are outside the range of the original image.\n"
                         "Remember to crop first and scale second."
                       : "Horizontal crop dimensions are outside the range of the original image.\n"
                         "Remember to crop first and scale second.");
    LogMessage(this, llWarning, "CropXXX is deprecated in favor of the crop avfilter");
    band = v;
    size -= v;
}

void TCustomFFmpeg::ListPixelFormats()
{
    LogMessage(this, llInfo, "Pixel formats:");
    const AVPixFmtDescriptor* d = nullptr;
    while ((d = AV.av_pix_fmt_desc_next(d)) != nullptr)
        LogMessageFmt(this, llInfo, "%s %d %d", d->name, d->nb_components, AV.av_get_bits_per_pixel(d));
}

void TCustomFFmpeg::ListSampleFormats()
{
    LogMessage(this, llInfo, "name   depth");
    // Walks every sample format value and skips those without a name; the depth is bytes per
    // sample times 8.
    for (int f = 0; f < AV_SAMPLE_FMT_NB; ++f) {
        const char* n = AV.av_get_sample_fmt_name(static_cast<AVSampleFormat>(f));
        if (n)
            LogMessageFmt(this, llInfo, "%-6s %2d", n, AV.av_get_bytes_per_sample(static_cast<AVSampleFormat>(f)) * 8);
    }
}

}  // namespace vexa
