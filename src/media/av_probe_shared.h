#pragma once
// Small helpers the probe's source files share; not part of its interface.
#include "media/av_entries.h"

#include <cstdint>
#include <string>

namespace vexa::probe_detail {

inline constexpr char kNotLoaded[] = "file not loaded.";

// The value of a key, matched as a whole word in any case ("COMMENT" of a
// Matroska tag is "comment"). Metadata texts of the current libraries are
// UTF-8 already, which is what the application's strings hold, so values are
// taken as they are.
inline std::string DictValue(const AVDictionary* dict, const char* key)
{
    const AVDictionaryEntry* e = dict ? AV.av_dict_get(dict, key, nullptr, 0) : nullptr;
    return e && e->value ? e->value : "";
}

inline int64_t ToMicroseconds(int64_t v, AVRational tb)
{
    return AV.av_rescale_q(v, tb, AV_TIME_BASE_Q);
}

}  // namespace vexa::probe_detail
