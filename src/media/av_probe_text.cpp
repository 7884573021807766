// The probe's description of a file: the lines of GetFileInfoText with
// their size, time, rate and metadata texts.
#include "media/av_probe.h"
#include "media/av_probe_shared.h"
#include "media/stream_facts.h"
#include "platform/error.h"

#include <cinttypes>
#include <cmath>
#include <ctime>
#include <vector>

namespace vexa {

using probe_detail::DictValue;
using probe_detail::ToMicroseconds;

namespace {

// Older ID3 frame names shown under their common names.
struct TDisplayKey {
    const char* Key;
    const char* Shown;
};
// Keys are compared exactly and are case-sensitive. Three-letter and four-letter frame names map
// to the same shown name, for example "TT2" and "TIT2" both to "title".
constexpr TDisplayKey kDisplayKeys[] = {
    {"TALB", "album"},     {"TAL", "album"},     {"TCOM", "composer"}, {"TCON", "genre"},     {"TCO", "genre"},
    {"TCOP", "copyright"}, {"TDRL", "date"},     {"TENC", "encoder"},  {"TEN", "encoder"},    {"TIT2", "title"},
    {"TT2", "title"},      {"TLAN", "language"}, {"TPE1", "artist"},   {"TP1", "artist"},     {"TPOS", "disc"},
    {"TPUB", "publisher"}, {"TRCK", "track"},    {"TRK", "track"},     {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
    {"TSOT", "titlesort"}, {"TYER", "year"},
};

const char* DisplayKey(const char* key)
{
    for (const TDisplayKey& k : kDisplayKeys)
        if (std::strcmp(k.Key, key) == 0)
            return k.Shown;
    // A key that is not in the table is shown as it is.
    return key;
}

// "seconds.micro" as the info text shows start times.
std::string SecondsText(int64_t us)
{
    // The sign once, in front: -21333 is "-0.021333".
    const uint64_t magnitude = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    // 2,500,000 µs gives "2.500000". Negating through an unsigned value also covers the most
    // negative int64.
    return Format("%s%" PRIu64 ".%06" PRIu64, us < 0 ? "-" : "", magnitude / 1000000, magnitude % 1000000);
}

// Rates print without decimals when whole, and in thousands when a multiple
// of 1000: 25, 29.97, 90k.
std::string RateText(double x, const char* unit)
{
    // Rounded to hundredths first: 29.97 gives 2997, not whole, so "29.97 fps"; 25 gives 2500, so
    // "25 fps"; 90000 gives 9000000, a multiple of 100000, so "90k tbn"; 23.976 shows as "23.98".
    const long long r = std::llround(x * 100);
    if (r % 100 != 0)
        return Format(", %3.2f %s", x, unit);
    if (r % 100000 != 0)
        return Format(", %1.0f %s", x, unit);
    return Format(", %1.0fk %s", x / 1000, unit);
}

void AppendLine(std::string& text, const std::string& line)
{
    text += line;
    text += "\r\n";
}

void AppendMetadata(std::string& text, const AVDictionary* dict, const char* prefix)
{
    const int count = dict ? AV.av_dict_count(dict) : 0;
    if (count == 0)
        return;
    const AVDictionaryEntry* first = AV.av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    // A dictionary holding only "language" adds nothing, since StreamLine already shows the
    // language in parentheses.
    if (count == 1 && first && std::strcmp(first->key, "language") == 0)
        return;
    AppendLine(text, Format("%sMetadata:", prefix));
    // Searching for "" with AV_DICT_IGNORE_SUFFIX matches every key, so this walks all entries in
    // order. Each line is the prefix, two spaces, the key padded to 16, then the value.
    for (const AVDictionaryEntry* e = first; e; e = AV.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) {
        if (std::strcmp(e->key, "language") == 0)
            continue;
        AppendLine(text, Format("%s  %-16s: %s", prefix, DisplayKey(e->key), e->value ? e->value : ""));
    }
}

}  // namespace

std::string ProbeDurationText(int64_t us)
{
    if (us == AV_NOPTS_VALUE)
        return "N/A";
    const int64_t secs = us / 1000000;
    // 3,723,456,789 µs is 3723 s, which gives "01:02:03.456"; 90000 s shows as "25:00:00.000".
    return Format("%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, secs / 3600, secs / 60 % 60, secs % 60,
                  us % 1000000 * 1000 / 1000000);
}

std::string ProbeSizeText(int64_t bytes)
{
    // The thresholds are strict: 1024 bytes gives "1024 Byte", and 1536 gives "1.50 KB".
    if (bytes > 1073741824)
        return Format("%.2f GB", static_cast<double>(bytes) / 1073741824.0);
    if (bytes > 1048576)
        return Format("%.2f MB", static_cast<double>(bytes) / 1048576.0);
    if (bytes > 1024)
        return Format("%.2f KB", static_cast<double>(bytes) / 1024.0);
    return Format("%" PRId64 " Byte", bytes);
}

std::string TCustomAVProbe::StreamLine(int AIndex)
{
    const AVFormatContext* ctx = FFileHandle;
    AVStream* st = ctx->streams[AIndex];
    const AVCodecParameters* par = st->codecpar;
    // The line reads like "Stream #1(eng), 1/90000: <codec description>, 25 fps, 25 tbr, 90k tbn,
    // StartTime: ..., Duration: ...".
    std::string line = Format("Stream #%d", AIndex);
    if (ctx->iformat && (ctx->iformat->flags & AVFMT_SHOW_IDS))
        line += Format("[0x%x]", static_cast<unsigned>(st->id));
    const std::string language = DictValue(st->metadata, "language");
    if (!language.empty())
        line += Format("(%s)", language.c_str());
    int64_t g = AV.av_gcd(st->time_base.num, st->time_base.den);
    // A time base of 0/0 gives a gcd of 0, which would make the division below undefined.
    if (g == 0)
        g = 1;
    line += Format(", %d/%d", static_cast<int>(st->time_base.num / g), static_cast<int>(st->time_base.den / g));

    // The one-line description is made from a decoder-side context that
    // carries the stream's parameters; it is never opened.
    CodecContextPtr dec(AV.avcodec_alloc_context3(nullptr));
    AVRational codecTimeBase{0, 1};
    AVRational codecSar = par->sample_aspect_ratio;
    char desc[256] = {0};
    // If allocation or the parameter copy fails, the description stays empty and the aspect
    // compared below is the parameters' own.
    if (dec && AV.avcodec_parameters_to_context(dec.get(), par) >= 0) {
        AV.avcodec_string(desc, sizeof desc, dec.get(), 0);
        codecTimeBase = dec->time_base;
        codecSar = dec->sample_aspect_ratio;
    }
    line += ": ";
    line += desc;

    const AVRational sar = st->sample_aspect_ratio;
    // The aspect is only added when the stream sets one that differs from the codec's. For
    // example, 720x576 with 16:15 gives 11520:8640, which reduces to DAR 4:3.
    if (sar.num != 0 && av_cmp_q(sar, codecSar) != 0) {
        int darNum = 0;
        int darDen = 0;
        AV.av_reduce(&darNum, &darDen, static_cast<int64_t>(par->width) * sar.num,
                     static_cast<int64_t>(par->height) * sar.den, 1024 * 1024);
        line = Format("%s, PAR %d:%d DAR %d:%d", line.c_str(), sar.num, sar.den, darNum, darDen);
    }

    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        // In the order fps (average rate), tbr (base rate), tbn (inverse stream time base), tbc
        // (inverse codec time base). A rate with a zero part is left out.
        const AVRational rates[] = {st->avg_frame_rate,
                                    st->r_frame_rate,
                                    {st->time_base.den, st->time_base.num},
                                    {codecTimeBase.den, codecTimeBase.num}};
        const char* const units[] = {"fps", "tbr", "tbn", "tbc"};
        for (int k = 0; k < 4; ++k)
            if (rates[k].num != 0 && rates[k].den != 0)
                line += RateText(av_q2d(rates[k]), units[k]);
        // The rotation is printed only when it is not 0.
        if (const int rotation = StreamRotation(st))
            line += Format(", Rotation: %d", rotation);
    }

