/*
 * Decides which input stream tags reach an output stream and copies them, and asks a muxer to
 * leave track names empty. LeaveTrackNamesEmpty looks for a handler_name on every output stream,
 * so it gives the right answer only after the tags have been copied.
 */
#include "engine/setup/stream_tags.h"

#include <strings.h>

#include <string>

namespace vexa {

namespace {

// Matches without regard to case, on the name alone or the name followed by '-': with name "BPS",
// "bps-eng" matches and "BPSX" does not.
bool SameKey(std::string_view key, const char* name)
{
    const size_t n = std::char_traits<char>::length(name);
    // Matroska's statistics tags may carry a language: "BPS-eng".
    return key.size() >= n && ::strncasecmp(key.data(), name, n) == 0 && (key.size() == n || key[n] == '-');
}

}  // namespace

bool KeepsInputStreamTag(std::string_view key, bool streamCopy)
{
    for (const char* statistic : {"BPS", "DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES", "_STATISTICS_WRITING_APP",
                                  "_STATISTICS_WRITING_DATE_UTC", "_STATISTICS_TAGS"})
        if (SameKey(key, statistic))
            return false;
    // Copied packets are still the input's encoding, so their encoder tags stay true.
    if (!streamCopy)
        for (const char* encoding : {"encoder", "vendor_id"})
            if (SameKey(key, encoding))
                return false;
    return true;
}

void CopyInputStreamTags(AVStream* out, const AVStream* in, bool streamCopy)
{
    const AVDictionaryEntry* tag = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX walks every entry, and each call goes on after the
    // tag passed in.
    while ((tag = AV.av_dict_get(in->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (KeepsInputStreamTag(tag->key, streamCopy) && !AV.av_dict_get(out->metadata, tag->key, nullptr, 0))
            AV.av_dict_set(&out->metadata, tag->key, tag->value, 0);
}

void LeaveTrackNamesEmpty(AVFormatContext* oc, bool userChose)
{
    constexpr const char* kOption = "empty_hdlr_name";
    // Only a muxer with options of its own has them first in its private data.
    const AVClass* const* options = &oc->oformat->priv_class;
    if (userChose || !*options || !oc->priv_data ||
        !AV.av_opt_find(const_cast<AVClass**>(options), kOption, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
        return;
    // A stream with a handler_name of its own keeps the muxer's naming.
    for (unsigned i = 0; i < oc->nb_streams; ++i)
        if (AV.av_dict_get(oc->streams[i]->metadata, "handler_name", nullptr, 0))
            return;
    AV.av_opt_set_int(oc->priv_data, kOption, 1, 0);
}

}  // namespace vexa