    if (st->start_time != AV_NOPTS_VALUE)
        line += ", StartTime: " + SecondsText(ToMicroseconds(st->start_time, st->time_base));
    if (st->duration != AV_NOPTS_VALUE)
        line += ", Duration: " + ProbeDurationText(ToMicroseconds(st->duration, st->time_base));
    else
        line += ", Duration: N/A";
    return line;
}

std::string TCustomAVProbe::GetFileInfoText()
{
    // A closed probe gives an empty text after the "file not loaded." report.
    if (!CheckLoaded())
        return "";
    const AVFormatContext* ctx = FFileHandle;
    std::string text;
    AppendLine(text, "File Name: " + FileName());
    AppendLine(text, "Format Name: " + FormatName());
    AppendLine(text, "Format Long Name: " + FormatLongName());
    AppendLine(text, "File Size: " + ProbeSizeText(FFileSize));

    const TFileStreamInfo info = GetFileStreamInfo();
    AppendLine(text,
               info.Duration < 0 ? std::string("Duration: N/A") : "Duration: " + ProbeDurationText(info.Duration));
    if (info.StartTime >= 0)
        AppendLine(text, "StartTime: " + SecondsText(info.StartTime));
    // Integer kilobits: 1,411,200 bit/s shows as "1411 kb/s". Values below 1 show as "N/A".
    AppendLine(text,
               info.BitRate < 1 ? std::string("Bit Rate: N/A") : Format("Bit Rate: %d kb/s", info.BitRate / 1000));
    if (info.TimeStamp > 0) {
        // Standard time of the zone, as the job list's dates are shown;
        // daylight saving is not applied.
        ::tzset();
        // tzset sets ::timezone to the seconds west of UTC. Subtracting it and formatting as UTC
        // gives the zone's standard time: in UTC+1, timezone is -3600, so one hour is added.
        const time_t local = static_cast<time_t>(info.TimeStamp - ::timezone);
        struct tm tm {};
        char when[32] = {0};
        // If the conversion fails, the line reads "Time Stamp: " with nothing after it.
        if (::gmtime_r(&local, &tm))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        AppendLine(text, Format("Time Stamp: %s", when));
    }
    AppendMetadata(text, ctx->metadata, "");

    // Streams of a program are shown under it; every other one follows.
    std::vector<bool> shown(ctx->nb_streams, false);
    // Streams shown under a program are marked, so the final loop lists only streams that belong
    // to no program. A stream in two programs appears under each of them.
    const auto showStream = [&](unsigned i) {
        AppendLine(text, StreamLine(static_cast<int>(i)));
        AppendMetadata(text, ctx->streams[i]->metadata, "  ");
        shown[i] = true;
    };
    for (unsigned p = 0; p < ctx->nb_programs; ++p) {
        const AVProgram* program = ctx->programs[p];
        // The current demuxers name these "service_provider"/"service_name".
        std::string provider = DictValue(program->metadata, "provider_name");
        if (provider.empty())
            provider = DictValue(program->metadata, "service_provider");
        std::string name = DictValue(program->metadata, "name");
        if (name.empty())
            name = DictValue(program->metadata, "service_name");
        // Each part missing from both keys shows as "N/A", giving lines such as "Program 1
        // N/A@N/A".
        if (provider.empty())
            provider = "N/A";
        if (name.empty())
            name = "N/A";
        AppendLine(text, Format("Program %d %s", program->id, (provider + "@" + name).c_str()));
        AppendMetadata(text, program->metadata, "  ");
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            const unsigned i = program->stream_index[k];
            // Indexes past the stream count are skipped.
            if (i < ctx->nb_streams)
                showStream(i);
        }
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (!shown[i])
            showStream(i);
    return text;
}

}  // namespace vexa
